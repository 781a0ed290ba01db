#pragma once
// "OS Command": each rising edge of "Trigger in" (above 3.33 V after being below 1.67 V)
// starts a program, found at the exact sample of the crossing.
//
// Only the command fixed in the loaded project runs: the text typed on the module's own
// "Command" pin, taken when the graph is built. A command text that arrives while the graph
// runs (a preset, a parameter, a host, a line from another module) never runs; a differing
// one is refused with one message. The text is split into arguments by us and the program
// is started without a shell, from a worker thread (the audio thread only queues the start),
// in the plug-in's folder, with no descriptor beyond 0-2 open; every child is reaped
// (platform/ProcessLauncher.h). The module does not wait for the program or look at its
// result; a program that cannot be started is ignored.
//
// Audio thread except construction, ListInterface, Open and destruction (GUI thread).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/UPlug.h"
#include "modules/signal/ug_generic_1_1.h"
#include "platform/ProcessLauncher.h"

class ug_system_command : public ug_generic_1_1 {
public:
    enum pin : int32_t { PN_TRIGGER = 0, PN_COMMAND = 1 };

    ug_system_command();
    ~ug_system_command() override;
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) override;
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void Open() override;
    void Process(int32_t start, int32_t count) override;

    void Evaluate();

    // For a module built without a document (the document supplies both otherwise).
    void SetFixedCommand(std::u16string text) { own_command = std::move(text); }
    void SetWorkingFolder(std::u16string folder) { own_folder = std::move(folder); }

    // Starts queued so far and the time of the last one (audio thread).
    int32_t Triggers() const { return triggers; }
    int64_t LastTriggerTime() const { return last_trigger_time; }
    // Starts the worker has attempted (any thread); 0 without a runnable command.
    int32_t Attempts() const { return launcher ? launcher->Attempts() : 0; }
    bool RefusalShown() const { return refusal_shown; }
    // The command that runs, as taken at Open; nothing when there is none.
    const std::optional<std::u16string>& FixedCommand() const { return fixed; }

    // The refusal's text (after the module's display name).
    static const char16_t* RefusalText();

    struct services {
        // The command text of the module's document "Command" pin, when it is typed on the
        // pin itself; nothing when the pin has a line or a parameter (no fixed text).
        std::optional<std::u16string> (*fixed_command)(const ug_base& module) = nullptr;
        // The plug-in's folder.
        std::u16string (*working_folder)() = nullptr;
    };
    static services& Services();

private:
    bool trigger_level = false;
    int32_t input_state = ST_STOP;
    std::u16string command;  // bound to "Command": the text last received
    std::optional<std::u16string> fixed;
    std::optional<std::u16string> own_command;
    std::optional<std::u16string> own_folder;
    std::unique_ptr<platform::process_launcher> launcher;
    std::u16string refusal_message;  // made at Open: the audio thread never builds text
    bool refusal_shown = false;
    int32_t triggers = 0;
    int64_t last_trigger_time = -1;
};
