// GUI modules in a project written by the project tool and loaded through the plug-in's own
// reader: their classes and GUI plugs load, every module computes its outputs while the
// project attaches, and the list modules rebuild and select through real GUI lines. The
// values at the start come from patch memory: the slider's value, and the list text, which
// is the name of the list module's parameter (its "Name" plug carries that name).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "document/CContainer.h"
#include "document/IPlug.h"
#include "document/values/control_std.h"
#include "modulepanels/ui_animation_scaler_db.h"
#include "modulepanels/ui_bool_splitter.h"
#include "modulepanels/ui_bools_to_enum.h"
#include "modulepanels/ui_conv_enum_int_text.h"
#include "modulepanels/ui_enum_to_bools.h"
#include "modulepanels/ui_float_scaler.h"
#include "modulepanels/ui_incrementor.h"
#include "modulepanels/ui_param_enum_in_B.h"
#include "modulepanels/ui_text_to_float.h"
#include "panel/Ctl_Combo.h"
#include "platform/Text.h"
#include "platform/conversion.h"
#include "registry/ModuleFactory.h"
#include "shell/ContainerProjectModel.h"
#include "tools/ExampleDescriptions.h"
#include "tools/loaded_project.h"
#include "tools/tessaloom-project/DescriptionFile.h"

namespace {

const char kGuiJson[] = R"json({
  "main": { "name": "Gui", "outputs": ["Left"],
    "modules": [
      { "id": "s", "type": "Slider" },
      { "id": "fs", "type": "UiFloatScaler", "pins": { "Multiply by": "2", "Add": "1" } },
      { "id": "tf", "type": "Text To Float", "pins": { "Decimal Places": "2" } },
      { "id": "db", "type": "UiAnimationScaleDb" },
      { "id": "names", "type": "PatchMemListIn_B" },
      { "id": "i2e", "type": "Sdk2 IntText to Enum" },
      { "id": "btl", "type": "Bools to List" },
      { "id": "e2i", "type": "Sdk2 Enum To IntText" },
      { "id": "up", "type": "Increment2", "pins": { "Increment": "1" } },
      { "id": "split", "type": "Bool Splitter", "pins": { "In": "0" } },
      { "id": "l2b", "type": "List To Bools" } ],
    "lines": [
      { "from": "s:Signal Out", "to": "io:Left" },
      { "from": "s:patchValue", "to": "fs:Value In" },
      { "from": "fs:Value Out", "to": "tf:Value" },
      { "from": "fs:Value Out", "to": "db:Db" },
      { "from": "names:Name", "to": "i2e:Item List" },
      { "from": "i2e:Value (List)", "to": "btl:Value" },
      { "from": "up:Decrement", "to": "l2b:Spare" },
      { "from": "up:Increment", "to": "l2b:Spare" },
      { "from": "split:In", "to": "l2b:Spare" },
      { "from": "l2b:Value", "to": "e2i:Value (List)" } ],
    "parameters": [
      { "name": "Level", "module": "s", "plug": "patchValue", "value": "5" },
      { "name": "a,b,c,d", "module": "names", "plug": "Value" } ] } })json";

template <class T>
T* Find(CContainer* container) {
    for (CUG* m : container->ChildModules())
        if (auto* t = dynamic_cast<T*>(m)) return t;
    return nullptr;
}

// A test control on the value object of a module's plug (a variable for outputs).
template <typename T, typename M>
struct plug_probe : control_std<T, M> {
    plug_probe(CUG* module, const char16_t* plug_name, int n = 0) {
        int seen = 0;
        for (int32_t i = 0; module && i < module->PlugCount(); ++i) {
            IPlug* p = module->GetPlug(i);
            if (p->GetName() != plug_name || seen++ != n) continue;
            EXPECT_TRUE(this->Attach(p->GetSdk2Variable())) << "plug " << i;
            return;
        }
        std::string names;
        for (int32_t i = 0; module && i < module->PlugCount(); ++i)
            for (char16_t c : module->GetPlug(i)->GetName() + u"|") names += static_cast<char>(c);
        ADD_FAILURE() << "no such plug among " << names;
    }
};

struct gui_project : tl_test::LoadedProject {
    CContainer* main = nullptr;
    gui_project() : LoadedProject(kGuiJson) {
        if (model != nullptr)
            main = static_cast<ContainerMainContainer*>(model->FindMainContainer())->Container();
        EXPECT_NE(main, nullptr);
    }
};

TEST(GuiModulesProject, LoadingComputesEveryModulesOutputsDuringAttach) {
    gui_project p;
    ASSERT_NE(p.main, nullptr);
    auto* fs = Find<ui_float_scaler>(p.main);
    ASSERT_NE(fs, nullptr);
    EXPECT_FLOAT_EQ((plug_probe<float, MetaData_none>(fs, u"Value Out").GetValue()), 2.0f);  // (5 - 1) / 2
    EXPECT_EQ((plug_probe<std::u16string, MetaData_filename>(Find<ui_text_to_float>(p.main), u"Text").GetValue()),
              u"2.00");
    EXPECT_FLOAT_EQ(
        (plug_probe<float, MetaData_none>(Find<ui_animation_scaler_db>(p.main), u"Animation Position").GetValue()),
        0.9f);

    // The list text reached the list value. "Bools to List" heard the list while its bool
    // plug was not bound yet: it renamed that plug and stopped there (a saved project
    // carries the plugs it made); then it set that bool for the first item, the selected one.
    EXPECT_EQ((plug_probe<int16_t, MetaData_enum>(Find<ui_conv_int_text_enum>(p.main), u"Value (List)")
                   .GetMetaData()
                   .GetEnumList()),
              u"a,b,c,d");
    auto* btl = Find<ui_bools_to_enum>(p.main);
    ASSERT_NE(btl, nullptr);
    ASSERT_EQ(btl->PlugCount(), 2);
    EXPECT_TRUE((plug_probe<bool, MetaData_none>(btl, u"a").GetValue()));

    // "List To Bools" selected the spare that held true ("Increment" of "up", the second),
    // and the list value reached "Sdk2 Enum To IntText".
    auto* e2i = Find<ui_conv_enum_int_text>(p.main);
    EXPECT_EQ((plug_probe<int32_t, MetaData_none>(e2i, u"Choice").GetValue()), 1);
}

// The stored "Decimal Places" reaches its variable after the value was bound and shown: the
// loaded text must still use it (the slider's value is in patch memory before attach).
TEST(GuiModulesProject, TextToFloatShowsItsStoredDecimalPlaces) {
    const struct {
        const char* decimals;
        const char16_t* text;
    } cases[] = {{"0", u"25"}, {"3", u"25.000"}, {"-1", u"25.0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.decimals);
        const std::string json = std::string(R"json({ "main": { "name": "Gui", "outputs": ["Left"],
            "modules": [
              { "id": "s", "type": "Slider" },
              { "id": "fs", "type": "UiFloatScaler", "pins": { "Multiply by": "0.1" } },
              { "id": "tf", "type": "Text To Float", "pins": { "Decimal Places": ")json") +
                                 c.decimals + R"json(" } } ],
            "lines": [
              { "from": "s:Signal Out", "to": "io:Left" },
              { "from": "s:patchValue", "to": "fs:Value In" },
              { "from": "fs:Value Out", "to": "tf:Value" } ],
            "parameters": [ { "name": "Level", "module": "s", "plug": "patchValue", "value": "2.5" } ] } })json";
        tl_test::LoadedProject p(json.c_str());
        ASSERT_NE(p.model, nullptr);
        CContainer* main = static_cast<ContainerMainContainer*>(p.model->FindMainContainer())->Container();
        EXPECT_EQ((plug_probe<std::u16string, MetaData_filename>(Find<ui_text_to_float>(main), u"Text").GetValue()),
                  c.text);
    }
}

TEST(GuiModulesProject, BoolsToListRebuildsItsPlugsWhenTheListChanges) {
    gui_project p;
    ASSERT_NE(p.main, nullptr);
    auto* btl = Find<ui_bools_to_enum>(p.main);
    ASSERT_NE(btl, nullptr);
    plug_probe<std::u16string, MetaData_filename> list_text(Find<ui_param_enum_in_B>(p.main), u"Name");
    list_text.SetValue(u"w,x,y,z");
    ASSERT_EQ(btl->PlugCount(), 1 + 4);
    const char16_t* four[] = {u"w", u"x", u"y", u"z"};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(btl->GetPlug(1 + k)->GetName(), four[k]);
        EXPECT_EQ((plug_probe<bool, MetaData_none>(btl, four[k]).GetValue()), k == 0) << k;
    }

    list_text.SetValue(u"x,y");  // four items to two: the third plug stays with its old name
    ASSERT_EQ(btl->PlugCount(), 1 + 3);
    EXPECT_EQ(btl->GetPlug(1)->GetName(), u"x");
    EXPECT_EQ(btl->GetPlug(2)->GetName(), u"y");
    EXPECT_EQ(btl->GetPlug(3)->GetName(), u"y");

    list_text.SetValue(u"p,q,r,s,t,u");  // to six items: three renamed, three made
    ASSERT_EQ(btl->PlugCount(), 1 + 6);
    const char16_t* six[] = {u"p", u"q", u"r", u"s", u"t", u"u"};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(btl->GetPlug(1 + k)->GetName(), six[k]);

    // A listener's write of true into the fifth bool selects it upstream; true again on the
    // selected item, or false, changes nothing.
    plug_probe<bool, MetaData_none> fifth(btl, u"t");
    plug_probe<bool, MetaData_none> first(btl, u"p");
    plug_probe<int16_t, MetaData_enum> value(Find<ui_conv_int_text_enum>(p.main), u"Value (List)");
    fifth.SetValue(true);
    EXPECT_EQ(value.GetValue(), 4);
    EXPECT_FALSE(first.GetValue());
    fifth.SetValue(false);
    EXPECT_EQ(value.GetValue(), 4);

    list_text.SetValue(u"");  // an empty list keeps the module at two plugs
    EXPECT_EQ(btl->PlugCount(), 2);
}

TEST(GuiModulesProject, ListToBoolsSelectsOnlyJoinedSparesAndResetsWhenOneGoes) {
    gui_project p;
    ASSERT_NE(p.main, nullptr);
    auto* l2b = Find<ui_enum_to_bools>(p.main);
    ASSERT_NE(l2b, nullptr);
    ASSERT_EQ(l2b->PlugCount(), 1 + 3 + 1);  // three joined spares and the unjoined one
    plug_probe<int16_t, MetaData_enum> value(l2b, u"Value");
    plug_probe<bool, MetaData_none> decrement(Find<ui_incrementor2>(p.main), u"Decrement");
    plug_probe<bool, MetaData_none> increment(Find<ui_incrementor2>(p.main), u"Increment");
    plug_probe<bool, MetaData_none> split(Find<ui_bool_splitter>(p.main), u"In");
    EXPECT_EQ(value.GetValue(), 1);

    const struct {
        int16_t value;
        bool d, i, s;
    } cases[] = {
        {2, false, false, true},  // the old selection goes false, the new one true
        {-1, false, false, true}, // below 0: nothing
        {3, false, false, true},  // the unjoined spare: nothing
        {9, false, false, true},  // past the plugs: nothing
        {0, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        value.SetValue(c.value);
        EXPECT_EQ(decrement.GetValue(), c.d);
        EXPECT_EQ(increment.GetValue(), c.i);
        EXPECT_EQ(split.GetValue(), c.s);
    }

    // A spare told true selects its index.
    split.SetValue(true);
    EXPECT_EQ(value.GetValue(), 2);

    // Removing a spare (its line goes) starts the list value again from 0.
    Find<ui_incrementor2>(p.main)->FindPlugByName(u"Increment")->DisconnectAll();
    EXPECT_EQ(l2b->PlugCount(), 1 + 2 + 1);
    EXPECT_EQ(value.GetValue(), 0);
    EXPECT_TRUE(decrement.GetValue());
}

// An example project loaded as the plug-in loads it, with its main container.
struct example_project {
    std::unique_ptr<DescriptionFile> description;
    std::unique_ptr<tl_test::LoadedProject> project;
    CContainer* main = nullptr;
    explicit example_project(const std::filesystem::path& file) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        description = std::make_unique<DescriptionFile>(file.string(), text.str(), ModuleFactory::Instance());
        project = std::make_unique<tl_test::LoadedProject>(description->Description());
        if (project->model != nullptr)
            main = static_cast<ContainerMainContainer*>(project->model->FindMainContainer())->Container();
        EXPECT_NE(main, nullptr);
    }
};

// Every module of `container` and of the containers in it.
void ForEachModule(CContainer* container, const std::function<void(CUG*)>& visit) {
    for (CUG* m : container->ChildModules()) {
        visit(m);
        if (CContainer* inner = m->AsContainer()) ForEachModule(inner, visit);
    }
}

class ExampleReadouts : public ::testing::TestWithParam<std::filesystem::path> {};

// Every readout of the README's pattern (a slider's value through "UiFloatScaler" and "Text To
// Float" into a "TextEntry3") in every example: a text that is no number, written as the
// readout's edit box writes it when it is left, changes nothing and the readout shows the
// value again; a number applies and the readout shows it formatted, not as typed.
TEST_P(ExampleReadouts, ATypedSlipChangesNothingAndTheReadoutShowsTheValueThatApplies) {
    example_project example(GetParam());
    ASSERT_NE(example.main, nullptr);
    std::vector<ui_text_to_float*> readouts;
    ForEachModule(example.main, [&](CUG* m) {
        if (auto* t = dynamic_cast<ui_text_to_float*>(m)) readouts.push_back(t);
    });
    if (readouts.empty()) GTEST_SKIP() << "no readout of the pattern";
    for (ui_text_to_float* readout : readouts) {
        SCOPED_TRACE(platform::utf16_to_utf8(readout->GetTitle()));
        plug_probe<std::u16string, MetaData_filename> text(readout, u"Text");
        const std::u16string shown = text.GetValue();
        ASSERT_TRUE(TypedNumber(shown).has_value()) << platform::utf16_to_utf8(shown);
        for (const char16_t* slip : {u"abc", u"5e1", u"1,5", u"", u"12 %"}) {
            SCOPED_TRACE(platform::utf16_to_utf8(slip));
            text.SetValue(slip);
            EXPECT_EQ(text.GetValue(), shown);
        }
        // A number in another form than the readout's: the readout shows its own.
        text.SetValue(u" " + shown + u"0 ");
        EXPECT_TRUE(TypedNumber(text.GetValue()).has_value());
        EXPECT_NE(text.GetValue(), u" " + shown + u"0 ");
        text.SetValue(u" " + shown);
        EXPECT_EQ(text.GetValue(), shown);
    }
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleReadouts, ::testing::ValuesIn(tl_test::ExampleDescriptions()),
                         tl_test::ExampleCaseName);

// The list switch example's "List Entry" offers the switch's two inputs by the names the
// lines into the switch give them.
TEST(GuiListSwitchExample, TheListOffersTheSwitchsTwoChoices) {
    example_project example(std::filesystem::path(TL_EXAMPLES_DIR) / "gui-list-switch.json");
    ASSERT_NE(example.main, nullptr);
    auto* choice = Find<Ctl_Combo>(example.main);
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(platform::utf16_to_utf8(choice->GetEnumListText()), "Direct,Half");
}

// A line's "name" names the plug it makes at an auto-duplicating end; a line with no such end
// is refused, with the line's path.
TEST(GuiListSwitchExample, ALinesNameNeedsAnAutoDuplicatingEnd) {
    try {
        tl_test::CompileDescription(R"({ "main": { "inputs": ["In"], "outputs": ["Out"],
          "modules": [ { "id": "a", "type": "Level Adj" } ],
          "lines": [ { "from": "io:In", "to": "a:Input 1", "name": "Direct" }, { "from": "a:Output", "to": "io:Out" } ] } })");
        ADD_FAILURE() << "a name on a line without an auto-duplicating end was taken";
    } catch (const DescriptionError& e) {
        EXPECT_NE(std::string(e.what()).find("main.lines[0].name"), std::string::npos) << e.what();
    }
}

}  // namespace
