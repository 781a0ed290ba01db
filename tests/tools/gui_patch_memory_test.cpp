// A patch parameter and the GUI modules on its plug, in the GUI scaler example loaded in
// process: a change of the parameter flows through the GUI modules, and a value written into
// a GUI module's output flows back through them into the parameter (which the audio side
// follows).

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "document/CContainer.h"
#include "document/IPlug.h"
#include "document/values/control_std.h"
#include "modulepanels/ui_float_scaler.h"
#include "modulepanels/ui_text_to_float.h"
#include "params/CPatchManager.h"
#include "params/FieldTypes.h"
#include "params/PatchParameter_base.h"
#include "shell/ContainerProjectModel.h"
#include "tools/loaded_project.h"

#if defined(TL_EXAMPLES_DIR)

namespace {

std::string ReadExample(const char* name) {
    std::ifstream in(std::string(TL_EXAMPLES_DIR) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

template <class T>
T* Find(CContainer* container) {
    for (CUG* m : container->ChildModules())
        if (auto* t = dynamic_cast<T*>(m)) return t;
    return nullptr;
}

template <typename T, typename M>
struct plug_probe : control_std<T, M> {
    plug_probe(CUG* module, const char16_t* plug_name) {
        IPlug* plug = module != nullptr ? module->FindPlugByName(plug_name) : nullptr;
        EXPECT_NE(plug, nullptr);
        if (plug != nullptr) {
            EXPECT_TRUE(this->Attach(plug->GetSdk2Variable()));
        }
    }
};

std::u16string TextField(PatchParameter_base& p, int32_t field) {
    std::u16string text;
    void* block = p.GetField(field, 0, -1);
    const int32_t size = p.GetFieldSize(field, 0, -1);
    if (block != nullptr && size > 0) text.assign(static_cast<const char16_t*>(block), size / 2);
    std::free(block);
    return text;
}

PatchParameter_base* ParameterNamed(CPatchManager& manager, const std::u16string& name) {
    for (const auto& [module, parameter] : manager.GetParameters())
        if (parameter->GetName() == name) return parameter;
    return nullptr;
}

float StoredValue(PatchParameter_base& p) {
    float v = -99.0f;
    void* block = p.GetField(FT_VALUE, 0, -1);
    if (block != nullptr && p.GetFieldSize(FT_VALUE, 0, -1) == 4) std::memcpy(&v, block, 4);
    std::free(block);
    return v;
}

TEST(GuiPatchMemory, ParameterChangesFlowThroughTheGuiModulesAndBack) {
    const std::string json = ReadExample("gui-scaler.json");
    tl_test::LoadedProject project(json.c_str());
    ASSERT_NE(project.model, nullptr);
    CContainer* main = static_cast<ContainerMainContainer*>(project.model->FindMainContainer())->Container();
    ASSERT_NE(main, nullptr);
    CPatchManager* manager = main->GetOwnPatchManager();
    ASSERT_NE(manager, nullptr);
    ASSERT_EQ(manager->GetParameters().size(), 1u);
    PatchParameter_base& gain = *manager->GetParameters().begin()->second;

    plug_probe<float, MetaData_none> percent(Find<ui_float_scaler>(main), u"Value Out");
    plug_probe<std::u16string, MetaData_filename> readout(Find<ui_text_to_float>(main), u"Text");
    // The stored value (10) reached the GUI modules while the project attached.
    EXPECT_FLOAT_EQ(percent.GetValue(), 100.0f);
    EXPECT_EQ(readout.GetValue(), u"100.0");

    const float five = 5.0f;
    gain.SetValueRaw(FT_VALUE, 0, &five, sizeof five);
    EXPECT_FLOAT_EQ(percent.GetValue(), 50.0f);
    EXPECT_EQ(readout.GetValue(), u"50.0");
    gain.SetNormalized(0.25f);
    EXPECT_FLOAT_EQ(percent.GetValue(), 25.0f);

    // A value typed into the percentage goes back through the scaler into the parameter.
    percent.SetValue(80.0f);
    EXPECT_FLOAT_EQ(StoredValue(gain), 8.0f);
    EXPECT_EQ(readout.GetValue(), u"80.0");

    // A program change reaches the plug's patch memory and what hangs on it: "Half" stores 5,
    // "Unity" stores 10 (the 8 typed above was the current program's, "Unity").
    const struct {
        int32_t program;
        float percent;
    } kPrograms[] = {{1, 50.0f}, {0, 80.0f}, {1, 50.0f}};
    for (const auto& p : kPrograms) {
        SCOPED_TRACE(p.program);
        manager->SetProgram(p.program);
        EXPECT_FLOAT_EQ(percent.GetValue(), p.percent);
    }
}

// A list value in patch memory hands its items to its parameter: the parameter of the list
// module in the list switch example takes the items that reach the module's list, follows a
// change of its value's list, and maps a normalised value (what a host sets) onto them; the value then
// travels upstream through the GUI modules into the list control's parameter.
TEST(GuiPatchMemory, AListParameterTakesTheItemsOfItsPlugAndMapsNormalisedValuesOntoThem) {
    const std::string json = ReadExample("gui-list-switch.json");
    tl_test::LoadedProject project(json.c_str());
    ASSERT_NE(project.model, nullptr);
    CContainer* main = static_cast<ContainerMainContainer*>(project.model->FindMainContainer())->Container();
    ASSERT_NE(main, nullptr);
    CPatchManager* manager = main->GetOwnPatchManager();
    ASSERT_NE(manager, nullptr);
    PatchParameter_base* route = ParameterNamed(*manager, u"Route");
    PatchParameter_base* choice = ParameterNamed(*manager, u"Choice");
    ASSERT_NE(route, nullptr);
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(TextField(*route, FT_ENUM_LIST), u"Direct,Half");

    route->SetNormalized(1.0f);
    int16_t picked = -1;
    void* block = choice->GetField(FT_VALUE, 0, -1);
    if (block != nullptr && choice->GetFieldSize(FT_VALUE, 0, -1) >= 2) std::memcpy(&picked, block, 2);
    std::free(block);
    EXPECT_EQ(picked, 1);

    // A new list on the module's value reaches the parameter's list.
    CUG* route_module = nullptr;
    for (CUG* m : main->ChildModules())
        if (m->GetTitle() == u"Route") route_module = m;
    ASSERT_NE(route_module, nullptr);
    IPlug* value_plug = route_module->FindPlugByName(u"Value");
    ASSERT_NE(value_plug, nullptr);
    auto* value = dynamic_cast<variable_base<int16_t, MetaData_enum>*>(value_plug->GetSdk2Variable());
    ASSERT_NE(value, nullptr);
    value->SetEnumList(u"Direct,Half,Off=5");
    EXPECT_EQ(TextField(*route, FT_ENUM_LIST), u"Direct,Half,Off=5");
}

}  // namespace

#endif
