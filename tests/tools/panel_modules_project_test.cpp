// Display modules in a loaded project: "Freq Analyser" and "Monitor" load as their own
// document classes, which receive what the modules send through the DSP-to-GUI queue; the
// obsolete modules show their message once each when the graph is built.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "document/CContainer.h"
#include "document/ModuleBaseServices.h"
#include "engine/ConnectPlugs.h"
#include "engine/TlAudioMaster.h"
#include "engine/ug_base.h"
#include "modulepanels/Ctl_FreqAn.h"
#include "modulepanels/Ctl_tty.h"
#include "platform/conversion.h"
#include "shell/ContainerProjectModel.h"
#include "support/GuiCapture.h"
#include "tools/loaded_project.h"

namespace {

// The tone feeds both display modules, and the monitor's output goes on through "old1" to the
// host. "old2" has no lines at all, yet its message is still expected.
const char kJson[] = R"({
  "main": { "name": "Panel modules", "outputs": ["Left"],
    "modules": [
      { "id": "tone", "type": "1 KHz Tone" },
      { "id": "fa", "type": "Freq Analyser" },
      { "id": "mon", "type": "Monitor" },
      { "id": "old1", "type": "Switch_obs" },
      { "id": "old2", "type": "Switch_obs" } ],
    "lines": [
      { "from": "tone:Signal Out", "to": "fa:Signal in" },
      { "from": "tone:Signal Out", "to": "mon:Signal in" },
      { "from": "mon:Signal Out", "to": "old1:Input" },
      { "from": "old1:Output 3", "to": "io:Left" } ] } })";

TEST(PanelModulesProject, DocumentObjectsReceiveWhatTheModulesSend) {
    tl_test::LoadedProject p(kJson);
    ASSERT_NE(p.model, nullptr);
    auto* main = static_cast<ContainerMainContainer*>(p.model->FindMainContainer())->Container();
    Ctl_FreqAn* fa = nullptr;
    Ctl_tty* tty = nullptr;
    for (CUG* m : main->ChildModules()) {
        if (auto* f = dynamic_cast<Ctl_FreqAn*>(m)) fa = f;
        if (auto* t = dynamic_cast<Ctl_tty*>(m)) tty = t;
    }
    ASSERT_NE(fa, nullptr);
    ASSERT_NE(tty, nullptr);

    // The hooks and services are installed, and the host's inputs and outputs connected, before
    // BuildDsp makes the graph.
    InstallGraphBuildHooks();
    InstallModuleBaseServices();
    p.model->HookUpHostIo();
    gui_capture_host host;
    TlAudioMaster master(&host);
    // The same size as each ProcessBlock call below.
    master.ChooseSubBlockSize(64);
    std::unique_ptr<ug_base> root(p.model->BuildDsp(master));
    ASSERT_NE(root, nullptr);
    master.Start(root.get());
    master.SetRunning(true);

    int boxes = 0;
    // The GUI side: each message to its document object, as the application's idle pump does.
    auto pump = [&] {
        // Messages for the two displays are matched by handle, while message boxes are counted by
        // id whichever module sent them. The count stays exact over many pumps only because each
        // message is read once.
        for (const auto& m : host.Read()) {
            if (m.handle == fa->GetHandle()) fa->OnMessage(m.id, m.payload);
            if (m.handle == tty->GetHandle()) tty->OnMessage(m.id, m.payload);
            if (m.id == gui_capture_host::FourCc("mbox")) ++boxes;
        }
    };
    // Runs 200 blocks of 64, or 12800 sample frames, and empties the queue after each block.
    for (int i = 0; i < 200; ++i) {
        master.ProcessBlock(64);
        pump();
    }
    EXPECT_EQ(boxes, 2);  // one per obsolete module
    EXPECT_GE(fa->RefreshCount(), 5);
    // Finds the strongest of bins 0 to 511; on a tie the lowest bin wins.
    int peak = 0;
    for (int k = 1; k < 512; ++k)
        if (fa->Display().Spectrum(k) > fa->Display().Spectrum(peak)) peak = k;
    // The 1 kHz tone in bin 23 means bins about 43 Hz apart (1000 / 23 is 43.5). Another sample
    // rate or transform length would move the peak.
    EXPECT_EQ(peak, 23);
    const auto lines = tty->TakePendingLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], u"Open");
    // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
    // rest of the line open.
    EXPECT_EQ(lines[2].rfind(u"Inp ST_RUN.   ", 0), 0u) << std::string(lines[2].begin(), lines[2].end());

    master.SetRunning(false);
    // The graph is destroyed while the master it was built with still exists.
    root.reset();
    p.model->ForgetDsp();
}

TEST(ConsoleLines, PrintedTextsAreCutAtLineFeedsAndTheLastSevenShown) {
    // A line feed at the end closes the last line without adding an empty one, and an empty text
    // gives no lines.
    const struct {
        const char16_t* text;
        std::vector<std::u16string> lines;
    } cases[] = {
        {u"one\ntwo\n", {u"one", u"two"}},
        {u"one", {u"one"}},
        {u"a\n\nb", {u"a", u"\nb"}},  // a line feed at the start of the rest stays in it
        {u"\n", {u"\n"}},
        {u"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(Ctl_tty::SplitLines(c.text), c.lines);

    Ctl_tty tty;
    auto print = [&](const std::u16string& text) {
        std::vector<uint8_t> payload(4 + 2 * text.size());
        const int32_t n = static_cast<int32_t>(text.size());
        std::memcpy(payload.data(), &n, 4);
        std::memcpy(payload.data() + 4, text.data(), 2 * text.size());
        tty.OnMessage(MakeFourCC("prnt"), payload);
    };
    for (int i = 0; i < 9; ++i) print(u"line " + std::u16string(1, char16_t(u'0' + i)) + u"\n");
    ASSERT_EQ(tty.ShownLines().size(), Ctl_tty::kShownLines);
    EXPECT_EQ(tty.ShownLines().front(), u"line 2");
    print(u"<hidden>\n");
    EXPECT_EQ(tty.ShownLines().back(), u"line 8");
    print(u"<CLS>");
    EXPECT_TRUE(tty.ShownLines().empty());
    // A count beyond the payload is dropped whole.
    std::vector<uint8_t> broken = {50, 0, 0, 0, 'x', 0};
    // The count says 50 units but only one follows. The display was cleared just before, so an
    // empty list shows that not even that one was printed.
    tty.OnMessage(MakeFourCC("prnt"), broken);
    EXPECT_TRUE(tty.ShownLines().empty());
}

}  // namespace
