// A project far larger than the event pool's first size: every module's first values are
// queued as the graph opens, before anything plays, and none of them may be lost, or the
// graph stays silent. A chain of "Level Adj" at unity gain passes a tone through.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/TlAudioMaster.h"
#include "engine/midi_output.h"
#include "support/PageFaults.h"
#include "tools/loaded_project.h"

namespace {

// `count` "Level Adj" modules at unity gain (10 V) between the project's input and output.
std::string LevelChain(int count) {
    std::string modules, lines = R"({ "from": "io:In", "to": "g0:Input 1" })";
    for (int i = 0; i < count; ++i) {
        const std::string id = "g" + std::to_string(i);
        modules += std::string(i ? "," : "") + R"({ "id": ")" + id +
                   R"(", "type": "Level Adj", "pins": { "Input 2": "10" } })";
        if (i + 1 < count)
            lines +=
                R"(, { "from": ")" + id + R"(:Output", "to": "g)" + std::to_string(i + 1) + R"(:Input 1" })";
    }
    lines += R"(, { "from": "g)" + std::to_string(count - 1) + R"(:Output", "to": "io:Out" })";
    return R"({ "main": { "name": "Chain", "inputs": ["In"], "outputs": ["Out"], "modules": [)" + modules +
           R"(], "lines": [)" + lines + "] } }";
}

TEST(LargeGraphEvents, AChainOfTwentyThousandModulesPassesATone) {
    constexpr int kModules = 20000;
    tl_test::RunningProject r(LevelChain(kModules).c_str());
    ASSERT_NE(r.root, nullptr);
    ASSERT_NE(r.host.in, nullptr);
    ASSERT_NE(r.host.out, nullptr);
    EXPECT_GE(r.master->Events().Capacity(), static_cast<std::size_t>(kModules));
    std::vector<float> in(64), out(64);
    float* ins[] = {in.data()};
    float* outs[] = {out.data()};
    float worst = 0.0f, loudest = 0.0f;
    for (int block = 0; block < 16; ++block) {
        for (int i = 0; i < 64; ++i) in[i] = 0.5f * static_cast<float>(std::sin(0.05 * (block * 64 + i)));
        r.RunBlocks(1, outs, 1, ins, 1);
        if (block < 4) continue;  // the first values settle
        for (int i = 0; i < 64; ++i) {
            worst = std::max(worst, std::fabs(out[i] - in[i]));
            loudest = std::max(loudest, std::fabs(out[i]));
        }
    }
    EXPECT_GT(loudest, 0.4f);
    EXPECT_LT(worst, 1e-5f);
    EXPECT_EQ(r.master->Events().LostCount(), 0u);
}

// The host's MIDI input fed to `count` modules of `type` ("Midi to CV" by default), each with
// the pin values `pins` (a JSON object's members) when given.
std::string MidiFanOut(int count, const std::string& type = "Midi to CV", const std::string& pins = "") {
    std::string modules, lines;
    const std::string values = pins.empty() ? "" : R"(, "pins": { )" + pins + " }";
    for (int i = 0; i < count; ++i) {
        const std::string id = "k" + std::to_string(i);
        modules += std::string(i ? "," : "") + R"({ "id": ")" + id + R"(", "type": ")" + type + "\"" + values + " }";
        lines += std::string(i ? "," : "") + R"({ "from": "io:MIDI", "to": ")" + id + R"(:MIDI In" })";
    }
    return R"({ "main": { "name": "Fan", "inputs": [{ "name": "MIDI", "type": "midi" }], "outputs": ["Out"],)"
           R"( "modules": [)" +
           modules + R"(], "lines": [)" + lines + "] } }";
}

// A MIDI input feeding thousands of modules: the event pool is sized for what the audio thread
// can deliver at once, not for a full burst on every connection (gigabytes of address space
// for 20,000), and every page of it is in memory before the first block, whose notes then
// take their events without a page fault. Besides the MIDI, the pool holds the values the
// graph queues as it opens and in its first pass: each "Midi to CV" is nine voice clones with
// nine set inputs each, about 90 events.
TEST(LargeGraphEvents, AMidiInputFeedingThousandsOfModulesHasABoundedPoolTouchedBeforehand) {
    constexpr int kModules = 2000;
    tl_test::RunningProject r(MidiFanOut(kModules).c_str());
    ASSERT_NE(r.root, nullptr);
    ASSERT_NE(r.host.in, nullptr);
    const EventPool& pool = r.master->Events();
    EXPECT_LE(pool.Capacity(), 2 * TlAudioMaster::kMaxMidiEvents + 4 * TlAudioMaster::kDefaultEventPoolSize +
                                   static_cast<std::size_t>(100 * kModules));
    EXPECT_GE(pool.Capacity(), 2 * TlAudioMaster::kMaxMidiEvents);

    // The first block's notes, as the plug-in hands the host's events over on the audio thread:
    // sixty messages reach every module (120,000 events, 15 MB of the pool).
    midi_output& out = r.host.in->MidiOutput();
    const std::size_t available = pool.Available();
    const long before = tl_test::ThreadMinorFaults();
    for (uint32_t i = 0; i < 60; ++i)
        out.SendShortMessage(r.host.in->clock + i, (i % 2 ? 0x80u : 0x90u) | (40u + i / 2) << 8 | 100u << 16);
    const long faults = tl_test::ThreadMinorFaults() - before;
    const std::size_t taken = available - pool.Available();
    EXPECT_EQ(taken, 60u * kModules);
    const long pages = static_cast<long>(taken * sizeof(TessaLoomEvent) / 4096);
    if (tl_test::WriteFaultsAreOurs()) {
        EXPECT_LT(faults, pages / 16) << "the events taken span " << pages << " pages";
    }
    std::vector<float> out_block(64);
    float* outs[] = {out_block.data()};
    r.RunBlocks(2, outs, 1);
    EXPECT_EQ(pool.DroppedCount(), 0u);
}

// With a MIDI input feeding thousands of modules, the graph's own first values (one event or
// more per module) still wait in the pool when the first block's notes arrive. A chord as
// large as the pool is made for (its MIDI events: up to kMaxMidiEvents over the connections)
// plays in that first block as it does a second later, none of it refused. (18,724 filters:
// seven notes fill kMaxMidiEvents to within four events, while the opening holds 18,735 and
// the pool is sized by the MIDI, not by the opening's first estimate.)
TEST(LargeGraphEvents, TheFirstBlocksChordPlaysAsALaterOneDoes) {
    constexpr int kModules = 18724;
    tl_test::RunningProject r(MidiFanOut(kModules, "MIDI Filter").c_str());
    ASSERT_NE(r.root, nullptr);
    ASSERT_NE(r.host.in, nullptr);
    const EventPool& pool = r.master->Events();
    const uint32_t notes = static_cast<uint32_t>(TlAudioMaster::kMaxMidiEvents / kModules);
    ASSERT_EQ(notes, 7u);
    midi_output& out = r.host.in->MidiOutput();
    std::vector<float> out_block(64);
    float* outs[] = {out_block.data()};
    const auto chord = [&](uint32_t status) {
        for (uint32_t i = 0; i < notes; ++i) out.SendShortMessage(r.host.in->clock, status | (48u + i) << 8 | 100u << 16);
    };
    for (int take = 0; take < 2; ++take) {
        SCOPED_TRACE(take == 0 ? "the first block" : "a later block");
        const uint64_t dropped = pool.DroppedCount();
        chord(0x90u);
        EXPECT_EQ(pool.DroppedCount(), dropped) << "notes of the chord were refused";
        r.RunBlocks(2, outs, 1);
        chord(0x80u);
        r.RunBlocks(2, outs, 1);
        EXPECT_EQ(pool.DroppedCount(), dropped);
    }
    EXPECT_EQ(pool.LostCount(), 0u);
}

// `filters` "MIDI Filter"s on the host's MIDI input, the first of them driving a "Midi to CV"
// (nine voices of the main container) whose "Gate" goes to the output.
std::string FilterFanOutPlayingGates(int filters) {
    std::string json = MidiFanOut(filters, "MIDI Filter");
    const std::string keys = R"(, { "id": "keys", "type": "Midi to CV" })";
    const std::string lines =
        R"(, { "from": "k0:MIDI Out", "to": "keys:MIDI In" }, { "from": "keys:Gate", "to": "io:Out" })";
    json.insert(json.find(R"(], "lines")"), keys);
    json.insert(json.rfind("] } }"), lines);
    return json;
}

// The same fan-out with a "Midi to CV" behind its first filter: the notes reach it in a second
// hop, queued while the first block runs, after the hidden values of every filter's six range
// pins (sent in that first pass) have taken their events too. A chord at the first sample of
// the first block, after the all-notes-off the plug-in sends at switch-on, plays as the same
// chord does later (its three gates summed), none of it refused.
TEST(LargeGraphEvents, TheFirstBlocksChordReachesANoteSourceBehindAFilter) {
    for (const int filters : {14000, 20000}) {
        SCOPED_TRACE(std::to_string(filters) + " filters");
        tl_test::RunningProject r(FilterFanOutPlayingGates(filters).c_str());
        ASSERT_NE(r.root, nullptr);
        ASSERT_NE(r.host.in, nullptr);
        const EventPool& pool = r.master->Events();
        midi_output& out = r.host.in->MidiOutput();
        out.SendShortMessage(r.host.in->clock, 0x7BB0u);  // as the plug-in's switch-on does
        std::vector<float> out_block(64);
        float* outs[] = {out_block.data()};
        const auto chord = [&](uint32_t status) {
            for (const uint32_t key : {60u, 64u, 67u}) out.SendShortMessage(r.host.in->clock, status | key << 8 | 100u << 16);
        };
        float peaks[2] = {};
        for (float& peak : peaks) {
            chord(0x90u);
            for (int block = 0; block < 4; ++block) {
                r.RunBlocks(1, outs, 1);
                for (const float s : out_block) peak = std::max(peak, std::fabs(s));
            }
            chord(0x80u);
            r.RunBlocks(8, outs, 1);
        }
        EXPECT_EQ(pool.DroppedCount(), 0u) << "notes of the chord were refused";
        EXPECT_NEAR(peaks[1], 3.0f, 0.01f) << "a later chord";
        EXPECT_NEAR(peaks[0], peaks[1], 0.01f) << "the first block's chord";
        EXPECT_EQ(pool.LostCount(), 0u);
    }
}

}  // namespace
