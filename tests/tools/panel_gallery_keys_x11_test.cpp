// examples/panel-gallery.json in a real editor under Xvfb, worked with injected X events
// (`tessaloom-host editor --click/--key`), as a user at the keyboard would: the state the host
// saves afterwards (`--chunk-out`) holds what the panel was told.
// - Text typed into the "Note" entry, a capital and a character outside ASCII among it,
//   reaches the entry's patch value once TAB commits it.
// - The "Combo Box" List Entry's drop-down, opened by a click and chosen with the arrow keys
//   and Return, changes its value.
// Skipped without Xvfb.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/HostEditor.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"
#include "support/Xvfb.h"

#if defined(TL_RUNTIME_SO) && defined(TL_BUNDLE_TOOL) && defined(TL_HOST_TOOL) && \
    defined(TL_PROJECT_TOOL) && defined(TL_EXAMPLES_DIR)

namespace {

namespace fs = std::filesystem;

// Whether the saved state holds the text as a stored text value: FF FE FF, its length in
// characters (under 255), then its UTF-16 code units.
bool holds_text(const std::vector<uint8_t>& bytes, const std::u16string& text) {
    std::vector<uint8_t> stored = {0xFF, 0xFE, 0xFF, static_cast<uint8_t>(text.size())};
    for (char16_t c : text) {
        stored.push_back(static_cast<uint8_t>(c & 0xFF));
        stored.push_back(static_cast<uint8_t>(c >> 8));
    }
    return std::search(bytes.begin(), bytes.end(), stored.begin(), stored.end()) != bytes.end();
}

struct GalleryKeys : ::testing::Test {
    tl_test::Xvfb x;
    fs::path dir;
    std::string editor;

    void SetUp() override {
        if (!x.Running()) GTEST_SKIP() << "no Xvfb";
        dir = fs::path(tl_test::ProcessTempDir()) / "panel-gallery-keys";
        fs::create_directories(dir);
        ASSERT_EQ(tl_test::RunBundle(TL_BUNDLE_TOOL, std::string(TL_EXAMPLES_DIR) + "/panel-gallery.json",
                                     dir / "gallery.so", TL_RUNTIME_SO),
                  0);
        editor = tl_test::HostEditorCommand(x, TL_HOST_TOOL, dir / "gallery.so", dir) + " --png " +
                 (dir / "shown.png").string() + " --seconds 1 --chunk-out " + (dir / "state.bin").string();
    }
    void TearDown() override {
        if (!dir.empty()) fs::remove_all(dir);
    }
};

TEST_F(GalleryKeys, TextTypedIntoTheNoteEntryReachesItsValue) {
    // A click past the end of "Hello" in the entry's box puts the caret there; a capital (a
    // key pressed with Shift) and é (a keysym the server's US layout has no key for, lent a
    // spare one) among what is typed; TAB commits.
    ASSERT_EQ(tl_test::RunCommand(editor + " --click 280,31 --key space --key C --key a --key f --key eacute --key Tab"), 0);
    const std::vector<uint8_t> state = tl_test::ReadFileBytes(dir / "state.bin");
    ASSERT_FALSE(state.empty());
    EXPECT_TRUE(holds_text(state, u"Hello Caf\u00e9"));
}

TEST_F(GalleryKeys, TheDropDownOpenedByAClickAndChosenByKeysChangesTheValue) {
    // The "Combo Box" List Entry starts on Saw (1) of Sine, Saw, Ramp, Triangle, Pulse, White
    // Noise, Pink Noise; a click on it drops the list down, two Downs and Return choose
    // Triangle (3). The saved state differs from the untouched one in that value alone.
    ASSERT_EQ(tl_test::RunCommand(editor), 0);
    const std::vector<uint8_t> untouched = tl_test::ReadFileBytes(dir / "state.bin");
    ASSERT_EQ(tl_test::RunCommand(editor + " --click 60,435 --key Down --key Down --key Return"), 0);
    const std::vector<uint8_t> chosen = tl_test::ReadFileBytes(dir / "state.bin");
    ASSERT_FALSE(untouched.empty());
    ASSERT_EQ(chosen.size(), untouched.size());
    std::vector<size_t> differing;
    for (size_t i = 0; i < chosen.size(); ++i)
        if (chosen[i] != untouched[i]) differing.push_back(i);
    ASSERT_EQ(differing.size(), 1u);
    EXPECT_EQ(untouched[differing[0]], 1);
    EXPECT_EQ(chosen[differing[0]], 3);
}

// Loads a keyboard layout into the test's server. The server compiles the keymap with a
// program of its own, which on a busy machine now and then gives up; another try is made
// before the test fails, with what setxkbmap said.
bool LoadLayout(const std::string& display, const std::string& layout, const fs::path& log) {
    const std::string command = "setxkbmap -display " + display + " " + layout + " >'" + log.string() + "' 2>&1";
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (tl_test::RunCommand(command) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    const std::vector<uint8_t> said = tl_test::ReadFileBytes(log);
    ADD_FAILURE() << "setxkbmap " << layout << ": " << std::string(said.begin(), said.end());
    return false;
}

TEST_F(GalleryKeys, LettersOfNonLatinLayoutsReachTheNoteEntry) {
    // "Привет αβγ" typed on a Russian and on a Greek layout of the server: the letters of the
    // layout come from its keys, the other script's from keys the host tool lends.
    const char* const keys =
        " --key Cyrillic_PE --key Cyrillic_er --key Cyrillic_i --key Cyrillic_ve --key Cyrillic_ie"
        " --key Cyrillic_te --key space --key Greek_alpha --key Greek_beta --key Greek_gamma --key Tab";
    for (const char* layout : {"ru", "gr"}) {
        SCOPED_TRACE(layout);
        ASSERT_TRUE(LoadLayout(x.Display(), layout, dir / "setxkbmap.log"));
        ASSERT_EQ(tl_test::RunCommand(editor + " --click 280,31" + keys), 0);
        const std::vector<uint8_t> state = tl_test::ReadFileBytes(dir / "state.bin");
        ASSERT_FALSE(state.empty());
        EXPECT_TRUE(holds_text(state, u"Hello\u041f\u0440\u0438\u0432\u0435\u0442 \u03b1\u03b2\u03b3"));
    }
    tl_test::RunCommand("setxkbmap -display " + x.Display() + " us >/dev/null 2>&1");
}

}  // namespace

#endif
