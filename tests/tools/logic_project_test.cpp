// Logic modules in a project built the way the plug-in builds it: plugs of the
// auto-duplicating pins come from the document's plugs, and "OS Command" runs only the text
// typed on its own "Command" pin.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "document/CContainer.h"
#include "engine/TlAudioMaster.h"
#include "engine/ug_base.h"
#include "modules/control/ug_logic_counter.h"
#include "modules/control/ug_logic_gate.h"
#include "modules/control/ug_system_command.h"
#include "registry/ModuleFactory.h"
#include "shell/ContainerProjectModel.h"
#include "tools/loaded_project.h"

namespace {

// Each auto-duplicating pin used here has a single line, so the expected plug counts stay small.
// "empty" sets no pin and has no line, as the counterpart to "cmd", whose JSON escapes decode to
// prog "a b" c.
const char kLogicJson[] = R"({
  "main": { "name": "Logic", "inputs": ["Left", "Right"], "outputs": ["Left"],
    "modules": [ { "id": "and", "type": "AND Gate" },
                 { "id": "steps", "type": "Step Counter" },
                 { "id": "cmd", "type": "OS Command", "pins": { "Command": "prog \"a b\" c" } },
                 { "id": "empty", "type": "OS Command" } ],
    "lines": [ { "from": "io:Left", "to": "and:Input" },
               { "from": "and:Output", "to": "steps:Clock" },
               { "from": "steps:Out", "to": "io:Left" },
               { "from": "io:Right", "to": "cmd:Trigger in" } ] } })";

TEST(LogicProject, DuplicatedPlugsAndTheFixedCommandComeFromTheDocument) {
    tl_test::LoadedProject project(kLogicJson);
    ContainerProjectModel* model = project.model;
    ASSERT_NE(model, nullptr);
    model->HookUpHostIo();
    // No host is passed: the test starts the graph but processes no block, looking only at what
    // the build made.
    TlAudioMaster master(nullptr);
    std::unique_ptr<ug_base> root;
    ASSERT_NO_THROW(root.reset(model->BuildDsp(master)));
    ASSERT_NE(root, nullptr);
    master.Start(root.get());

    auto* main = static_cast<ContainerMainContainer*>(model->FindMainContainer())->Container();
    ug_logic_gate* gate = nullptr;
    ug_logic_counter* counter = nullptr;
    std::vector<ug_system_command*> commands;
    for (CUG* m : main->ChildModules()) {
        ug_base* dsp = m->GetDspObject();
        // A child without a DSP object falls through, since dynamic_cast of a null pointer gives
        // null.
        if (auto* g = dynamic_cast<ug_logic_gate*>(dsp)) gate = g;
        if (auto* c = dynamic_cast<ug_logic_counter*>(dsp)) counter = c;
        if (auto* c = dynamic_cast<ug_system_command*>(dsp)) commands.push_back(c);
    }
    ASSERT_NE(gate, nullptr);
    EXPECT_EQ(gate->PlugCount(), 1 + 1);  // the output and one input per line
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(counter->PlugCount(), 2 + 1);
    // One of the three plugs is an output, which leaves two that are not.
    EXPECT_EQ(counter->OutputCount(), 1);
    ASSERT_EQ(commands.size(), 2u);
    int typed = 0;
    for (ug_system_command* c : commands) {
        // Even the module with no typed text must hold a value, an empty one; the check also
        // guards the dereferences below.
        ASSERT_TRUE(c->FixedCommand().has_value());
        if (*c->FixedCommand() == u"prog \"a b\" c")
            ++typed;
        else
            EXPECT_TRUE(c->FixedCommand()->empty());
    }
    // The modules are told apart by text, not by their order: of two, one matches and the other
    // took the empty branch.
    EXPECT_EQ(typed, 1);
    // Runs while the graph still exists; root, master and project are then destroyed in that
    // order, the reverse of their declaration.
    model->ForgetDsp();
}

}  // namespace
