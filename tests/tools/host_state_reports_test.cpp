// What the plug-in tells its host about its state, in this process through the headless
// editor (tl_test::HeadlessEditorPlugin records the host calls):
// - a chunk the host loads and a program the host selects are the host's own changes: their
//   values go back as plain audioMasterAutomate, never inside audioMasterBeginEdit/EndEdit (a
//   host in Touch mode would record them as the user's touch), and the host is asked to update
//   its display;
// - an edit on the panel that changes the state chunk (an envelope point dragged) is told to
//   the host once per gesture, after the mouse is let go: audioMasterUpdateDisplay, which hosts
//   take as "the plug-in's state changed" (Ardour marks its session modified);
// - the plug-in's message boxes reach the musician in the editor: one raised while no editor
//   was open (a refused WAV file) shows in a notice when the editor opens, once; OK closes it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "HeadlessEditorPlugin.h"
#include "platform/Clock.h"
#include "platform/Text.h"
#include "shell/CTessaLoomDocBase.h"
#include "shell/EditorDialogs.h"
#include "shell/TlVst.h"
#include "shell/dlg_message_notice.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

std::string StateReportExample(const std::string& name, fs::path& path) {
    const char* s = std::getenv("TL_SOURCE_DIR");
    path = fs::path(s != nullptr ? s : ".") / "examples" / name;
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct StateReportPlugin : tl_test::HeadlessEditorPlugin {
    StateReportPlugin(const fs::path& path, const std::string& json, const std::u16string& binary)
        : tl_test::HeadlessEditorPlugin(binary, path.string(), json, RECT{0, 0, 800, 600}) {}
};

int CountCalls(const std::vector<int32_t>& calls, int32_t opcode) {
    return static_cast<int>(std::count(calls.begin(), calls.end(), opcode));
}

std::vector<uint8_t> StateChunkOf(StateReportPlugin& plugin) {
    void* data = nullptr;
    const auto size = plugin.Call(effGetChunk, 0, &data);
    const auto* bytes = static_cast<const uint8_t*>(data);
    return bytes != nullptr && size > 0 ? std::vector<uint8_t>(bytes, bytes + size) : std::vector<uint8_t>();
}

TEST(HostStateReports, TheHostsOwnChunkAndProgramChangesAreNoEditGestures) {
    fs::path path;
    const std::string json = StateReportExample("poly-synth.json", path);
    ASSERT_FALSE(json.empty()) << path;
    const struct {
        const char* what;
        // Sets up the plug-in and then makes the host's change.
        void (*change)(StateReportPlugin& plugin);
    } kCases[] = {
        {"a chunk loaded by the host",
         [](StateReportPlugin& plugin) {
             plugin.effect->setParameter(plugin.effect, 0, 0.125f);
             plugin.effect->setParameter(plugin.effect, 1, 0.75f);
             const std::vector<uint8_t> chunk = StateChunkOf(plugin);
             plugin.effect->setParameter(plugin.effect, 0, 0.875f);
             plugin.effect->setParameter(plugin.effect, 1, 0.25f);
             tl_test::HeadlessEditorPlugin::ClearHostCalls();
             plugin.Call(effSetChunk, static_cast<intptr_t>(chunk.size()), const_cast<uint8_t*>(chunk.data()));
             EXPECT_FLOAT_EQ(plugin.effect->getParameter(plugin.effect, 0), 0.125f);
         }},
        {"a program selected by the host",
         [](StateReportPlugin& plugin) {
             tl_test::HeadlessEditorPlugin::ClearHostCalls();
             plugin.Call(effSetProgram, 2);
             EXPECT_EQ(plugin.Call(effGetProgram), 2);
         }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        for (const bool editor_open : {false, true}) {
            SCOPED_TRACE(editor_open ? "editor open" : "editor closed");
            StateReportPlugin plugin(path, json, u"/tmp/tl-host-state/Poly.so");
            ASSERT_NE(plugin.effect, nullptr);
            if (editor_open) plugin.Call(effEditOpen, 0, &plugin.window);
            c.change(plugin);
            if (editor_open) plugin.Call(effEditIdle);
            const std::vector<int32_t> calls = tl_test::HeadlessEditorPlugin::HostCalls();
            EXPECT_EQ(CountCalls(calls, audioMasterBeginEdit), 0);
            EXPECT_EQ(CountCalls(calls, audioMasterEndEdit), 0);
            // The values still reach the host, and it is asked to update its display.
            EXPECT_GT(CountCalls(calls, audioMasterAutomate), 0);
            EXPECT_GT(CountCalls(calls, audioMasterUpdateDisplay), 0);
            if (editor_open) plugin.Call(effEditClose);
        }
    }
}

TEST(HostStateReports, AnEnvelopeDragTellsTheHostOnceItEnds) {
    fs::path path;
    const std::string json = StateReportExample("keyboard-synth.json", path);
    ASSERT_FALSE(json.empty()) << path;
    StateReportPlugin plugin(path, json, u"/tmp/tl-host-state/Keys.so");
    ASSERT_NE(plugin.effect, nullptr);
    plugin.Call(effEditOpen, 0, &plugin.window);
    plugin.Call(effEditIdle);
    plugin.Call(effEditIdle);
    const std::vector<uint8_t> before = StateChunkOf(plugin);
    using Mouse = platform::window::Screen::Mouse;
    // Two drags of the envelope's second point, each a gesture of its own.
    for (int gesture = 0; gesture < 2; ++gesture) {
        SCOPED_TRACE(gesture);
        tl_test::HeadlessEditorPlugin::ClearHostCalls();
        const int x0 = gesture == 0 ? 34 : 60, y0 = gesture == 0 ? 132 : 153;
        plugin.screen.MouseEvent(Mouse::left_down, x0, y0, platform::window::MK_LBUTTON);
        plugin.Call(effEditIdle);
        for (int step = 1; step <= 6; ++step) {
            const int dx = (gesture == 0 ? 26 : -10) * step / 6, dy = (gesture == 0 ? 21 : -8) * step / 6;
            plugin.screen.MouseEvent(Mouse::move, x0 + dx, y0 + dy, platform::window::MK_LBUTTON);
            plugin.Call(effEditIdle);
        }
        // Nothing yet while the button is held.
        EXPECT_EQ(CountCalls(tl_test::HeadlessEditorPlugin::HostCalls(), audioMasterUpdateDisplay), 0);
        plugin.screen.MouseEvent(Mouse::left_up, gesture == 0 ? 60 : 50, gesture == 0 ? 153 : 145, 0);
        for (int idle = 0; idle < 4; ++idle) plugin.Call(effEditIdle);
        EXPECT_EQ(CountCalls(tl_test::HeadlessEditorPlugin::HostCalls(), audioMasterUpdateDisplay), 1);
    }
    EXPECT_NE(StateChunkOf(plugin), before) << "the drag changed nothing";
    plugin.Call(effEditClose);
}

TEST(HostStateReports, AMessageRaisedBeforeTheEditorOpensShowsInItOnce) {
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "notice";
    fs::remove_all(dir);
    fs::create_directories(dir / "Notice");
    // A file named .wav that is no WAV file, in the plug-in's data folder.
    std::ofstream(dir / "Notice" / "broken.wav") << "this is not a wave file";
    const std::string json = R"({ "settings": { "unique_id": "TLnt", "panel": { "width": 420, "height": 300 } },
        "main": { "name": "Notice", "outputs": ["Left"],
          "modules": [ { "id": "w", "type": "Wave Player", "pins": { "File Name": "broken.wav" } } ],
          "lines": [ { "from": "w:Left Out", "to": "io:Left" } ] } })";
    StateReportPlugin plugin(dir / "notice.json", json,
                         platform::utf8_to_utf16((dir / "Notice.so").string()));
    ASSERT_NE(plugin.effect, nullptr);
    platform::clear_message_boxes();
    // The sound starts and stops with no editor open: the player refuses its file.
    plugin.Call(effMainsChanged, 1);
    std::vector<float> left(64);
    float* outputs[1] = {left.data()};
    plugin.effect->processReplacing(plugin.effect, nullptr, outputs, 64);
    plugin.Call(effMainsChanged, 0);
    const std::vector<platform::MessageBoxRecord> boxes = platform::recorded_message_boxes();
    ASSERT_FALSE(boxes.empty()) << "the refused file raised no message";
    const std::u16string message = boxes.front().text;

    auto* doc = static_cast<TlVst*>(AudioEffectX::fromAeffect(plugin.effect))->App().GetDocument();
    // The open notice: a child of the editor's view when it fits there, else a window of its own.
    auto open_notice = [&]() -> dlg_message_notice* {
        std::vector<platform::window::Window*> stack(plugin.screen.TopLevels().begin(),
                                                     plugin.screen.TopLevels().end());
        while (!stack.empty()) {
            platform::window::Window* w = stack.back();
            stack.pop_back();
            if (auto* n = dynamic_cast<dlg_message_notice*>(w); n != nullptr && !n->IsClosed()) return n;
            for (platform::window::Window* child : w->Children()) stack.push_back(child);
        }
        return nullptr;
    };

    plugin.Call(effEditOpen, 0, &plugin.window);
    plugin.Call(effEditIdle);
    EXPECT_EQ(editor_dialogs::OpenCount(doc), 1);
    dlg_message_notice* notice = open_notice();
    ASSERT_NE(notice, nullptr) << "no notice over the editor";
    ASSERT_FALSE(notice->Messages().empty());
    EXPECT_EQ(notice->Messages().front(), message);
    plugin.screen.Update();
    // TL_NOTICE_PICTURE=FILE.png keeps a picture of it for a look.
    if (const char* picture = std::getenv("TL_NOTICE_PICTURE")) {
        EXPECT_TRUE(plugin.screen.WritePng(plugin.window, picture));
    }

    // OK closes it; closed and opened again, the editor shows it no more.
    const POINT ok = notice->ControlCentre(dlg_message_notice::kOk);
    const POINT at = notice->ClientToScreen(ok);
    plugin.screen.MouseEvent(platform::window::Screen::Mouse::left_down, at.x, at.y, platform::window::MK_LBUTTON);
    plugin.screen.MouseEvent(platform::window::Screen::Mouse::left_up, at.x, at.y, 0);
    plugin.Call(effEditIdle);
    plugin.Call(effEditIdle);
    EXPECT_EQ(editor_dialogs::OpenCount(doc), 0);
    EXPECT_EQ(open_notice(), nullptr);
    plugin.Call(effEditClose);
    plugin.Call(effEditOpen, 0, &plugin.window);
    plugin.Call(effEditIdle);
    EXPECT_EQ(editor_dialogs::OpenCount(doc), 0);
    EXPECT_EQ(open_notice(), nullptr);

    // Messages raised while it is open show at its next idle, several in one notice.
    platform::message_box(u"First news.");
    platform::message_box(u"Second news.");
    plugin.Call(effEditIdle);
    notice = open_notice();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->Messages(), (std::vector<std::u16string>{u"First news.", u"Second news."}));
    EXPECT_EQ(editor_dialogs::OpenCount(doc), 1);
    plugin.Call(effEditClose);
    EXPECT_EQ(editor_dialogs::OpenCount(doc), 0);
}

// A change of one value that is no drag (a typed value, a list choice, a wheel turn) is a
// gesture the host sees open across its next process cycles: Ardour records a Touch lane only
// in a cycle that finds the control touched, so a begin, automate and end in one call were
// never recorded. The gesture ends at an idle once it has been open a while (and at least two
// idles), a further change of the same value keeps it open, and closing the editor ends it.
TEST(HostStateReports, AChangeThatIsNoDragStaysTouchedThroughTheHostsNextIdles) {
    fs::path path;
    const std::string json = StateReportExample("poly-synth.json", path);
    ASSERT_FALSE(json.empty()) << path;
    for (const bool close_early : {false, true}) {
        SCOPED_TRACE(close_early ? "editor closed while touched" : "left to end");
        StateReportPlugin plugin(path, json, u"/tmp/tl-host-state/Touch.so");
        ASSERT_NE(plugin.effect, nullptr);
        auto* effect = static_cast<TlVst*>(AudioEffectX::fromAeffect(plugin.effect));
        plugin.Call(effEditOpen, 0, &plugin.window);
        plugin.Call(effEditIdle);
        tl_test::HeadlessEditorPlugin::ClearHostCalls();
        effect->ReportAutomation(0, 0.25f);
        plugin.Call(effEditIdle);
        effect->ReportAutomation(0, 0.5f);  // typed again: the same gesture
        plugin.Call(effEditIdle);
        plugin.Call(effEditIdle);
        std::vector<int32_t> calls = tl_test::HeadlessEditorPlugin::HostCalls();
        EXPECT_EQ(CountCalls(calls, audioMasterBeginEdit), 1);
        EXPECT_EQ(CountCalls(calls, audioMasterAutomate), 2);
        EXPECT_EQ(CountCalls(calls, audioMasterEndEdit), 0) << "ended before the host ran audio with it";
        if (close_early) {
            plugin.Call(effEditClose);
        } else {
            const int64_t start = platform::monotonic_ms();
            while (CountCalls(tl_test::HeadlessEditorPlugin::HostCalls(), audioMasterEndEdit) == 0 &&
                   platform::monotonic_ms() - start < 20000) {
                platform::sleep_ms(10);
                plugin.Call(effEditIdle);
            }
        }
        calls = tl_test::HeadlessEditorPlugin::HostCalls();
        EXPECT_EQ(CountCalls(calls, audioMasterBeginEdit), 1);
        EXPECT_EQ(CountCalls(calls, audioMasterEndEdit), 1) << "the gesture never ended";
        if (!close_early) plugin.Call(effEditClose);
    }
}

}  // namespace
