// The GUI scaler example as a host sees it: examples/gui-scaler.json (a gain whose slider value
// also feeds GUI modules, which have no audio side) compiled by the project tool, bundled with
// the real runtime and driven through the command-line host. The GUI-only module types take
// no part in the audio graph, and a host parameter still reaches the audio side.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "support/ToolRunner.h"
#include "support/WavFiles.h"

#if defined(TL_RUNTIME_SO) && defined(TL_BUNDLE_TOOL) && defined(TL_HOST_TOOL) && \
    defined(TL_PROJECT_TOOL) && defined(TL_EXAMPLES_DIR)

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kRate = 48000;
constexpr float kLevel = 0.5f;

TEST(GuiScalerExample, HostParameterReachesTheAudioSideWithGuiModulesOnItsValue) {
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "gui-scaler";
    fs::create_directories(dir);
    const std::string example = std::string(TL_EXAMPLES_DIR) + "/gui-scaler.json";
    const fs::path plugin = dir / "gui-scaler.so";
    ASSERT_EQ(tl_test::RunProjectBuild(TL_PROJECT_TOOL, example, dir / "gui-scaler.tlp"), 0);
    ASSERT_EQ(tl_test::RunBundle(TL_BUNDLE_TOOL, dir / "gui-scaler.tlp", plugin, TL_RUNTIME_SO), 0);
    tl_test::WriteFloatWav(dir / "dc.wav", std::vector<float>(kRate / 4, kLevel), 1, kRate);

    const struct {
        const char* options;
        float gain;
    } cases[] = {{"", 1.0f}, {"--param 0=0.5", 0.5f}, {"--program 1", 0.5f}, {"--param 0=0.2", 0.2f}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const fs::path out = dir / ("out-" + std::to_string(n++) + ".wav");
        ASSERT_EQ(tl_test::RunCommand(std::string(TL_HOST_TOOL) + " render " + plugin.string() + " --in " +
                                      (dir / "dc.wav").string() + " --out " + out.string() + " " + c.options),
                  0);
        const std::vector<float> got = tl_test::ReadFloatWavChannel(out, 0, 1);
        ASSERT_GE(got.size(), kRate / 4);
        float worst = 0.0f;
        for (float v : got) worst = std::max(worst, std::fabs(v - c.gain * kLevel));
        EXPECT_LT(worst, 1e-5f);
    }
    fs::remove_all(dir);
}

}  // namespace

#endif
