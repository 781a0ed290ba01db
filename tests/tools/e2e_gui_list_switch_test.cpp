// The GUI list switch example as a host sees it: examples/gui-list-switch.json compiled by the
// project tool, bundled with the real runtime and driven through the command-line host. Its
// one host parameter belongs to a GUI module; a change of it travels through GUI modules into
// the patch value of a list control, whose audio side picks the input of a switch, so the
// output level follows the parameter.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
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

TEST(GuiListSwitchExample, HostParameterReachesTheAudioSideThroughGuiModules) {
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "gui-list-switch";
    fs::create_directories(dir);
    const std::string example = std::string(TL_EXAMPLES_DIR) + "/gui-list-switch.json";
    const fs::path plugin = dir / "gui-list-switch.so";
    ASSERT_EQ(tl_test::RunProjectBuild(TL_PROJECT_TOOL, example, dir / "gui-list-switch.tlp"), 0);
    ASSERT_EQ(tl_test::RunBundle(TL_BUNDLE_TOOL, dir / "gui-list-switch.tlp", plugin, TL_RUNTIME_SO), 0);
    tl_test::WriteFloatWav(dir / "dc.wav", std::vector<float>(kRate / 4, kLevel), 1, kRate);

    // The parameter names the items of the list its module hands upstream.
    ASSERT_EQ(tl_test::RunCommand(std::string(TL_HOST_TOOL) + " info " + plugin.string(), dir / "info.json"), 0);
    std::ifstream info_file(dir / "info.json");
    std::stringstream info;
    info << info_file.rdbuf();
    EXPECT_NE(info.str().find("\"name\": \"Route\""), std::string::npos) << info.str();
    EXPECT_NE(info.str().find("\"display\": \"Direct\""), std::string::npos) << info.str();

    // Two items: a normalised value below one half picks "Direct", from one half on "Half".
    const struct {
        const char* options;
        float gain;
    } cases[] = {{"", 1.0f},
                 {"--param 0=1", 0.5f},
                 {"--param 0=0.4", 1.0f},
                 {"--param 0=0.5", 0.5f},
                 {"--program 1", 0.5f},
                 {"--program 1 --param 0=0", 1.0f}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const fs::path out = dir / ("out-" + std::to_string(n++) + ".wav");
        ASSERT_EQ(tl_test::RunCommand(std::string(TL_HOST_TOOL) + " render " + plugin.string() + " --in " +
                                      (dir / "dc.wav").string() + " --out " + out.string() + " " + c.options),
                  0);
        const std::vector<float> got = tl_test::ReadFloatWavChannel(out, 0, 1);
        ASSERT_GE(got.size(), kRate / 4);
        // The switch changes over at once; the half-level path settles within a few samples.
        float worst = 0.0f;
        for (std::size_t i = 64; i < got.size(); ++i) worst = std::max(worst, std::fabs(got[i] - c.gain * kLevel));
        EXPECT_LT(worst, 1e-5f);
    }
    fs::remove_all(dir);
}

}  // namespace

#endif
