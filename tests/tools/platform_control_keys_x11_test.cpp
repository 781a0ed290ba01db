// examples/panel-gallery.json in a real editor under Xvfb, through `tessaloom-host editor`, in
// each of the ways a host handles the keyboard (`--keys pointer|host|forward|dispatch`): the
// platform controls that act on keys while they want no keyboard otherwise take their arrow
// keys once the user has worked them with the mouse. After a drag on the "Plain Slider"'s
// thumb that leaves it where it was, Up moves it; after the "Combo Box" list is opened by a
// click and closed with Escape, Down chooses the next item. The saved state (--chunk-out)
// differs from the one after the same gestures without the key, and the host keeps none of
// those keys. Skipped without Xvfb.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/HostEditor.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"
#include "support/Xvfb.h"

#if defined(TL_RUNTIME_SO) && defined(TL_BUNDLE_TOOL) && defined(TL_HOST_TOOL) && defined(TL_EXAMPLES_DIR)

namespace {

namespace fs = std::filesystem;

std::vector<std::string> host_keys(const fs::path& printed) {
    const std::vector<uint8_t> bytes = tl_test::ReadFileBytes(printed);
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::vector<std::string> keys;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("host key ", 0) == 0) keys.push_back(line.substr(9));
    return keys;
}

TEST(PlatformControlKeysOnX, ArrowsMoveEachControlInEveryKeyMode) {
    tl_test::Xvfb x;
    if (!x.Running()) GTEST_SKIP() << "no Xvfb";
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "platform-control-keys-x11";
    fs::create_directories(dir);
    ASSERT_EQ(tl_test::RunBundle(TL_BUNDLE_TOOL, std::string(TL_EXAMPLES_DIR) + "/panel-gallery.json",
                                 dir / "gallery.so", TL_RUNTIME_SO),
              0);
    const fs::path state = dir / "state.bin", printed = dir / "printed.txt";
    const std::string editor = tl_test::HostEditorCommand(x, TL_HOST_TOOL, dir / "gallery.so", dir) + " --png " +
                               (dir / "shown.png").string() + " --seconds 1 --chunk-out " + state.string();
    const struct {
        const char* what;
        const char* gestures;  // the mouse work that gives the control the focus
        const char* key;
    } kControls[] = {
        {"Plain Slider", " --drag 121,262,121,262", "Up"},
        {"Combo Box", " --click 60,435 --key Escape", "Down"},
    };
    for (const auto& control : kControls) {
        SCOPED_TRACE(control.what);
        ASSERT_EQ(tl_test::RunCommand(editor + control.gestures), 0);
        const std::vector<uint8_t> untouched = tl_test::ReadFileBytes(state);
        ASSERT_FALSE(untouched.empty());
        for (const char* mode : {"pointer", "host", "forward", "dispatch"}) {
            SCOPED_TRACE(mode);
            fs::remove(state);
            ASSERT_EQ(tl_test::RunCommand(editor + " --keys " + mode + control.gestures + " --key " + control.key, printed), 0);
            const std::vector<uint8_t> keyed = tl_test::ReadFileBytes(state);
            ASSERT_EQ(keyed.size(), untouched.size());
            EXPECT_NE(keyed, untouched) << "the key did not move the control";
            EXPECT_TRUE(host_keys(printed).empty()) << "the host kept " << host_keys(printed).front();
        }
    }
    fs::remove_all(dir);
}

}  // namespace

#endif
