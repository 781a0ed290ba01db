// Many note-ons in one host block: every one of them reaches a voice while voices are free.
// The real plug-in is loaded in process with eight 128-voice containers (one per MIDI channel,
// as a multi-timbral player has them) whose "Midi to CV" gates and pitches are summed to the
// two outputs, so once the notes are in, the left output counts the gates that are on and the
// right one sums their pitches. Each count of note-ons given in one
// block (at several host block sizes) must end in the same state as the same notes given one
// per block.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hosting/HostedVstPlugin.h"
#include "platform/Text.h"
#include "platform/vst2/VstEvents.h"
#include "support/QuietHost.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"

#if defined(TL_RUNTIME_SO) && defined(TL_BUNDLE_TOOL) && defined(TL_PROJECT_TOOL)

namespace {

namespace fs = std::filesystem;

using dense_notes_host = tl_test::QuietHost<44100, 512>;

constexpr int kChannels = 8;

// Eight 128-voice containers, one per MIDI channel 1..8 (the "Channel" of each "Midi to CV"),
// their gates summed to the first output and their pitches to the second.
std::string Project() {
    std::string modules, lines;
    for (int c = 1; c <= kChannels; ++c) {
        const std::string id = "ch" + std::to_string(c), ch = std::to_string(c);
        // The "Channel" pin takes the MIDI channel by its item name ("1" to "16").
        modules += std::string(c > 1 ? "," : "") + R"({ "id": ")" + id + R"(", "container": {
          "name": "Channel )" + ch + R"(",
          "inputs": [{ "name": "MIDI", "type": "midi" }],
          "outputs": ["Gate", "Pitch"],
          "pins": { "Polyphony": "128" },
          "modules": [
            { "id": "keys", "type": "Midi to CV", "pins": { "Polyphony": "128", "Channel": ")" + ch + R"(" } } ],
          "lines": [
            { "from": "io:MIDI", "to": "keys:MIDI In" },
            { "from": "keys:Gate", "to": "io:Gate" },
            { "from": "keys:Pitch", "to": "io:Pitch" }
          ] } })";
        lines += R"(,{ "from": "io:MIDI", "to": ")" + id + R"(:MIDI" },
            { "from": ")" + id + R"(:Gate", "to": "io:Gates" },
            { "from": ")" + id + R"(:Pitch", "to": "io:Pitches" })";
    }
    return R"({ "settings": { "unique_id": "TLdn", "synth": true },
  "main": { "name": "Dense notes", "inputs": [{ "name": "MIDI", "type": "midi" }], "outputs": ["Gates", "Pitches"],
    "modules": [)" + modules + R"(], "lines": [)" + lines.substr(1) + "] } }";
}

// Note-on i plays key i % 125 on MIDI channel i / 125 + 1: up to 1,000 different notes.
VstMidiEvent NoteOn(int i) {
    VstMidiEvent e{};
    e.type = kVstMidiType;
    e.byteSize = sizeof(VstMidiEvent);
    e.midiData[0] = static_cast<char>(0x90 | (i / 125 % kChannels));
    e.midiData[1] = static_cast<char>(i % 125);
    e.midiData[2] = 100;
    return e;
}

struct final_state {
    float gates = 0.0f;
    float pitches = 0.0f;
};

class DenseNoteOns : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = fs::path(tl_test::ProcessTempDir()) / "dense-note-ons";
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        std::ofstream(dir_ / "dense.json") << Project();
        ASSERT_EQ(tl_test::RunProjectBuild(TL_PROJECT_TOOL, dir_ / "dense.json", dir_ / "dense.tlp"), 0);
        ASSERT_EQ(tl_test::RunBundle(TL_BUNDLE_TOOL, dir_ / "dense.tlp", dir_ / "dense.so", TL_RUNTIME_SO), 0);
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    // Renders at host block size `block`, handing note-ons 0..count-1 to the plug-in
    // `per_block` at a time (each at the start of its block), then 4,096 more frames; answers
    // the outputs' last values.
    static final_state Render(int count, int block, int per_block) {
        dense_notes_host host;
        HostedVstPlugin plugin{&host};
        EXPECT_EQ(plugin.Load(platform::utf8_to_utf16((dir_ / "dense.so").string())), 0);
        plugin.SetSampleRate(static_cast<float>(dense_notes_host::kRate));
        plugin.SetBlockSize(block);
        plugin.Resume();
        std::vector<VstMidiEvent> notes;
        for (int i = 0; i < count; ++i) notes.push_back(NoteOn(i));
        std::vector<VstEvent*> pointers(static_cast<std::size_t>(per_block) + 1);
        std::vector<char> list(offsetof(VstEvents, events) + pointers.size() * sizeof(VstEvent*));
        auto* events = reinterpret_cast<VstEvents*>(list.data());
        std::vector<float> left(static_cast<std::size_t>(block)), right(static_cast<std::size_t>(block));
        float* outputs[] = {left.data(), right.data()};
        // The notes start after a first stretch of 512 frames (the first block after a resume
        // carries the plug-in's own all-notes-off).
        for (int frames = 0; frames < 512; frames += block) plugin.ProcessReplacing(nullptr, outputs, block);
        int next = 0;
        for (int after = 0; after < 4096;) {
            if (next < count) {
                const int n = std::min(per_block, count - next);
                events->numEvents = n;
                for (int i = 0; i < n; ++i)
                    events->events[i] = reinterpret_cast<VstEvent*>(&notes[static_cast<std::size_t>(next + i)]);
                next += n;
                plugin.ProcessEvents(events);
            } else {
                after += block;
            }
            plugin.ProcessReplacing(nullptr, outputs, block);
        }
        plugin.Suspend();
        plugin.Unload();
        return {left.back(), right.back()};
    }

    static inline fs::path dir_;
};

TEST_F(DenseNoteOns, EveryNoteOnOfABlockReachesItsVoiceAsWhenSpreadOverBlocks) {
    struct spread {
        int count;
        final_state state;
    };
    std::vector<spread> references;
    for (int count : {64, 65, 128, 1000}) references.push_back({count, Render(count, 1, 1)});
    // One gate's level, from 64 notes given one per block.
    const float gate = references[0].state.gates / 64.0f;
    ASSERT_GT(gate, 0.0f);
    for (const spread& r : references)
        EXPECT_NEAR(r.state.gates, gate * static_cast<float>(r.count), gate * 0.01f)
            << r.count << " note-ons one per block";

    for (int block : {1, 64, 512, 4096}) {
        for (const spread& r : references) {
            const final_state dense = Render(r.count, block, r.count);
            EXPECT_NEAR(dense.gates, r.state.gates, gate * 0.01f)
                << r.count << " note-ons in one block of " << block << ": gates on";
            EXPECT_NEAR(dense.pitches, r.state.pitches, 1e-3f * std::max(1.0f, std::fabs(r.state.pitches)))
                << r.count << " note-ons in one block of " << block << ": sum of pitches";
        }
    }
}

// The all-notes-off a resume queues goes before the host's events of the first block: note-ons
// at its first frame start their voices at once (the gates are up 16 frames later), after the
// first resume and after a later one.
TEST_F(DenseNoteOns, NoteOnsAtTheFirstFrameAfterAResumeSoundAtOnce) {
    const float gate = Render(1, 1, 1).gates;
    ASSERT_GT(gate, 0.0f);
    for (bool second_resume : {false, true}) {
        for (int block : {1, 64, 512}) {
            for (int count : {1, 65, 128, 1000}) {
                dense_notes_host host;
                HostedVstPlugin plugin{&host};
                ASSERT_EQ(plugin.Load(platform::utf8_to_utf16((dir_ / "dense.so").string())), 0);
                plugin.SetSampleRate(static_cast<float>(dense_notes_host::kRate));
                plugin.SetBlockSize(block);
                plugin.Resume();
                std::vector<float> left(static_cast<std::size_t>(block)), right(left);
                float* outputs[] = {left.data(), right.data()};
                if (second_resume) {
                    for (int frames = 0; frames < 1024; frames += block) plugin.ProcessReplacing(nullptr, outputs, block);
                    plugin.Suspend();
                    plugin.Resume();
                }
                std::vector<VstMidiEvent> notes;
                std::vector<VstEvent*> pointers;
                for (int i = 0; i < count; ++i) notes.push_back(NoteOn(i));
                for (VstMidiEvent& n : notes) pointers.push_back(reinterpret_cast<VstEvent*>(&n));
                std::vector<char> list(offsetof(VstEvents, events) + pointers.size() * sizeof(VstEvent*));
                auto* events = reinterpret_cast<VstEvents*>(list.data());
                events->numEvents = count;
                std::copy(pointers.begin(), pointers.end(), events->events);
                plugin.ProcessEvents(events);
                float at16 = 0.0f;
                for (int frames = 0; frames <= 16; frames += block) {
                    plugin.ProcessReplacing(nullptr, outputs, block);
                    at16 = left[static_cast<std::size_t>(std::min(16 - frames, block - 1))];
                }
                plugin.Suspend();
                plugin.Unload();
                EXPECT_NEAR(at16, gate * static_cast<float>(count), gate * 0.01f)
                    << count << " note-ons at the first frame after the " << (second_resume ? "second" : "first")
                    << " resume, block " << block;
            }
        }
    }
}

}  // namespace

#endif
