// The plug-in's editor under Xvfb in hosts that handle the keyboard in their own ways, through
// tessaloom-host's editor (`--keys`), and the gestures the host hears (`--calls`):
// - A host that forwards its keys to the editor's window as Ardour does (a sent KeyPress for
//   the press and the release alike) plays the keyboard synth from the computer keyboard.
// - A host that keeps the keyboard in its own window: the keys stay the host's until a click
//   on the panel of a keyboard that wants them; a key typed over the panel while nothing there
//   wants keys goes back to the host; a click in the poly synth's Cutoff readout takes the
//   keyboard for the typed value, which out of range takes the range's end (the readout shows
//   10000 Hz for 50000, as for 10000) inside one begin/end gesture; a slip typed into a readout
//   of either kind (a "Text To Float" one, a slider's own) changes nothing, and Escape shows
//   the value that applies again.
// - A host that hands its keys to the plug-in through the dispatcher (effEditKeyDown and
//   effEditKeyUp) keeps those the panel leaves (the answer 0) and no others: the keyboard synth
//   plays them; over the poly synth "a" is left while nothing wants keys, the value typed into
//   the Cutoff readout (in Hz) is taken, and "b" after Return is left again.
// - The Assign Controller dialog (larger than the poly synth's 320 x 190 editor), opened from
//   the cutoff knob's menu and cancelled with Escape, leaves the editor's X window at the
//   panel's size and the panel as it was.
// - A drag on the cutoff knob is one gesture: audioMasterBeginEdit before its first change,
//   audioMasterEndEdit after its last; a program chosen in the panel's list is followed by
//   audioMasterUpdateDisplay.
// Skipped without Xvfb.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gfx/GfxTypes.h"
#include "support/HostEditor.h"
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

std::vector<std::string> lines_of(const fs::path& file) {
    const std::vector<uint8_t> bytes = tl_test::ReadFileBytes(file);
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> host_keys(const std::vector<std::string>& printed) {
    std::vector<std::string> keys;
    for (const std::string& line : printed)
        if (line.rfind("host key ", 0) == 0) keys.push_back(line.substr(9));
    return keys;
}

float peak_of(const fs::path& wav) {
    float peak = 0.0f;
    for (float v : tl_test::ReadFloatWavChannel(wav, 0, 2)) peak = std::max(peak, std::abs(v));
    return peak;
}

// One gesture carries `value` for `index`: its begin, then that value at once, then (once the
// host has run with it touched, so calls may come between) its end, the parameter taking no
// other value in between.
bool one_gesture_sets(const std::vector<std::string>& calls, const std::string& index, const std::string& value) {
    const std::string begin = "begin " + index, automate = "automate " + index + " ", end = "end " + index;
    for (auto it = calls.begin(); it != calls.end(); ++it) {
        if (*it != begin || it + 1 == calls.end() || it[1] != automate + value) continue;
        for (auto next = it + 2; next != calls.end(); ++next) {
            if (*next == end) return true;
            if (*next == begin || next->rfind(automate, 0) == 0) break;
        }
    }
    return false;
}

// Each begin has its end before the same parameter begins again, and nothing is automated
// outside a gesture.
void expect_gestures_bracket_every_change(const std::vector<std::string>& calls) {
    std::vector<std::string> open;
    for (const std::string& call : calls) {
        std::istringstream in(call);
        std::string what, index;
        in >> what >> index;
        if (what == "begin") {
            EXPECT_EQ(std::count(open.begin(), open.end(), index), 0) << "begun twice: " << call;
            open.push_back(index);
        } else if (what == "end") {
            auto it = std::find(open.begin(), open.end(), index);
            EXPECT_NE(it, open.end()) << "ended without a begin: " << call;
            if (it != open.end()) open.erase(it);
        } else if (what == "automate") {
            EXPECT_NE(std::find(open.begin(), open.end(), index), open.end()) << "outside a gesture: " << call;
        }
    }
    EXPECT_TRUE(open.empty()) << "a gesture was never ended";
}

struct HostKeysOnX : ::testing::Test {
    tl_test::Xvfb x;
    fs::path dir;

    void SetUp() override {
        if (!x.Running()) GTEST_SKIP() << "no Xvfb";
        dir = fs::path(tl_test::ProcessTempDir()) / "editor-host-keys";
        fs::create_directories(dir);
    }
    void TearDown() override {
        if (!dir.empty()) fs::remove_all(dir);
    }
    std::string editor(const std::string& example) {
        const fs::path plugin = dir / (example + ".so");
        if (!fs::exists(plugin)) {
            EXPECT_EQ(tl_test::RunBundle(TL_BUNDLE_TOOL, std::string(TL_EXAMPLES_DIR) + "/" + example + ".json", plugin,
                                         TL_RUNTIME_SO),
                      0);
        }
        return tl_test::HostEditorCommand(x, TL_HOST_TOOL, plugin, dir);
    }
};

TEST_F(HostKeysOnX, KeysTheHostForwardsPlayTheKeyboardSynthAndAKeptKeyboardTakesAClick) {
    // Z held 400 ms, then X; the pointer is away from the editor (in the middle of the screen).
    const std::string keys = " --seconds 2 --key z,down --key z,up --key x,down --key x,up";
    const std::string run = editor("keyboard-synth") + " --png " + (dir / "shown.png").string();
    ASSERT_EQ(tl_test::RunCommand(run + " --keys forward --out " + (dir / "forwarded.wav").string() + keys), 0);
    EXPECT_GT(peak_of(dir / "forwarded.wav"), 0.05f) << "the forwarded keys played nothing";

    // The host keeps its keys: silence, and the host had them.
    const fs::path printed = dir / "printed.txt";
    ASSERT_EQ(tl_test::RunCommand(run + " --keys host --out " + (dir / "kept.wav").string() + keys, printed), 0);
    EXPECT_EQ(peak_of(dir / "kept.wav"), 0.0f);
    EXPECT_EQ(host_keys(lines_of(printed)), (std::vector<std::string>{"z", "x"}));

    // A click on the panel (on the spectrum, which plays nothing) takes the keyboard for it.
    ASSERT_EQ(tl_test::RunCommand(run + " --keys host --out " + (dir / "clicked.wav").string() + " --click 335,200" + keys,
                                  printed),
              0);
    EXPECT_GT(peak_of(dir / "clicked.wav"), 0.05f) << "the keys after the click played nothing";
    EXPECT_TRUE(host_keys(lines_of(printed)).empty());
}

TEST_F(HostKeysOnX, AValueTypedIntoTheCutoffReadoutIsOneGestureAndShowsTheValueTaken) {
    // A click on the panel's empty corner takes no keys: "a" typed over the panel goes back to
    // the host. Then the Cutoff readout (in Hz) is clicked, its "7040" deleted and 5000 typed
    // (its range is 100 to 10000 Hz): the host hears (5 - 0.1) / 9.9 of the range.
    const std::string run = editor("poly-synth") +
                            " --keys host --seconds 1 --click 314,186 --key a --click 44,105 --key End --key BackSpace"
                            " --key BackSpace --key BackSpace --key BackSpace";
    const fs::path printed = dir / "printed.txt", calls = dir / "calls.txt";
    ASSERT_EQ(tl_test::RunCommand(run + " --key 5 --key 0 --key 0 --key 0 --key Return --png " + (dir / "fifty.png").string() +
                                      " --calls " + calls.string(),
                                  printed),
              0);
    EXPECT_EQ(host_keys(lines_of(printed)), (std::vector<std::string>{"a"}));
    const std::vector<std::string> gesture = lines_of(calls);
    EXPECT_TRUE(one_gesture_sets(gesture, "0", "0.494950"));
    expect_gestures_bracket_every_change(gesture);

    // Against the readout left as it was ("7040"), the typed value shows.
    ASSERT_EQ(tl_test::RunCommand(editor("poly-synth") + " --seconds 1 --png " + (dir / "ten.png").string()), 0);
    int w = 0, h = 0, w2 = 0, h2 = 0;
    const std::vector<std::uint32_t> fifty = tl_test::ReadPngRgb((dir / "fifty.png").string(), w, h);
    const std::vector<std::uint32_t> ten = tl_test::ReadPngRgb((dir / "ten.png").string(), w2, h2);
    ASSERT_EQ(w, w2);
    ASSERT_EQ(h, h2);
    ASSERT_GE(w, 64);
    ASSERT_GE(h, 114);
    int differing = 0;
    for (int y = 96; y < 114; ++y)
        for (int x = 24; x < 64; ++x) differing += fifty[static_cast<size_t>(y * w + x)] != ten[static_cast<size_t>(y * w + x)];
    EXPECT_GT(differing, 10) << "the readout does not show the 5000 typed";

    // Out of range: 50000 takes the range's end, in one gesture, and the readout shows the
    // value taken (10000), as after typing 10000, also once a click elsewhere took the focus.
    const auto typed = [&](const std::string& digits, const fs::path& png) {
        std::string keys;
        for (char digit : digits) keys += std::string(" --key ") + digit;
        return tl_test::RunCommand(run + keys + " --key Return --click 314,186 --png " + png.string() + " --calls " +
                                   calls.string());
    };
    ASSERT_EQ(typed("50000", dir / "over.png"), 0);
    const std::vector<std::string> clamped = lines_of(calls);
    EXPECT_TRUE(one_gesture_sets(clamped, "0", "1.000000"));
    expect_gestures_bracket_every_change(clamped);
    ASSERT_EQ(typed("10000", dir / "top.png"), 0);
    const std::vector<std::uint32_t> over = tl_test::ReadPngRgb((dir / "over.png").string(), w, h);
    const std::vector<std::uint32_t> top = tl_test::ReadPngRgb((dir / "top.png").string(), w2, h2);
    ASSERT_EQ(over.size(), ten.size());
    ASSERT_EQ(top.size(), ten.size());
    int from_top = 0, from_untouched = 0;
    for (int y = 96; y < 114; ++y)
        for (int x = 24; x < 64; ++x) {
            const auto i = static_cast<size_t>(y * w + x);
            from_top += over[i] != top[i];
            from_untouched += over[i] != ten[i];
        }
    EXPECT_EQ(from_top, 0) << "the readout does not show 10000 after 50000 was typed";
    EXPECT_GT(from_untouched, 10) << "the readout still shows the value before the typing";
}

// Both kinds of readout: the gain example's "Text To Float" readout (in percent) and the
// panel gallery's "Sample Level" knob's own readout (a "Slider" with "Show Readout"), each of
// a host parameter. A text that is no plain decimal number ("abc", a lone space, "5e1", "1,5")
// typed in and left changes nothing (no gesture reaches the host) and the readout shows the
// value that applies again; Escape after a slip shows that value at once; a number applies and
// shows as the readout's own text.
TEST_F(HostKeysOnX, ASlipTypedIntoAReadoutChangesNothingAndTheReadoutShowsTheValueThatApplies) {
    const struct {
        const char* example;
        std::string click;      // into the readout
        RECT box;               // the readout's pixels
        const char* number;     // keys of a number that applies: half the range
        const char* parameter;  // the host parameter's index (the gallery's by name, among its sliders')
    } kReadouts[] = {
        {"effect-gain", "55,181", RECT{35, 170, 75, 192}, "space 5 0 period 0", "0"},
        {"panel-gallery", "395,113", RECT{364, 104, 412, 122}, "space 5 period 0", "12"},
    };
    const struct {
        const char* what;
        const char* keys;
    } kSlips[] = {{"abc", "a b c"}, {"a lone space", "space"}, {"5e1", "5 e 1"}, {"1,5", "1 comma 5"}};
    const fs::path calls = dir / "calls.txt";
    for (const auto& r : kReadouts) {
        SCOPED_TRACE(r.example);
        // The readout clicked and emptied (End, then more BackSpaces than it has characters).
        const std::string run = editor(r.example) + " --keys host --seconds 1 --click " + r.click +
                                " --key End --key BackSpace --key BackSpace --key BackSpace --key BackSpace"
                                " --key BackSpace --key BackSpace";
        const auto keys = [](const std::string& names) {
            std::istringstream in(names);
            std::string line;
            for (std::string key; in >> key;) line += " --key " + key;
            return line;
        };
        // Typed, then `after` (Return and a click on the panel's empty corner leave the readout).
        const auto typed = [&](const std::string& names, const std::string& after, const fs::path& png) {
            return tl_test::RunCommand(run + keys(names) + after + " --png " + png.string() + " --calls " +
                                       calls.string());
        };
        const std::string leave = " --key Return --click 4,4";
        ASSERT_EQ(tl_test::RunCommand(editor(r.example) + " --seconds 1 --png " + (dir / "untouched.png").string()), 0);
        int w = 0, h = 0;
        ASSERT_FALSE(tl_test::ReadPngRgb((dir / "untouched.png").string(), w, h).empty());
        ASSERT_GE(w, r.box.right);
        ASSERT_GE(h, r.box.bottom);
        const auto readout = [&](const fs::path& png) {
            int pw = 0, ph = 0;
            const std::vector<std::uint32_t> picture = tl_test::ReadPngRgb(png.string(), pw, ph);
            std::vector<std::uint32_t> out;
            if (pw != w || ph != h) return out;
            for (int y = r.box.top; y < r.box.bottom; ++y)
                for (int x0 = r.box.left; x0 < r.box.right; ++x0) out.push_back(picture[static_cast<size_t>(y * w + x0)]);
            return out;
        };
        const auto no_change = [&] {
            for (const std::string& call : lines_of(calls)) EXPECT_EQ(call.rfind("automate", 0), std::string::npos) << call;
        };
        const std::vector<std::uint32_t> shown_untouched = readout(dir / "untouched.png");
        // Escape in the readout, clicked and left as it is: the value that applies, selected.
        ASSERT_EQ(tl_test::RunCommand(editor(r.example) + " --keys host --seconds 1 --click " + r.click +
                                      " --key Escape --png " + (dir / "escaped.png").string()),
                  0);
        const std::vector<std::uint32_t> escaped = readout(dir / "escaped.png");
        ASSERT_FALSE(escaped.empty());
        for (const auto& slip : kSlips) {
            SCOPED_TRACE(slip.what);
            ASSERT_EQ(typed(slip.keys, leave, dir / "slip.png"), 0);
            no_change();
            EXPECT_EQ(readout(dir / "slip.png"), shown_untouched) << "the readout does not show the value that applies";
        }
        // Escape after a slip, the readout still being edited: the value that applies, as
        // Escape shows it without a slip.
        ASSERT_EQ(typed("a b c", " --key Escape", dir / "slip-escaped.png"), 0);
        EXPECT_EQ(readout(dir / "slip-escaped.png"), escaped) << "Escape does not show the value that applies";
        // Half the range, with a leading blank, applies and shows as the same number typed plain.
        ASSERT_EQ(typed(r.number, leave, dir / "typed.png"), 0);
        const std::vector<std::string> gesture = lines_of(calls);
        const std::string index = r.parameter;
        EXPECT_TRUE(one_gesture_sets(gesture, index, "0.500000"));
        std::string plain = r.number;
        plain.erase(0, plain.find(' ') + 1);
        ASSERT_EQ(typed(plain, leave, dir / "plain.png"), 0);
        EXPECT_EQ(readout(dir / "typed.png"), readout(dir / "plain.png"));
        EXPECT_NE(readout(dir / "typed.png"), shown_untouched);
    }
}

TEST_F(HostKeysOnX, KeysHandedThroughTheDispatcherAreTakenOnlyWhenThePanelUsesThem) {
    const fs::path printed = dir / "printed.txt", calls = dir / "calls.txt";
    ASSERT_EQ(tl_test::RunCommand(editor("keyboard-synth") + " --png " + (dir / "shown.png").string() +
                                      " --keys dispatch --seconds 2 --key z,down --key z,up --key x,down --key x,up --out " +
                                      (dir / "dispatched.wav").string(),
                                  printed),
              0);
    EXPECT_GT(peak_of(dir / "dispatched.wav"), 0.05f) << "the keys handed over played nothing";
    EXPECT_TRUE(host_keys(lines_of(printed)).empty());

    ASSERT_EQ(tl_test::RunCommand(editor("poly-synth") + " --png " + (dir / "typed.png").string() +
                                      " --keys dispatch --seconds 1 --click 314,186 --key a --click 44,105 --key End"
                                      " --key BackSpace --key BackSpace --key BackSpace --key BackSpace --key 5 --key 0"
                                      " --key 0 --key 0 --key Return --key b --calls " + calls.string(),
                                  printed),
              0);
    EXPECT_EQ(host_keys(lines_of(printed)), (std::vector<std::string>{"a", "b"}));
    const std::vector<std::string> gesture = lines_of(calls);
    EXPECT_TRUE(one_gesture_sets(gesture, "0", "0.494950"));
    expect_gestures_bracket_every_change(gesture);
}

// Choosing a program in the panel's list tells the host to read the program (and its name)
// again, after the program's values.
TEST_F(HostKeysOnX, AProgramChosenOnThePanelUpdatesTheHostsDisplay) {
    const fs::path calls = dir / "calls.txt";
    ASSERT_EQ(tl_test::RunCommand(editor("poly-synth") + " --seconds 1 --click 100,160 --click 100,122 --png " +
                                  (dir / "chosen.png").string() + " --calls " + calls.string()),
              0);
    const std::vector<std::string> gesture = lines_of(calls);
    const auto cutoff = std::find(gesture.begin(), gesture.end(), "automate 0 0.078788");
    ASSERT_NE(cutoff, gesture.end());
    EXPECT_NE(std::find(cutoff, gesture.end(), "display"), gesture.end());
    expect_gestures_bracket_every_change(gesture);
}

TEST_F(HostKeysOnX, ACancelledDialogLeavesTheEditorAtThePanelsSize) {
    const std::string run = editor("poly-synth") + " --seconds 1";
    ASSERT_EQ(tl_test::RunCommand(run + " --png " + (dir / "still.png").string()), 0);
    const fs::path printed = dir / "printed.txt";
    ASSERT_EQ(tl_test::RunCommand(run + " --click 55,60,right --click 93,111 --key Escape --png " +
                                      (dir / "cancelled.png").string(),
                                  printed),
              0);
    const std::vector<std::string> lines = lines_of(printed);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "editor window 320x190"), lines.end());
    int w = 0, h = 0, w2 = 0, h2 = 0;
    const std::vector<std::uint32_t> still = tl_test::ReadPngRgb((dir / "still.png").string(), w, h);
    const std::vector<std::uint32_t> cancelled = tl_test::ReadPngRgb((dir / "cancelled.png").string(), w2, h2);
    ASSERT_EQ(w, w2);
    ASSERT_EQ(h, h2);
    // The meter may move; the rest is as it was.
    int differing = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (!RECT{276, 30, 302, 150}.Contains(x, y))
                differing += still[static_cast<size_t>(y * w + x)] != cancelled[static_cast<size_t>(y * w + x)];
    EXPECT_EQ(differing, 0) << "the dialog left pixels behind";
}

TEST_F(HostKeysOnX, ADragOnTheCutoffKnobIsOneGesture) {
    const fs::path calls = dir / "calls.txt";
    ASSERT_EQ(tl_test::RunCommand(editor("poly-synth") + " --seconds 1 --drag 55,60,55,114 --png " +
                                  (dir / "dragged.png").string() + " --calls " + calls.string()),
              0);
    std::vector<std::string> gesture = lines_of(calls);
    gesture.erase(std::remove(gesture.begin(), gesture.end(), "display"), gesture.end());
    ASSERT_GE(gesture.size(), 3u);
    EXPECT_EQ(gesture.front(), "begin 0");
    EXPECT_EQ(gesture.back(), "end 0");
    EXPECT_EQ(std::count(gesture.begin(), gesture.end(), "begin 0"), 1);
    EXPECT_GT(std::count_if(gesture.begin(), gesture.end(), [](const std::string& c) { return c.rfind("automate 0 ", 0) == 0; }),
              1);
    expect_gestures_bracket_every_change(gesture);
}

}  // namespace

#endif
