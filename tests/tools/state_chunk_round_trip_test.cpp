// A state chunk the plug-in wrote, loaded into a fresh instance on the same program, is written
// back byte for byte: hosts compare and store these blocks, and a preset that changes each time
// it is saved and loaded marks every session as modified (and may grow or lose data on the way).
// The real plug-ins are loaded in process, for bank and preset chunks, on several projects: two
// examples, and one with three float patch parameters, three programs and one module of every
// registered type.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "hosting/HostedVstPlugin.h"
#include "platform/Text.h"
#include "support/QuietHost.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"

#if defined(TL_RUNTIME_SO) && defined(TL_BUNDLE_TOOL) && defined(TL_PROJECT_TOOL) && defined(TL_EXAMPLES_DIR)

namespace {

namespace fs = std::filesystem;

using chunk_host = tl_test::QuietHost<44100, 64>;

// Types the every-type project leaves out, as the other every-type tests do.
const std::set<std::string> kChunkLeftOut = {
    "Container",     // described as a container, not as a module
    "VoiceMonitor",  // the voice allocator inserts it into a voice
};

// Three sliders whose values are float patch parameters with three programs, beside one module
// of every type the project tool lists.
std::string EveryTypeDescription(const fs::path& dir) {
    const fs::path list = dir / "types.txt";
    EXPECT_EQ(tl_test::RunCommand(std::string(TL_PROJECT_TOOL) + " types", list), 0);
    std::string modules;
    std::ifstream in(list);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == ' ' || kChunkLeftOut.count(line) != 0) continue;
        std::string type;
        for (char c : line) {
            if (c == '"' || c == '\\') type += '\\';
            type += c;
        }
        modules += ",\n{\"id\": \"m" + std::to_string(n++) + "\", \"type\": \"" + type + "\"}";
    }
    EXPECT_GT(n, 100);
    return R"({"settings": {"unique_id": "TLcr", "program_count": 3},
"main": {"name": "Chunk Round Trip", "inputs": ["In"], "outputs": ["Out"],
"modules": [
{"id": "a", "type": "Slider", "name": "A", "pins": {"Lo Value": "0", "Hi Value": "10"}},
{"id": "b", "type": "Slider", "name": "B", "pins": {"Lo Value": "-5", "Hi Value": "5"}},
{"id": "c", "type": "Slider", "name": "C", "pins": {"Lo Value": "0", "Hi Value": "1"}})" +
           modules + R"(],
"lines": [],
"parameters": [
{"name": "A", "module": "a", "plug": "patchValue", "value": "1", "host": true},
{"name": "B", "module": "b", "plug": "patchValue", "value": "2", "host": true},
{"name": "C", "module": "c", "plug": "patchValue", "value": "0.5", "host": true}],
"programs": [
{"name": "One", "values": {"A": "1", "B": "-1", "C": "0.1"}},
{"name": "Two", "values": {"A": "2", "B": "-2", "C": "0.2"}},
{"name": "Three", "values": {"A": "3", "B": "-3", "C": "0.3"}}]}})";
}

// The plug-in of `name` (an example's file name, or "every-type"), made once per process.
fs::path ChunkTestPlugin(const std::string& name) {
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "chunk-round-trip";
    fs::create_directories(dir);
    const fs::path plugin = dir / (name + ".so");
    if (fs::exists(plugin)) return plugin;
    fs::path json = fs::path(TL_EXAMPLES_DIR) / (name + ".json");
    if (name == "every-type") {
        json = dir / "every-type.json";
        std::ofstream(json) << EveryTypeDescription(dir);
    }
    if (tl_test::RunBundle(TL_BUNDLE_TOOL, json, plugin, TL_RUNTIME_SO) != 0) return {};
    return plugin;
}

struct chunk_instance {
    chunk_host host;
    HostedVstPlugin plugin{&host};
    bool loaded = false;

    explicit chunk_instance(const fs::path& file) {
        loaded = plugin.Load(platform::utf8_to_utf16(file.string())) == 0;
        if (!loaded) return;
        plugin.SetSampleRate(static_cast<float>(chunk_host::kRate));
        plugin.SetBlockSize(chunk_host::kBlock);
        plugin.Resume();
    }
    ~chunk_instance() {
        if (!loaded) return;
        plugin.Suspend();
        plugin.Unload();
    }
    std::vector<uint8_t> Chunk(bool preset) {
        void* data = nullptr;
        const int size = plugin.GetChunk(&data, preset);
        if (size <= 0 || data == nullptr) return {};
        return std::vector<uint8_t>(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    }
};

struct chunk_case {
    const char* project;
    bool preset;
};

void PrintTo(const chunk_case& c, std::ostream* os) {
    *os << c.project << (c.preset ? " preset" : " bank");
}

// The offsets at which two blocks differ, for the failure message.
std::string DifferingBytes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    std::string out;
    int shown = 0;
    for (size_t i = 0; i < std::max(a.size(), b.size()) && shown < 24; ++i) {
        const int x = i < a.size() ? a[i] : -1, y = i < b.size() ? b[i] : -1;
        if (x == y) continue;
        out += " @" + std::to_string(i) + ":" + std::to_string(x) + "/" + std::to_string(y);
        ++shown;
    }
    return out;
}

class StateChunkRoundTrip : public ::testing::TestWithParam<chunk_case> {};

TEST_P(StateChunkRoundTrip, AFreshInstanceOnTheSameProgramWritesTheLoadedChunkBackUnchanged) {
    const chunk_case& c = GetParam();
    const fs::path file = ChunkTestPlugin(c.project);
    ASSERT_FALSE(file.empty()) << "the bundle tool refused " << c.project;

    std::vector<uint8_t> saved;
    std::vector<float> values;
    std::vector<int> carried;
    int program = 0;
    {
        chunk_instance first(file);
        ASSERT_TRUE(first.loaded);
        program = std::min(2, first.plugin.GetNumPrograms() - 1);
        first.plugin.SetProgram(program);
        // Every parameter a value of its own: parameters of one name (several modules' "Value")
        // must come back at the index they had.
        const int count = first.plugin.GetNumParams();
        ASSERT_GT(count, 0);
        for (int i = 0; i < count; ++i)
            first.plugin.SetParameter(i, 0.05f + 0.9f * static_cast<float>(i) / static_cast<float>(count));
        for (int i = 0; i < count; ++i) values.push_back(first.plugin.GetParameter(i));
        saved = first.Chunk(c.preset);
        ASSERT_FALSE(saved.empty());
        // The parameters whose values the chunk carries (the others are not kept).
        for (int i = 0; i < count; ++i) {
            first.plugin.SetParameter(i, 0.3f);
            if (first.Chunk(c.preset) != saved) carried.push_back(i);
            first.plugin.SetParameter(i, values[static_cast<size_t>(i)]);
        }
        ASSERT_FALSE(carried.empty());
        // The writer changes nothing: a second save is the same block.
        EXPECT_EQ(first.Chunk(c.preset), saved);
    }
    chunk_instance second(file);
    ASSERT_TRUE(second.loaded);
    second.plugin.SetProgram(program);
    second.plugin.SetChunk(saved.data(), static_cast<int>(saved.size()), c.preset);
    for (int i : carried)
        EXPECT_NEAR(second.plugin.GetParameter(i), values[static_cast<size_t>(i)], 1e-6)
            << "parameter " << i << " " << platform::utf16_to_utf8(second.plugin.GetParameterName(i));
    const std::vector<uint8_t> again = second.Chunk(c.preset);
    EXPECT_EQ(again.size(), saved.size());
    EXPECT_TRUE(again == saved) << "differing bytes (offset: saved/again):" << DifferingBytes(saved, again);
}

const chunk_case kChunkCases[] = {
    {"effect-gain", false}, {"effect-gain", true}, {"poly-synth", false},
    {"poly-synth", true},   {"every-type", false}, {"every-type", true},
};

INSTANTIATE_TEST_SUITE_P(Projects, StateChunkRoundTrip, ::testing::ValuesIn(kChunkCases),
                         [](const ::testing::TestParamInfo<chunk_case>& info) {
                             std::string name = info.param.project;
                             for (char& ch : name)
                                 if (ch == '-') ch = '_';
                             return name + (info.param.preset ? "_preset" : "_bank");
                         });

// Two projects copied from one example may keep its unique id, so a host may hand one the
// other's saved state: none of its parameters is one of this project's, and the chunk is
// refused whole. The programs keep their names (they were once renamed after the other
// plug-in's programs) and the state stays as it was.
TEST(StateChunkOfAnotherPlugin, IsRefusedAndTheProgramsKeepTheirNames) {
    const fs::path gain = ChunkTestPlugin("effect-gain");
    const fs::path poly = ChunkTestPlugin("poly-synth");
    ASSERT_FALSE(gain.empty());
    ASSERT_FALSE(poly.empty());
    std::vector<uint8_t> gain_state;
    {
        chunk_instance other(gain);
        ASSERT_TRUE(other.loaded);
        gain_state = other.Chunk(false);
    }
    ASSERT_FALSE(gain_state.empty());
    chunk_instance synth(poly);
    ASSERT_TRUE(synth.loaded);
    synth.plugin.ReadProgramNames();
    std::vector<std::u16string> names;
    for (int i = 0; i < synth.plugin.GetNumStoredProgramNames(); ++i) names.push_back(synth.plugin.GetStoredProgramName(i));
    ASSERT_GT(names.size(), 1u);
    const std::vector<uint8_t> before = synth.Chunk(false);
    EXPECT_EQ(synth.plugin.SetChunk(gain_state.data(), static_cast<int>(gain_state.size()), false), 0);
    synth.plugin.ReadProgramNames();
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(synth.plugin.GetStoredProgramName(static_cast<int>(i)), names[i]) << "program " << i;
    EXPECT_TRUE(synth.Chunk(false) == before);
}

}  // namespace

#endif
