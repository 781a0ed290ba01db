#pragma once
// "VST Input": where the host's audio and MIDI enter the graph. Pin 0 "MIDI Out" carries the
// host's MIDI (the plug-in object sends it through MidiOutput()); every later plug is one
// host input channel, plug i carrying host channel i - 1.
//
// The plug-in's input is the module the plug-in object adds beside the main container. A
// "VST Input" placed in the project itself (marked by the project model before the graph
// opens) registers nothing: its audio plugs carry silence, its MIDI plug nothing, and a message
// names it.
//
// Threads: Open and Close on the GUI thread (audio stopped); TakeHostBuffers and the process
// routine on the audio thread. The host pointers are valid for the current block only.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/midi_output.h"
#include "engine/ug_base.h"

class vst_io_host;

class ug_vst_in : public ug_base {
public:
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void Open() override;
    void Close() override;

    // [audio] The host's input pointers for this block. Channels at or above `host_count`
    // read the host's channel 0 (a stereo effect on a mono track hears the track on both
    // sides); with no host channel at all (`host_count` 0 or no buffers) they read silence.
    void TakeHostBuffers(float** inputs, int32_t host_count);
    void CopyFromHost(int32_t start, int32_t count);

    midi_output& MidiOutput() { return midi_out_; }
    int32_t ChannelCount() const { return channels_; }
    // Before Open: this module was placed in the project, it is not the plug-in's input.
    void MarkPlacedInProject() { extra_ = true; }
    // Overrides the plug-in object found through the master (tests, hosts without one).
    void SetIoHost(vst_io_host* host) {
        io_host_ = host;
        io_host_given_ = true;
    }

private:
    midi_output midi_out_;
    std::unique_ptr<const float*[]> host_inputs_;
    std::vector<UPlug*> audio_plugs_;
    int32_t channels_ = 0;
    vst_io_host* io_host_ = nullptr;
    bool io_host_given_ = false;
    bool extra_ = false;  // placed inside the project: not the plug-in's input
};
