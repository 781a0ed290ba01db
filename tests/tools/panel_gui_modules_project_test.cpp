// Panel objects of GUI modules in a project written by the project tool and shown in the
// editor's view, headless: each module type registered by callbacks gets its panel object,
// whose pins join the project's GUI lines when the view is built (a popup menu's pick reaches
// the GUI module upstream of it; a file dialog's choice lands in the "System Command2"
// feeding its name) and take the stored values of pins without lines. Closing and reopening
// the view binds them again.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "document/CContainer.h"
#include "document/IPlug.h"
#include "document/values/control_std.h"
#include "modulepanels/CPatchSelDecorator.h"
#include "modulepanels/PatchAutomationDecorator_ui.h"
#include "modulepanels/ui_conv_enum_int_text.h"
#include "modulepanels/ui_file_dialog.h"
#include "shell/DataFolders.h"
#include "modulepanels/ui_menu_popup.h"
#include "modulepanels/ui_que_monitor.h"
#include "modulepanels/ui_system_command.h"
#include "panel/CMyView.h"
#include "panel/CTessaLoomViewBase.h"
#include "panel/ContextMenuBuilder.h"
#include "params/CPatchManager.h"
#include "platform/window/HeadlessScreen.h"
#include "platform/window/WindowTypes.h"
#include "shell/ContainerProjectModel.h"
#include "shell/ModulePanelVisuals.h"
#include "tools/loaded_project.h"

namespace {

// The three menu items come from the name of the parameter on "names", "Slow,Medium,Fast", which
// runs through "i2e" and "e2i" to the menu's "Item List". "Heading" and "File Extension" have no
// line, so their values can reach the panel objects only from "pins". The last line runs from
// "cmd" to "open", so a chosen file has to travel against its direction to arrive in "cmd".
const char kJson[] = R"json({
  "settings": { "panel": { "width": 400, "height": 300 } },
  "main": { "name": "Menus", "outputs": ["Left"],
    "modules": [
      { "id": "names", "type": "PatchMemListIn_B" },
      { "id": "i2e", "type": "Sdk2 IntText to Enum" },
      { "id": "e2i", "type": "Sdk2 Enum To IntText" },
      { "id": "menu", "type": "TL Popup Menu", "pins": { "Heading": "Speed" } },
      { "id": "cmd", "type": "System Command2", "pins": { "Filename": "notes.txt" } },
      { "id": "open", "type": "TL FileDialog", "pins": { "File Extension": "txt" } },
      { "id": "queue", "type": "TL Que Monitor" },
      { "id": "level", "type": "Level Adj" } ],
    "lines": [
      { "from": "level:Output", "to": "io:Left" },
      { "from": "names:Name", "to": "i2e:Item List" },
      { "from": "i2e:Value (List)", "to": "e2i:Value (List)" },
      { "from": "e2i:Choice", "to": "menu:Choice" },
      { "from": "e2i:Item List", "to": "menu:Item List" },
      { "from": "cmd:Filename", "to": "open:File Name" } ],
    "parameters": [ { "name": "Slow,Medium,Fast", "module": "names", "plug": "Value" } ] } })json";

// Searches depth first with its own stack, the root included, and returns null when nothing
// matches. Children are popped in the reverse of the order they were pushed, so among several
// objects of one type the result need not be the first child.
template <class T>
T* FindVisual(CVisualOb* root) {
    std::vector<CVisualOb*> stack{root};
    while (!stack.empty()) {
        CVisualOb* v = stack.back();
        stack.pop_back();
        if (auto* t = dynamic_cast<T*>(v)) return t;
        // The caller owns the iterator that NewChildIterator makes, so it is freed after each
        // visited object.
        std::unique_ptr<it_visual_ob> it(v->NewChildIterator());
        for (it->First(); !it->IsDone(); it->Next()) stack.push_back(it->Current());
    }
    return nullptr;
}

// Looks only at the container's direct children, not inside nested containers, and returns the
// first match or null. The tests pass the result straight to plug_probe, which copes with null.
template <class T>
T* FindModule(CContainer* container) {
    for (CUG* m : container->ChildModules())
        if (auto* t = dynamic_cast<T*>(m)) return t;
    return nullptr;
}

// A control of the test on a module plug's value object.
template <typename T, typename M>
struct plug_probe : control_std<T, M> {
    // Finds the plug by its name and binds this control to the plug's value object. With a null
    // module or an unknown name the loop attaches nothing, and the IsBound check then reports a
    // test failure instead of a crash.
    plug_probe(CUG* module, const char16_t* name) {
        for (int32_t i = 0; module != nullptr && i < module->PlugCount(); ++i)
            if (module->GetPlug(i)->GetName() == name) {
                // The base class depends on the template's parameters, so its members are found
                // only through this->.
                EXPECT_TRUE(this->Attach(module->GetPlug(i)->GetSdk2Variable()));
            }
        EXPECT_TRUE(this->IsBound()) << "plug";
    }
};

// Set by choose_file and cleared before each press of the button, so a true value shows that the
// dialog asked in the current round.
bool g_dialog_asked = false;
// Takes the place of the desktop's file dialog. It answers before it returns, so the test can read
// the new file name right after the button press without running an event loop. The proposal it
// expects is the value the test has just put into the command module's "Filename".
void choose_file(const file_question& question, file_answer_fn answered) {
    g_dialog_asked = true;
    EXPECT_EQ(question.extension, u"txt");
    EXPECT_EQ(question.proposal, u"notes.txt");
    answered(u"chosen.txt");
}

TEST(PanelGuiModulesProject, PanelObjectsJoinTheProjectsGuiLinesWhenTheViewIsBuilt) {
    RegisterModulePanelVisuals();
    tl_test::LoadedProject project(kJson);
    ASSERT_NE(project.model, nullptr);
    CContainer* main = static_cast<ContainerMainContainer*>(project.model->FindMainContainer())->Container();
    ASSERT_NE(main, nullptr);

    platform::window::HeadlessScreen screen;
    platform::window::Window host;
    host.CreateTopLevel(screen, RECT{0, 0, 640, 480}, platform::window::WS_VISIBLE);
    CTessaLoomViewVST view;
    view.SetOwner(main);
    view.SetRect(RECT{0, 0, 400, 300});
    SetAskForFile(&choose_file);
    // Both rounds use the same project and modules but a new panel, so the second passes only if
    // fresh panel objects bind to the existing values again.
    for (int round = 0; round < 2; ++round) {  // open, close, open again
        SCOPED_TRACE(round);
        // The view takes ownership here and DeleteOwnedChildren frees the panel at the end of the
        // round. Pointers found in it, such as menu and dialog, must not be kept for the next
        // round.
        auto* panel = new CMyView(main);
        view.AddOwnedChild(panel);
        panel->Populate();
        view.SetParentWindow(&host);
        view.Attach();
        screen.Update();

        auto* menu = FindVisual<ui_menu_popup>(panel);
        auto* dialog = FindVisual<ui_file_dialog>(panel);
        ASSERT_NE(menu, nullptr);
        ASSERT_NE(dialog, nullptr);
        EXPECT_NE(FindVisual<ui_que_monitor>(panel), nullptr);
        EXPECT_EQ(menu->ShownText(), u"Speed") << "a pin without a line takes the stored value";

        // The menu lists what "Sdk2 Enum To IntText" offers; a pick goes upstream into it.
        plug_probe<int32_t, MetaData_none> choice(FindModule<ui_conv_enum_int_text>(main), u"Choice");
        menu->OpenMenu();
        ASSERT_EQ(menu->ContextMenu().Entries().size(), 3u);
        EXPECT_EQ(menu->ContextMenu().Entries()[2].text, u"Fast");
        // A command id is kItemsFirstId plus the item's index: plus 2 picks "Fast" and "Choice"
        // reads 2, then plus 1 picks "Medium" and it reads 1.
        menu->OnContextMenuCommand(ui_menu_popup::kItemsFirstId + 2, 0, 0);
        EXPECT_EQ(choice.GetValue(), 2);
        menu->OnContextMenuCommand(ui_menu_popup::kItemsFirstId + 1, 0, 0);
        EXPECT_EQ(choice.GetValue(), 1);

        // The dialog proposes the command module's file name and writes the choice back.
        plug_probe<std::u16string, MetaData_filename> file(FindModule<ui_system_command>(main), u"Filename");
        // The first round leaves "chosen.txt" in the plug, so the name is put back for the
        // proposal that choose_file expects in the second round.
        file.SetValue(u"notes.txt");
        g_dialog_asked = false;
        control_std<bool, MetaData_none> button;
        ASSERT_TRUE(
            button.Attach(dynamic_cast<generic_feature*>(dialog->GetPin(ui_file_dialog::PN_TRIGGER))));
        // One full click. The checks follow the release, so they hold whichever edge makes the
        // dialog ask.
        button.SetValue(true);
        button.SetValue(false);
        EXPECT_TRUE(g_dialog_asked);
        EXPECT_EQ(file.GetValue(), u"chosen.txt");
        // The trigger pin belongs to the dialog, which is deleted with the panel below, so the
        // control lets go of it first.
        button.Disconnect();

        view.Detach();
        view.DeleteOwnedChildren();
    }
    // The hook is shared by the whole process, so the desktop's function goes back in for whatever
    // runs later.
    SetAskForFile(&AskForFileOnDesktop);
}

// Program indices count from zero: 0 is "One", 1 is "Two" and 2 is "Three". The automator has no
// lines here, so what it shows cannot come from a module connected to it.
const char kProgramsJson[] = R"json({
  "settings": { "program_count": 3, "panel": { "width": 200, "height": 100 } },
  "main": { "name": "Programs", "outputs": ["Left"],
    "modules": [
      { "id": "level", "type": "Slider" },
      { "id": "auto", "type": "TL Patch Automator" } ],
    "lines": [ { "from": "level:Signal Out", "to": "io:Left" } ],
    "parameters": [ { "name": "Level", "module": "level", "plug": "patchValue", "value": "5", "host": true } ],
    "programs": [ { "name": "One", "values": { "Level": "1" } }, { "name": "Two", "values": { "Level": "2" } },
                  { "name": "Three", "values": { "Level": "3" } } ] } })json";

// "TL Patch Automator" placed in a project: its panel object follows the container's program
// through the host controls, and its "I" and "D" step the program on release.
TEST(PanelGuiModulesProject, PatchAutomatorPanelFollowsAndStepsTheContainersProgram) {
    RegisterModulePanelVisuals();
    tl_test::LoadedProject project(kProgramsJson);
    ASSERT_NE(project.model, nullptr);
    CContainer* main = static_cast<ContainerMainContainer*>(project.model->FindMainContainer())->Container();
    ASSERT_NE(main, nullptr);
    CPatchManager* manager = main->GetOwnPatchManager();
    ASSERT_NE(manager, nullptr);

    CTessaLoomViewVST view;
    view.SetOwner(main);
    view.SetRect(RECT{0, 0, 200, 100});
    // Ownership runs from the view to the frame to the panel, and the chain is complete before
    // Populate creates the module objects. The single DeleteOwnedChildren at the end therefore
    // frees all of them.
    auto* frame = new PatchAutomationDecorator_ui(manager, main);  // as the editor builds it
    auto* panel = new CMyView(main);
    frame->AddOwnedChild(panel);
    view.AddOwnedChild(frame);
    panel->Populate();
    auto* selector = FindVisual<CPatchSelDecorator>(panel);
    ASSERT_NE(selector, nullptr);

    control_std<int32_t, MetaData_none> shown;
    control_std<std::u16string, MetaData_none> name;
    ASSERT_TRUE(
        shown.Attach(dynamic_cast<generic_feature*>(selector->GetPin(CPatchSelDecorator::PN_PROGRAM_OUT))));
    ASSERT_TRUE(name.Attach(
        dynamic_cast<generic_feature*>(selector->GetPin(CPatchSelDecorator::PN_PROGRAM_NAME_OUT))));
    // Checked before any program change, so the pin must already hold the current program once the
    // panel is populated.
    EXPECT_EQ(shown.GetValue(), manager->GetProgram());
    manager->SetProgram(1);
    EXPECT_EQ(shown.GetValue(), 1) << "the panel follows the container's program";
    EXPECT_EQ(name.GetValue(), u"Two");

    // Writes the raw bool to the pin, true and then false. Both are needed because the program
    // steps on release, and a release needs a press before it.
    auto press_and_release = [&](int pin) {
        const bool down = true, up = false;
        selector->GetPin(pin)->SetValueRaw(&down, 1, 0);
        selector->GetPin(pin)->SetValueRaw(&up, 1, 0);
    };
    press_and_release(CPatchSelDecorator::PN_INCREMENT);
    EXPECT_EQ(manager->GetProgram(), 2);
    EXPECT_EQ(name.GetValue(), u"Three");
    // The program was set to 1 and stepped up to 2, so two presses go through 1 to 0.
    press_and_release(CPatchSelDecorator::PN_DECREMENT);
    press_and_release(CPatchSelDecorator::PN_DECREMENT);
    EXPECT_EQ(manager->GetProgram(), 0);
    EXPECT_EQ(shown.GetValue(), 0);
    // Both controls are bound to pins of the selector, so they disconnect before the view deletes
    // it.
    shown.Disconnect();
    name.Disconnect();
    view.DeleteOwnedChildren();
}

}  // namespace
