// The panels of module plug-ins' GUI sides, with the test module files: the SDK2 drawing area
// (CPlugin2 and sdk2_draw_area) and the SDK3 GUI host (ui_plugin3, tlm_gui_placeholder),
// painted on a headless canvas and driven by direct input, and GUI sides that misbehave.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "document/CControl.h"
#include "document/IPlug.h"
#include "document/values/Notifier.h"
#include "document/values/control_std.h"
#include "modulepanels/CPlugin.h"
#include "modules/plugins/Module_Info3.h"
#include "modules/plugins/Module_Info_Plugin.h"
#include "panel/ContextMenuBuilder.h"
#include "panel/sdk2_draw_area.h"
#include "panel/ui_plugin3.h"
#include "platform/MessageBox.h"
#include "platform/PluginFolders.h"
#include "platform/Text.h"
#include "platform/conversion.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Region.h"
#include "registry/InterfaceObject.h"
#include "registry/ModuleFactory.h"
#include "tests/engine/engine_test_modules.h"
#include "tests/modules/plugins/module_plugin_files.h"
#include "tests/support/TempDir.h"

namespace {

using platform::gfx::Canvas;
using platform::gfx::Region;
using tl_test::ModulePluginLog;

// A panel group that holds what it is given.
class Group : public CPaintObject {
public:
    Group() : CPaintObject(nullptr) {}
    ~Group() override { DeleteOwnedChildren(); }
    it_visual_ob* NewChildIterator() override { return new it_visual_ob_list(children_); }

private:
    std::list<CVisualOb*> children_;
};

// Records the codes a notifier sends.
struct CodeRecorder : Notifiable {
    std::vector<int32_t> codes;
    void OnNotify(Notifier*, int32_t code, int32_t) override { codes.push_back(code); }
};

// A control of the panel that watches a GUI pin's value.
template <typename T, typename M>
struct gui_probe : control_std<T, M> {
    explicit gui_probe(generic_variable* value) { EXPECT_TRUE(this->Attach(value)); }
    void OnFeatureValueChanged() override { ++changes; }
    int changes = 0;
};

// Sets how the test module files' next GUI sides misbehave, for the length of a test.
struct Hostility {
    Hostility(ModulePluginLog& log, const char* setter, int mode) : set_(log.Symbol<void (*)(int)>(setter)) {
        if (set_ != nullptr) set_(mode);
    }
    ~Hostility() {
        if (set_ != nullptr) set_(0);
    }
    void (*set_)(int);
};

struct Sdk2Panel {
    ModulePluginLog log{"sdk2_make_module"};
    std::unique_ptr<ModuleFactory> registry = [] {
        Module_Info_Plugin::Sdk2DocumentFactory = &CPlugin2::Factory;
        auto r = std::make_unique<ModuleFactory>();
        r->SetPluginTypeMaker(&Module_Info_Plugin::MakeType);
        r->ScanPluginFile(u"", u"offset.tlp",
                          platform::utf8_to_utf16(tl_test::ModulePluginPath("sdk2_make_module")));
        return r;
    }();
    Module_Info* type = registry->FindModule(u"TLTest Offset");
    Hostility hostility;
    CUG parent{nullptr};
    CodeRecorder parent_codes;
    std::unique_ptr<CPlugin2> module;
    Group panel;

    explicit Sdk2Panel(int hostile = 0) : hostility(log, "tl_test_sdk2_hostile", hostile) {
        if (type == nullptr) return;
        module.reset(dynamic_cast<CPlugin2*>(type->CreateDocumentObject()));
        if (!module) return;
        module->SetParent(&parent);
        parent.AddClient(&parent_codes);
        module->AttachToDocument(false);
    }
    ~Sdk2Panel() {
        panel.DeleteOwnedChildren();
        module.reset();
    }
    // The drawing area made in the panel group at (10, 20), attached.
    sdk2_draw_area* Area() {
        if (!module) return nullptr;
        sdk2_draw_area* area = sdk2_draw_area::Create(module.get(), panel);
        if (area == nullptr) return nullptr;
        const SIZE size = area->CalcLayout(1000, 1000);
        area->SetRect(RECT{10, 20, 10 + size.cx, 20 + size.cy});
        area->Attach();
        return area;
    }
    std::vector<std::string> Lines(const std::string& prefix) { return log.LinesStartingWith(prefix); }
};

// A clip region of two separate rectangles and a viewport origin: what a tiled paint hands a
// visual. Painting must leave both exactly as they were.
struct PaintCheck {
    Canvas dc{120, 80};
    std::vector<RECT> clip_before;
    PaintCheck() {
        dc.FillSolidRect(RECT{0, 0, 120, 80}, platform::gfx::RGB(1, 2, 3));
        Region clip(RECT{0, 0, 30, 80});
        clip.Union(RECT{40, 0, 120, 30});
        dc.SelectClipRgn(&clip);
        dc.SetViewportOrg(10, 20);
        clip_before = dc.ClipRegion().Rects();
    }
};

TEST(Sdk2DrawArea, PaintsThroughOpcodeTwoInsideItsAreaAndLeavesTheClipAsItWas) {
    Sdk2Panel p;
    sdk2_draw_area* area = p.Area();
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->GetRect(), (RECT{10, 20, 50, 50}));  // the default size the GUI side set: 40 x 30
    EXPECT_EQ(p.Lines("gui area"), std::vector<std::string>{"gui area attached 40x30"});
    PaintCheck c;
    area->Paint(c.dc);
    // The area at the origin (10, 20), cut by the clip: device x 10..30 and 40..50, y 20..50.
    EXPECT_EQ(p.Lines("gui paint"), std::vector<std::string>{"gui paint 40x30 clip 0,0,40,30"});
    EXPECT_EQ(c.dc.ClipRegion().Rects(), c.clip_before);
    EXPECT_EQ(c.dc.GetViewportOrg(), (POINT{10, 20}));
    const struct {
        int x, y;
        uint32_t pixel;
    } kPixels[] = {
        {10, 20, 0xC0C0C0},  // the frame's corner
        {12, 40, 0xE08020},  // the bar (level 0.25 of 36 pixels: x 12..21)
        {25, 40, 0x203040},  // background beyond the bar
        {35, 40, 0x010203},  // outside the clip: untouched
        {45, 25, 0x203040},  // inside the second clip rectangle
        {45, 40, 0x010203},  // below it: outside the clip
        {55, 25, 0x010203},  // outside the area
    };
    for (const auto& k : kPixels) EXPECT_EQ(c.dc.DevicePixel(k.x, k.y), k.pixel) << k.x << "," << k.y;
    area->Detach();
    EXPECT_EQ(p.Lines("gui area"),
              (std::vector<std::string>{"gui area attached 40x30", "gui area detached 40x30"}));
}

TEST(Sdk2DrawArea, PressAndDragReachTheGuiSideWhichCapturesAndSetsItsLevel) {
    Sdk2Panel p;
    sdk2_draw_area* area = p.Area();
    ASSERT_NE(area, nullptr);
    p.log.Clear();
    area->OnLButtonDown(0x5, 20, 15);
    EXPECT_EQ(p.Lines("gui down"), std::vector<std::string>{"gui down 20,15 in 40x30 flags 5"});
    EXPECT_EQ(p.Lines("gui captured"), std::vector<std::string>{"gui captured 1"});
    EXPECT_EQ(area->GetCapturedVisual(), area);
    // (x - 2) / 36 of the area's inner width.
    EXPECT_EQ(p.module->GetPlug(1)->GetValueText(), u"0.5");
    area->OnMouseMove(0x1, 38, 15);
    EXPECT_EQ(p.module->GetPlug(1)->GetValueText(), u"1");
    area->OnLButtonUp(0, 38, 15);
    EXPECT_EQ(p.Lines("gui up"), std::vector<std::string>{"gui up 38,15"});
    EXPECT_EQ(area->GetCapturedVisual(), nullptr);
}

TEST(Sdk2DrawArea, GuiHostValueAndListOpcodes) {
    Sdk2Panel p;
    ASSERT_NE(p.module, nullptr);
    tl_sdk2_gui_descriptor descriptor{};
    descriptor.host_object = p.module.get();
    const auto call = [&](int32_t opcode, intptr_t index, intptr_t value, void* ptr, float opt = 0.0f) {
        return CPlugin2::GuiHostCallback(&descriptor, opcode, index, value, ptr, opt);
    };
    // Opcode 15 then 14 on the float plug "Gain" (index 2); 6 then 7 on the text plug "Label" (3).
    EXPECT_EQ(call(tl_sdk2_guihost_set_value, 2, 0, nullptr, 0.5f), 0);
    float gain = 0;
    EXPECT_EQ(call(tl_sdk2_guihost_get_value, 2, 0, &gain), 0);
    EXPECT_EQ(gain, 0.5f);
    EXPECT_EQ(call(tl_sdk2_guihost_set_text, 3, 0, const_cast<char*>("hello")), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(call(tl_sdk2_guihost_get_text, 3, 0, nullptr)), "hello");
    // Opcode 16 changes nothing on a plug that is no GUI pin.
    EXPECT_EQ(call(tl_sdk2_guihost_set_list, 3, 0, const_cast<char*>("a,b")), 0);
    EXPECT_EQ(p.module->GetPlug(3)->GetValueText(), u"hello");
    const struct {
        intptr_t index;
        intptr_t size;
        intptr_t answer;
        std::u16string copied;
    } kLists[] = {
        {3, 0, 1, u"\x7a7a"},   // an empty list: length 0 plus one, nothing written
        {99, 0, 1, u"\x7a7a"},  // no such plug: an empty list
        {3, 4, 0, u""},         // copied (empty) with its NUL
    };
    for (const auto& k : kLists) {
        char16_t buffer[4] = {0x7a7a, 0x7a7a, 0x7a7a, 0x7a7a};
        EXPECT_EQ(call(tl_sdk2_guihost_get_list, k.index, k.size, buffer), k.answer)
            << k.index << " " << k.size;
        EXPECT_EQ(std::u16string(buffer, k.copied.size()), k.copied);
    }
    // Opcode 14 outside the plugs answers 1 and writes nothing.
    int32_t untouched = 77;
    EXPECT_EQ(call(tl_sdk2_guihost_get_value, 99, 0, &untouched), 1);
    EXPECT_EQ(untouched, 77);
}

// GUI pins (flag 0x400) keep their values in their value objects: the variable of an output,
// the watched value of an input. The second test module type has four of them.
TEST(Sdk2DrawArea, GuiHostOpcodesReachTheValueObjectsOfGuiPins) {
    Sdk2Panel p;
    ASSERT_NE(p.registry->FindModule(u"TLTest Offset B"), nullptr);
    std::unique_ptr<CPlugin2> module(
        dynamic_cast<CPlugin2*>(p.registry->FindModule(u"TLTest Offset B")->CreateDocumentObject()));
    ASSERT_NE(module, nullptr);
    module->AttachToDocument(false);
    ASSERT_EQ(module->PlugCount(), 9);
    IPlug* knob = module->FindPlugByName(u"Knob");
    IPlug* mode = module->FindPlugByName(u"Mode");
    IPlug* caption = module->FindPlugByName(u"Caption");
    ASSERT_TRUE(knob != nullptr && mode != nullptr && caption != nullptr);
    ASSERT_TRUE(knob->IsSdk2GuiPlug());
    ASSERT_NE(knob->GetSdk2Variable(), nullptr);
    tl_sdk2_gui_descriptor descriptor{};
    descriptor.host_object = module.get();
    const auto call = [&](int32_t opcode, IPlug* plug, intptr_t value, void* ptr, float opt = 0.0f) {
        return CPlugin2::GuiHostCallback(&descriptor, opcode, module->CUG::IndexOfPlug(plug), value, ptr,
                                         opt);
    };
    // A control of the panel joined to each output hears what the plug-in sets.
    gui_probe<float, MetaData_none> knob_probe(knob->GetSdk2Variable());
    gui_probe<int16_t, MetaData_enum> mode_probe(mode->GetSdk2Variable());
    gui_probe<std::u16string, MetaData_filename> caption_probe(caption->GetSdk2Variable());
    knob_probe.changes = 0;  // the attach told it once

    const struct {
        const char* what;
        IPlug* plug;
        int32_t opcode;
        intptr_t value;
        const char* text;
        float opt;
        const char* text_after;  // opcode 7's answer afterwards
    } kCases[] = {
        {"15 on a float output", knob, tl_sdk2_guihost_set_value, 0, nullptr, 0.75f, "0.75"},
        {"15 on a list output", mode, tl_sdk2_guihost_set_value, 2, nullptr, 0.0f, "2"},
        {"6 on a text output", caption, tl_sdk2_guihost_set_text, 0, "caf\xe9", 0.0f, "caf\xe9"},
        {"6 on a float output changes nothing", knob, tl_sdk2_guihost_set_text, 0, "9", 0.0f, "0.75"},
        {"16 on a text output: its file type", caption, tl_sdk2_guihost_set_list, 0, "wav", 0.0f, "caf\xe9"},
        {"16 on a list output: its items", mode, tl_sdk2_guihost_set_list, 0, "a,b,c,d", 0.0f, "2"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(call(c.opcode, c.plug, c.value, const_cast<char*>(c.text), c.opt), 0);
        EXPECT_STREQ(reinterpret_cast<const char*>(call(tl_sdk2_guihost_get_text, c.plug, 0, nullptr)),
                     c.text_after);
    }
    EXPECT_FLOAT_EQ(knob_probe.GetValue(), 0.75f);
    // Opcode 15 again with the same value: no change, nobody told.
    EXPECT_EQ(call(tl_sdk2_guihost_set_value, knob, 0, nullptr, 0.75f), 0);
    EXPECT_EQ(knob_probe.changes, 1);  // told once of the one change
    EXPECT_EQ(mode_probe.GetValue(), 2);
    EXPECT_EQ(mode_probe.GetMetaData().GetEnumList(), u"a,b,c,d");
    EXPECT_EQ(caption_probe.GetValue(), u"caf\u00e9");
    EXPECT_EQ(caption_probe.GetMetaData().GetFileType(), u"wav");
    // Opcode 14 reads the value objects; 17 with size 0 answers the list's length plus one.
    float knob_value = 0;
    int32_t mode_value = 0;
    EXPECT_EQ(call(tl_sdk2_guihost_get_value, knob, 0, &knob_value), 0);
    EXPECT_EQ(call(tl_sdk2_guihost_get_value, mode, 0, &mode_value), 0);
    EXPECT_EQ(knob_value, 0.75f);
    EXPECT_EQ(mode_value, 2);
    EXPECT_EQ(call(tl_sdk2_guihost_get_list, mode, 0, nullptr), 8);
}

TEST(Sdk2DrawArea, RunTimePlugTakesTheNextPinIdAndTheParentHearsCodeSeven) {
    Sdk2Panel p;
    ASSERT_NE(p.module, nullptr);
    tl_sdk2_gui_descriptor descriptor{};
    descriptor.host_object = p.module.get();
    p.parent_codes.codes.clear();
    const int32_t before = p.module->PlugCount();
    CPlugin2::GuiHostCallback(&descriptor, tl_sdk2_guihost_add_plug, 6, 0, const_cast<char*>("Added"), 0.0f);
    ASSERT_EQ(p.module->PlugCount(), before + 1);
    EXPECT_EQ(p.module->FindPlugByName(u"Added")->GetPinId(), before);
    EXPECT_EQ(p.parent_codes.codes, std::vector<int32_t>{doc_notify::child_changed});
}

// GUI sides that misbehave: each case is refused or bounded, and the module goes on.
TEST(Sdk2DrawArea, MisbehavingGuiSidesAreBounded) {
    {
        SCOPED_TRACE("a thousand plugs asked for");
        Sdk2Panel p(2);
        ASSERT_NE(p.module, nullptr);
        EXPECT_EQ(p.module->PlugCount(), 5 + CPlugin2::kMaxRunTimePlugs);
    }
    {
        SCOPED_TRACE("oversized and malformed messages, with no engine object");
        Sdk2Panel p(3);
        ASSERT_NE(p.module, nullptr);
        EXPECT_TRUE(p.module->HasGui());
    }
    {
        SCOPED_TRACE("bad sizes and handles");
        Sdk2Panel p(4);
        ASSERT_NE(p.module, nullptr);
        EXPECT_EQ(p.Lines("gui hostile"), std::vector<std::string>{"gui hostile handles survived 1 2"});
        // A width below 1 means no area.
        EXPECT_EQ(p.module->GetDefaultWidth(), 0);
        EXPECT_EQ(p.Area(), nullptr);
        EXPECT_EQ(p.panel.GetCapturedVisual(), nullptr);
    }
    {
        SCOPED_TRACE("a huge size");
        Sdk2Panel p(5);
        ASSERT_NE(p.module, nullptr);
        EXPECT_EQ(p.module->GetDefaultWidth(), CPlugin2::kMaxAreaSize);
        EXPECT_EQ(p.module->GetDefaultHeight(), CPlugin2::kMaxAreaSize);
    }
    {
        SCOPED_TRACE("a press that removes a plug: the parent hears it once the press has returned");
        Sdk2Panel p(1);
        sdk2_draw_area* area = p.Area();
        ASSERT_NE(area, nullptr);
        // The parent deletes the module's visuals when it hears code 7, as a panel does.
        struct Rebuilder : Notifiable {
            Group* panel = nullptr;
            void OnNotify(Notifier*, int32_t code, int32_t) override {
                if (code == doc_notify::child_changed) panel->DeleteOwnedChildren();
            }
        } rebuilder;
        rebuilder.panel = &p.panel;
        p.parent.AddClient(&rebuilder);
        p.log.Clear();
        area->OnLButtonDown(0, 5, 5);
        EXPECT_EQ(p.module->PlugCount(), 4);
        EXPECT_TRUE(p.module->Areas().empty());
        // While the press was handled its area still stood in its group (its parent known);
        // the rebuild came after.
        std::vector<std::string> order;
        for (const std::string& line : p.log.Lines())
            if (line.rfind("gui press", 0) == 0 || line.rfind("gui area", 0) == 0) order.push_back(line);
        EXPECT_EQ(order,
                  (std::vector<std::string>{"gui press handled, parent 1", "gui area detached 40x30"}));
        p.parent.RemoveClient(&rebuilder);
    }
}

// ---- SDK3 ----

// The SDK3 test file written into a per-plug-in folder as "gui3.tlm" and noted as written.
std::string InstallSdk3GuiFile() {
    const std::string base = tl_test::ProcessTempDir() + "sdk3gui";
    std::filesystem::create_directories(base + "/plug");
    platform::SetPluginBinaryPathForTests(platform::utf8_to_utf16(base + "/plug.so"));
    std::filesystem::copy_file(tl_test::ModulePluginPath("sdk3_module"), base + "/plug/gui3.tlm",
                               std::filesystem::copy_options::overwrite_existing);
    ModuleFactory::Instance().NoteWrittenModuleFile(ResolveDataFilePath(u"gui3.tlm", u"TLM"));
    return base + "/plug/gui3.tlm";
}

std::unique_ptr<Module_Info3> Sdk3GuiType(std::u16string_view file_name, bool has_gui, int32_t api) {
    auto type = std::make_unique<Module_Info3>();
    type->SetIdTextForTests(u"TLTest SDK3");
    type->SetFileNameText(file_name);
    type->SetHasGuiPart(has_gui);
    type->SetGraphicsApi(api);
    return type;
}

struct Sdk3Panel {
    // The copy the type loads, whose log and settings are its own.
    std::string path = InstallSdk3GuiFile();
    ModulePluginLog log{path};
    Hostility hostility;
    std::unique_ptr<Module_Info3> type;
    std::unique_ptr<CUG2> module;
    Group panel;
    CVisualOb* visual = nullptr;

    // Graphics API 2 is drawn on the panel, 1 a window GUI.
    explicit Sdk3Panel(int hostile = 0, int32_t api = 2) : hostility(log, "tl_test_sdk3_hostile", hostile) {
        type = Sdk3GuiType(u"gui3.tlm", true, api);
        module = std::make_unique<CUG2>(type.get());
        visual = MakeSdk3GuiObject(type.get());
        if (visual == nullptr) return;
        visual->SetOwner(module.get());
        panel.AddOwnedChild(visual);
        const SIZE size = visual->CalcLayout(200, 100);
        visual->SetRect(RECT{10, 20, 10 + size.cx, 20 + size.cy});
        visual->Attach();
    }
    ~Sdk3Panel() { panel.DeleteOwnedChildren(); }
    std::vector<std::string> Lines(const std::string& prefix) { return log.LinesStartingWith(prefix); }
};

TEST(Sdk3GuiHost, CompositedGuiIsAttachedPaintedWithTheClipKeptAndGetsInput) {
    Sdk3Panel p;
    auto* gui = dynamic_cast<ui_plugin3*>(p.visual);
    ASSERT_NE(gui, nullptr);
    EXPECT_NE(gui->Drawing(), nullptr);
    EXPECT_EQ(gui->GetRect(), (RECT{10, 20, 70, 44}));  // measured 60 x 24
    EXPECT_EQ(p.Lines("sdk3 gui initialize"), std::vector<std::string>{"sdk3 gui initialize pins=0"});
    EXPECT_EQ(p.Lines("sdk3 gui open"), std::vector<std::string>{"sdk3 gui open drawing"});
    PaintCheck c;
    gui->Paint(c.dc);
    EXPECT_EQ(p.Lines("sdk3 gui render"), std::vector<std::string>{"sdk3 gui render 60x24 clip 0,0,60,24"});
    EXPECT_EQ(c.dc.ClipRegion().Rects(), c.clip_before);
    EXPECT_EQ(c.dc.DevicePixel(10, 20), 0xD0D0D0u);
    EXPECT_EQ(c.dc.DevicePixel(35, 30), 0x010203u);  // outside the clip
    gui->OnLButtonDown(0, 31, 5);
    EXPECT_EQ(gui->GetCapturedVisual(), gui);
    gui->OnLButtonUp(0, 31, 5);
    EXPECT_EQ(gui->GetCapturedVisual(), nullptr);
    EXPECT_EQ(p.Lines("sdk3 gui down"), std::vector<std::string>{"sdk3 gui down 31,5"});
    // A message from the audio side reaches the GUI object with its id and size.
    const uint8_t payload[] = {9, 0, 0, 0, 3, 0, 0, 0, 'a', 'b', 'c'};
    p.module->OnMessage(MakeFourCC("sdk"), payload);
    EXPECT_EQ(p.Lines("sdk3 gui from audio"), std::vector<std::string>{"sdk3 gui from audio 9 3"});
    gui->Detach();
    EXPECT_EQ(p.Lines("sdk3 gui close"), std::vector<std::string>{"sdk3 gui close drawing"});
}

TEST(Sdk3GuiHost, MenuItemThreeComesBackAsOnContextMenuThreeAndOtherIdsNever) {
    const struct {
        const char* kind;
        int32_t api;
        const char* told;
    } kKinds[] = {{"composited", 2, "sdk3 gui menu"}, {"window", 1, "sdk3 window gui menu"}};
    for (const auto& k : kKinds) {
        SCOPED_TRACE(k.kind);
        Sdk3Panel p(0, k.api);
        ASSERT_NE(p.visual, nullptr);
        ContextMenuBuilder& menu = p.visual->ContextMenu();
        menu.Reset();
        p.visual->AddContextMenuItems(&menu, 0, 0);
        ASSERT_EQ(menu.Entries().size(), 1u);
        EXPECT_EQ(menu.Entries()[0].id, 41304);
        EXPECT_EQ(menu.Entries()[0].text, u"Reset level");
        EXPECT_EQ(menu.Entries()[0].client, p.visual);
        EXPECT_EQ(menu.Entries()[0].group, 100);
        menu.Reset();
        for (int id : {41304, 41300, 41800}) p.visual->OnContextMenuCommand(id, 0, 0);
        EXPECT_EQ(p.Lines(k.told), std::vector<std::string>{std::string(k.told) + " 3"});
    }
}

// Graphics API "HWND": the window kind, which offers the window drawing host and measures
// through the plug-in. On the headless screen there is no native window, so the plug-in's
// window is never opened (the X server tests show it open).
TEST(Sdk3GuiHost, WindowGuiIsTheWindowKindWithTheWindowDrawingHost) {
    Sdk3Panel p(0, 1);
    auto* gui = dynamic_cast<ui_plugin3_hwnd*>(p.visual);
    ASSERT_NE(gui, nullptr);
    EXPECT_NE(gui->Drawing(), nullptr);
    EXPECT_EQ(gui->CalcLayout(200, 100), (SIZE{60, 24}));
    const struct {
        const char* what;
        gmpi::Guid iid;
        int32_t result;
    } kInterfaces[] = {
        {"user interface host", gmpi::MP_IID_UI_HOST, gmpi::MP_OK},
        {"window drawing host", gmpi::MP_IID_GRAPHICS_HOST_WINDOW, gmpi::MP_OK},
        {"window drawing host, second id", gmpi::MP_IID_GRAPHICS_HOST_WINDOW2, gmpi::MP_OK},
        {"composited drawing host", gmpi::MP_IID_GRAPHICS_HOST_COMPOSITED, gmpi::MP_NOSUPPORT},
    };
    for (const auto& k : kInterfaces) {
        SCOPED_TRACE(k.what);
        void* object = nullptr;
        EXPECT_EQ(gui->QueryInterface(k.iid, &object), k.result);
        EXPECT_EQ(object != nullptr, k.result == gmpi::MP_OK);
    }
    EXPECT_EQ(gui->PluginWindow(), 0u);
    EXPECT_TRUE(p.Lines("sdk3 window gui open").empty());
    // Events of a window that was never opened are not passed on; kinds out of range never.
    gui->OnWindowEvent(7, 0, 1, 1);
}

// CheckPin compares the datatype of the type's GUI pin of that id, for both kinds.
TEST(Sdk3GuiHost, CheckPinAnswersZeroOnlyForAGuiPinOfThatDatatype) {
    const char kXml[] = R"(<?xml version="1.0"?>
<Modules><Module id="TLTest SDK3" name="SDK3 Level" graphicsApi="composited">
  <GUI><Pin id="0" name="Level" datatype="float"/><Pin id="1" name="Title" datatype="string"/></GUI>
</Module></Modules>)";
    auto types = ReadModuleDescriptions(u"gui3.tlm", kXml);
    ASSERT_EQ(types.size(), 1u);
    Module_Info3* type = types[0].get();
    ui_plugin3 composited(type);
    ui_plugin3_hwnd windowed(type);
    const struct {
        const char* what;
        int32_t pin;
        int32_t direction;
        int32_t datatype;
        int32_t result;
    } kCases[] = {
        {"the float pin as float", 0, 0, 6, 0},
        {"the float pin as float, other direction", 0, 1, 6, 0},
        {"the float pin as int", 0, 0, 8, -1},
        {"the text pin as text", 1, 0, 1, 0},
        {"a pin the description has not", 5, 0, 6, -1},
        {"a negative pin id", -1, 0, 6, -1},
    };
    platform::set_message_box_echo(false);
    for (sdk3_gui_host* host : {static_cast<sdk3_gui_host*>(&composited), static_cast<sdk3_gui_host*>(&windowed)})
        for (const auto& k : kCases) {
            SCOPED_TRACE(k.what);
            platform::clear_message_boxes();
            EXPECT_EQ(host->CheckPin(k.pin, k.direction, k.datatype), k.result);
            const auto& boxes = platform::recorded_message_boxes();
            ASSERT_EQ(boxes.size(), k.result == 0 ? 0u : 1u);
            if (k.result != 0) {
                EXPECT_EQ(boxes[0].text, u"SDK3 Module 'SDK3 Level'. pin " +
                                             platform::utf8_to_utf16(std::to_string(k.pin)) +
                                             u" : XML file don't match InitPin()");
            }
        }
    platform::set_message_box_echo(true);
}

TEST(Sdk3GuiHost, MissingGuiGivesThePlaceholderOfTwentyByTwentyInGreen) {
    platform::set_message_box_echo(false);
    platform::clear_message_boxes();
    InstallSdk3GuiFile();
    const struct {
        const char* name;
        std::u16string file;
        bool has_gui;
        bool placeholder;
        bool message;
    } kCases[] = {
        {"no GUI part, no file name", u"", false, true, false},
        {"no GUI part, a file name", u"gui3.tlm", false, false, false},
        {"a GUI part whose file is not the project's", u"absent.tlm", true, true, true},
    };
    for (const auto& k : kCases) {
        SCOPED_TRACE(k.name);
        platform::clear_message_boxes();
        auto type = Sdk3GuiType(k.file, k.has_gui, 2);
        std::unique_ptr<CVisualOb> visual(MakeSdk3GuiObject(type.get()));
        EXPECT_EQ(platform::recorded_message_boxes().empty(), !k.message);
        ASSERT_EQ(dynamic_cast<tlm_gui_placeholder*>(visual.get()) != nullptr, k.placeholder);
        if (!k.placeholder) continue;
        for (int space : {5, 20, 500}) EXPECT_EQ(visual->CalcLayout(space, space), (SIZE{20, 20}));
        visual->SetRect(RECT{0, 0, 20, 20});
        Canvas dc(30, 30);
        visual->Paint(dc);
        EXPECT_EQ(dc.DevicePixel(19, 19), 0x00AD00u);
        EXPECT_EQ(dc.DevicePixel(25, 25), 0u);
    }
    platform::set_message_box_echo(true);
}

TEST(Sdk3GuiHost, MisbehavingGuiObjectsAreBounded) {
    {
        SCOPED_TRACE("oversized messages, a pin that does not exist, an entry outside a menu");
        Sdk3Panel p(1);
        ASSERT_NE(p.visual, nullptr);
        EXPECT_EQ(p.Lines("sdk3 gui hostile"), std::vector<std::string>{"sdk3 gui hostile pin -1"});
        EXPECT_TRUE(p.visual->ContextMenu().Entries().empty());
    }
    {
        SCOPED_TRACE("a negative and a huge size");
        Sdk3Panel p(2);
        ASSERT_NE(p.visual, nullptr);
        EXPECT_EQ(p.visual->CalcLayout(200, 100), (SIZE{0, 100}));
    }
}

// ---- messages from GUI sides to audio sides ----

using tl_test::engine_rig;

// Gives a module an engine object (what building the engine graph does).
struct dsp_setter : CUG {
    static void Set(CUG* module, ug_base* dsp) { (module->*(&dsp_setter::SetDspObject))(dsp); }
};

// The bytes waiting in a queue, taken out.
std::vector<uint8_t> QueuedBytes(interThreadQue& queue) {
    std::vector<uint8_t> bytes(static_cast<std::size_t>(queue.readable_bytes()));
    if (!bytes.empty()) queue.read(static_cast<int32_t>(bytes.size()), bytes.data());
    return bytes;
}

// The frame of an "sdk" message as the queue must hold it: the module's handle, "sdk", the
// payload's length n + 8, the message id, n and the n bytes.
std::vector<uint8_t> SdkFrame(int32_t handle, int32_t id, const std::vector<uint8_t>& bytes) {
    const int32_t n = static_cast<int32_t>(bytes.size());
    const int32_t head[] = {handle, MakeFourCC("sdk"), n + 8, id, n};
    std::vector<uint8_t> frame(sizeof head + bytes.size());
    std::memcpy(frame.data(), head, sizeof head);
    std::copy(bytes.begin(), bytes.end(), frame.begin() + sizeof head);
    return frame;
}

TEST(GuiToAudioMessages, Sdk3FramesInTheQueueAreExactAndBadOnesAreNotSent) {
    engine_rig rig;
    Sdk3Panel p;
    auto* gui = dynamic_cast<ui_plugin3*>(p.visual);
    ASSERT_NE(gui, nullptr);
    dsp_setter::Set(p.module.get(), rig.root);
    interThreadQue& queue = rig.master.GuiToDspQueue();
    QueuedBytes(queue);
    std::vector<uint8_t> most(sdk3_gui_host::kMaxMessageBytes);
    for (std::size_t i = 0; i < most.size(); ++i) most[i] = static_cast<uint8_t>(i * 7);
    const struct {
        const char* what;
        int32_t id;
        int32_t size;
        const uint8_t* data;
        bool sent;
    } kCases[] = {
        {"no bytes", 5, 0, nullptr, true},
        {"three bytes", 0x6C766C, 3, most.data(), true},
        {"the most bytes a message may carry", 9, sdk3_gui_host::kMaxMessageBytes, most.data(), true},
        {"one byte more", 9, sdk3_gui_host::kMaxMessageBytes + 1, most.data(), false},
        {"a negative size", 9, -8, most.data(), false},
        {"bytes promised, none given", 9, 4, nullptr, false},
    };
    for (const auto& k : kCases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(gui->SendMessageToAudio(k.id, k.size, k.data), gmpi::MP_OK);
        const std::vector<uint8_t> expected =
            k.sent ? SdkFrame(p.module->GetHandle(), k.id, std::vector<uint8_t>(k.data, k.data + k.size))
                   : std::vector<uint8_t>();
        EXPECT_EQ(QueuedBytes(queue), expected);
    }
    {
        SCOPED_TRACE("a faulted engine");
        rig.master.SetFaulted();
        gui->SendMessageToAudio(5, 3, most.data());
        EXPECT_TRUE(QueuedBytes(queue).empty());
    }
    dsp_setter::Set(p.module.get(), nullptr);
}

TEST(GuiToAudioMessages, Sdk2PressSendsItsLevelInAnExactFrame) {
    engine_rig rig;
    Sdk2Panel p;
    ASSERT_NE(p.module, nullptr);
    dsp_setter::Set(p.module.get(), rig.root);
    sdk2_draw_area* area = p.Area();
    ASSERT_NE(area, nullptr);
    interThreadQue& queue = rig.master.GuiToDspQueue();
    QueuedBytes(queue);
    // The 40-pixel area sets (x - 2) / 36.
    area->OnLButtonDown(0, 11, 5);
    area->OnLButtonUp(0, 11, 5);
    const float level = 9.0f / 36.0f;
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), &level, 4);
    EXPECT_EQ(QueuedBytes(queue), SdkFrame(p.module->GetHandle(), 0x6C766C, bytes));
    dsp_setter::Set(p.module.get(), nullptr);
}

}  // namespace
