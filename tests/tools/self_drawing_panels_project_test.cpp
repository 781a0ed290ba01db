// The self-drawing panels of examples/keyboard-synth.json in a running graph, headless: keys
// clicked on the keyboard panel play their pitch at the output; a point of the envelope
// dragged on its panel moves the envelope's peak in the sound; the analyser's curve peaks at
// the played note's frequency in the painted picture. A SoundFont player's panel on Debian's
// TimGM6mb bank shows the bank's preset names, and follows what its voices play after a MIDI
// program change or bank select (the panel, the "Bank"/"Patch" plugs and the saved value),
// so that a later [OFF]/[ON] keeps it.
//
// The panel as drawn is compared with tests/data/images/keyboard-synth-panel.png (each channel
// within 2); after a deliberate change of the look regenerate it with
// `TL_UPDATE_REFERENCES=1 TL_SOURCE_DIR=$PWD build/test_tools
// --gtest_filter='KeyboardSynthPanel.ThePanelAsDrawn'` and look at it before committing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "document/CContainer.h"
#include "document/IPlug.h"
#include "modulepanels/Ctl_Env_Edit.h"
#include "modulepanels/Ctl_FreqAn.h"
#include "modulepanels/Ctl_Keyboard2.h"
#include "modulepanels/Ctl_Soundfont_base.h"
#include "panel/CMyView.h"
#include "panel/CTessaLoomViewBase.h"
#include "panel/GammaTables.h"
#include "panel/PngDecode.h"
#include "panel/SkinInfo.h"
#include "panel/SkinList.h"
#include "panel/hasOwnerDrawn.h"
#include "platform/File.h"
#include "platform/Text.h"
#include "platform/gfx/PngWriter.h"
#include "platform/window/HeadlessScreen.h"
#include "platform/window/WindowTypes.h"
#include "shell/ModulePanelVisuals.h"
#include "tests/tools/PictureCompare.h"
#include "tests/support/Spectrum.h"
#include "tests/tools/loaded_project.h"

namespace {

using platform::window::Screen;

// Skins, the example project and the reference pictures are found below this folder. Without
// TL_SOURCE_DIR it is the working directory, so the tests then have to be started from the top of
// the source tree.
std::string source_root() {
    const char* root = std::getenv("TL_SOURCE_DIR");
    return root != nullptr ? root : ".";
}

std::string read_text(const std::string& path) {
    std::vector<uint8_t> bytes;
    platform::read_file(path, bytes);
    return std::string(bytes.begin(), bytes.end());
}

// Depth-first search that tests the visual itself before its children and matches by the owner's
// address, so two panels of the same type are told apart. Returns null when the owner has no area
// below v.
CVisualOb* find_area(CVisualOb& v, hasOwnerDrawn* owner) {
    if (auto* area = dynamic_cast<owner_drawn_area*>(&v))
        if (area->GetOwnerDrawn() == owner) return &v;
    // The iterator belongs to this call; the unique_ptr also frees it when the loop returns early
    // with a match.
    std::unique_ptr<it_visual_ob> it(v.NewChildIterator());
    for (it->First(); !it->IsDone(); it->Next())
        if (CVisualOb* found = find_area(*it->Current(), owner)) return found;
    return nullptr;
}

// Gives the first direct child whose dynamic type is T or derives from it, in the order of
// ChildModules, or null. Modules inside nested containers are not searched.
template <class T>
T* find_module(CContainer& main) {
    for (CUG* m : main.ChildModules())
        if (auto* t = dynamic_cast<T*>(m)) return t;
    return nullptr;
}

// The example's graph running in process with its panel on a headless screen.
struct PanelRig {
    // Declared before run, so the text whose pointer run is given is destroyed after it.
    std::string json;
    std::unique_ptr<tl_test::RunningProject> run;
    // Stays null when the project does not load; the tests assert on it before they touch anything
    // else of the rig.
    CContainer* main = nullptr;
    platform::window::HeadlessScreen screen;
    platform::window::Window host;
    CTessaLoomViewVST view;

    // Builds from the inside out: the graph, then the skin its main container names, then the
    // window and view, and last the panel, which is populated before the view is attached to the
    // window.
    explicit PanelRig(const std::string& description) : json(description) {
        RegisterModulePanelVisuals();
        run = std::make_unique<tl_test::RunningProject>(json.c_str());
        if (run->root == nullptr) return;
        main = static_cast<ContainerMainContainer*>(run->project.model->FindMainContainer())->Container();
        SkinList& skins = SkinList::Instance();
        // The skin list is one instance shared by the tests of this process. It is emptied here
        // and again in the destructor, so one rig's skins do not reach the next.
        skins.ClearForTests();
        skins.SetSkinsFolder(source_root() + "/skins");
        skins.AddSkin(std::make_unique<SkinInfo>(&skins, main->GetSkinName()));
        BuildGammaTables();
        // The window and the view must keep the same size. The width of 420 is also the row length
        // with which the analyser test indexes the snapshot, and 420 x 278 is the size given for
        // the reference picture.
        host.CreateTopLevel(screen, RECT{0, 0, 420, 278}, platform::window::WS_VISIBLE);
        view.SetOwner(main);
        view.SetRect(RECT{0, 0, 420, 278});
        // Not deleted here: the view takes it over as an owned child, and the destructor ends it
        // through DeleteOwnedChildren.
        auto* panel = new CMyView(main);
        view.AddOwnedChild(panel);
        panel->Populate();
        view.SetParentWindow(&host);
        view.Attach();
        screen.Update();
    }
    // The view is detached and its children deleted while the graph still lives, because the panel
    // was built on the graph's main container. The graph goes last.
    ~PanelRig() {
        view.Detach();
        view.DeleteOwnedChildren();
        SkinList::Instance().ClearForTests();
        run.reset();
    }
    CVisualOb* Area(hasOwnerDrawn* owner) { return find_area(view, owner); }
    // Seconds of the left output.
    std::vector<float> Render(double seconds) {
        // The graph's time moves on only while blocks are processed, so a click between two calls
        // takes effect at a block boundary and the timing does not depend on the machine's speed.
        // The right channel is rendered and dropped.
        std::vector<float> left, block(64), right(64);
        float* outs[] = {block.data(), right.data()};
        // The count is cut down to whole blocks: 0.1 s is 4410 / 64 = 68.9, so 68 blocks or 4352
        // samples come back.
        for (int b = 0; b < static_cast<int>(seconds * 44100 / 64); ++b) {
            // The output is handed its buffers anew before each block, and the copy into left
            // follows the processing, since the next block overwrites them.
            run->host.out->TakeHostBuffers(outs, 2);
            run->master->ProcessBlock(64);
            left.insert(left.end(), block.begin(), block.end());
        }
        return left;
    }
    // Takes pixels of the area itself and turns them into screen coordinates. The button stays
    // down afterwards, so a Release has to follow.
    void Press(CVisualOb* area, int x, int y) {
        const POINT at = area->ToScreen(x, y);
        screen.MouseEvent(Screen::Mouse::left_down, at.x, at.y, platform::window::MK_LBUTTON);
    }
    void Release(CVisualOb* area, int x, int y) {
        const POINT at = area->ToScreen(x, y);
        screen.MouseEvent(Screen::Mouse::left_up, at.x, at.y, 0);
    }
    // Goes to the end point in a single move with the button still reported as down. No sound is
    // rendered meanwhile, so the graph meets the finished drag at the next Render.
    void Drag(CVisualOb* area, int x1, int y1, int x2, int y2) {
        Press(area, x1, y1);
        const POINT to = area->ToScreen(x2, y2);
        screen.MouseEvent(Screen::Mouse::move, to.x, to.y, platform::window::MK_LBUTTON);
        Release(area, x2, y2);
    }
};

void expect_reference(const std::vector<std::uint32_t>& pixels, int w, int h, const char* name) {
    tl_test::ExpectMatchesReferencePicture(pixels, w, h, source_root() + "/tests/data/images/" + name);
}

std::string KeyboardSynth() {
    return read_text(source_root() + "/examples/keyboard-synth.json");
}

TEST(KeyboardSynthPanel, ThePanelAsDrawn) {
    PanelRig rig(KeyboardSynth());
    ASSERT_NE(rig.main, nullptr);
    auto* keyboard = find_module<Ctl_Keyboard2>(*rig.main);
    ASSERT_NE(keyboard, nullptr);
    // A held key shows red.
    CVisualOb* keys = rig.Area(keyboard);
    // 14 * 12 + 6 = 174 is the middle of white key 14. Counted from note 36, fourteen white keys
    // are two octaves, so this is note 60. A y of 45 is low on the keyboard, below the black keys.
    rig.Press(keys, 14 * 12 + 6, 45);
    // The pressed key has to be painted before the snapshot, and the key is let go only after it.
    rig.screen.Update();
    expect_reference(rig.screen.Snapshot(rig.host), 420, 278, "keyboard-synth-panel.png");
    rig.Release(keys, 14 * 12 + 6, 45);
}

TEST(KeyboardSynthPanel, ClickedKeysPlayTheirPitch) {
    PanelRig rig(KeyboardSynth());
    ASSERT_NE(rig.main, nullptr);
    ASSERT_NE(rig.run->host.out, nullptr);
    auto* keyboard = find_module<Ctl_Keyboard2>(*rig.main);
    ASSERT_NE(keyboard, nullptr);
    CVisualOb* area = rig.Area(keyboard);
    ASSERT_NE(area, nullptr);
    const RECT r = area->GetRect();
    const int w = r.right - r.left, h = r.bottom - r.top;
    EXPECT_EQ(w, 400);
    // 400 / 50 + 4 = 12. The other tests write this 12 out in their click positions.
    const int k = w / 50 + 4;  // white keys 12 pixels wide
    struct Case {
        int white_key;  // counted from note 36
        bool black;     // the black key to its right
        int note;
    };
    // White key 19 is two octaves (14 keys) and five more white keys above note 36: 36 + 24 + 9 =
    // 69, with 70 as the black key to its right. White key 7 is one octave up, 48.
    const Case cases[] = {{14, false, 60}, {19, false, 69}, {19, true, 70}, {7, false, 48}};
    for (const Case& c : cases) {
        // A black key is centred on the border between two white ones: right of key 19 that is 20
        // * 12 = 240. A white key is hit in its middle, 14 * 12 + 6 = 174 for key 14.
        const int x = c.black ? (c.white_key + 1) * k : c.white_key * k + k / 2;
        // Black keys cover just the upper part of the keyboard, so they are clicked near the top
        // edge and white keys near the bottom one.
        const int y = c.black ? 2 : h - 2;
        rig.Press(area, x, y);
        EXPECT_TRUE(keyboard->Held(c.note)) << c.note;
        // This first tenth of a second is thrown away, so that the start of the note stays out of
        // the measured piece.
        rig.Render(0.1);
        const std::vector<float> sound = rig.Render(0.2);
        // Equal temperament from A4: note 60 gives 440 * 2^(-9/12) = 261.63 Hz.
        const double hz = 440.0 * std::pow(2.0, (c.note - 69) / 12.0);
        // The search band reaches just under four semitones to either side, which leaves out the
        // octaves. The tolerance of 0.5 percent is far less than a semitone's 6 percent, so a
        // neighbouring key would fail.
        EXPECT_NEAR(spectrum::PeakFrequency(sound, hz * 0.8, hz * 1.25, 44100.0, 0.1), hz, hz * 0.005)
            << c.note;
        rig.Release(area, x, y);
        EXPECT_FALSE(keyboard->Held(c.note)) << c.note;
        rig.Render(1.0);  // the release runs out
    }
}

TEST(KeyboardSynthPanel, ComputerKeysPlayWhileThePanelHasTheKeyboard) {
    PanelRig rig(KeyboardSynth());
    ASSERT_NE(rig.main, nullptr);
    auto* keyboard = find_module<Ctl_Keyboard2>(*rig.main);
    ASSERT_NE(keyboard, nullptr);
    CVisualOb* keys = rig.Area(keyboard);
    ASSERT_NE(keys, nullptr);
    // A click on the panel gives it the keyboard.
    rig.Press(keys, 5, 45);
    rig.Release(keys, 5, 45);
    // Q is middle C; held, it plays; its repeats change nothing; let go, it stops.
    rig.screen.KeyEvent(true, 'Q', false);
    EXPECT_TRUE(keyboard->Held(60));
    rig.Render(0.1);
    const std::vector<float> sound = rig.Render(0.2);
    // The neighbouring semitones lie near 247 and 277 Hz, well outside the 1.5 Hz allowed.
    EXPECT_NEAR(spectrum::PeakFrequency(sound, 200.0, 330.0, 44100.0, 0.1), 261.63, 1.5);
    rig.screen.KeyEvent(true, 'Q', true);
    EXPECT_TRUE(keyboard->Held(60));
    rig.screen.KeyEvent(false, 'Q', false);
    EXPECT_FALSE(keyboard->Held(60));
    // With Shift held a key plays nothing.
    rig.screen.KeyEvent(true, platform::window::VK_SHIFT, false);
    rig.screen.KeyEvent(true, 'Z', false);
    EXPECT_FALSE(keyboard->Held(48));
    rig.screen.KeyEvent(false, 'Z', false);
    rig.screen.KeyEvent(false, platform::window::VK_SHIFT, false);
}

TEST(KeyboardSynthPanel, TheEnvelopesContextMenuInsertsAPoint) {
    PanelRig rig(KeyboardSynth());
    ASSERT_NE(rig.main, nullptr);
    auto* env = find_module<Ctl_Env_Edit>(*rig.main);
    ASSERT_NE(env, nullptr);
    CVisualOb* area = rig.Area(env);
    ASSERT_NE(area, nullptr);
    const RECT r = area->GetRect();
    const int w = r.right - r.left, h = r.bottom - r.top;
    // The last point, at 0.6 s and level 0.
    const POINT last = area->ToScreen(static_cast<int>(0.6 * w / env->Span()), h / 2);
    // The script stands in for the user and returns the id of the chosen command, so it must be
    // set before the event that opens the menu. Its check runs only if a menu appears, which the
    // assertion on ShownMenus below makes sure of.
    rig.screen.SetMenuScript([](const platform::window::PopupMenu& menu, int, int) {
        EXPECT_EQ(menu.FindCommand(u"Del Segment"), 0);  // never on the last point
        return menu.FindCommand(u"Ins Segment");
    });
    rig.screen.ContextMenuEvent(last.x, last.y);
    rig.screen.Turn();
    ASSERT_FALSE(rig.screen.ShownMenus().empty());
    ASSERT_EQ(env->Breakpoints().size(), 4u);
    // The new point lands halfway between its neighbours at 0.3 and 0.6 s and pushes the last
    // point to index 3.
    EXPECT_NEAR(env->Breakpoints()[2].time, 0.45f, 1e-4f);
    std::u16string text;
    env->GetValueText(text, -1);
    // The text value is parsed back to show that the inserted point is in it too, not just in the
    // breakpoints held in memory.
    EXPECT_EQ(Ctl_Env_Edit::ParseShape(text, nullptr).size(), 4u);
}

// The time of the loudest 5 ms of a note held for `seconds`.
double PeakTime(PanelRig& rig, CVisualOb* keys, double seconds) {
    // Rendering begins directly after the press, so sample 0 is the start of the note and an index
    // can be read as time into it.
    rig.Press(keys, 14 * 12 + 6, 45);
    const std::vector<float> sound = rig.Render(seconds);
    rig.Release(keys, 14 * 12 + 6, 45);
    // Lets the note die away, so that a second call does not measure the rest of the first.
    rig.Render(1.0);
    // 220 samples are 4.99 ms at 44.1 kHz. The windows do not overlap, and a remainder shorter
    // than one is left out.
    const std::size_t window = 220;
    double best = 0.0;
    std::size_t at = 0;
    for (std::size_t i = 0; i + window <= sound.size(); i += window) {
        double e = 0.0;
        for (std::size_t j = i; j < i + window; ++j) e += static_cast<double>(sound[j]) * sound[j];
        // The strict comparison keeps the earliest of equally loud windows. Silence leaves the
        // index at 0.
        if (e > best) best = e, at = i;
    }
    // Reports the middle of the window: a peak at 0.01 s is sample 441, in the window from 440 to
    // 659, and gives 550 / 44100 = 0.0125 s.
    return (static_cast<double>(at) + window / 2.0) / 44100.0;
}

TEST(KeyboardSynthPanel, ADraggedEnvelopePointMovesThePeakOfTheSound) {
    PanelRig rig(KeyboardSynth());
    ASSERT_NE(rig.main, nullptr);
    auto* keyboard = find_module<Ctl_Keyboard2>(*rig.main);
    auto* env = find_module<Ctl_Env_Edit>(*rig.main);
    ASSERT_NE(env, nullptr);
    CVisualOb* keys = rig.Area(keyboard);
    CVisualOb* area = rig.Area(env);
    ASSERT_NE(keys, nullptr);
    ASSERT_NE(area, nullptr);
    // The first point (the peak, at 0.01 s) of "(0.01,1.0)S(0.3,0.6)(0.6,0.0)".
    EXPECT_NEAR(PeakTime(rig, keys, 0.5), 0.01, 0.02);
    const RECT r = area->GetRect();
    const int w = r.right - r.left, h = r.bottom - r.top;
    // With 240 pixels for 3 s this is 0.8, cut down to 0.
    const int x = static_cast<int>(0.01 * w / env->Span());
    // Level 1 lies half the height above the middle, which is the top edge, y = 0. The drag uses y
    // + 1 to stay a pixel inside the area.
    const int y = static_cast<int>(h / 2.0 - h / 2.0);
    // 0.2 s to the right.
    rig.Drag(area, x, y + 1, x + static_cast<int>(0.2 * w / env->Span()), y + 1);
    EXPECT_NEAR(env->Breakpoints()[0].time, 0.21, 0.02);
    std::u16string text;
    env->GetValueText(text, -1);
    EXPECT_EQ(text.substr(0, 1), u"(");
    // A new note is needed to hear the change; its peak at 0.21 s is well within the half second
    // rendered.
    EXPECT_NEAR(PeakTime(rig, keys, 0.5), 0.21, 0.02);
}

TEST(KeyboardSynthPanel, TheAnalyserCurvePeaksAtThePlayedNote) {
    PanelRig rig(KeyboardSynth());
    ASSERT_NE(rig.main, nullptr);
    auto* keyboard = find_module<Ctl_Keyboard2>(*rig.main);
    auto* analyser = find_module<Ctl_FreqAn>(*rig.main);
    ASSERT_NE(analyser, nullptr);
    CVisualOb* keys = rig.Area(keyboard);
    CVisualOb* area = rig.Area(analyser);
    ASSERT_NE(area, nullptr);
    rig.Press(keys, 19 * 12 + 6, 45);  // note 69, 440 Hz
    rig.Render(0.4);
    // The order matters: sound first, then Refresh for the analyser's panel, then Update to paint
    // it, then the snapshot. The key stays down until the picture is taken.
    analyser->Refresh();
    rig.screen.Update();
    const std::vector<std::uint32_t> pixels = rig.screen.Snapshot(rig.host);
    rig.Release(keys, 19 * 12 + 6, 45);
    const RECT r = area->GetRect();
    // A screen position can index the snapshot because the window's corner is at (0, 0).
    const POINT origin = area->ToScreen(0, 0);
    const int w = r.right - r.left, h = r.bottom - r.top;
    // The column whose curve pixel (pure green) stands highest.
    int best_x = -1, best_y = h;
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < best_y; ++y) {
            const std::uint32_t p =
                pixels[static_cast<std::size_t>((origin.y + y) * 420 + origin.x + x)] & 0xFFFFFF;
            if (p == 0x00FF00) {
                best_y = y;
                best_x = x;
                break;
            }
        }
    ASSERT_GE(best_x, 0);
    // The axis runs over 11 octaves from 10 Hz at the left edge to 20480 Hz at the right. In an
    // area 150 pixels wide, column 74 stands for about 430 Hz, 0.03 octave under 440. A column is
    // 0.073 octave, so the tolerance is about two columns.
    const double hz = 10.0 * std::pow(2.0, 11.0 * best_x / w);
    EXPECT_NEAR(std::log2(hz / 440.0), 0.0, 0.15) << hz;
}

TEST(SoundfontPanelProject, ThePanelShowsTheBanksPresetNames) {
    const std::string bank = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    if (!platform::file_exists(bank)) GTEST_SKIP() << "timgm6mb-soundfont is not installed";
    const std::string json = R"({ "settings": { "synth": true, "panel": { "width": 420, "height": 250 } },
      "main": { "name": "SF", "inputs": [{ "name": "MIDI", "type": "midi" }], "outputs": ["Left", "Right"],
        "modules": [ { "id": "sf", "type": "Soundfont Player", "pins": { "File Name": ")" +
                             bank + R"(" },
                       "panel": { "x": 10, "y": 10, "width": 200, "height": 60 } } ],
        "lines": [ { "from": "io:MIDI", "to": "sf:MIDI In" }, { "from": "sf:Left Out", "to": "io:Left" },
                   { "from": "sf:Right Out", "to": "io:Right" } ] } })";
    PanelRig rig(json);
    ASSERT_NE(rig.main, nullptr);
    auto* player = find_module<Ctl_SamplePlay2>(*rig.main);
    ASSERT_NE(player, nullptr);
    // The bank has to be loaded by now, as its preset names are read through this pointer.
    ASSERT_NE(player->Bank(), nullptr);
    ASSERT_NE(rig.Area(player), nullptr);
    const auto texts = player->PanelTexts();
    ASSERT_GE(texts.size(), 4u);
    // The panel counts programs from 1, so program 0 is shown as "1 - " and its name.
    const std::u16string name = u"1 - " + platform::utf8_to_utf16(player->Bank()->GetPresetName(0, 0));
    EXPECT_EQ(texts[3].text, name);
    // "1 - " alone is four characters; without this check an empty preset name would pass the
    // comparison above.
    EXPECT_GT(name.size(), 4u);
    // The program menu lists the bank's General MIDI presets by name.
    const auto items = player->MenuItems(Ctl_Soundfont_base::kProgramMenu);
    EXPECT_GE(items.size(), 100u);
    // The program arrow pops up a real menu of those names; the choice shows on the panel.
    CVisualOb* area = rig.Area(player);
    // Chooses the 41st entry, which is program 40 and so reads "41 " on the panel. A menu too
    // short for it yields 0.
    rig.screen.SetMenuScript([](const platform::window::PopupMenu& menu, int, int) {
        return menu.Count() > 40 ? menu.Items()[40].id : 0;
    });
    const POINT arrow = area->ToScreen(96, 28);
    rig.screen.MouseEvent(Screen::Mouse::left_down, arrow.x, arrow.y, platform::window::MK_LBUTTON);
    rig.screen.MouseEvent(Screen::Mouse::left_up, arrow.x, arrow.y, 0);
    rig.screen.Turn();
    ASSERT_EQ(rig.screen.ShownMenus().size(), 1u);
    EXPECT_EQ(rig.screen.ShownMenus()[0].Count(), static_cast<int>(items.size()));
    EXPECT_EQ(player->PanelTexts()[3].text.substr(0, 3), u"41 ");
}

// The bank's settings entry of one channel in the player's value (",%3d %3d %1d" each).
std::u16string SoundfontEntry(Ctl_Soundfont_base& player, int32_t channel) {
    std::u16string value, file, settings;
    player.GetValueText(value, -1);
    Ctl_Soundfont_base::SplitValue(value, file, settings);
    // One entry is ten characters: a comma, two three-digit numbers, two spaces and the on flag.
    // Channel 3 starts at 30, and the nine characters after its comma are returned. A value too
    // short for the channel gives an empty string, which no expected entry equals.
    const std::size_t at = static_cast<std::size_t>(channel) * 10;
    return settings.size() >= at + 10 ? settings.substr(at + 1, 9) : u"";
}

TEST(SoundfontPanelProject, ThePanelAndTheStateFollowMidiProgramChanges) {
    const std::string bank = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    if (!platform::file_exists(bank)) GTEST_SKIP() << "timgm6mb-soundfont is not installed";
    const std::string json = R"({ "settings": { "synth": true, "panel": { "width": 420, "height": 250 } },
      "main": { "name": "SF", "inputs": [{ "name": "MIDI", "type": "midi" }], "outputs": ["Left", "Right"],
        "modules": [ { "id": "sf", "type": "Soundfont Player", "pins": { "File Name": ")" +
                             bank + R"(" },
                       "panel": { "x": 10, "y": 10, "width": 200, "height": 60 } } ],
        "lines": [ { "from": "io:MIDI", "to": "sf:MIDI In" }, { "from": "sf:Left Out", "to": "io:Left" },
                   { "from": "sf:Right Out", "to": "io:Right" } ] } })";
    // A message is packed with its status in the lowest byte, then the two data bytes: 0xC0 | 40
    // << 8 is program 40 on the first channel. Controller 0 (0xB0) selects the bank for the
    // program change after it. Channels, banks and programs count from 0 here.
    const struct {
        const char* what;
        std::vector<uint32_t> midi;  // short messages, in order
        int32_t channel;             // the channel they change
        int32_t bank, program;       // what it plays then
    } kCases[] = {
        {"a program change on channel 1", {0xC0u | 40u << 8}, 0, 0, 40},
        {"a bank select and a program change", {0xB0u | 0u << 8 | 8u << 16, 0xC0u | 4u << 8}, 0, 8, 4},
        {"a program change on channel 4", {0xC3u | 12u << 8}, 3, 0, 12},
    };
    const char* pictures = std::getenv("TL_PICTURE_DIR");
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        // A fresh rig for each case, so that each one starts from the first bank and program.
        PanelRig rig(json);
        ASSERT_NE(rig.main, nullptr);
        auto* player = find_module<Ctl_SamplePlay2>(*rig.main);
        ASSERT_NE(player, nullptr);
        tl_test::RunningProject& run = *rig.run;
        // Unlike PanelRig::Render, this also serves the project's input, which gets no audio
        // buffers but carries the MIDI. The sound itself is not kept.
        auto render = [&](int blocks) {
            std::vector<float> left(64), right(64);
            float* outs[] = {left.data(), right.data()};
            for (int b = 0; b < blocks; ++b) {
                run.host.out->TakeHostBuffers(outs, 2);
                run.host.in->TakeHostBuffers(nullptr, 0);
                run.master->ProcessBlock(64);
            }
        };
        render(4);
        // The test host has no queue back to the GUI: the voices' refresh message is handled here.
        player->Refresh();
        const std::u16string before = player->PanelTexts()[3].text;
        EXPECT_EQ(before.substr(0, 4), u"1 - ");
        if (pictures != nullptr) rig.screen.WritePng(rig.host, std::string(pictures) + "/soundfont-before.png");

        // Stamped with the input's present clock; the voices meet the messages in the blocks
        // rendered next, so the panel is refreshed after those.
        for (uint32_t m : c.midi) run.host.in->MidiOutput().SendShortMessage(run.host.in->clock, m);
        render(4);
        player->Refresh();
        rig.screen.Update();
        if (pictures != nullptr)
            rig.screen.WritePng(rig.host, std::string(pictures) + "/soundfont-after-" + std::to_string(&c - kCases) + ".png");
        const std::u16string entry = platform::uformat("%3d %3d 1", c.bank, c.program);
        EXPECT_EQ(SoundfontEntry(*player, c.channel), entry);
        EXPECT_EQ(player->ChannelSetting(c.channel).program, c.program);
        // The panel shows the first channel. A change on another one is checked in the saved value
        // and the channel's setting alone.
        if (c.channel == 0) {
            const auto texts = player->PanelTexts();
            EXPECT_EQ(texts[2].text, platform::uformat("BNK %3d", c.bank));
            const std::u16string number = platform::uformat("%d - ", c.program + 1);
            EXPECT_EQ(texts[3].text.substr(0, number.size()), number);
            // The plugs hold the program counted from 0, one less than the number on the panel.
            EXPECT_EQ(player->FindPlugByName(u"Patch")->GetValueText(), platform::uformat("%d", c.program));
            EXPECT_EQ(player->FindPlugByName(u"Bank")->GetValueText(), platform::uformat("%d", c.bank));
        }

        // The voices' status is drawn beside the bank: as the voices publish it when a note
        // needs a ROM sample (1) or a preset is empty (3).
        for (const auto& [status, text] : {std::pair{1, u"ROM SAMPLE"}, std::pair{3, u"EMPTY PATCH"}}) {
            // Publishes the status directly, so neither a ROM sample nor an empty preset is needed
            // to see its text.
            player->BankHolder().PublishPlaying(*player->Bank(), status);
            player->Refresh();
            const auto texts = player->PanelTexts();
            const auto shown = std::find_if(texts.begin(), texts.end(), [](const auto& t) { return t.status; });
            ASSERT_NE(shown, texts.end());
            EXPECT_EQ(shown->text, text);
            EXPECT_EQ(shown->x, 50);
            EXPECT_EQ(shown->y, 12);
        }
        rig.screen.Update();
        if (pictures != nullptr && &c == kCases)
            rig.screen.WritePng(rig.host, std::string(pictures) + "/soundfont-status.png");
        // [OFF] and [ON] on the panel's channel keep what plays, in the voices and the state.
        CVisualOb* area = rig.Area(player);
        ASSERT_NE(area, nullptr);
        // The first click switches the channel off, the second on again. Only the last digit is
        // used, hence expected + 2.
        for (const char16_t* expected : {u"  0", u"  1"}) {
            rig.Press(area, 45, 5);
            rig.Release(area, 45, 5);
            // The voices get two blocks to take the switch before the panel and the value are
            // read.
            render(2);
            player->Refresh();
            // The first eight characters are bank and program, which must stay; the ninth is the
            // on flag. The click acts on the panel's channel, so in the case on channel 4 that
            // channel's own flag stays 1.
            EXPECT_EQ(SoundfontEntry(*player, c.channel), entry.substr(0, 8) + (c.channel == 0 ? expected + 2 : u"1"));
            EXPECT_EQ(player->BankHolder().PlayingProgram(c.channel), c.program);
            EXPECT_EQ(player->BankHolder().PlayingBank(c.channel), c.bank);
        }
    }
}

}  // namespace
