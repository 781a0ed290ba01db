// A "VST Input" module placed in a project beside the plug-in's own input: the plug-in keeps
// its own input, the extra module stays silent and says so once. In process and through the
// bundled plug-in rendered by the command-line host.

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

const char kSilentMessage[] = "The plug-in's input is the main container's; this module stays silent.";

// An inverter between the host's input and output, and a "VST Input" in the main container,
// listed before or after the inverter. `extra_wired`: its audio goes through a chain of
// inverters longer than the main path, whose end goes nowhere.
std::string Project(bool extra_first, bool extra_wired) {
    const std::string extra = R"({ "id": "extra", "type": "VST Input" })";
    const std::string inverter = R"({ "id": "inv", "type": "Inverter" }, { "id": "inv2", "type": "Inverter" },
        { "id": "inv3", "type": "Inverter" }, { "id": "inv4", "type": "Inverter" })";
    return R"({"settings": {"unique_id": "TLvi"}, "main": {"name": "Two inputs", "inputs": ["Left"],
        "outputs": ["Left"], "modules": [)" +
           (extra_first ? extra + ", " + inverter : inverter + ", " + extra) + R"(],
        "lines": [
          { "from": "io:Left", "to": "inv:Signal in" },
          { "from": "inv:Signal Out", "to": "io:Left" })" +
           (extra_wired ? R"(, { "from": "extra:Audio", "to": "inv2:Signal in" },
          { "from": "inv2:Signal Out", "to": "inv3:Signal in" },
          { "from": "inv3:Signal Out", "to": "inv4:Signal in" })"
                        : "") + R"(
        ]}})";
}

struct layout {
    bool extra_first;
    bool extra_wired;
    const char* name;
};

const layout kLayouts[] = {
    {true, false, "unused, listed first"},
    {false, false, "unused, listed last"},
    {true, true, "wired, listed first"},
    {false, true, "wired, listed last"},
};

TEST(VstInputInProject, TheMainInputStillComesFromTheHost) {
    for (const layout& l : kLayouts) {
        tl_test::RunningProject r(Project(l.extra_first, l.extra_wired).c_str());
        ASSERT_NE(r.root, nullptr) << l.name;
        ASSERT_NE(r.host.out, nullptr) << l.name;
        ASSERT_NE(r.host.in, nullptr) << l.name;
        std::vector<float> in(64, 0.25f), out(64, 0.0f);
        float* ins[] = {in.data()};
        float* outs[] = {out.data()};
        r.RunBlocks(8, outs, 1, ins, 1);
        for (const float v : out) ASSERT_EQ(v, -0.25f) << l.name;
    }
}

#if defined(TL_RUNTIME_SO) && defined(TL_BUNDLE_TOOL) && defined(TL_HOST_TOOL)

TEST(VstInputInProject, TheBundledEffectPassesItsInput) {
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "vst-input-in-project";
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::vector<float> tone(4410);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = 0.1f + 0.3f * static_cast<float>(i % 50) / 50.0f;
    tl_test::WriteFloatWav(dir / "in.wav", tone, 1, 44100);
    for (const layout& l : kLayouts) {
        SCOPED_TRACE(l.name);
        tl_test::WriteFileBytes(dir / "p.tlp", tl_test::CompileDescription(Project(l.extra_first, l.extra_wired).c_str()));
        ASSERT_EQ(tl_test::RunBundle(TL_BUNDLE_TOOL, dir / "p.tlp", dir / "p.so", TL_RUNTIME_SO), 0);
        const fs::path out = dir / "out.wav";
        const fs::path err = dir / "stderr.txt";
        ASSERT_EQ(tl_test::RunCommand("( " + std::string(TL_HOST_TOOL) + " render " + (dir / "p.so").string() +
                                      " --in " + (dir / "in.wav").string() + " --out " + out.string() +
                                      " --rate 44100 2>" + err.string() + " )"),
                  0);
        const std::vector<float> got = tl_test::ReadFloatWavChannel(out, 0, 1);
        ASSERT_GE(got.size(), tone.size());
        for (size_t i = 0; i < tone.size(); ++i) ASSERT_EQ(got[i], -tone[i]) << "sample " << i;
        std::ifstream in(err);
        const std::string messages((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t first = messages.find(kSilentMessage);
        EXPECT_NE(first, std::string::npos) << messages;
        EXPECT_EQ(messages.find(kSilentMessage, first + 1), std::string::npos) << messages;
    }
}

#endif

}  // namespace
