// The main container's declared inputs and outputs are the plug-in's channels whether or not
// anything inside is wired to them; an unwired output is silent. In process and through the
// bundled plug-in as the command-line host sees it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "support/ToolRunner.h"
#include "support/WavFiles.h"
#include "tools/loaded_project.h"

namespace {

namespace fs = std::filesystem;

// One row of the table the tests below share: the project text, and the channel counts that both
// the loaded project and the bundled plug-in must report for it.
struct io_case {
    const char* name;
    const char* json;
    int inputs;
    int outputs;
};

// Level Adj multiplies its two inputs (in volts: 10 V is 1.0).
const io_case kCases[] = {
    {"only left output wired",
     R"({"settings": {"unique_id": "TLd1", "synth": true}, "main": {"name": "Half", "outputs": ["Left", "Right"],
        "modules": [ { "id": "lvl", "type": "Level Adj", "pins": { "Input 1": "2", "Input 2": "5" } } ],
        "lines": [ { "from": "lvl:Output", "to": "io:Left" } ] } })",
     0, 2},
    {"nothing wired",
     R"({"settings": {"unique_id": "TLd2", "synth": true}, "main": {"name": "Empty",
        "outputs": ["Left", "Right"] } })",
     0, 2},
    {"effect with its right input unused",
     R"({"settings": {"unique_id": "TLd3"}, "main": {"name": "Mono use", "inputs": ["Left", "Right"],
        "outputs": ["Left", "Right"], "modules": [ { "id": "inv", "type": "Inverter" } ],
        "lines": [ { "from": "io:Left", "to": "inv:Signal in" }, { "from": "inv:Signal Out", "to": "io:Left" },
                   { "from": "inv:Signal Out", "to": "io:Right" } ] } })",
     2, 2},
};

TEST(DeclaredIoChannels, EveryDeclaredPlugIsAChannel) {
    for (const io_case& c : kCases) {
        tl_test::LoadedProject p(c.json);
        ASSERT_NE(p.model, nullptr) << c.name;
        project_main_container* main = p.model->FindMainContainer();
        ASSERT_NE(main, nullptr) << c.name;
        p.model->HookUpHostIo();
        // Argument 0 asks for the inputs and 1 for the outputs.
        EXPECT_EQ(main->CountAudioPlugs(0), c.inputs) << c.name;
        EXPECT_EQ(main->CountAudioPlugs(1), c.outputs) << c.name;
        std::u16string name;
        // Plug numbers start at 0, so 1 is the second output. A row with fewer than two outputs
        // would expect the lookup to fail and skip the name check.
        EXPECT_EQ(main->GetAudioOutputName(1, name), c.outputs > 1) << c.name;
        if (c.outputs > 1) {
            EXPECT_EQ(name, u"Right") << c.name;
        }
    }
}

TEST(DeclaredIoChannels, AnUnwiredOutputIsSilentBesideTheWiredOne) {
    // Taken by position: the values expected below hold only while the row with just its left
    // output wired stays first.
    tl_test::RunningProject r(kCases[0].json);
    ASSERT_NE(r.root, nullptr);
    ASSERT_NE(r.host.out, nullptr);
    EXPECT_EQ(r.host.out->ChannelCount(), 2);
    // Filled with 9.0 so that a channel nobody writes fails the test: silence has to be written as
    // zeros.
    std::vector<float> left(64, 9.0f), right(64, 9.0f);
    float* outs[] = {left.data(), right.data()};
    r.RunBlocks(4, outs, 2);
    // 2 V is 0.2 and 5 V is 0.5, so the product is 0.1.
    for (const float v : left) ASSERT_NEAR(v, 0.1f, 1e-6f);
    for (const float v : right) ASSERT_EQ(v, 0.0f);
}

#if defined(TL_RUNTIME_SO) && defined(TL_BUNDLE_TOOL) && defined(TL_HOST_TOOL)

// Takes each row through compile, bundle, info and render. The rows reuse the same file names, so
// each step must succeed before the next reads its result.
TEST(DeclaredIoChannels, TheBundledPlugInHasEveryDeclaredChannelAndPlays) {
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "declared-io-channels";
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const io_case& c : kCases) {
        SCOPED_TRACE(c.name);
        tl_test::WriteFileBytes(dir / "p.tlp", tl_test::CompileDescription(c.json));
        ASSERT_EQ(tl_test::RunBundle(TL_BUNDLE_TOOL, dir / "p.tlp", dir / "p.so", TL_RUNTIME_SO), 0);
        ASSERT_EQ(tl_test::RunCommand(std::string(TL_HOST_TOOL) + " info " + (dir / "p.so").string(), dir / "info.json"),
                  0);
        std::ifstream info_file(dir / "info.json");
        const std::string info((std::istreambuf_iterator<char>(info_file)), std::istreambuf_iterator<char>());
        // A plain text search, so the key, the colon and the single space must be just as the host
        // tool prints them.
        EXPECT_NE(info.find("\"inputs\": " + std::to_string(c.inputs)), std::string::npos) << info;
        EXPECT_NE(info.find("\"outputs\": " + std::to_string(c.outputs)), std::string::npos) << info;
        const fs::path out = dir / "out.wav";
        ASSERT_EQ(tl_test::RunCommand(std::string(TL_HOST_TOOL) + " render " + (dir / "p.so").string() + " --out " +
                                      out.string() + " --seconds 0.05 --rate 44100"),
                  0);
        const std::vector<float> right = tl_test::ReadFloatWavChannel(out, 1, c.outputs);
        // 0.05 s at 44100 Hz is 2205 frames. The lower bound leaves some slack and keeps the loop
        // below from passing on an empty channel.
        ASSERT_GE(right.size(), 2000u);
        // Both rows without inputs leave Right unwired. The effect row feeds Right from its
        // inverter, so only its length is checked.
        if (c.inputs == 0) {
            for (const float v : right) ASSERT_EQ(v, 0.0f);
        }
    }
}

#endif

}  // namespace
