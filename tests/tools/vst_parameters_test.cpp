// A hosted plug-in's parameters as GUI clients see them: the walk over the parameter indices
// and the five host handles, the fields of a parameter, its menu (Clear, Edit...), and the
// controller map of the audio side following a changed controller; the panel's program
// selector choosing the plug-in's program.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "data/vst-plugins/TestPassThroughProbe.h"
#include "document/CContainer.h"
#include "document/Ctl_VST_Plugin.h"
#include "document/VstHostParameter.h"
#include "document/VstParameterIterator.h"
#include "document/values/GuiPin.h"
#include "document/values/control_std.h"
#include "document/values/variable.h"
#include "engine/TlAudioMaster.h"
#include "engine/it_enum_list.h"
#include "shell/DataFolders.h"
#include "hosting/HostedVstPlugin.h"
#include "hosting/parameter_vst.h"
#include "modulepanels/CPatchSelDecorator.h"
#include "modulepanels/PatchAutomationDecorator_ui.h"
#include "modules/hosted/ug_vst_plugin.h"
#include "panel/control_frame_grab.h"
#include "modulepanels/ControlClient_automation2.h"
#include "modulepanels/ui_conv_invisible.h"
#include "modulepanels/ui_menu_popup.h"
#include "modulepanels/ui_text_entry3.h"
#include "panel/CMyBmpCtrl3.h"
#include "panel/CMyEdit2.h"
#include "platform/window/WindowTypes.h"
#include "platform/window/ScriptedFileDialog.h"
#include "platform/Text.h"
#include "panel/CTessaLoomViewBase.h"
#include "panel/CMyView.h"
#include "panel/ContextMenuBuilder.h"
#include "panel/CControlClient.h"
#include "modulepanels/HostedVstPanelGroup.h"
#include "panel/hasOwnerDrawn.h"
#include "modulepanels/HostedVstProgramStrip.h"
#include "panel/ScrollDecorator.h"
#include "panel/vst_plugin_load_error.h"
#include "platform/gfx/Canvas.h"
#include "shell/ModulePanelVisuals.h"
#include "platform/window/HeadlessScreen.h"
#include "params/FieldTypes.h"
#include "platform/MessageBox.h"
#include "shell/ContainerProjectModel.h"
#include "tools/loaded_project.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/Xvfb.h"

namespace {

std::string plugin_dir() {
    const char* dir = std::getenv("TL_BINARY_DIR");
    return std::string(dir != nullptr ? dir : ".") + "/test-plugins";
}

struct Recorder : IPluginGui {
    struct change {
        int32_t handle, field, voice;
        std::vector<uint8_t> bytes;
    };
    int32_t OnParameterChanged(int32_t handle, int32_t field, int32_t voice, const void* block, int32_t size) override {
        const auto* p = static_cast<const uint8_t*>(block);
        changes.push_back({handle, field, voice, p != nullptr ? std::vector<uint8_t>(p, p + size) : std::vector<uint8_t>{}});
        return 0;
    }
    std::vector<change> changes;
};

class VstParameters : public ::testing::Test {
protected:
    void SetUp() override {
        vst_path_.emplace("VST_PATH", plugin_dir());
        platform::clear_message_boxes();
    }
    void TearDown() override {
        Ctl_VST_Plugin::SetAssignControllerHook(nullptr);
        vst_path_.reset();
    }
    static Ctl_VST_Plugin* FindModule(tl_test::LoadedProject& project) {
        if (project.model == nullptr) return nullptr;
        auto* main = static_cast<ContainerMainContainer*>(project.model->FindMainContainer())->Container();
        for (CUG* m : main->ChildModules())
            if (auto* vst = dynamic_cast<Ctl_VST_Plugin*>(m)) return vst;
        return nullptr;
    }
    static std::string Project(const std::string& vst) {
        return R"({ "main": { "name": "Host", "inputs": ["In"], "outputs": ["Out"],
          "modules": [ { "id": "fx", "type": "VST Plugin", "vst": )" +
               vst + R"( } ],
          "lines": [ { "from": "io:In", "to": "fx:Signal in" }, { "from": "fx:Signal Out", "to": "io:Out" } ] } })";
    }

private:
    std::optional<tl_test::ScopedEnv> vst_path_;
};

template <class T>
T read_field(IGuiHostParameter* p, int32_t field) {
    T value{};
    void* block = nullptr;
    int32_t size = 0;
    p->GetSize(field, 0, &size);
    p->GetValueRaw(field, 0, &block);
    if (block != nullptr && size == static_cast<int32_t>(sizeof(T))) std::memcpy(&value, block, sizeof(T));
    std::free(block);
    return value;
}

// The one child of `v`; null when it has none or several.
CVisualOb* only_child(CVisualOb& v) {
    std::unique_ptr<it_visual_ob> it(v.NewChildIterator());
    std::vector<CVisualOb*> children;
    for (it->First(); !it->IsDone(); it->Next()) children.push_back(it->Current());
    return children.size() == 1 ? children[0] : nullptr;
}

// The module's column, inside the frame the panel builder puts in `parent`; null when the
// panel is not built that way.
HostedVstPanelGroup* hosted_group(CVisualOb& parent) {
    auto* frame = dynamic_cast<PatchAutomationDecorator_ui*>(only_child(parent));
    return frame != nullptr ? dynamic_cast<HostedVstPanelGroup*>(frame->GetChild()) : nullptr;
}

// The column's children: the program selector's pins, the module's strip, the scrolling window.
std::vector<CVisualOb*> column_of(HostedVstPanelGroup& group) {
    std::unique_ptr<it_visual_ob> it(group.NewChildIterator());
    std::vector<CVisualOb*> children;
    for (it->First(); !it->IsDone(); it->Next()) children.push_back(it->Current());
    return children;
}

// The column's scrolling window: its third child, after the program selector and the strip.
CVisualOb* scroller_of(HostedVstPanelGroup& group) {
    const std::vector<CVisualOb*> children = column_of(group);
    if (children.size() != 3 || dynamic_cast<CPatchSelDecorator*>(children[0]) == nullptr ||
        dynamic_cast<CMyOwnerDrawn*>(children[1]) == nullptr)
        return nullptr;
    return dynamic_cast<ScrollDecorator*>(children[2]);
}

std::u16string read_text(IGuiHostParameter* p, int32_t field) {
    void* block = nullptr;
    int32_t size = 0;
    p->GetSize(field, 0, &size);
    p->GetValueRaw(field, 0, &block);
    std::u16string text;
    if (block != nullptr) text.assign(static_cast<const char16_t*>(block), static_cast<std::size_t>(size) / 2);
    std::free(block);
    return text;
}

// The walk gives every parameter index, then the five host handles, and nothing else; the
// handles between are not parameters.
TEST_F(VstParameters, IteratorWalksIndicesThenHostHandles) {
    const struct {
        const char* plugin;
        std::vector<int32_t> handles;
    } kCases[] = {
        {"tl_test_synth.so", {0, 1, 10000, 10001, 10002, 10003, 10004}},
        {"tl_test_passthru.so", {0, 1, 2, 3, 10000, 10001, 10002, 10003, 10004}},
        {"tl_test_three_params.so", {0, 1, 2, 10000, 10001, 10002, 10003, 10004}},
    };
    for (const auto& c : kCases) {
        tl_test::LoadedProject project(Project(std::string(R"({ "plugin": ")") + c.plugin + R"(" })").c_str());
        Ctl_VST_Plugin* m = FindModule(project);
        ASSERT_NE(m, nullptr) << c.plugin;
        ASSERT_TRUE(m->IsPluginLoaded()) << c.plugin;
        VstParameterIterator* it = m->CreateParameterIterator();
        std::vector<int32_t> walked;
        for (it->First(); !it->IsDone() && walked.size() < 20; it->Next()) {
            EXPECT_NE(it->Current(), nullptr) << c.plugin << " " << it->Position();
            walked.push_back(it->Position());
        }
        it->Release();
        EXPECT_EQ(walked, c.handles) << c.plugin;
        const int32_t count = static_cast<int32_t>(c.handles.size()) - 5;
        for (int32_t handle : {-1, count, 9999, 10005, 20000}) {
            IGuiHostParameter* p = reinterpret_cast<IGuiHostParameter*>(1);
            EXPECT_NE(m->GetParameter(handle, &p), 0) << c.plugin << " " << handle;
            EXPECT_EQ(p, nullptr) << c.plugin << " " << handle;
        }
    }
}

// What a parameter and the host parameters answer, field by field.
TEST_F(VstParameters, FieldsOfParametersAndHostParameters) {
    tl_test::LoadedProject project(Project(R"({ "plugin": "tl_test_passthru.so", "current_program": 3, "controllers": [-1, 33554439] })").c_str());
    Ctl_VST_Plugin* m = FindModule(project);
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(m->IsPluginLoaded());
    IGuiHostParameter* p = nullptr;
    ASSERT_EQ(m->GetParameter(1, &p), 0);
    m->Plugin().SetParameter(1, 0.25f);
    // The plug-in's display text, then its label where it gives one.
    EXPECT_EQ(read_text(p, FT_VALUE), u"25");
    IGuiHostParameter* labelled = nullptr;
    ASSERT_EQ(m->GetParameter(0, &labelled), 0);
    m->Plugin().SetParameter(0, 0.5f);
    EXPECT_EQ(read_text(labelled, FT_VALUE), u"50 %");
    EXPECT_EQ(read_text(p, FT_SHORT_NAME), m->Plugin().GetParameterName(1));
    EXPECT_EQ(read_text(p, FT_LONG_NAME), m->Plugin().GetParameterName(1));
    EXPECT_EQ(read_text(p, FT_MENU_ITEMS), u"Edit...=1,Clear");
    EXPECT_EQ(read_field<int32_t>(p, FT_AUTOMATION), 0x02000007);
    EXPECT_FLOAT_EQ(read_field<float>(p, FT_NORMALIZED), 0.25f);
    EXPECT_FLOAT_EQ(read_field<float>(p, FT_RANGE_HI), 1.0f);
    EXPECT_FLOAT_EQ(read_field<float>(p, FT_DEFAULT), 0.5f);
    EXPECT_EQ(read_field<uint8_t>(p, FT_IS_HOST_PARAMETER), 0);
    int32_t type = -1;
    EXPECT_EQ(p->GetFieldType(FT_VALUE, &type), 0);
    EXPECT_EQ(type, 1);
    void* none = reinterpret_cast<void*>(1);
    p->GetValueRaw(17, 0, &none);
    EXPECT_EQ(none, nullptr);

    const struct {
        int32_t handle;
        const char16_t* name;
        int32_t datatype;
    } kHost[] = {{10000, u"Program", 8},          {10001, u"ProgramName", 1}, {10002, u"ProgramNamesList", 1},
                 {10003, u"MidiChannelIn", 8},    {10004, u"PatchCommands", 8}};
    for (const auto& h : kHost) {
        IGuiHostParameter* hp = nullptr;
        ASSERT_EQ(m->GetParameter(h.handle, &hp), 0) << h.handle;
        EXPECT_EQ(read_text(hp, FT_SHORT_NAME), h.name) << h.handle;
        EXPECT_EQ(VstHostParameter::HandleOfName(h.name), h.handle);
        EXPECT_EQ(hp->GetFieldType(FT_VALUE, &type), 0);
        EXPECT_EQ(type, h.datatype) << h.handle;
        EXPECT_EQ(read_field<uint8_t>(hp, FT_IS_HOST_PARAMETER), 1) << h.handle;
    }
    IGuiHostParameter* program = nullptr;
    m->GetParameter(VstHostParameter::kProgram, &program);
    EXPECT_EQ(read_field<int32_t>(program, FT_VALUE), 3);
    const int32_t five = 5;
    program->SetValueRaw(FT_VALUE, 0, &five, 4);
    EXPECT_EQ(m->GetCurrentProgram(), 5);
    IGuiHostParameter* names = nullptr;
    m->GetParameter(VstHostParameter::kProgramNamesList, &names);
    EXPECT_EQ(read_text(names, FT_VALUE), m->GetProgramNamesList());
    IGuiHostParameter* commands = nullptr;
    m->GetParameter(VstHostParameter::kPatchCommands, &commands);
    EXPECT_EQ(read_text(commands, FT_ENUM_LIST), u"Load Inst=2,Save Inst,Load Bank,Save Bank");
}

// Every entry of the program-command list does what its name says: choosing it asks the file
// dialog for that kind of file, in the open or the save form.
TEST_F(VstParameters, ProgramCommandListEntriesAskForTheFilesTheyName) {
    tl_test::LoadedProject project(Project(R"({ "plugin": "tl_test_passthru.so" })").c_str());
    Ctl_VST_Plugin* m = FindModule(project);
    ASSERT_NE(m, nullptr);
    static std::vector<file_dialog_request> asked;
    asked.clear();
    SetAskForFile(&AskForFileOnDesktop);
    SetFileDialogHandler([](const file_dialog_request& r) -> std::optional<std::u16string> {
        asked.push_back(r);
        return std::nullopt;
    });
    IGuiHostParameter* commands = nullptr;
    m->GetParameter(VstHostParameter::kPatchCommands, &commands);
    ASSERT_NE(commands, nullptr);
    const std::u16string list = read_text(commands, FT_ENUM_LIST);
    const struct {
        const char16_t* name;
        const char16_t* extension;
        file_dialog_request::kind what;
    } kCases[] = {
        {u"Load Inst", u"fxp", file_dialog_request::kind::open},
        {u"Save Inst", u"fxp", file_dialog_request::kind::save},
        {u"Load Bank", u"fxb", file_dialog_request::kind::open},
        {u"Save Bank", u"fxb", file_dialog_request::kind::save},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(platform::utf16_to_utf8(c.name));
        int32_t value = -1;
        it_enum_list items(list);
        for (items.First(); !items.IsDone(); items.Next())
            if (items.CurrentItem()->text == c.name) value = items.CurrentItem()->value;
        asked.clear();
        commands->SetValueRaw(FT_VALUE, 0, &value, 4);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].extension, c.extension);
        EXPECT_EQ(asked[0].what, c.what);
        EXPECT_EQ(asked[0].patterns.front(), std::u16string(u"*.") + c.extension);
    }
    SetFileDialogHandler(nullptr);
}

// "Clear" (menu choice 2) and a written controller change the id, the clients hear the field
// (and after Clear the cleared controller, which is what the controller cell shows), and the
// audio side's controller map is rebuilt; "Edit..." (1) asks for the dialog.
TEST_F(VstParameters, MenuAndControllerWritesRebuildTheControllerMap) {
    const int32_t nrpn = (parameter_vst::kKindNrpn << 24) | 130;
    const int32_t cc70 = (parameter_vst::kKindController << 24) | 70;
    tl_test::LoadedProject project(Project(R"({ "plugin": "tl_test_passthru.so", "controllers": [-1, )" +
                                           std::to_string(nrpn) + ", " + std::to_string(cc70) + "] }")
                                       .c_str());
    ASSERT_NE(project.model, nullptr);
    project.model->HookUpHostIo();
    TlAudioMaster master(nullptr);
    std::unique_ptr<ug_base> root(project.model->BuildDsp(master));
    ASSERT_NE(root, nullptr);
    master.Start(root.get());
    Ctl_VST_Plugin* m = FindModule(project);
    ASSERT_NE(m, nullptr);
    auto* dsp = dynamic_cast<ug_vst_plugin*>(m->GetDspObject());
    ASSERT_NE(dsp, nullptr);
    EXPECT_EQ(dsp->MappedParameterCount(), 5u);  // NRPN: 4 controllers, CC 70: 1

    Recorder client;
    m->AddGuiClient(&client);
    int dialogs = 0;
    int32_t dialog_handle = -1;
    Ctl_VST_Plugin::SetAssignControllerHook([&](IGuiHost&, int32_t handle) {
        ++dialogs;
        dialog_handle = handle;
    });

    const struct {
        int32_t handle;
        int32_t field;
        int32_t value;
        int32_t expected_id;
        std::size_t mapped;
        int dialogs;
        std::vector<int32_t> told;  // the fields the clients hear, in order
    } kSteps[] = {
        {1, FT_MENU_SELECTION, 2, -1, 1, 0, {FT_AUTOMATION, FT_MENU_SELECTION}},  // Clear
        {0, FT_AUTOMATION, (2 << 24) | 71, (2 << 24) | 71, 2, 0, {FT_AUTOMATION}},
        {2, FT_MENU_SELECTION, 1, cc70, 2, 1, {FT_MENU_SELECTION}},  // Edit...
    };
    for (const auto& s : kSteps) {
        client.changes.clear();
        IGuiHostParameter* p = nullptr;
        ASSERT_EQ(m->GetParameter(s.handle, &p), 0);
        p->SetValueRaw(s.field, 0, &s.value, 4);
        master.ServiceQueues();
        EXPECT_EQ(m->Parameters()[static_cast<std::size_t>(s.handle)]->GetControllerId(), s.expected_id) << s.handle;
        EXPECT_EQ(dsp->MappedParameterCount(), s.mapped) << s.handle;
        EXPECT_EQ(dialogs, s.dialogs) << s.handle;
        std::vector<int32_t> told;
        for (const auto& c : client.changes) {
            told.push_back(c.field);
            EXPECT_EQ(c.handle, s.handle);
            EXPECT_EQ(c.voice, -1);
            // A controller the clients hear is the one the parameter now has.
            if (c.field == FT_AUTOMATION) {
                int32_t id = 0;
                ASSERT_EQ(c.bytes.size(), 4u);
                std::memcpy(&id, c.bytes.data(), 4);
                EXPECT_EQ(id, s.expected_id) << s.handle;
            }
        }
        EXPECT_EQ(told, s.told) << s.handle;
    }
    EXPECT_EQ(dialog_handle, 2);

    // A normalised value reaches the plug-in; the clients hear the new text and the value.
    client.changes.clear();
    IGuiHostParameter* p = nullptr;
    m->GetParameter(3, &p);
    const float half = 0.5f;
    p->SetValueRaw(FT_NORMALIZED, 0, &half, 4);
    EXPECT_FLOAT_EQ(m->Plugin().GetParameter(3), 0.5f);
    ASSERT_EQ(client.changes.size(), 2u);
    EXPECT_EQ(client.changes[0].field, FT_VALUE);
    EXPECT_EQ(client.changes[1].field, FT_NORMALIZED);
    m->RemoveGuiClient(&client);
    project.model->ForgetDsp();
}

// Our idle timer's thread never asks the plug-in for a parameter's text: a parameter re-sent
// there tells the text last read, and the next idle on the host's thread reads the new one and
// tells it, once.
TEST_F(VstParameters, TextsAskedOnTheIdleTimerThreadAreReadOnTheHostsThread) {
    tl_test::LoadedProject project(Project(R"({ "plugin": "tl_test_passthru.so" })").c_str());
    Ctl_VST_Plugin* m = FindModule(project);
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(m->IsPluginLoaded());
    IGuiHostParameter* p = nullptr;
    ASSERT_EQ(m->GetParameter(1, &p), 0);
    m->Plugin().SetParameter(1, 0.25f);
    EXPECT_EQ(read_text(p, FT_VALUE), u"25");
    m->Plugin().SetParameter(1, 0.5f);

    Recorder client;
    m->AddGuiClient(&client);
    const auto values_told = [&client] {
        std::vector<std::u16string> texts;
        for (const auto& c : client.changes)
            if (c.handle == 1 && c.field == FT_VALUE)
                texts.emplace_back(reinterpret_cast<const char16_t*>(c.bytes.data()), c.bytes.size() / 2);
        client.changes.clear();
        return texts;
    };
    HostedVstPlugin::MarkIdleTimerThread(true);
    m->ResendParameter(1);
    HostedVstPlugin::MarkIdleTimerThread(false);
    EXPECT_EQ(values_told(), std::vector<std::u16string>{u"25"});
    m->OnIdle();
    EXPECT_EQ(values_told(), std::vector<std::u16string>{u"50"});
    m->OnIdle();
    EXPECT_TRUE(values_told().empty());
    m->RemoveGuiClient(&client);
}

// A plug-in without an editor gets the reduced table of its parameters (no row for the host
// parameters), a knob per row; dragging a knob sets the plug-in's parameter and the table
// follows. While the plug-in's editor is open, a second panel is refused with a message.
TEST_F(VstParameters, PanelWithoutEditorIsTheParameterTable) {
    tl_test::LoadedProject project(Project(R"({ "plugin": "tl_test_passthru.so", "controllers": [-1, 33554439] })").c_str());
    Ctl_VST_Plugin* m = FindModule(project);
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(m->IsPluginLoaded());
    ASSERT_FALSE(m->Plugin().HasEditor());
    for (int k = 0; k < 4; ++k) m->Plugin().SetParameter(k, 0.0f);

    control_frame_grab parent(m, RECT{0, 0, 400, 200});
    ASSERT_TRUE(BuildHostedVstPanel(*m, parent));
    // The module's column, its scrolling window, the table.
    HostedVstPanelGroup* group = hosted_group(parent);
    ASSERT_NE(group, nullptr);
    CVisualOb* scroller = scroller_of(*group);
    ASSERT_NE(scroller, nullptr);
    auto* table = dynamic_cast<ControlClient_automation2*>(only_child(*scroller));
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->Rows().size(), 4u);
    for (int c = 0; c < 10; ++c)
        EXPECT_EQ(table->ColumnShown(c), c == 1 || c == 2 || c == 3 || c == 4 || c == 7) << c;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(table->Rows()[static_cast<std::size_t>(i)].handle, i);
        // A knob on every row, though the value is the plug-in's text; the label is the
        // plug-in's own name (not renamed here); the value takes typed numbers.
        EXPECT_NE(dynamic_cast<CMyBmpCtrl3*>(table->Cell(i, ControlClient_automation2::kKnobColumn)), nullptr);
        auto* label = dynamic_cast<ui_text_entry3*>(table->Cell(i, ControlClient_automation2::kLabelColumn));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->ShownText(), m->Plugin().GetParameterName(i));
        EXPECT_FALSE(label->IsWriteable());
        auto* value = dynamic_cast<ui_text_entry3*>(table->Cell(i, ControlClient_automation2::kValueColumn));
        ASSERT_NE(value, nullptr);
        EXPECT_TRUE(value->IsWriteable());
    }
    auto* controller = dynamic_cast<ui_menu_popup*>(table->Cell(1, ControlClient_automation2::kControllerColumn));
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->ShownText(), u"7 - Volume");
    // "Clear" chosen in the cell's menu: the cell shows no controller, as the parameter has none.
    controller->OnContextMenuCommand(ui_menu_popup::kItemsFirstId + 1, 0, 0);
    EXPECT_EQ(m->Parameters()[1]->GetControllerId(), -1);
    EXPECT_EQ(controller->ShownText(), ui_conv_automation_text::ControllerName(-1));
    EXPECT_EQ(controller->ShownText(), u"<none>");

    // The knob of row 2 (parameter 1) turned to half way sets the plug-in's parameter, and
    // the value cell follows with the plug-in's text.
    auto* knob = dynamic_cast<CMyBmpCtrl3*>(table->Cell(1, ControlClient_automation2::kKnobColumn));
    knob->PositionPin().SetValue(0.5f);
    EXPECT_FLOAT_EQ(m->Plugin().GetParameter(1), 0.5f);
    EXPECT_EQ(dynamic_cast<ui_text_entry3*>(table->Cell(1, ControlClient_automation2::kValueColumn))->ShownText(),
              m->Plugin().GetParameterDisplay(1) +
                  (m->Plugin().GetParameterLabel(1).empty() ? u"" : u" " + m->Plugin().GetParameterLabel(1)));
    // The plug-in's own change reaches the knob.
    m->OnAutomate(1, 0.25f);
    EXPECT_FLOAT_EQ(knob->PositionPin().GetValue(), 0.25f);
    EXPECT_FLOAT_EQ(m->Plugin().GetParameter(0), 0.0f);
    parent.DeleteOwnedChildren();

    platform::clear_message_boxes();
    m->Plugin().OpenEditor(nullptr);
    control_frame_grab second(m, RECT{0, 0, 400, 200});
    EXPECT_TRUE(BuildHostedVstPanel(*m, second));
    it_visual_ob* it = second.NewChildIterator();
    it->First();
    EXPECT_TRUE(it->IsDone());
    delete it;
    bool refused = false;
    for (const auto& box : platform::recorded_message_boxes()) refused = refused || box.text == u"Can't open VST Panel twice";
    EXPECT_TRUE(refused);
    m->Plugin().CloseEditor();
}

// A widget on one of the program selector's outputs, as the panel's widgets join them.
template <typename T>
struct selector_widget : control_std<T, MetaData_none> {
    bool Watch(CPatchSelDecorator& selector, int pin) {
        return this->Attach(dynamic_cast<generic_feature*>(selector.GetPin(pin)));
    }
};

// The program selector above the plug-in's panel is bound to the module's host parameters:
// it shows the plug-in's program, its name and the list of names, and follows a program
// change made elsewhere; a program chosen there (typed, or stepped with its "I" button)
// selects the plug-in's program, which the rebuilt content keeps showing.
TEST_F(VstParameters, ProgramSelectorSelectsTheHostedPluginsProgram) {
    tl_test::LoadedProject project(Project(R"({ "plugin": "tl_test_passthru.so" })").c_str());
    Ctl_VST_Plugin* m = FindModule(project);
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(m->IsPluginLoaded());
    m->SetCurrentProgram(2);

    control_frame_grab parent(m, RECT{0, 0, 400, 200});
    ASSERT_TRUE(BuildHostedVstPanel(*m, parent));
    HostedVstPanelGroup* group = hosted_group(parent);
    ASSERT_NE(group, nullptr);
    ASSERT_NE(scroller_of(*group), nullptr);
    auto* selector = dynamic_cast<CPatchSelDecorator*>(group->Header());
    ASSERT_NE(selector, nullptr);

    selector_widget<int32_t> number;
    selector_widget<std::u16string> name, names;
    ASSERT_TRUE(number.Watch(*selector, CPatchSelDecorator::PN_PROGRAM_OUT));
    ASSERT_TRUE(name.Watch(*selector, CPatchSelDecorator::PN_PROGRAM_NAME_OUT));
    ASSERT_TRUE(names.Watch(*selector, CPatchSelDecorator::PN_NAMES_LIST_OUT));
    EXPECT_EQ(number.GetValue(), 2);
    EXPECT_EQ(name.GetValue(), u"Program 2");
    EXPECT_EQ(names.GetValue().rfind(u"Program 0,Program 1,Program 2,", 0), 0u) << platform::utf16_to_utf8(names.GetValue());

    // Chosen in the selector (typed into its number, then one step up), and from elsewhere.
    const struct {
        const char* how;
        int32_t program;
    } kCases[] = {{"typed", 5}, {"stepped up", 6}, {"from the module", 1}, {"typed", 0}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.how) + " " + std::to_string(c.program));
        if (std::string(c.how) == "typed") {
            number.SetValue(c.program);
        } else if (std::string(c.how) == "stepped up") {
            auto* up = dynamic_cast<generic_control*>(selector->GetPin(CPatchSelDecorator::PN_INCREMENT));
            variable<bool, MetaData_none> button;
            ASSERT_TRUE(up->Attach(&button));
            button.SetValue(true, nullptr);
            button.SetValue(false, nullptr);
        } else {
            m->SetCurrentProgram(c.program);
        }
        EXPECT_EQ(m->Plugin().GetProgram(), c.program);
        EXPECT_EQ(m->GetCurrentProgram(), c.program);
        EXPECT_EQ(number.GetValue(), c.program);
        EXPECT_EQ(name.GetValue(), u"Program " + platform::utf8_to_utf16(std::to_string(c.program)));
    }
    parent.DeleteOwnedChildren();
}

// The strip above the plug-in's panel is ours: it names the plug-in and its program, a right
// click on it offers the module's own menu, and its program list holds every program, checks
// the current one, and chooses through the "Program" host parameter.
TEST_F(VstParameters, StripNamesThePluginAndChoosesItsProgram) {
    tl_test::LoadedProject project(Project(R"({ "plugin": "tl_test_passthru.so" })").c_str());
    Ctl_VST_Plugin* m = FindModule(project);
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(m->IsPluginLoaded());
    m->SetCurrentProgram(2);
    control_frame_grab parent(m, RECT{0, 0, 400, 200});
    ASSERT_TRUE(BuildHostedVstPanel(*m, parent));
    HostedVstPanelGroup* group = hosted_group(parent);
    ASSERT_NE(group, nullptr);
    ASSERT_NE(scroller_of(*group), nullptr);
    auto* area = dynamic_cast<CMyOwnerDrawn*>(column_of(*group)[1]);
    ASSERT_NE(area, nullptr);
    auto* strip = dynamic_cast<HostedVstProgramStrip*>(area->GetOwnerDrawn());
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(area->CalcLayout(400, 200).cy, HostedVstProgramStrip::kHeight);
    EXPECT_EQ(strip->ProgramText(), u"3 - Program 2 \u25BE");
    EXPECT_FALSE(strip->NameText().empty());

    // The module's menu from the strip (the strip hands it on to the column).
    ContextMenuBuilder menu;
    EXPECT_TRUE(area->TestFlag(VF_MENU_TO_PARENT));
    group->AddContextMenuItems(&menu, 5, 5);
    std::vector<std::u16string> texts;
    for (const auto& e : menu.Entries()) texts.push_back(e.text);
    for (const char16_t* wanted : {u"Load Bank", u"Save Bank", u"Load Inst", u"Save Inst", u"Automation..."})
        EXPECT_NE(std::find(texts.begin(), texts.end(), wanted), texts.end()) << platform::utf16_to_utf8(wanted);

    // The list: every program, the current one checked.
    const auto entries = strip->MenuEntries();
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(kPassThroughPrograms));
    EXPECT_EQ(entries[2].id, HostedVstProgramStrip::kFirstProgramCommand + 2);
    EXPECT_TRUE(entries[2].checked);
    EXPECT_EQ(entries[5].text, u"6 - Program 5");
    // A choice reaches the plug-in and every client of the "Program" parameter.
    selector_widget<int32_t> number;
    ASSERT_TRUE(number.Watch(*dynamic_cast<CPatchSelDecorator*>(group->Header()), CPatchSelDecorator::PN_PROGRAM_OUT));
    EXPECT_TRUE(strip->Choose(HostedVstProgramStrip::kFirstProgramCommand + 5));
    EXPECT_EQ(m->Plugin().GetProgram(), 5);
    EXPECT_EQ(number.GetValue(), 5);
    EXPECT_EQ(strip->ProgramText(), u"6 - Program 5 \u25BE");
    // Ids beyond the programs, and the strip's other commands, choose nothing.
    for (int id : {HostedVstProgramStrip::kFirstProgramCommand + kPassThroughPrograms, HostedVstProgramStrip::kModuleMenu})
        EXPECT_FALSE(strip->Choose(id)) << id;
    EXPECT_EQ(m->Plugin().GetProgram(), 5);
    parent.DeleteOwnedChildren();
}

// The strip shows the name the program list shows, the project's where it gives one, also for
// a plug-in that loads its own preset, name included, at every program change (the test
// synth's "reloads" build: its own name for program 1 is "Bright").
TEST_F(VstParameters, StripShowsTheProgramNameItsListShows) {
    tl_test::LoadedProject project(R"({ "main": { "name": "Host", "outputs": ["Out"],
      "modules": [ { "id": "fx", "type": "VST Plugin", "vst": { "plugin": "tl_test_reloads.so", "inputs": 0,
        "outputs": 2, "current_program": 1, "program_names": ["A Mine", "B Mine", "C Mine"] } } ],
      "lines": [ { "from": "fx:Signal Out", "to": "io:Out" } ] } })");
    Ctl_VST_Plugin* m = FindModule(project);
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(m->IsPluginLoaded());
    ASSERT_EQ(m->GetCurrentProgram(), 1);
    ASSERT_EQ(m->GetCurrentProgramName(), u"Bright");  // the plug-in's own
    HostedVstProgramStrip strip(m);
    for (int32_t program : {1, 2, 0}) {
        SCOPED_TRACE(program);
        m->SetCurrentProgram(program);
        const auto entries = strip.MenuEntries();
        ASSERT_EQ(entries.size(), 3u);
        const std::u16string shown = entries[static_cast<std::size_t>(program)].text;
        EXPECT_TRUE(entries[static_cast<std::size_t>(program)].checked);
        EXPECT_EQ(shown, platform::utf8_to_utf16(std::to_string(program + 1)) + u" - " + m->GetProgramName(program));
        EXPECT_EQ(strip.ProgramText(), shown + u" \u25BE");
    }
    EXPECT_EQ(strip.ProgramText(), u"1 - A Mine \u25BE");
}

// A program name that does not fit the strip ends in "…", the number before it and the list's
// mark after it kept whole (six pixels a character here); the plug-in's name before the program
// column too. Texts that fit are shown whole.
TEST_F(VstParameters, StripEndsANameThatDoesNotFitInAnEllipsis) {
    tl_test::LoadedProject project(Project(
        R"({ "plugin": "tl_test_passthru.so", "program_names": ["Big Hall With A Long Tail", "Room"] })").c_str());
    Ctl_VST_Plugin* m = FindModule(project);
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(m->IsPluginLoaded());
    m->SetCurrentProgram(0);
    HostedVstProgramStrip strip(m);
    const auto width_of = [](std::u16string_view t) { return static_cast<int>(t.size()) * 6; };
    const std::u16string full = strip.ProgramText();
    ASSERT_EQ(full, u"1 - Big Hall With A Long Tail \u25BE");
    EXPECT_EQ(strip.ProgramTextIn(width_of(full), width_of), full);
    const std::u16string fitted = strip.ProgramTextIn(90, width_of);
    EXPECT_EQ(fitted, u"1 - Big Hall\u2026 \u25BE");
    EXPECT_LE(width_of(fitted), 90);
    // Too little room for any of the name: the number and the mark stay.
    EXPECT_EQ(strip.ProgramTextIn(30, width_of), u"1 -  \u25BE");
    const std::u16string name = strip.NameText();
    EXPECT_EQ(strip.NameTextIn(width_of(name), width_of), name);
    const std::u16string short_name = strip.NameTextIn(width_of(name) - 1, width_of);
    EXPECT_EQ(short_name.back(), u'\u2026');
    EXPECT_LT(width_of(short_name), width_of(name));
}

// A project with one "VST Plugin" of `plugin` between the input and the output, its module
// record ending in `panel` (a place, or nothing).
std::string PluginInPlaceProject(const std::string& plugin, const std::string& panel) {
    return R"({ "main": { "name": "Host", "inputs": ["In"], "outputs": ["Out"],
          "modules": [ { "id": "fx", "type": "VST Plugin", "vst": { "plugin": ")" +
           plugin + R"(" })" + panel + R"( } ],
          "lines": [ { "from": "io:In", "to": "fx:Signal in" }, { "from": "fx:Signal Out", "to": "io:Out" } ] } })";
}

// The module's panel built into `parent`: its column and the view that scrolls in it, or null
// (a failure told) when either is missing.
ScrollDecorator* BuildColumn(Ctl_VST_Plugin& m, control_frame_grab& parent, HostedVstPanelGroup*& group) {
    group = nullptr;
    EXPECT_TRUE(BuildHostedVstPanel(m, parent));
    group = hosted_group(parent);
    EXPECT_NE(group, nullptr);
    auto* scroller = group != nullptr ? dynamic_cast<ScrollDecorator*>(scroller_of(*group)) : nullptr;
    EXPECT_NE(scroller, nullptr);
    return scroller;
}

// The parameter table keeps within the module's place on the panel (300 x 80 here: narrower
// and lower than the table) and scrolls both ways; without a place it takes its own size.
TEST_F(VstParameters, TableKeepsWithinTheModulesPlace) {
    const struct {
        const char* what;
        const char* panel;
        bool kept;
    } kCases[] = {
        {"place 300 x 80", R"(, "panel": { "x": 10, "y": 10, "width": 300, "height": 80 })", true},
        {"no place", "", false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        tl_test::LoadedProject project(PluginInPlaceProject("tl_test_passthru.so", c.panel).c_str());
        Ctl_VST_Plugin* m = FindModule(project);
        ASSERT_NE(m, nullptr);
        ASSERT_TRUE(m->IsPluginLoaded());
        ASSERT_FALSE(m->Plugin().HasEditor());
        control_frame_grab parent(m, RECT{10, 10, 310, 90});
        HostedVstPanelGroup* group = nullptr;
        ScrollDecorator* scroller = BuildColumn(*m, parent, group);
        ASSERT_NE(scroller, nullptr);
        const SIZE frame = parent.CalcLayout(20000, 20000);
        const SIZE column = group->GetCachedSize();
        const SIZE table = only_child(*scroller)->GetCachedSize();
        ASSERT_GT(table.cx, 300);
        if (c.kept) {
            EXPECT_LE(column.cx, 300);
            EXPECT_LE(column.cy, 80);
            EXPECT_EQ(frame.cx, column.cx + 2 * control_frame_grab::kMargin);
            EXPECT_LE(scroller->GetCachedSize().cx, 300);
        } else {
            EXPECT_GE(column.cx, table.cx);
            EXPECT_GE(column.cy, table.cy);
        }
        // Laid out at that size, the window scrolls what it does not show.
        parent.SetRect(RECT{10, 10, 10 + frame.cx, 10 + frame.cy});
        EXPECT_EQ(scroller->HorizontalBarOn(), c.kept);
        EXPECT_EQ(scroller->VerticalBarOn(), c.kept);
        parent.DeleteOwnedChildren();
    }
}

// The column keeps within places smaller than what it shows, however small: a table in a place
// 30 pixels tall or narrower than the strip, and a plug-in's own editor (120 x 60) in a place
// narrower or lower than it; the strip takes the place's width and the rest scrolls. (A place
// lower than the strip and the gap below it cannot hold the column: check warns of it.)
TEST_F(VstParameters, ColumnKeepsWithinAPlaceSmallerThanItsContent) {
    const struct {
        const char* plugin;
        int width, height;
    } kCases[] = {
        {"tl_test_passthru.so", 220, 30},
        {"tl_test_passthru.so", 150, 120},
        {"tl_test_passthru.so", 120, 40},
        {"tl_test_editor_threads.so", 50, 100},
        {"tl_test_editor_threads.so", 100, 60},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.plugin) + " in " + std::to_string(c.width) + " x " + std::to_string(c.height));
        const std::string place = R"(, "panel": { "x": 10, "y": 10, "width": )" + std::to_string(c.width) +
                                  R"(, "height": )" + std::to_string(c.height) + " }";
        tl_test::LoadedProject project(PluginInPlaceProject(c.plugin, place).c_str());
        Ctl_VST_Plugin* m = FindModule(project);
        ASSERT_NE(m, nullptr);
        ASSERT_TRUE(m->IsPluginLoaded());
        control_frame_grab parent(m, RECT{10, 10, 10 + c.width, 10 + c.height});
        HostedVstPanelGroup* group = nullptr;
        ScrollDecorator* scroller = BuildColumn(*m, parent, group);
        ASSERT_NE(scroller, nullptr);
        const SIZE frame = parent.CalcLayout(20000, 20000);
        const SIZE column = group->GetCachedSize();
        const SIZE content = only_child(*scroller)->GetCachedSize();
        EXPECT_TRUE(content.cx > c.width || content.cy + HostedVstProgramStrip::kHeight > c.height);
        EXPECT_LE(column.cx, c.width);
        EXPECT_LE(column.cy, c.height);
        EXPECT_GT(scroller->GetCachedSize().cy, 0);
        parent.SetRect(RECT{10, 10, 10 + frame.cx, 10 + frame.cy});
        EXPECT_TRUE(scroller->HorizontalBarOn() || scroller->VerticalBarOn());
        parent.DeleteOwnedChildren();
    }
}

// The least place check accepts without a warning shows what the warning promises: the strip
// with the plug-in's name and the program's name beside it (each ending in "…" where it does
// not fit; six pixels a character here), and the table's headings and its first row in the
// view below.
TEST_F(VstParameters, TheLeastPlaceShowsTheStripsNamesAndARowOfTheTable) {
    constexpr int kWidth = HostedVstPanelGroup::kLeastPlaceWidth, kHeight = HostedVstPanelGroup::kLeastPlaceHeight;
    const std::string place = R"(, "panel": { "x": 10, "y": 10, "width": )" + std::to_string(kWidth) +
                              R"(, "height": )" + std::to_string(kHeight) + " }";
    const std::string json = R"({ "main": { "name": "Host", "inputs": ["In"], "outputs": ["Out"],
          "modules": [ { "id": "fx", "type": "VST Plugin", "vst": { "plugin": "tl_test_passthru.so",
            "program_names": ["An Extremely Long Program Name"] })" + place + R"( } ],
          "lines": [ { "from": "io:In", "to": "fx:Signal in" }, { "from": "fx:Signal Out", "to": "io:Out" } ] } })";
    tl_test::LoadedProject project(json.c_str());
    Ctl_VST_Plugin* m = FindModule(project);
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(m->IsPluginLoaded());
    m->SetCurrentProgram(0);
    control_frame_grab parent(m, RECT{10, 10, 10 + kWidth, 10 + kHeight});
    HostedVstPanelGroup* group = nullptr;
    ScrollDecorator* scroller = BuildColumn(*m, parent, group);
    ASSERT_NE(scroller, nullptr);
    const SIZE frame = parent.CalcLayout(20000, 20000);
    parent.SetRect(RECT{10, 10, 10 + frame.cx, 10 + frame.cy});
    const int strip = group->GetCachedSize().cx;
    ASSERT_LE(strip, kWidth);
    HostedVstProgramStrip texts(m);
    const auto width_of = [](std::u16string_view t) { return static_cast<int>(t.size()) * 6; };
    const int program_x = HostedVstProgramStrip::ProgramX(strip);
    const std::u16string name = texts.NameTextIn(program_x - 8, width_of);
    const std::u16string program = texts.ProgramTextIn(strip - program_x - 4, width_of);
    EXPECT_GE(name.size(), 6u) << platform::utf16_to_utf8(name);
    EXPECT_EQ(program.find(u"1 - An"), 0u) << platform::utf16_to_utf8(program);
    EXPECT_NE(program.find(u"\u2026 \u25BE"), std::u16string::npos) << platform::utf16_to_utf8(program);
    auto* table = dynamic_cast<ControlClient_automation2*>(only_child(*scroller));
    ASSERT_NE(table, nullptr);
    ASSERT_GE(table->RowHeights().size(), 2u);
    // The first row ends a row gap (4) below the headings.
    const int first_row_bottom = table->RowHeights()[0] + 4 + table->RowHeights()[1];
    EXPECT_GE(scroller->GetClientRect().Height(), first_row_bottom);
    parent.DeleteOwnedChildren();
}

// amsynth's thousands of programs: the list holds them all, named by the plug-in, with only the
// current one checked, and a choice far down reaches the plug-in.
TEST_F(VstParameters, StripProgramListHoldsEveryProgramOfALongList) {
    if (::access("/usr/lib/vst/amsynth_vst.so", R_OK) != 0) GTEST_SKIP() << "amsynth is not installed";
    // Kept mapped, so that the leak checker can name what amsynth keeps.
    static void* const kept = ::dlopen("/usr/lib/vst/amsynth_vst.so", RTLD_NOW | RTLD_NODELETE);
    (void)kept;
    ::setenv("VST_PATH", (plugin_dir() + ":/usr/lib/vst").c_str(), 1);
    tl_test::LoadedProject project(R"({ "main": { "name": "Host", "outputs": ["Out"],
      "modules": [ { "id": "ams", "type": "VST Plugin", "vst": { "plugin": "amsynth_vst.so", "inputs": 0, "outputs": 2 } } ] } })");
    Ctl_VST_Plugin* m = FindModule(project);
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(m->IsPluginLoaded());
    const int32_t count = m->GetProgramCount();
    ASSERT_GT(count, 200);
    const int32_t current = count - 7;
    m->SetCurrentProgram(current);
    HostedVstProgramStrip strip(m);
    const auto entries = strip.MenuEntries();
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(count));
    for (int32_t p = 0; p < count; ++p) {
        const auto& e = entries[static_cast<std::size_t>(p)];
        ASSERT_EQ(e.checked, p == current) << p;
        ASSERT_EQ(e.id, HostedVstProgramStrip::kFirstProgramCommand + p);
    }
    EXPECT_EQ(entries[5].text, u"6 - " + m->GetProgramName(5));
    EXPECT_TRUE(strip.Choose(HostedVstProgramStrip::kFirstProgramCommand + 123));
    EXPECT_EQ(m->Plugin().GetProgram(), 123);
}

// A plug-in that could not be loaded leaves its panel with the "LOAD ERROR" label.
TEST_F(VstParameters, PanelOfAPluginThatDidNotLoadSaysSo) {
    tl_test::LoadedProject project(Project(R"({ "plugin": "not_there.so" })").c_str());
    Ctl_VST_Plugin* m = FindModule(project);
    ASSERT_NE(m, nullptr);
    ASSERT_FALSE(m->IsPluginLoaded());
    control_frame_grab parent(m, RECT{0, 0, 200, 100});
    ASSERT_TRUE(BuildHostedVstPanel(*m, parent));
    it_visual_ob* it = parent.NewChildIterator();
    it->First();
    ASSERT_FALSE(it->IsDone());
    EXPECT_NE(dynamic_cast<vst_plugin_load_error*>(it->Current()), nullptr);
    delete it;
    platform::gfx::Canvas canvas(100, 40);
    canvas.FillSolidRect(RECT{0, 0, 100, 40}, 0xFFFFFF);
    vst_plugin_load_error label(m);
    label.Draw(canvas);
    int red = 0;
    for (int y = 20; y < 40; ++y)
        for (int x = 0; x < 100; ++x) red += canvas.DevicePixel(x, y) == 0xFF2800u ? 1 : 0;
    EXPECT_GT(red, 20);
}

}  // namespace

namespace {

// A hosted plug-in's panel in a headless editor window: the module's menu entries on a right
// click over its parameter table, the file entries answered by a scripted file dialog.
class VstPanelMenu : public VstParameters {
protected:
    void SetUp() override {
        VstParameters::SetUp();
        host.CreateTopLevel(screen, RECT{0, 0, 500, 300}, platform::window::WS_VISIBLE);
    }
    void TearDown() override {
        view.Detach();
        view.DeleteOwnedChildren();
        platform::window::SetFileDialogProvider(nullptr);
        VstParameters::TearDown();
    }
    // Builds the module's panel in the view and opens it.
    HostedVstPanelGroup* Open(Ctl_VST_Plugin& m) {
        auto* panel = new CMyView(nullptr);
        view.AddOwnedChild(panel);
        EXPECT_TRUE(BuildHostedVstPanel(m, *panel));
        HostedVstPanelGroup* group = hosted_group(*panel);
        if (group == nullptr) return nullptr;
        CVisualOb* frame = only_child(*panel);
        const SIZE s = frame->CalcLayout(500, 300);
        frame->SetRect(RECT{0, 0, s.cx, s.cy});
        view.SetRect(RECT{0, 0, 500, 300});
        view.SetParentWindow(&host);
        view.Attach();
        screen.Update();
        return group;
    }
    // Right-clicks the first parameter's label and chooses `entry`; the menu's texts.
    std::vector<std::u16string> Choose(const std::u16string& entry) {
        screen.SetMenuScript([entry](const platform::window::PopupMenu& menu, int, int) { return menu.FindCommand(entry); });
        screen.ContextMenuEvent(60, 30);
        std::vector<std::u16string> texts;
        if (!screen.ShownMenus().empty())
            for (const auto& item : screen.ShownMenus().back().Items()) texts.push_back(item.separator ? u"-" : item.text);
        screen.Turn();  // the chosen command
        return texts;
    }

    platform::window::HeadlessScreen screen;
    platform::window::Window host;
    CTessaLoomViewVST view;
};

}  // namespace

// The module's entries follow a parameter's own; "Save Bank"/"Save Inst" write the plug-in's
// parameters to the file the dialog answers, and "Load Bank"/"Load Inst" put them back. The
// dialog never blocks: nothing is read or written until its answer arrives on the GUI thread,
// and a cancelled dialog changes nothing.
TEST_F(VstPanelMenu, FileEntriesGoThroughTheFileDialogAndRoundTrip) {
    tl_test::LoadedProject project(Project(R"({ "plugin": "tl_test_passthru.so" })").c_str());
    Ctl_VST_Plugin* m = FindModule(project);
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(m->IsPluginLoaded());
    HostedVstPanelGroup* group = Open(*m);
    ASSERT_NE(group, nullptr);

    const std::string dir = tl_test::ProcessTempDir() + "vst-panel-menu/";
    std::filesystem::create_directories(dir);
    std::optional<std::u16string> answer;
    platform::window::ScriptedFileDialog dialog([&](const platform::window::FileDialogRequest&) { return answer; });
    platform::window::SetFileDialogProvider(&dialog);

    EXPECT_EQ(Choose(u"-none-"), (std::vector<std::u16string>{u"Panel Edit...", u"-", u"Load Bank", u"Save Bank",
                                                                u"Load Inst", u"Save Inst", u"Automation..."}));
    const struct {
        const char16_t* save;
        const char16_t* load;
        const char* file;
        const char16_t* pattern;
    } kCases[] = {
        {u"Save Bank", u"Load Bank", "bank.fxb", u"*.fxb"},
        {u"Save Inst", u"Load Inst", "inst.fxp", u"*.fxp"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.file);
        const std::u16string path = platform::utf8_to_utf16(dir + c.file);
        m->Plugin().SetParameter(1, 0.25f);
        answer = path;
        const std::size_t asked = dialog.Requests().size();
        screen.SetMenuScript([&](const platform::window::PopupMenu& menu, int, int) { return menu.FindCommand(c.save); });
        screen.ContextMenuEvent(60, 30);
        // The command arrives on the next turn and asks the dialog; its answer on the turn after.
        screen.Turn();
        ASSERT_EQ(dialog.Requests().size(), asked + 1);
        EXPECT_TRUE(dialog.Requests().back().save);
        EXPECT_EQ(dialog.Requests().back().patterns, (std::vector<std::u16string>{c.pattern}));
        EXPECT_TRUE(group->IsBusy());
        EXPECT_FALSE(std::filesystem::exists(dir + c.file));
        screen.Turn();
        EXPECT_FALSE(group->IsBusy());
        ASSERT_TRUE(std::filesystem::exists(dir + c.file));

        // A cancelled load changes nothing; an answered one brings the saved value back.
        m->Plugin().SetParameter(1, 0.75f);
        answer.reset();
        Choose(c.load);
        screen.Turn();
        EXPECT_FALSE(dialog.Requests().back().save);
        EXPECT_FLOAT_EQ(m->Plugin().GetParameter(1), 0.75f);
        answer = path;
        Choose(c.load);
        screen.Turn();
        EXPECT_FLOAT_EQ(m->Plugin().GetParameter(1), 0.25f);
    }
    // An answer that arrives after the panel closed is dropped.
    m->Plugin().SetParameter(1, 0.75f);
    Choose(u"Load Bank");
    view.Detach();
    view.DeleteOwnedChildren();
    screen.Turn();
    EXPECT_FLOAT_EQ(m->Plugin().GetParameter(1), 0.75f);
    std::filesystem::remove_all(dir);
    project.model->ForgetDsp();
}

// "Automation..." turns the panel of a plug-in with an editor of its own into the parameter
// table (on the next turn: the command arrives through the window that goes), and "Panel
// Edit..." back into the editor; the module keeps the choice for its next panel.
TEST_F(VstPanelMenu, AutomationEntryShowsTheTableInsteadOfTheEditor) {
    // amsynth has an editor of its own (none of our test plug-ins has); asked for its size, it
    // starts its toolkit, which needs an X display even while our screen is headless.
    if (::access("/usr/lib/vst/amsynth_vst.so", R_OK) != 0) GTEST_SKIP() << "amsynth is not installed";
    tl_test::Xvfb x;
    if (!x.Running()) GTEST_SKIP() << "no Xvfb";
    // Kept mapped, so that the leak checker can name what amsynth and its toolkit keep.
    static void* const kept = ::dlopen("/usr/lib/vst/amsynth_vst.so", RTLD_NOW | RTLD_NODELETE);
    (void)kept;
    const char* old_display = std::getenv("DISPLAY");
    const std::string saved_display = old_display != nullptr ? old_display : "";
    ::setenv("DISPLAY", x.Display().c_str(), 1);
    ::setenv("VST_PATH", "/usr/lib/vst", 1);
    tl_test::LoadedProject project(R"({ "main": { "name": "Host", "outputs": ["Out"],
      "modules": [ { "id": "ams", "type": "VST Plugin", "vst": { "plugin": "amsynth_vst.so", "inputs": 0, "outputs": 2 } } ],
      "lines": [ { "from": "ams:Signal Out", "to": "io:Out" } ] } })");
    Ctl_VST_Plugin* m = FindModule(project);
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(m->IsPluginLoaded());
    ASSERT_TRUE(m->Plugin().HasEditor());
    HostedVstPanelGroup* group = Open(*m);
    ASSERT_NE(group, nullptr);
    const auto content = [&]() -> CVisualOb* {
        CVisualOb* scroller = scroller_of(*group);
        return scroller != nullptr ? only_child(*scroller) : nullptr;
    };
    EXPECT_NE(dynamic_cast<CControlClient_vst2*>(content()), nullptr);
    const struct {
        int32_t command;
        bool table;
    } kCases[] = {{Ctl_VST_Plugin::kMenuAutomation, true},
                  {Ctl_VST_Plugin::kMenuAutomation, true},
                  {Ctl_VST_Plugin::kMenuPanelEdit, false}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.command);
        group->OnContextMenuCommand(c.command, 0, 0);
        EXPECT_EQ(m->PanelShowsTable(), c.table);
        screen.Turn();
        EXPECT_EQ(group->ShowsTable(), c.table);
        auto* table = dynamic_cast<ControlClient_automation2*>(content());
        EXPECT_EQ(table != nullptr, c.table);
        EXPECT_EQ(dynamic_cast<CControlClient_vst2*>(content()) != nullptr, !c.table);
        if (table != nullptr) {
            EXPECT_EQ(table->Rows().size(), static_cast<std::size_t>(m->ParameterCount()));
            EXPECT_TRUE(table->TestFlag(VF_ATTACHED));
            // The group was laid out again around the table (the editor was wider).
            const int scroller_width = scroller_of(*group)->GetRect().Width();
            EXPECT_GE(group->GetRect().Width(), scroller_width);
            EXPECT_LT(group->GetRect().Width(), scroller_width + 10);
        }
    }
    view.Detach();
    view.DeleteOwnedChildren();
    project.model->ForgetDsp();
    if (old_display != nullptr)
        ::setenv("DISPLAY", saved_display.c_str(), 1);
    else
        ::unsetenv("DISPLAY");
}

// A click on a value cell of the table opens an edit box over it, and what is typed there
// means what the box shows. A plug-in that reads typed text (the test plug-in's even
// parameters, in hundredths as it shows them) gets the text and reads it in its own units; a
// text it refuses changes nothing. For one that does not (the odd parameters), the box shows
// the 0-1 value, and the typed number is that value, kept between 0 and 1; what is no finite
// number leaves the parameter alone. The value reaches the plug-in when the box loses the
// focus, and asking the plug-in whether it reads text leaves the value as it was.
TEST_F(VstPanelMenu, TableCellsAreEditedInPlace) {
    tl_test::LoadedProject project(Project(R"({ "plugin": "tl_test_passthru.so" })").c_str());
    Ctl_VST_Plugin* m = FindModule(project);
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(m->IsPluginLoaded());
    HostedVstPanelGroup* group = Open(*m);
    ASSERT_NE(group, nullptr);
    auto* table = dynamic_cast<ControlClient_automation2*>(only_child(*scroller_of(*group)));
    ASSERT_NE(table, nullptr);
    // Presses far apart: no two make a double click.
    static std::int64_t now = 0;
    CVisualOb::SetClock([] { return now += 1000; });
    struct clock_back {
        ~clock_back() { CVisualOb::SetClock(nullptr); }
    } restore;
    // Types into a cell of the row (below the module's strip); answers what the edit box showed
    // when it opened (empty when none opened).
    const auto type_into = [&](int row, int column, const std::u16string& text) {
        CVisualOb* cell = table->Cell(row, column);
        std::u16string in_box;
        if (cell == nullptr) return in_box;
        const POINT at = cell->ToScreen(cell->GetRect().Width() / 2, cell->GetRect().Height() / 2);
        screen.MouseEvent(platform::window::Screen::Mouse::left_down, at.x, at.y, 0);
        screen.MouseEvent(platform::window::Screen::Mouse::left_up, at.x, at.y, 0);
        std::unique_ptr<it_visual_ob> it(cell->NewChildIterator());
        for (it->First(); !it->IsDone(); it->Next())
            if (auto* box = dynamic_cast<CMyEdit3*>(it->Current())) in_box = box->GetWindowText();
        for (char16_t ch : text) screen.CharEvent(ch);
        static_cast<platform::window::Window&>(view).SetFocus();  // the box loses the focus
        screen.Turn();
        return in_box;
    };
    const struct {
        int parameter;
        const char16_t* typed;
        const char16_t* in_box;
        float expected;
        const char16_t* shown;
    } kCases[] = {
        // Read by the plug-in, in its own units.
        {0, u"abc", u"25 %", 0.25f, u"25 %"},
        {0, u"40", u"25 %", 0.4f, u"40 %"},
        {0, u"250 %", u"25 %", 1.0f, u"100 %"},
        // The 0-1 value.
        {1, u"0.5", u"0.2500", 0.5f, u"50"},
        {1, u"7", u"0.2500", 1.0f, u"100"},
        {1, u"-2", u"0.2500", 0.0f, u"0"},
        {1, u"1e999", u"0.2500", 0.25f, u"25"},
        {1, u"nan", u"0.2500", 0.25f, u"25"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.parameter) + " " + platform::utf16_to_utf8(c.typed));
        auto* value = dynamic_cast<ui_text_entry3*>(table->Cell(c.parameter, ControlClient_automation2::kValueColumn));
        auto* knob = dynamic_cast<CMyBmpCtrl3*>(table->Cell(c.parameter, ControlClient_automation2::kKnobColumn));
        ASSERT_NE(value, nullptr);
        ASSERT_NE(knob, nullptr);
        m->Plugin().SetParameter(c.parameter, 0.25f);
        m->ResendParameter(c.parameter);
        EXPECT_EQ(type_into(c.parameter, ControlClient_automation2::kValueColumn, c.typed), c.in_box);
        EXPECT_FLOAT_EQ(m->Plugin().GetParameter(c.parameter), c.expected);
        EXPECT_FLOAT_EQ(knob->PositionPin().GetValue(), c.expected);
        EXPECT_EQ(value->ShownText(), c.shown);
    }
    // The plug-in names its parameters: a click on a label opens no edit box.
    auto* label = dynamic_cast<ui_text_entry3*>(table->Cell(1, ControlClient_automation2::kLabelColumn));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(type_into(1, ControlClient_automation2::kLabelColumn, u"x"), u"");
    EXPECT_EQ(label->ShownText(), m->Plugin().GetParameterName(1));
    // The panel goes before the module it shows.
    view.Detach();
    view.DeleteOwnedChildren();
    project.model->ForgetDsp();
}
