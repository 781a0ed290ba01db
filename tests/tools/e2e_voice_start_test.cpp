// Voices through the real plug-in: after an all-notes-off (the one every resume sends, or a
// host's CC 123) voices that never played are still free, so a chord starts at once; and a
// container holding two note controllers is reported once, not once per voice.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hosting/HostedVstPlugin.h"
#include "platform/Text.h"
#include "platform/vst2/VstEvents.h"
#include "support/QuietHost.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"

#if defined(TL_RUNTIME_SO) && defined(TL_BUNDLE_TOOL) && defined(TL_HOST_TOOL)

namespace {

namespace fs = std::filesystem;

using voice_host = tl_test::QuietHost<44100, 128>;

// The gates of an eight-voice "Midi to CV" container summed to the first output: it counts
// the voices whose gate is up.
const char kChordProject[] = R"({ "settings": { "unique_id": "TLvs", "synth": true },
  "main": { "name": "Chords", "inputs": [{ "name": "MIDI", "type": "midi" }], "outputs": ["Gates", "Pitch"],
    "modules": [ { "id": "voices", "container": {
        "name": "Voices", "inputs": [{ "name": "MIDI", "type": "midi" }], "outputs": ["Gate"],
        "pins": { "Polyphony": "8" },
        "modules": [ { "id": "keys", "type": "Midi to CV" } ],
        "lines": [ { "from": "io:MIDI", "to": "keys:MIDI In" }, { "from": "keys:Gate", "to": "io:Gate" } ] } } ],
    "lines": [ { "from": "io:MIDI", "to": "voices:MIDI" }, { "from": "voices:Gate", "to": "io:Gates" } ] } })";

// The same container with a second "Midi to CV" beside the first.
const char kTwoControllersProject[] = R"({ "settings": { "unique_id": "TLv2", "synth": true },
  "main": { "name": "Two", "inputs": [{ "name": "MIDI", "type": "midi" }], "outputs": ["Gates"],
    "modules": [ { "id": "voices", "container": {
        "name": "Voices", "inputs": [{ "name": "MIDI", "type": "midi" }], "outputs": ["Gate"],
        "pins": { "Polyphony": "8" },
        "modules": [ { "id": "a", "type": "Midi to CV" }, { "id": "b", "type": "Midi to CV" } ],
        "lines": [ { "from": "io:MIDI", "to": "a:MIDI In" }, { "from": "io:MIDI", "to": "b:MIDI In" },
                   { "from": "a:Gate", "to": "io:Gate" }, { "from": "b:Gate", "to": "io:Gate" } ] } } ],
    "lines": [ { "from": "io:MIDI", "to": "voices:MIDI" }, { "from": "voices:Gate", "to": "io:Gates" } ] } })";

// Six note controllers in the main container and two more in a container of their own: the
// same fault in two places, told once for the whole project.
const char kManyControllersProject[] = R"({ "settings": { "unique_id": "TLv6", "synth": true },
  "main": { "name": "Many", "inputs": [{ "name": "MIDI", "type": "midi" }], "outputs": ["Gates"],
    "modules": [ { "id": "m0", "type": "Midi to CV" }, { "id": "m1", "type": "Midi to CV" },
      { "id": "m2", "type": "Midi to CV" }, { "id": "m3", "type": "Midi to CV" },
      { "id": "m4", "type": "Midi to CV" }, { "id": "m5", "type": "Midi to CV" },
      { "id": "voices", "container": {
        "name": "Voices", "inputs": [{ "name": "MIDI", "type": "midi" }], "outputs": ["Gate"],
        "modules": [ { "id": "a", "type": "Midi to CV" }, { "id": "b", "type": "Midi to CV" } ],
        "lines": [ { "from": "io:MIDI", "to": "a:MIDI In" }, { "from": "io:MIDI", "to": "b:MIDI In" },
                   { "from": "a:Gate", "to": "io:Gate" } ] } } ],
    "lines": [ { "from": "io:MIDI", "to": "m0:MIDI In" }, { "from": "io:MIDI", "to": "m3:MIDI In" },
               { "from": "io:MIDI", "to": "voices:MIDI" }, { "from": "m0:Gate", "to": "io:Gates" },
               { "from": "voices:Gate", "to": "io:Gates" } ] } })";

class VoiceStart : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = fs::path(tl_test::ProcessTempDir()) / "voice-start";
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        for (const auto& [name, json] : {std::pair{"chords", kChordProject}, std::pair{"two", kTwoControllersProject},
                                         std::pair{"many", kManyControllersProject}}) {
            std::ofstream(dir_ / (std::string(name) + ".json")) << json;
            ASSERT_EQ(tl_test::RunBundle(TL_BUNDLE_TOOL, dir_ / (std::string(name) + ".json"),
                                         dir_ / (std::string(name) + ".so"), TL_RUNTIME_SO),
                      0);
        }
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }
    static inline fs::path dir_;
};

VstMidiEvent ShortMessage(uint8_t status, uint8_t data1, uint8_t data2) {
    VstMidiEvent e{};
    e.type = kVstMidiType;
    e.byteSize = sizeof(VstMidiEvent);
    e.midiData[0] = static_cast<char>(status);
    e.midiData[1] = static_cast<char>(data1);
    e.midiData[2] = static_cast<char>(data2);
    return e;
}

struct event_list {
    std::vector<VstMidiEvent> messages;
    std::vector<char> bytes;
    VstEvents* Events() {
        bytes.assign(offsetof(VstEvents, events) + (messages.size() + 1) * sizeof(VstEvent*), 0);
        auto* list = reinterpret_cast<VstEvents*>(bytes.data());
        list->numEvents = static_cast<int32_t>(messages.size());
        // The list's pointers run past the two its type declares: written through a pointer
        // to the first, as a host fills such a list.
        auto** slots = reinterpret_cast<VstEvent**>(bytes.data() + offsetof(VstEvents, events));
        for (std::size_t i = 0; i < messages.size(); ++i) slots[i] = reinterpret_cast<VstEvent*>(&messages[i]);
        return list;
    }
};

enum class before_chord { nothing, resume, host_cc };

// The gates' sum 16 frames into the block whose first frame carries `keys`, at host block size
// `block`. Unless `before` is nothing, the plug-in first runs one block and then gets an
// all-notes-off early, while its voices have never played: a second resume (as hosts give when
// they set up), or a host's CC 123 in the block before the chord.
float GatesAfterChord(const fs::path& plugin_file, before_chord before, int block, const std::vector<uint8_t>& keys) {
    voice_host host;
    HostedVstPlugin plugin{&host};
    EXPECT_EQ(plugin.Load(platform::utf8_to_utf16(plugin_file.string())), 0);
    plugin.SetSampleRate(44100.0f);
    plugin.SetBlockSize(block);
    plugin.Resume();
    std::vector<float> gates(static_cast<std::size_t>(block)), pitch(gates);
    float* outputs[] = {gates.data(), pitch.data()};
    if (before != before_chord::nothing) {
        plugin.ProcessReplacing(nullptr, outputs, block);
        if (before == before_chord::host_cc) {
            event_list off{{ShortMessage(0xB0, 123, 0)}, {}};
            plugin.ProcessEvents(off.Events());
            plugin.ProcessReplacing(nullptr, outputs, block);
        } else {
            plugin.Suspend();
            plugin.Resume();
        }
    }
    event_list chord;
    for (uint8_t k : keys) chord.messages.push_back(ShortMessage(0x90, k, 100));
    plugin.ProcessEvents(chord.Events());
    plugin.ProcessReplacing(nullptr, outputs, block);
    const float at16 = gates[16];
    plugin.Suspend();
    plugin.Unload();
    return at16;
}

// A chord of three keys at the first frame of a block after an all-notes-off: all three gates
// are up within the first 16 frames, as for a chord right after the first resume.
TEST_F(VoiceStart, AChordAfterAnAllNotesOffStartsAtOnce) {
    const fs::path plugin = dir_ / "chords.so";
    const float gate = GatesAfterChord(plugin, before_chord::nothing, 64, {60});
    ASSERT_GT(gate, 0.0f);
    for (const before_chord before : {before_chord::resume, before_chord::host_cc}) {
        for (const int block : {64, 128}) {
            EXPECT_NEAR(GatesAfterChord(plugin, before, block, {60, 64, 67}), 3.0f * gate, 0.01f * gate)
                << (before == before_chord::host_cc ? "CC 123" : "second resume") << ", block " << block;
        }
    }
}

// Two note controllers in one eight-voice container (eleven voices with the reserve), and
// eight in two containers: the user is told once for the project, in plain words.
TEST_F(VoiceStart, SeveralControllersInOneContainerAreReportedOnce) {
    for (const char* name : {"two", "many"}) {
        SCOPED_TRACE(name);
        const fs::path err = dir_ / (std::string(name) + ".err");
        const std::string command = "{ " + std::string(TL_HOST_TOOL) + " render " +
                                    (dir_ / (std::string(name) + ".so")).string() + " --seconds 0.05 --out " +
                                    (dir_ / (std::string(name) + ".wav")).string() + " 2> " + err.string() + "; }";
        tl_test::RunCommand(command);
        std::ifstream in(err);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        int count = 0;
        for (std::size_t at = text.find("You have several"); at != std::string::npos;
             at = text.find("You have several", at + 1))
            ++count;
        EXPECT_EQ(count, 1) << text;
        EXPECT_NE(text.find("Put each in its own container."), std::string::npos) << text;
    }
}

}  // namespace

#endif
