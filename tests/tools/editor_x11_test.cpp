// The editor on a real X server: under Xvfb, the example gain effect's editor opened by
// tessaloom-host shows the panel (the X server's image of it is saved as PNG), a click
// injected with the X test extension is taken without an X error, and a third-party plug-in's
// editor opens and idles. Skipped when Xvfb is not installed.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "panel/PngDecode.h"
#include "platform/gfx/GfxTypes.h"
#include "platform/gfx/SystemColours.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"

#if defined(TL_RUNTIME_SO) && defined(TL_BUNDLE_TOOL) && defined(TL_HOST_TOOL) && defined(TL_PROJECT_TOOL) && \
    defined(TL_EXAMPLES_DIR)

namespace {

namespace fs = std::filesystem;

// An Xvfb server of our own on a free display number, stopped with the object.
class Xvfb {
public:
    Xvfb() {
        const char* candidates[] = {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"};
        std::string binary;
        for (const char* c : candidates)
            if (::access(c, X_OK) == 0) binary = c;
        if (binary.empty()) return;
        for (int n = 40 + static_cast<int>(::getpid() % 200); n < 400; ++n) {
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
            const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            if (fs::exists(socket) || fs::exists(lock)) continue;
            const std::string display = ":" + std::to_string(n);
            pid_t pid = ::fork();
            if (pid == 0) {
                ::execl(binary.c_str(), "Xvfb", display.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                        static_cast<char*>(nullptr));
                ::_exit(127);
            }
            if (pid < 0) return;
            for (int i = 0; i < 100 && !fs::exists(socket); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!fs::exists(socket)) {
                ::kill(pid, SIGTERM);
                ::waitpid(pid, nullptr, 0);
                continue;
            }
            pid_ = pid;
            display_ = display;
            return;
        }
    }
    ~Xvfb() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool Running() const { return pid_ > 0; }
    const std::string& Display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

TEST(EditorOnX, ExampleEditorShowsThePanelAndTakesAClick) {
    Xvfb x;
    if (!x.Running()) GTEST_SKIP() << "no Xvfb";
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "editor-x11";
    fs::create_directories(dir);
    ASSERT_EQ(tl_test::RunProjectBuild(TL_PROJECT_TOOL, std::string(TL_EXAMPLES_DIR) + "/effect-gain.json", dir / "gain.tlp"), 0);
    ASSERT_EQ(tl_test::RunBundle(TL_BUNDLE_TOOL, dir / "gain.tlp", dir / "gain.so", TL_RUNTIME_SO), 0);
    const fs::path png = dir / "gain.png";
    const std::string command = "DISPLAY=" + x.Display() + " " + TL_HOST_TOOL + " editor " + (dir / "gain.so").string() +
                                " --png " + png.string() + " --seconds 1 --click 40,40";
    ASSERT_EQ(tl_test::RunCommand(command), 0) << command;
    int width = 0, height = 0;
    DecodedPixels pixels;
    DecodePngFile(png.string(), width, height, pixels, false);
    ASSERT_EQ(width, 400);  // the example's panel size
    ASSERT_EQ(height, 300);
    ASSERT_EQ(pixels.colour.size(), 400u * 300u);
    // Without a skin background the whole panel is in the window colour, as the headless
    // snapshot of the same view is.
    const std::uint32_t window =
        platform::gfx::pixel_from_colorref(platform::gfx::GetSysColor(platform::gfx::COLOR_WINDOW));
    size_t matching = 0;
    for (std::uint32_t p : pixels.colour) matching += (p & 0xFFFFFFu) == window ? 1 : 0;
    EXPECT_EQ(matching, pixels.colour.size());
    fs::remove_all(dir);
}

TEST(EditorOnX, ThirdPartyEditorOpensAndIdlesWithoutXErrors) {
    const char* amsynth = "/usr/lib/vst/amsynth_vst.so";
    if (::access(amsynth, R_OK) != 0) GTEST_SKIP() << "amsynth is not installed";
    Xvfb x;
    if (!x.Running()) GTEST_SKIP() << "no Xvfb";
    const fs::path png = fs::path(tl_test::ProcessTempDir()) / "amsynth.png";
    // amsynth's editor (GTK) keeps allocations that go with it when the host unloads it; in the
    // sanitizer build the leak checker would count them against our host, so it is off here
    // (this test is about X errors, not about a third party's memory).
    const std::string command = "ASAN_OPTIONS=detect_leaks=0 HOME=" + tl_test::ProcessTempDir() +
                                " DISPLAY=" + x.Display() + " " + TL_HOST_TOOL + " editor " + amsynth + " --png " +
                                png.string() + " --seconds 2";
    EXPECT_EQ(tl_test::RunCommand(command), 0) << command;
    EXPECT_TRUE(fs::exists(png));
}

}  // namespace

#endif
