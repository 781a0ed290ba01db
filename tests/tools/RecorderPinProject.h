#pragma once
// A project whose recorders have a pin that asks for a restart changed while the sound runs:
// a 20 Hz saw of +-10 V, through "Voltage To List", moves the "Mode" of an "Audio Out" and the "Format"
// of a "Wave Recorder" many times a second; both write files, and a "MIDI Recorder" takes the
// host's MIDI. For the audio-thread tests.

#include <string>

namespace tl_test {

inline std::string RecorderPinProjectJson() {
    return R"json({"settings": {"unique_id": "TLrp", "synth": true},
      "main": {"name": "Recorder Pins", "inputs": [{"name": "MIDI", "type": "midi"}], "outputs": ["Left", "Right"],
        "modules": [{"id": "lfo", "type": "Oscillator", "pins": {"Waveform": "Saw", "Freq Scale": "1 Volt/kHz", "Pitch": "0.02"}},
                    {"id": "wide", "type": "Level Adj", "pins": {"Input 2": "20"}},
                    {"id": "mode", "type": "Voltage To List"}, {"id": "format", "type": "Voltage To List"},
                    {"id": "ao", "type": "Audio Out", "pins": {"File Name": "ao-pins", "Mode": "File", "Sample Time": "100"}},
                    {"id": "wr", "type": "Wave Recorder", "pins": {"File Name": "wr-pins", "Time Limit": "100"}},
                    {"id": "mr", "type": "MIDI Recorder", "pins": {"File Name": "mr-pins"}}],
        "lines": [{"from": "lfo:Audio Out", "to": "wide:Input 1"},
                  {"from": "wide:Output", "to": "mode:Signal in"}, {"from": "wide:Output", "to": "format:Signal in"},
                  {"from": "mode:List Out", "to": "ao:Mode"}, {"from": "format:List Out", "to": "wr:Format"},
                  {"from": "lfo:Audio Out", "to": "ao:Left (Mono)"}, {"from": "lfo:Audio Out", "to": "wr:Left (Mono)"},
                  {"from": "io:MIDI", "to": "mr:MIDI In"},
                  {"from": "lfo:Audio Out", "to": "io:Left"}, {"from": "lfo:Audio Out", "to": "io:Right"}]}})json";
}

}  // namespace tl_test
