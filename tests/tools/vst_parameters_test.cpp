// A hosted plug-in's parameters as GUI clients see them: the walk over the parameter indices
// and the five host handles, the fields of a parameter, its menu (Clear, Edit...), and the
// controller map of the audio side following a changed controller.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "data/vst-plugins/TestPassThroughProbe.h"
#include "document/CContainer.h"
#include "document/Ctl_VST_Plugin.h"
#include "document/VstHostParameter.h"
#include "document/VstParameterIterator.h"
#include "engine/TlAudioMaster.h"
#include "hosting/parameter_vst.h"
#include "modules/hosted/ug_vst_plugin.h"
#include "panel/control_frame_grab.h"
#include "panel/ControlClient_automation2.h"
#include "panel/vst_plugin_load_error.h"
#include "platform/gfx/Canvas.h"
#include "shell/ModulePanelVisuals.h"
#include "platform/window/HeadlessScreen.h"
#include "params/FieldTypes.h"
#include "platform/MessageBox.h"
#include "shell/ContainerProjectModel.h"
#include "tools/loaded_project.h"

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
        const char* old = std::getenv("VST_PATH");
        had_path_ = old != nullptr;
        if (had_path_) old_path_ = old;
        ::setenv("VST_PATH", plugin_dir().c_str(), 1);
        platform::clear_message_boxes();
    }
    void TearDown() override {
        Ctl_VST_Plugin::SetAssignControllerHook(nullptr);
        if (had_path_)
            ::setenv("VST_PATH", old_path_.c_str(), 1);
        else
            ::unsetenv("VST_PATH");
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
    bool had_path_ = false;
    std::string old_path_;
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
    EXPECT_EQ(read_text(p, FT_VALUE), m->Plugin().GetParameterDisplay(1));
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
    EXPECT_EQ(read_text(commands, FT_ENUM_LIST), u"Load Bank=1,Save Bank,Load Inst,Save Inst");
}

// "Clear" (menu choice 2) and a written controller change the id, the clients hear the field,
// and the audio side's controller map is rebuilt; "Edit..." (1) asks for the dialog.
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
    } kSteps[] = {
        {1, FT_MENU_SELECTION, 2, -1, 1, 0},      // Clear
        {0, FT_AUTOMATION, (2 << 24) | 71, (2 << 24) | 71, 2, 0},
        {2, FT_MENU_SELECTION, 1, cc70, 2, 1},    // Edit...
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
        ASSERT_EQ(client.changes.size(), 1u) << s.handle;
        EXPECT_EQ(client.changes[0].field, s.field);
        EXPECT_EQ(client.changes[0].voice, -1);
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
    it_visual_ob* it = parent.NewChildIterator();
    std::vector<CVisualOb*> children;
    for (it->First(); !it->IsDone(); it->Next()) children.push_back(it->Current());
    delete it;
    ASSERT_EQ(children.size(), 1u);
    auto* table = dynamic_cast<ControlClient_automation2*>(children[0]);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->Rows().size(), 4u);
    for (int c = 0; c < ControlClient_automation2::kColumns; ++c)
        EXPECT_EQ(table->ColumnShown(c), c == 1 || c == 2 || c == 3 || c == 4 || c == 7) << c;
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(table->Rows()[i].handle, static_cast<int32_t>(i));
        EXPECT_TRUE(table->Rows()[i].knob);
        EXPECT_EQ(table->Rows()[i].cells[2], m->Plugin().GetParameterName(static_cast<int>(i)));
    }
    EXPECT_EQ(table->Rows()[1].cells[7], u"CC 7");

    // Drag the knob of row 2 (parameter 1) up by 50 pixels: half the range.
    const int knob_x = table->ColumnLeft(ControlClient_automation2::kKnobColumn) + 20;
    const int row_y = 2 * ControlClient_automation2::kRowHeight + 10;
    table->DoLButtonDown(0, knob_x, row_y);
    table->DoMouseMove(0, knob_x, row_y - 50);
    table->DoLButtonUp(0, knob_x, row_y - 50);
    EXPECT_FLOAT_EQ(m->Plugin().GetParameter(1), 0.5f);
    EXPECT_FLOAT_EQ(table->Rows()[1].normalized, 0.5f);
    EXPECT_FLOAT_EQ(m->Plugin().GetParameter(0), 0.0f);
    parent.DeleteOwnedChildren();

    platform::clear_message_boxes();
    m->Plugin().OpenEditor(nullptr);
    control_frame_grab second(m, RECT{0, 0, 400, 200});
    EXPECT_TRUE(BuildHostedVstPanel(*m, second));
    it = second.NewChildIterator();
    it->First();
    EXPECT_TRUE(it->IsDone());
    delete it;
    bool refused = false;
    for (const auto& box : platform::recorded_message_boxes()) refused = refused || box.text == u"Can't open VST Panel twice";
    EXPECT_TRUE(refused);
    m->Plugin().CloseEditor();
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
