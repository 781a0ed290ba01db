// The example saw tone as a host sees it: examples/saw-tone.json compiled by the project
// tool, bundled with the real runtime and rendered by the command-line host at the pitches
// its host parameter and programs give.

#include <gtest/gtest.h>

#include <cmath>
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

// Frequency from the upward zero crossings (interpolated) after the first tenth of a second.
double CrossingFrequency(const std::vector<float>& s, double rate) {
    std::vector<double> crossings;
    for (std::size_t i = static_cast<std::size_t>(rate / 10); i < s.size(); ++i)
        if (s[i - 1] < 0.0f && s[i] >= 0.0f) crossings.push_back(double(i) - 1 + s[i - 1] / (s[i - 1] - s[i]));
    if (crossings.size() < 2) return 0.0;
    return (crossings.size() - 1) * rate / (crossings.back() - crossings.front());
}

TEST(SawToneExample, PlaysThePitchTheHostSets) {
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "saw-tone";
    fs::create_directories(dir);
    const std::string example = std::string(TL_EXAMPLES_DIR) + "/saw-tone.json";
    ASSERT_EQ(tl_test::RunProjectBuild(TL_PROJECT_TOOL, example, dir / "saw.tlp"), 0);
    const std::string plugin = (dir / "saw.so").string();
    ASSERT_EQ(tl_test::RunBundle(TL_BUNDLE_TOOL, dir / "saw.tlp", plugin, TL_RUNTIME_SO), 0);
    struct pitch_case {
        const char* options;
        double hz;
    };
    const pitch_case cases[] = {
        {"", 440.0}, {"--param 0=0.11", 220.0}, {"--param 0=0.44", 880.0}, {"--program 1", 220.0},
        {"--rate 48000", 440.0},
    };
    int n = 0;
    for (const auto& c : cases) {
        const fs::path out = dir / ("saw-" + std::to_string(n++) + ".wav");
        const double rate = std::string(c.options).find("48000") != std::string::npos ? 48000.0 : 44100.0;
        ASSERT_EQ(tl_test::RunCommand(std::string(TL_HOST_TOOL) + " render " + plugin + " --seconds 0.5 --out " +
                                      out.string() + (rate == 44100.0 ? " --rate 44100 " : " ") + c.options),
                  0)
            << c.options;
        for (int ch = 0; ch < 2; ++ch) {
            const std::vector<float> got = tl_test::ReadFloatWavChannel(out, ch, 2);
            ASSERT_GE(got.size(), static_cast<std::size_t>(rate / 2)) << c.options;
            EXPECT_NEAR(CrossingFrequency(got, rate), c.hz, 0.01) << c.options << " channel " << ch;
            float peak = 0.0f;
            for (float v : got) peak = std::fmax(peak, std::fabs(v));
            EXPECT_NEAR(peak, 0.5f, 0.03f) << c.options;  // a saw of 5 V
        }
    }
    fs::remove_all(dir);
}

}  // namespace

#endif
