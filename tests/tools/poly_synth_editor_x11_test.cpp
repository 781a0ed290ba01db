// The poly synth's panel in a real editor under Xvfb, played as in a host: while a held chord
// plays on the host tool's real-time audio thread (--notes, --out), a drag down the cutoff
// knob makes the sound darker (the spectral centroid after the drag is lower than before),
// the host hears the new cutoff through audioMasterAutomate, and the knob and its readout show
// the new value (the panel differs there from one left alone). Choosing another program in
// the panel's program list changes the sound and turns the knobs to the program's values.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/gfx/GfxTypes.h"
#include "support/HostEditor.h"
#include "support/Spectrum.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"
#include "support/WavFiles.h"
#include "support/Xvfb.h"
#include "tools/PictureCompare.h"

#if defined(TL_RUNTIME_SO) && defined(TL_BUNDLE_TOOL) && defined(TL_HOST_TOOL) && \
    defined(TL_PROJECT_TOOL) && defined(TL_EXAMPLES_DIR)

namespace {

namespace fs = std::filesystem;
using platform::gfx::RECT;

std::vector<std::uint32_t> read_png(const fs::path& path, int& w, int& h) {
    return tl_test::ReadPngRgb(path.string(), w, h);
}

// The magnitude-weighted mean frequency of 16384 samples (0.34 s) of sound from `from`.
double centroid(const std::vector<float>& sound, double from, double) {
    const std::size_t n = 16384;
    const auto start = static_cast<std::size_t>(from * 48000);
    if (start + n > sound.size()) return -1.0;
    std::vector<float> piece(sound.begin() + static_cast<std::ptrdiff_t>(start),
                             sound.begin() + static_cast<std::ptrdiff_t>(start + n));
    const std::vector<double> m = spectrum::Magnitudes(piece, spectrum::BlackmanHarris(n));
    double weighted = 0, total = 0;
    for (std::size_t k = 1; k < m.size(); ++k) {
        weighted += m[k] * (48000.0 * static_cast<double>(k) / n);
        total += m[k];
    }
    return total > 0 ? weighted / total : -1.0;
}

// The chord's left channel sounds darker in its last 0.35 s than half a second in (the runs go on
// at least half a second past their change, so the last 0.35 s come after it).
void expect_darker_at_the_end(const fs::path& wav) {
    const std::vector<float> left = tl_test::ReadFloatWavChannel(wav, 0, 2);
    ASSERT_GT(left.size(), static_cast<size_t>(48000 * 2.5));
    const double before = centroid(left, 0.5, 0.34);
    const double after = centroid(left, static_cast<double>(left.size()) / 48000.0 - 0.35, 0.34);
    ASSERT_GT(before, 0.0);
    ASSERT_GT(after, 0.0);
    EXPECT_LT(after, before * 0.9) << "centroid before " << before << " Hz, after " << after << " Hz";
}

int differing_in(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b, int w, RECT r) {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) n += a[static_cast<size_t>(y * w + x)] != b[static_cast<size_t>(y * w + x)];
    return n;
}

TEST(PolySynthOnX, DraggingTheCutoffKnobDarkensTheHeldChord) {
    tl_test::Xvfb x;
    if (!x.Running()) GTEST_SKIP() << "no Xvfb";
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "poly-synth-x11";
    fs::create_directories(dir);
    ASSERT_EQ(tl_test::RunBundle(TL_BUNDLE_TOOL, std::string(TL_EXAMPLES_DIR) + "/poly-synth.json", dir / "poly.so",
                                 TL_RUNTIME_SO),
              0);
    const std::string editor = tl_test::HostEditorCommand(x, TL_HOST_TOOL, dir / "poly.so", dir);
    const std::string chord = " --notes 48:0.1:10:100,55:0.1:10:100,60:0.1:10:100,64:0.1:10:100";
    ASSERT_EQ(tl_test::RunCommand(editor + " --png " + (dir / "still.png").string() + " --seconds 1"), 0);
    // The cutoff knob sits below its title at the panel's top left; the drag starts 1.5 s in.
    const fs::path printed = dir / "out.txt";
    ASSERT_EQ(tl_test::RunCommand(editor + " --png " + (dir / "dragged.png").string() +
                                      " --seconds 3 --drag 55,60,55,114 --out " + (dir / "chord.wav").string() + chord,
                                  printed),
              0);

    // The host was told the new cutoff: below the program's 7040 Hz (0.70 of 100..10000 Hz).
    const std::vector<uint8_t> bytes = tl_test::ReadFileBytes(printed);
    const std::string text(bytes.begin(), bytes.end());
    int index = -1;
    float value = -1.0f;
    ASSERT_EQ(std::sscanf(text.c_str(), "automate %d %f", &index, &value), 2) << text;
    EXPECT_EQ(index, 0);
    EXPECT_GT(value, 0.0f);
    EXPECT_LT(value, 0.65f);

    // Darker after the drag than before.
    expect_darker_at_the_end(dir / "chord.wav");

    // The knob and its readout changed; the release knob did not.
    int w = 0, h = 0, w2 = 0, h2 = 0;
    const std::vector<std::uint32_t> still = read_png(dir / "still.png", w, h);
    const std::vector<std::uint32_t> dragged = read_png(dir / "dragged.png", w2, h2);
    ASSERT_EQ(w, w2);
    ASSERT_EQ(h, h2);
    ASSERT_GE(w, 160);
    ASSERT_GE(h, 90);
    EXPECT_GT(differing_in(still, dragged, w, RECT{39, 44, 71, 76}), 10) << "the knob did not turn";
    EXPECT_GT(differing_in(still, dragged, w, RECT{24, 96, 64, 114}), 10) << "the readout did not change";
    EXPECT_EQ(differing_in(still, dragged, w, RECT{110, 10, 200, 120}), 0);
    fs::remove_all(dir);
}

// The program list sits at the panel's bottom left; a click opens the list of the three
// programs above it, where "Soft" (880 Hz, 0.63 s against "Bright"'s 7040 Hz and 0.16 s) is the
// second row. Both clicks come 1.5 s and 1.9 s into the run while the chord plays.
TEST(PolySynthOnX, ChoosingAnotherProgramInTheListChangesTheSoundAndTheKnobs) {
    tl_test::Xvfb x;
    if (!x.Running()) GTEST_SKIP() << "no Xvfb";
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "poly-synth-x11-programs";
    fs::create_directories(dir);
    ASSERT_EQ(tl_test::RunBundle(TL_BUNDLE_TOOL, std::string(TL_EXAMPLES_DIR) + "/poly-synth.json", dir / "poly.so",
                                 TL_RUNTIME_SO),
              0);
    const std::string editor = tl_test::HostEditorCommand(x, TL_HOST_TOOL, dir / "poly.so", dir);
    const std::string chord = " --notes 48:0.1:10:100,55:0.1:10:100,60:0.1:10:100,64:0.1:10:100";
    ASSERT_EQ(tl_test::RunCommand(editor + " --png " + (dir / "still.png").string() + " --seconds 1"), 0);
    const fs::path printed = dir / "out.txt";
    ASSERT_EQ(tl_test::RunCommand(editor + " --png " + (dir / "chosen.png").string() +
                                      " --seconds 3 --click 100,160 --click 100,122 --out " +
                                      (dir / "chord.wav").string() + chord,
                                  printed),
              0);

    // The host hears the program's cutoff: 880 Hz of 100..10000 Hz.
    const std::vector<uint8_t> bytes = tl_test::ReadFileBytes(printed);
    const std::string text(bytes.begin(), bytes.end());
    const std::size_t at = text.find("automate 0 ");
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_NEAR(std::stof(text.substr(at + 11)), 0.78f / 9.9f, 1e-3f) << text;

    // Darker under "Soft" than under "Bright".
    expect_darker_at_the_end(dir / "chord.wav");

    // Both knobs turned, the list shows the chosen program and is closed again, and the meter
    // shows the chord.
    int w = 0, h = 0, w2 = 0, h2 = 0;
    const std::vector<std::uint32_t> still = read_png(dir / "still.png", w, h);
    const std::vector<std::uint32_t> chosen = read_png(dir / "chosen.png", w2, h2);
    ASSERT_EQ(w, w2);
    ASSERT_EQ(h, h2);
    ASSERT_GE(w, 160);
    ASSERT_GE(h, 160);
    const struct {
        const char* what;
        RECT area;
    } changed[] = {
        {"cutoff knob", RECT{39, 44, 71, 76}},
        {"release knob", RECT{139, 44, 171, 76}},
        {"program list", RECT{20, 148, 190, 172}},
        {"output meter, dark before any note", RECT{276, 30, 302, 150}},
    };
    for (const auto& c : changed) EXPECT_GT(differing_in(still, chosen, w, c.area), 10) << c.what;
    EXPECT_EQ(differing_in(still, chosen, w, RECT{20, 122, 190, 140}), 0) << "the list stayed open";
    fs::remove_all(dir);
}

}  // namespace

#endif
