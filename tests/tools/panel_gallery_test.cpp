// examples/panel-gallery.json on the editor's panel, headless: every display, text entry and
// console module gets its widgets, the widgets show the modules' values, and the panel (with
// the Slider's and the List Entry's appearances) is
// compared with tests/data/images/panel-gallery.png (the same picture under Xvfb:
// panel_gallery_editor_x11_test.cpp). `TL_UPDATE_REFERENCES=1 TL_SOURCE_DIR=$PWD
// build/test_tools --gtest_filter='GalleryPanel.*'` rewrites it after a deliberate change (look at it before
// committing).

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "document/CContainer.h"
#include "document/CUG.h"
#include "document/IPlug.h"
#include "document/values/variable.h"
#include "modulepanels/Ctl_tty.h"
#include "panel/CAnimBitmap.h"
#include "panel/CMyBmpCtrl3.h"
#include "panel/CMyBmpCtrl3Joystick.h"
#include "panel/CMyBrowseButton2.h"
#include "panel/CMyEdit.h"
#include "panel/CMyTextLabel.h"
#include "panel/CMyView.h"
#include "panel/Ctl_LED.h"
#include "panel/CTessaLoomViewBase.h"
#include "panel/Ctl_Text.h"
#include "panel/Ctl_VoltMeter.h"
#include "panel/GammaTables.h"
#include "panel/PngDecode.h"
#include "panel/SkinInfo.h"
#include "panel/SkinList.h"
#include "panel/hasOwnerDrawn.h"
#include "params/CPatchManager.h"
#include "params/PatchParameter_base.h"
#include "platform/File.h"
#include "platform/conversion.h"
#include "platform/gfx/PngWriter.h"
#include "platform/window/HeadlessScreen.h"
#include "platform/window/ScriptedFileDialog.h"
#include "platform/window/WindowTypes.h"
#include "shell/ContainerProjectModel.h"
#include "shell/ModulePanelVisuals.h"
#include "tools/PictureCompare.h"
#include "tools/loaded_project.h"

namespace {

std::string source_root() {
    const char* root = std::getenv("TL_SOURCE_DIR");
    return root != nullptr ? root : ".";
}

ProjectDescription read_example(const char* name) {
    std::vector<uint8_t> bytes;
    platform::read_file(source_root() + "/examples/" + name, bytes);
    ProjectDescription d = ParseProjectDescription(std::string(bytes.begin(), bytes.end()));
    LoadEmbeddedFiles(d, source_root() + "/examples");
    return d;
}

// Compares a snapshot with a reference picture, each channel within 2 (TL_UPDATE_REFERENCES
// rewrites the reference first).
void expect_reference(const std::vector<std::uint32_t>& pixels, int w, int h, const char* name) {
    tl_test::ExpectMatchesReferencePicture(pixels, w, h, source_root() + "/tests/data/images/" + name);
}

template <class T>
void collect(CVisualOb& v, std::vector<T*>& out) {
    if (auto* t = dynamic_cast<T*>(&v)) out.push_back(t);
    std::unique_ptr<it_visual_ob> it(v.NewChildIterator());
    for (it->First(); !it->IsDone(); it->Next()) collect(*it->Current(), out);
}
template <class T>
std::vector<T*> all_of(CVisualOb& v) {
    std::vector<T*> out;
    collect(v, out);
    return out;
}

template <class T>
T* module_of(CContainer& main, const char16_t* title) {
    for (CUG* m : main.ChildModules())
        if (m->GetTitle() == title) return dynamic_cast<T*>(m);
    return nullptr;
}

void print(Ctl_tty& tty, const std::u16string& text) {
    std::vector<uint8_t> payload(4 + 2 * text.size());
    const int32_t n = static_cast<int32_t>(text.size());
    std::memcpy(payload.data(), &n, 4);
    std::memcpy(payload.data() + 4, text.data(), 2 * text.size());
    tty.OnMessage(MakeFourCC("prnt"), payload);
}

struct GalleryPanel : ::testing::Test {
    static constexpr int kWidth = 580, kHeight = 640;
    tl_test::LoadedProject project{read_example("panel-gallery.json")};
    CContainer* main = nullptr;
    platform::window::HeadlessScreen screen;
    platform::window::Window host;
    CTessaLoomViewVST view;
    CMyView* panel = nullptr;

    void SetUp() override {
        RegisterModulePanelVisuals();
        ASSERT_NE(project.model, nullptr);
        main = static_cast<ContainerMainContainer*>(project.model->FindMainContainer())->Container();
        ASSERT_NE(main, nullptr);
        SkinList& skins = SkinList::Instance();
        skins.ClearForTests();
        skins.SetSkinsFolder(source_root() + "/skins");
        skins.AddSkin(std::make_unique<SkinInfo>(&skins, main->GetSkinName()));
        BuildGammaTables();
        host.CreateTopLevel(screen, RECT{0, 0, kWidth, kHeight}, platform::window::WS_VISIBLE);
        view.SetOwner(main);
        view.SetRect(RECT{0, 0, kWidth, kHeight});
        panel = new CMyView(main);
        view.AddOwnedChild(panel);
        panel->Populate();
        view.SetParentWindow(&host);
        view.Attach();
        screen.Update();
    }
    void TearDown() override {
        view.Detach();
        view.DeleteOwnedChildren();
        SkinList::Instance().ClearForTests();
    }
};

TEST_F(GalleryPanel, EachDisplayAndTextModuleShowsItsWidgets) {
    // The lamps: the LED, the peak meter's bar graph and the tinted image lamp are
    // read-only bitmap controls except the image modules, which take the mouse.
    int read_only = 0;
    for (CMyBmpCtrl3* c : all_of<CMyBmpCtrl3>(*panel))
        if (c->TestFlag(CMyBmpCtrl3::kReadOnly)) ++read_only;
    EXPECT_EQ(read_only, 2) << "the LED and the peak meter ignore the mouse, the knob does not";

    // Two text entries; only the one feeding the player's file name has a browse button.
    std::vector<CMyEdit*> edits;
    for (CMyEdit* e : all_of<CMyEdit>(*panel))
        if (dynamic_cast<Ctl_Text*>(e->GetParameter()) != nullptr) edits.push_back(e);
    ASSERT_EQ(edits.size(), 2u);
    std::vector<std::u16string> texts;
    for (CMyEdit* e : edits) texts.push_back(e->GetWindowText());
    EXPECT_NE(std::find(texts.begin(), texts.end(), u"Hello"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), u"wave-loop.wav"), texts.end());
    EXPECT_EQ(all_of<CMyBrowseButton2>(*panel).size(), 1u);
    const auto areas = all_of<CMyOwnerDrawn>(*panel);
    ASSERT_EQ(areas.size(), 1u) << "the console's area";
    // The console keeps the panel rectangle its record holds, and its area sits inside it.
    auto* tty = module_of<Ctl_tty>(*main, u"Console");
    ASSERT_NE(tty, nullptr);
    DocRect r;
    tty->GetViewRect(r, kViewKindPanel);
    EXPECT_EQ(r, (DocRect{110, 60, 330, 190}));
    const POINT at = areas[0]->ToScreen(0, 0);
    EXPECT_GE(at.x, 110);
    EXPECT_GE(at.y, 60);
    // It fills its place below its title: the whole width, down to the place's bottom (MIDI
    // Monitor lines are not cut at 200 pixels).
    const RECT area = areas[0]->GetRect();
    EXPECT_EQ(area.Width(), 220);
    EXPECT_EQ(at.y + area.Height(), 190);

    // Typing a text into the entry stores it in the module and its patch parameter.
    auto* note = module_of<Ctl_Text>(*main, u"Note");
    ASSERT_NE(note, nullptr);
    note->SetValueFromText(u"Bye");
    EXPECT_EQ(note->GetValueText(), u"Bye");
    PatchParameter_base* stored = main->GetPatchManager()->FindParameter(note, 0);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->GetValueText(), u"Bye");
    for (CMyEdit* e : edits)
        if (e->GetParameter() == static_cast<generic_parameter*>(note)) {
            EXPECT_EQ(e->GetWindowText(), u"Bye");
        }
}

TEST_F(GalleryPanel, MatchesTheReferencePictureAndTheConsolePrints) {
    const std::vector<std::uint32_t> before = screen.Snapshot(host);
    expect_reference(before, kWidth, kHeight, "panel-gallery.png");

    // Printed lines paint inside the console's rectangle and nowhere else.
    auto* tty = module_of<Ctl_tty>(*main, u"Console");
    ASSERT_NE(tty, nullptr);
    for (const char16_t* line : {u"Open", u"Inp ST_RUN.", u"<CLS>", u"Gallery", u"line two"})
        print(*tty, line);
    screen.Update();
    const std::vector<std::uint32_t> after = screen.Snapshot(host);
    const auto areas = all_of<CMyOwnerDrawn>(*panel);
    ASSERT_EQ(areas.size(), 1u);
    const POINT o = areas[0]->ToScreen(0, 0);
    const int aw = areas[0]->GetRect().Width(), ah = areas[0]->GetRect().Height();
    int inside = 0, outside = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const size_t i = static_cast<size_t>(y) * kWidth + x;
            if (before[i] == after[i]) continue;
            (x >= o.x && x < o.x + aw && y >= o.y && y < o.y + ah ? inside : outside)++;
        }
    EXPECT_GT(inside, 0);
    EXPECT_EQ(outside, 0);
    // Two lines 12 pixels apart: the third row of text stays empty.
    int third_row = 0;
    for (int y = o.y + 2 * Ctl_tty::kLinePitch; y < o.y + 3 * Ctl_tty::kLinePitch; ++y)
        for (int x = o.x; x < o.x + aw; ++x)
            third_row +=
                before[static_cast<size_t>(y) * kWidth + x] != after[static_cast<size_t>(y) * kWidth + x];
    EXPECT_EQ(third_row, 0);
}

TEST_F(GalleryPanel, TheBrowseButtonChoosesTheSampleFile) {
    using namespace platform::window;
    const auto buttons = all_of<CMyBrowseButton2>(*panel);
    ASSERT_EQ(buttons.size(), 1u);
    struct Case {
        const char* what;
        std::optional<std::u16string> answer;
        std::u16string after;
    };
    const Case cases[] = {
        {"a chosen file becomes the entry's text", u"/samples/kick.wav", u"/samples/kick.wav"},
        {"a cancel leaves it", std::nullopt, u"/samples/kick.wav"},
    };
    auto* sample = module_of<Ctl_Text>(*main, u"Sample");
    ASSERT_NE(sample, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedFileDialog dialog([&](const FileDialogRequest&) { return c.answer; });
        SetFileDialogProvider(&dialog);
        const POINT at = buttons[0]->ToScreen(4, 4);
        screen.MouseEvent(Screen::Mouse::left_down, at.x, at.y, MK_LBUTTON);
        screen.MouseEvent(Screen::Mouse::left_up, at.x, at.y, 0);
        ASSERT_EQ(dialog.Requests().size(), 1u);
        // The chooser offers the player's files (the entry's own parameter names no kind).
        EXPECT_EQ(dialog.Requests()[0].patterns, std::vector<std::u16string>{u"*.wav"});
        EXPECT_EQ(dialog.Requests()[0].description, u"WAV files");
        screen.Turn();  // the answer arrives
        EXPECT_EQ(sample->GetValueText(), c.after);
        SetFileDialogProvider(nullptr);
    }
    for (CMyEdit* e : all_of<CMyEdit>(*panel))
        if (e->GetParameter() == static_cast<generic_parameter*>(sample)) {
            EXPECT_EQ(e->GetWindowText(), u"/samples/kick.wav");
        }
}

TEST_F(GalleryPanel, TheJoystickKeepsItsPlaceAndItsImageFollowsADrag) {
    using namespace platform::window;
    const auto sticks = all_of<CMyBmpCtrl3Joystick>(*panel);
    ASSERT_EQ(sticks.size(), 1u);
    CMyBmpCtrl3Joystick& stick = *sticks[0];
    ASSERT_NE(stick.GetImage(), nullptr);
    const auto [cw, ch] = stick.GetImage()->GetCellSize();
    const auto [pl, pt] = stick.GetImage()->GetFrameOrigin();
    // Its 40 x 40 place (between one and two cells), not the image's one cell.
    EXPECT_EQ(stick.GetRect().Width(), 40);
    EXPECT_EQ(stick.GetRect().Height(), 40);
    ASSERT_GT(40, cw);
    // At rest (X 0, Y 0) the image sits at the bottom left; a long drag right and up takes it
    // to the top right.
    EXPECT_EQ(stick.GetFrameOrigin(), (POINT{pl, 40 - ch + pt}));
    const POINT at = stick.ToScreen(20, 20);
    screen.MouseEvent(Screen::Mouse::left_down, at.x, at.y, MK_LBUTTON);
    screen.MouseEvent(Screen::Mouse::move, at.x + 100, at.y - 100, MK_LBUTTON);
    screen.MouseEvent(Screen::Mouse::move, at.x + 250, at.y - 250, MK_LBUTTON);
    screen.MouseEvent(Screen::Mouse::left_up, at.x + 250, at.y - 250, 0);
    EXPECT_FLOAT_EQ(stick.PositionXPin().GetValue(), 1.0f);
    EXPECT_FLOAT_EQ(stick.PositionYPin().GetValue(), 1.0f);
    EXPECT_EQ(stick.GetFrameOrigin(), (POINT{40 - cw + pl, pt}));
    EXPECT_EQ(stick.GetRect().Width(), 40) << "a drag keeps the place too";
}

TEST_F(GalleryPanel, ThePeakMeterLightsWholeSegmentsUpToFullScale) {
    // The meter shows -10..10 V (its decibel scale); the bar graph's 14 segments of 4 pixels
    // light from the bottom, all 14 only at full scale.
    auto* meter = module_of<Ctl_PeakMeter>(*main, u"Level");
    ASSERT_NE(meter, nullptr);
    CMyBmpCtrl3* bar = nullptr;
    for (CMyBmpCtrl3* c : all_of<CMyBmpCtrl3>(*panel))
        if (c->GetImage() != nullptr && c->GetImage()->Name() == u"bar_graph1") bar = c;
    ASSERT_NE(bar, nullptr);
    const int frame = bar->GetImage()->frame_height;
    const struct {
        float volts;
        int segments;
    } cases[] = {{-10.0f, 0}, {0.0f, 0}, {2.5f, 4}, {5.0f, 7}, {9.0f, 13}, {10.0f, 14}};
    for (const auto& c : cases) {
        IPlug* gui_out = meter->FindPlugByPinId(Ctl_LED::kValuePin);
        ASSERT_NE(gui_out, nullptr);
        auto* v = dynamic_cast<variable_base<float, MetaData_none>*>(gui_out->GetSdk2Variable());
        ASSERT_NE(v, nullptr);
        v->SetValue(c.volts, nullptr);
        // The lit height: the 2-pixel border below the segments, then 4 pixels a segment.
        EXPECT_EQ(bar->GetDrawOffset(), 2 + 4 * c.segments) << c.volts;
        EXPECT_LE(bar->GetDrawOffset(), frame) << c.volts;
    }
}

}  // namespace
