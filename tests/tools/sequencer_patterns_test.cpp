// Sequencer patterns written from a description: the project tool's dump reads them back
// through the real loader, and a bundled plug-in plays them (its "MIDI Recorder" writes what
// the sequencers send, timed in milliseconds).

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "support/ToolRunner.h"
#include "tools/loaded_project.h"
#include "tools/tessaloom-project/ProjectDumper.h"

namespace {

namespace fs = std::filesystem;

// Tempo 150: a step (a sixteenth) lasts 100 ms, a tick (a sixth of a step) 16.7 ms. The step
// sequencer plays its song: pattern 0 (a note, a rest, a note tied into the next of another
// key), then pattern 1 (one note). The drum sequencer repeats its pattern 0 of three steps.
const char kDescription[] = R"({
  "settings": { "unique_id": "TLsq", "synth": true },
  "main": { "name": "Patterns", "outputs": ["Left"],
    "modules": [
      { "id": "steps", "type": "Step Sequencer", "sequencer": { "tempo": 150, "song": [0, 1],
          "patterns": [ { "number": 0, "steps": [ { "note": 60 }, null, { "note": 64, "velocity": 90, "tie": true },
                                                  { "note": 67, "velocity": 80, "modulation": 5 } ] },
                        { "number": 1, "steps": [ { "note": 72, "velocity": 70 } ] } ] } },
      { "id": "drums", "type": "Drum Sequencer", "sequencer": { "tempo": 150,
          "patterns": [ { "number": 0, "steps": [ ["Kick", "AC"], [], ["SD"] ] } ] } },
      { "id": "steps_out", "type": "MIDI Recorder", "pins": { "File Name": "steps.mid" } },
      { "id": "drums_out", "type": "MIDI Recorder", "pins": { "File Name": "drums.mid" } },
      { "id": "quiet", "type": "Level Adj" } ],
    "lines": [ { "from": "quiet:Output", "to": "io:Left" },
               { "from": "steps:MIDI Out", "to": "steps_out:MIDI In" },
               { "from": "drums:MIDI Out", "to": "drums_out:MIDI In" } ] } })";

// Compiles the description, has DumpProject load the bytes again and compares the two sequencer
// sections. What was left out must come back filled in: the first step gives only note 60 and
// returns with velocity 100, and giving a song turns song_mode on.
TEST(SequencerPatterns, DumpShowsWhatTheDescriptionGave) {
    const std::vector<uint8_t> bytes = tl_test::CompileDescription(kDescription);
    const nlohmann::json dump = nlohmann::json::parse(DumpProject(ProjectBytes{bytes, false}));
    nlohmann::json steps, drums;
    for (const auto& container : dump["root"]["modules"]) {
        // The sequencers sit one level down, inside a container. These references are const, and
        // nlohmann's const operator[] must not be given an absent key, hence contains() first.
        if (!container.contains("modules")) continue;
        for (const auto& m : container["modules"]) {
            if (m["type"] == "Step Sequencer") steps = m["sequencer"];
            if (m["type"] == "Drum Sequencer") drums = m["sequencer"];
        }
    }
    // steps and drums are still JSON null if their module never turned up, and going on would
    // compare fields of nothing.
    ASSERT_TRUE(steps.is_object()) << dump.dump(1);
    ASSERT_TRUE(drums.is_object()) << dump.dump(1);
    EXPECT_EQ(steps["tempo"], 150.0);
    EXPECT_EQ(steps["song_mode"], true);
    EXPECT_EQ(steps["song"], nlohmann::json::parse("[0, 1]"));
    EXPECT_EQ(steps["current_pattern"], 0);
    EXPECT_EQ(steps["patterns"], nlohmann::json::parse(R"([
      { "number": 0, "steps": [ { "note": 60, "velocity": 100 }, null, { "note": 64, "velocity": 90, "tie": true },
                                { "note": 67, "velocity": 80, "modulation": 5 } ] },
      { "number": 1, "steps": [ { "note": 72, "velocity": 70 } ] } ])"));
    // Without a song the drum sequencer keeps its own (pattern 1) and plays its current pattern.
    EXPECT_EQ(drums["song_mode"], false);
    EXPECT_EQ(drums["current_pattern"], 0);
    // Rows come back in the dump's own spelling and order: the first step was given as Kick, AC
    // and reads AC, BD. The empty step stays in the list, so the snare keeps its place as step 2.
    EXPECT_EQ(drums["patterns"], nlohmann::json::parse(R"([ { "number": 0, "steps": [ ["AC", "BD"], [], ["SD"] ] } ])"));
}

// Puts one faulty module at a time into an otherwise minimal project and expects a
// DescriptionError whose text contains the given fragment. The module is alone in its list, so its
// path is main.modules[0].
TEST(SequencerPatterns, BadPatternsAreReportedWithTheirPath) {
    const struct {
        const char* module;
        const char* message;
    } kCases[] = {
        {R"({ "id": "s", "type": "Level Adj", "sequencer": {} })", "main.modules[0].sequencer: only a"},
        {R"({ "id": "s", "type": "Step Sequencer", "sequencer": { "tempo": 0 } })",
         "main.modules[0].sequencer.tempo: expected beats per minute from 1 to 300"},
        {R"({ "id": "s", "type": "Step Sequencer", "sequencer": { "song": [0, 32] } })",
         "main.modules[0].sequencer.song[1]: must be from -1 to 31"},
        {R"({ "id": "s", "type": "Step Sequencer", "sequencer": { "patterns": [ { "number": 0, "steps": [ { "note": 128 } ] } ] } })",
         "main.modules[0].sequencer.patterns[0].steps[0].note: must be from -1 to 127"},
        {R"({ "id": "s", "type": "Step Sequencer", "sequencer": { "patterns": [ { "number": 0, "steps": [ { "velocity": 1 } ] } ] } })",
         "a step needs a \"note\""},
        {R"({ "id": "s", "type": "Drum Sequencer", "sequencer": { "patterns": [ { "number": 0, "steps": [ ["Cowbell"] ] } ] } })",
         "main.modules[0].sequencer.patterns[0].steps[0][0]: no drum row \"Cowbell\""},
        {R"({ "id": "s", "type": "Drum Sequencer", "sequencer": { "patterns": [ { "number": 3, "steps": [] }, { "number": 3, "steps": [] } ] } })",
         "main.modules[0].sequencer.patterns[1].number: pattern 3 is described twice"},
    };
    for (const auto& c : kCases) {
        const std::string json = std::string(R"({ "main": { "modules": [ )") + c.module + " ] } }";
        // This text survives only if the parser throws nothing, so a faulty description that gets
        // through fails the search below and is printed as accepted.
        std::string error = "(accepted)";
        try {
            ParseProjectDescription(json);
        } catch (const DescriptionError& e) {
            error = e.what();
        }
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

#if defined(TL_RUNTIME_SO) && defined(TL_BUNDLE_TOOL) && defined(TL_HOST_TOOL)

// One message without its channel. key and value are the two data bytes: note and velocity for
// 0x80 and 0x90, controller number and value for 0xB0, so {300, 0xB0, 1, 5} sets controller 1 to 5
// at 300 ms.
struct Heard {
    int ms;
    int kind;  // 0x80, 0x90 or 0xB0
    int key;
    int value;
};

// The channel messages of a MIDI file of one track, timed in milliseconds.
std::vector<Heard> ReadRecording(const fs::path& path) {
    const std::vector<uint8_t> b = tl_test::ReadFileBytes(path);
    std::vector<Heard> heard;
    // The header chunk takes 14 bytes, and the events begin at 22, after the MTrk tag and a
    // four-byte length. The size is tested first so that the tag can be read; failing either test
    // gives an empty list.
    if (b.size() < 22 || std::string(b.begin() + 14, b.begin() + 18) != "MTrk") return heard;
    std::size_t i = 22;
    // Sum of the delta times so far. The header's time division is not read, so this is in
    // milliseconds only for a file with one tick to the millisecond.
    int time = 0;
    uint8_t running = 0;
    // Reads a variable-length number and moves i past it: seven bits a byte, the high bit set on
    // all but the last. 0x81 0x48 gives (1 << 7) | 0x48 = 200.
    auto vlq = [&] {
        uint32_t v = 0;
        while (i < b.size()) {
            const uint8_t c = b[i++];
            v = (v << 7) | (c & 0x7Fu);
            if (!(c & 0x80u)) break;
        }
        return v;
    };
    while (i < b.size()) {
        time += static_cast<int>(vlq());
        if (i >= b.size()) break;
        if (b[i] == 0xFF) {  // meta event
            i += 2;
            // The right side is evaluated first, so i already stands behind the length bytes when
            // the length is added. A length past the end just ends the loop.
            i += vlq();
            continue;
        }
        // Running status: a byte without the high bit is already data, so the previous status
        // applies again and i stays put.
        if (b[i] & 0x80u) running = b[i++];
        const int kind = running & 0xF0;
        // Program change and channel pressure carry one data byte; skipping two would misread what
        // follows.
        const std::size_t data = kind == 0xC0 || kind == 0xD0 ? 1 : 2;
        // Drops a message cut short by the end of the file, before its data bytes are read.
        if (i + data > b.size()) break;
        if (kind == 0x80 || kind == 0x90 || kind == 0xB0) heard.push_back({time, kind, b[i], b[i + 1]});
        i += data;
    }
    return heard;
}

// The kind prints in decimal: 144 is 0x90, 128 is 0x80 and 176 is 0xB0.
std::string Show(const std::vector<Heard>& heard) {
    std::string s;
    for (const Heard& h : heard)
        s += std::to_string(h.ms) + "ms " + std::to_string(h.kind) + " " + std::to_string(h.key) + " " +
             std::to_string(h.value) + "\n";
    return s;
}

// Compares the messages before until_ms in order and ignores later ones, so the render may run
// longer than the stretch under test. The ASSERT leaves only this function; the caller goes on.
void ExpectHeard(const std::vector<Heard>& heard, const std::vector<Heard>& expected, int until_ms) {
    std::vector<Heard> got;
    for (const Heard& h : heard)
        if (h.ms < until_ms) got.push_back(h);
    ASSERT_EQ(got.size(), expected.size()) << Show(heard);
    for (std::size_t k = 0; k < got.size(); ++k) {
        // Ticks do not fall on whole milliseconds: five of them last 83.3 ms, so one millisecond
        // either way is allowed.
        EXPECT_NEAR(got[k].ms, expected[k].ms, 1) << k << "\n" << Show(heard);
        EXPECT_EQ(got[k].kind, expected[k].kind) << k << "\n" << Show(heard);
        EXPECT_EQ(got[k].key, expected[k].key) << k << "\n" << Show(heard);
        EXPECT_EQ(got[k].value, expected[k].value) << k << "\n" << Show(heard);
    }
}

TEST(SequencerPatterns, BundledPluginPlaysThePatternsAtTheirTimesAndKeys) {
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "sequencer-patterns";
    fs::remove_all(dir);
    fs::create_directories(dir);
    // sizeof counts the terminating NUL, which must stay out of the JSON file.
    tl_test::WriteFileBytes(dir / "patterns.json", std::vector<uint8_t>(kDescription, kDescription + sizeof kDescription - 1));
    const fs::path plugin = dir / "patterns.so";
    ASSERT_EQ(tl_test::RunBundle(TL_BUNDLE_TOOL, dir / "patterns.json", plugin, TL_RUNTIME_SO), 0);
    // 0.7 s reaches past both limits used below, 500 ms for the steps and 600 ms for the drums.
    // The recordings are then read from a folder named after the plug-in file, without its
    // extension.
    ASSERT_EQ(tl_test::RunCommand(std::string(TL_HOST_TOOL) + " render " + plugin.string() + " --out " +
                                  (dir / "out.wav").string() + " --seconds 0.7 --rate 44100"),
              0);
    // Pattern 0 (400 ms): the modulation and 60 at 0, released 5 ticks on; 64 at 200 ms, held
    // by its tie until 67 strikes at 300 ms; 67 released 5 ticks on. Then pattern 1 at 400 ms.
    ExpectHeard(ReadRecording(dir / "patterns" / "steps.mid"),
                {{0, 0xB0, 1, 0},
                 {0, 0x90, 60, 100},
                 {83, 0x80, 60, 100},
                 {200, 0x90, 64, 90},
                 {300, 0xB0, 1, 5},
                 {300, 0x90, 67, 80},
                 {300, 0x80, 64, 90},
                 {383, 0x80, 67, 80},
                 {400, 0xB0, 1, 0},
                 {400, 0x90, 72, 70},
                 {483, 0x80, 72, 70}},
                 500);
    // The drum pattern (300 ms) twice: kick accented (110) on step 0, the snare (90) on step 2,
    // each released one tick later.
    ExpectHeard(ReadRecording(dir / "patterns" / "drums.mid"),
                {{0, 0x90, 35, 110},
                 {17, 0x80, 35, 110},
                 {200, 0x90, 38, 90},
                 {217, 0x80, 38, 90},
                 {300, 0x90, 35, 110},
                 {317, 0x80, 35, 110},
                 {500, 0x90, 38, 90},
                 {517, 0x80, 38, 90}},
                 600);
}

#endif

}  // namespace
