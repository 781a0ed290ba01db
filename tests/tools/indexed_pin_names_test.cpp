// Pins that share a name, addressed one by one as "Name#N" in a description's pin values,
// line ends and parameters, loaded back through the real reader.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/CContainer.h"
#include "document/IPlug.h"
#include "platform/Text.h"
#include "shell/ContainerProjectModel.h"
#include "tools/loaded_project.h"

namespace {

CUG* FindModule(tl_test::LoadedProject& project, const std::u16string& name) {
    auto* main = static_cast<ContainerMainContainer*>(project.model->FindMainContainer())->Container();
    for (CUG* m : main->ChildModules())
        if (m->GetTitle() == name) return m;
    return nullptr;
}

// The plugs of a module named `plug`, in order (the unjoined spare of a duplicating pin left
// out): their values and line counts.
struct PlugsNamed {
    std::vector<std::string> values;
    std::vector<int32_t> lines;
};
PlugsNamed Plugs(CUG* module, const std::u16string& plug) {
    PlugsNamed out;
    for (IPlug* p : module->GetPlugs()) {
        if (p->GetName() != plug) continue;
        out.values.push_back(platform::utf16_to_utf8(p->GetValueText()));
        out.lines.push_back(p->GetLineCount());
    }
    return out;
}

TEST(IndexedPinNames, PinValuesAndLineEndsReachTheNthPinOfTheName) {
    tl_test::LoadedProject project(R"({ "main": { "inputs": [{"name": "MIDI", "type": "midi"}],
      "outputs": ["Left", "Right"],
      "modules": [ { "id": "c", "type": "Controllers", "name": "Ctl", "pins": { "Type": "1", "Type#3": "7" } },
                   { "id": "t", "type": "Drum Trigger", "name": "Drums" } ],
      "lines": [ { "from": "io:MIDI", "to": "c:MIDI In" }, { "from": "io:MIDI", "to": "t:MIDI In" },
                 { "from": "c:Controller#2", "to": "io:Left" },
                 { "from": "t:Vel#3", "to": "io:Right" } ] } })");
    ASSERT_NE(project.model, nullptr);
    CUG* controllers = FindModule(project, u"Ctl");
    CUG* drums = FindModule(project, u"Drums");
    ASSERT_NE(controllers, nullptr);
    ASSERT_NE(drums, nullptr);
    // A plain name sets every pin of the name, an indexed one (later in the list) its own.
    EXPECT_EQ(Plugs(controllers, u"Type").values, (std::vector<std::string>{"1", "1", "7", "1"}));
    EXPECT_EQ(Plugs(controllers, u"Controller").lines, (std::vector<int32_t>{0, 1, 0, 0}));
    const std::vector<int32_t> vel = Plugs(drums, u"Vel").lines;
    ASSERT_GE(vel.size(), 14u);
    for (std::size_t i = 0; i < vel.size(); ++i) EXPECT_EQ(vel[i], i == 2 ? 1 : 0) << "Vel#" << i + 1;
}

TEST(IndexedPinNames, AnIndexOutOfRangeNamesTheModuleAndThePin) {
    const struct {
        const char* module;  // the module's JSON, with id "c"
        const char* line;    // a line, or empty
        const char* message;
        const char* parameters = "";
    } kCases[] = {
        {R"({ "id": "c", "type": "Controllers" })", "",
         R"(main.parameters[0].plug: module "c" (Controllers) has 4 pins named "Type": "Type#9" is out of range)",
         R"({ "name": "P", "module": "c", "plug": "Type#9" })"},
        {R"({ "id": "c", "type": "Controllers", "pins": { "Type#5": "1" } })", "",
         R"(main.modules[0].pins.Type#5: module "c" (Controllers) has 4 pins named "Type": "Type#5" is out of range (from #1 to #4))"},
        {R"({ "id": "c", "type": "Controllers", "pins": { "Type#0": "1" } })", "", R"("Type#0" is out of range)"},
        {R"({ "id": "c", "type": "Controllers" })", R"({ "from": "c:Controller#9", "to": "io:Left" })",
         R"(main.lines[0].from: module "c" (Controllers) has 4 pins named "Controller": "Controller#9" is out of range)"},
        {R"({ "id": "c", "type": "Drum Trigger" })", R"({ "from": "c:Vel#99", "to": "io:Left" })",
         R"(module "c" (Drum Trigger) has 15 pins named "Vel")"},
        // An index of an input used as a line's start is no output plug.
        {R"({ "id": "c", "type": "Controllers" })", R"({ "from": "c:Type#2", "to": "io:Left" })",
         R"(main.lines[0].from: module "c" has no output plug "Type#2")"},
    };
    for (const auto& c : kCases) {
        const std::string json = std::string(R"({ "main": { "outputs": ["Left"], "modules": [ )") + c.module +
                                 R"( ], "lines": [ )" + c.line + R"( ], "parameters": [ )" + c.parameters + " ] } }";
        std::string error = "(accepted)";
        try {
            tl_test::CompileDescription(json.c_str());
        } catch (const DescriptionError& e) {
            error = e.what();
        }
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

}  // namespace
