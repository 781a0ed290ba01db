#pragma once
// "System Command2": hands a file to the desktop when its "Trigger" falls (a button's
// release). All three pins are outputs that controls joined to them set: "Trigger" (bool),
// "Command" (the verb, a list: "", edit, explore, find, open, print, properties) and
// "Filename" (a relative name is taken from the plug-in's data folder).
//
// The verbs "open" and "" open the file with the desktop's program for it (xdg-open, never
// through a shell; see platform/DesktopOpener.h); the other verbs have no counterpart here
// and are reported as not supported. A file that may not be opened (outside the data folder,
// not a regular file, or one the desktop would run) is refused with a message naming it.
// Nothing runs while the project loads. GUI thread only.

#include <memory>
#include <string>

#include "document/CUG.h"
#include "modulepanels/gui_module_types.h"

namespace platform {
class desktop_opener;
}

class ui_system_command : public CUG {
    TL_DECLARE_SERIAL(ui_system_command)

public:
    enum pin { PN_TRIGGER = 0, PN_COMMAND = 1, PN_FILENAME = 2 };
    static constexpr const char16_t* kCommandList = u",edit,explore,find,open,print,properties";

    ui_system_command();
    explicit ui_system_command(Module_Info* type);
    ~ui_system_command() override;
    static CDocOb* Factory(Module_Info* type) { return gui_module::Make<ui_system_command>(type); }

    void GetModuleFeature(int32_t pin_id, Plug_decorator_sdk2* binding) override;
    void OnVariableChanged(generic_variable* variable) override;

    // Waits until the files handed over so far have reached the desktop (tests).
    bool WaitUntilIdle(int milliseconds);

private:
    void Init();
    void Execute();

    gui_module::bool_variable trigger_{this};
    gui_module::enum_variable command_{this};
    gui_module::text_variable filename_{this};
    std::unique_ptr<platform::desktop_opener> opener_;  // made on the first file handed over
};
