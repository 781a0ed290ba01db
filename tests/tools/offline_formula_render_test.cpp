// A WaveShaper2 formula that a state chunk brings plays from the first sample of an offline
// render: the plug-in made with formula A, given the state saved by the same plug-in made with
// formula B, renders exactly what B renders (the formula is not left to the builder's thread,
// which an offline render outruns).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "support/ToolRunner.h"
#include "support/WavFiles.h"

#if defined(TL_RUNTIME_SO) && defined(TL_BUNDLE_TOOL) && defined(TL_HOST_TOOL)

namespace {

namespace fs = std::filesystem;

std::string shaper_project(const std::string& formula) {
    return R"({ "settings": { "unique_id": "TLwo", "synth": true },
  "main": { "name": "Offline Formula", "inputs": [{ "name": "MIDI", "type": "midi" }], "outputs": ["Left", "Right"],
    "modules": [ { "id": "osc", "type": "Oscillator" },
                 { "id": "ws2", "type": "WaveShaper2", "pins": { "shape": ")" +
           formula + R"(" } } ],
    "lines": [ { "from": "osc:Audio Out", "to": "ws2:Signal In" }, { "from": "ws2:Signal Out", "to": "io:Left" } ] } })";
}

TEST(OfflineFormulaRender, AFormulaFromALoadedStatePlaysFromTheFirstSample) {
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "offline-formula";
    fs::create_directories(dir);
    const auto bundle = [&](const std::string& name, const std::string& formula) {
        const std::string json = shaper_project(formula);
        tl_test::WriteFileBytes(dir / (name + ".json"), std::vector<uint8_t>(json.begin(), json.end()));
        return tl_test::RunBundle(TL_BUNDLE_TOOL, dir / (name + ".json"), dir / (name + ".so"), TL_RUNTIME_SO);
    };
    ASSERT_EQ(bundle("a", "5 * sin(x/PI)"), 0);
    ASSERT_EQ(bundle("b", "x * 0.25"), 0);
    const auto render = [&](const std::string& plugin, const std::string& options) {
        const fs::path out = dir / "out.wav";
        if (tl_test::RunCommand(std::string(TL_HOST_TOOL) + " render " + (dir / (plugin + ".so")).string() +
                                " --seconds 0.2 --out " + out.string() + " " + options) != 0)
            return std::vector<float>{};
        return tl_test::ReadFloatWavChannel(out, 0, 2);
    };
    const std::vector<float> b = render("b", "--chunk-out " + (dir / "b.chunk").string());
    const std::vector<float> a = render("a", "");
    const std::vector<float> a_given_b = render("a", "--chunk-in " + (dir / "b.chunk").string());
    ASSERT_FALSE(b.empty());
    ASSERT_EQ(a_given_b.size(), b.size());
    EXPECT_NE(a, b);
    EXPECT_EQ(a_given_b, b);
    fs::remove_all(dir);
}

}  // namespace

#endif
