/*
 * Opens a file on the desktop when its trigger is told false. Execute requires a file name, makes
 * it an absolute path, accepts only the open command and has the file checked before passing it to
 * the opener. Each failed step shows a message box and ends the attempt. The opener is kept
 * between calls, so WaitUntilIdle can wait for it.
 */
#include "modulepanels/ui_system_command.h"

#include <chrono>

#include "engine/it_enum_list.h"
#include "platform/DesktopOpener.h"
#include "platform/MessageBox.h"
#include "platform/PluginFolders.h"

TL_IMPLEMENT_SERIAL(ui_system_command, CUG, 1, false)

ui_system_command::ui_system_command() {
    Init();
}

ui_system_command::ui_system_command(Module_Info* type) : CUG(type) {
    Init();
}

ui_system_command::~ui_system_command() = default;

// Both constructors come through here, so the command variable has its list however the module is
// made.
void ui_system_command::Init() {
    command_.SetEnumList(kCommandList);
}

void ui_system_command::GetModuleFeature(int32_t pin_id, Plug_decorator_sdk2* binding) {
    switch (pin_id) {
        case PN_TRIGGER:
            binding->SetVariable(&trigger_);
            break;
        case PN_COMMAND:
            binding->SetVariable(&command_);
            break;
        case PN_FILENAME:
            binding->SetVariable(&filename_);
            break;
        default:
            break;
    }
}

void ui_system_command::OnVariableChanged(generic_variable* variable) {
    if (variable == &trigger_) {
        if (!trigger_.GetValue()) Execute();
        // Changes of the trigger, command and file name stop in this class; the last two are only
        // read at the next trigger. Other variables go on to the base class.
        return;
    }
    if (variable == &command_ || variable == &filename_) return;
    CUG::OnVariableChanged(variable);
}

void ui_system_command::Execute() {
    if (filename_.GetValue().empty()) {
        platform::message_box(u"Couldn't open a file: no file name was given.",
                              platform::MB_OK | platform::MB_ICONWARNING);
        return;
    }
    const std::u16string verb = EnumValueToText(kCommandList, command_.GetValue());
    // A name without extension comes back from the completion as it was: a relative one is
    // still taken from the data folder.
    std::u16string path = ResolveDataFilePath(filename_.GetValue(), u"");
    // A path that is still relative, such as "notes", is placed under the data folder, so it does
    // not depend on the process's working directory.
    if (!platform::is_absolute(path))
        path = platform::join(GetPluginDataFolder(), platform::with_slashes(path));
    // An empty verb counts as "open". This test comes after the path is resolved because the
    // message shows the full path.
    if (!verb.empty() && verb != u"open") {
        platform::message_box(u"Couldn't " + verb + u" \"" + path + u"\": the command \"" + verb +
                                  u"\" is not supported on this platform (only \"open\" is).",
                              platform::MB_OK | platform::MB_ICONWARNING);
        return;
    }
    std::u16string refusal;
    // An empty result means refusal, with the reason in the third argument; otherwise the returned
    // name, not path, is what gets opened.
    std::string file = platform::CheckDesktopFile(path, GetPluginDataFolder(), refusal);
    if (file.empty()) {
        platform::message_box(refusal, platform::MB_OK | platform::MB_ICONWARNING);
        return;
    }
    // Made at the first file that passes the checks and reused afterwards.
    if (!opener_) opener_ = std::make_unique<platform::desktop_opener>();
    opener_->Open(std::move(file));
}

bool ui_system_command::WaitUntilIdle(int milliseconds) {
    // With no opener yet, nothing can be pending, so the answer is true at once.
    return !opener_ || opener_->WaitUntilIdle(std::chrono::milliseconds(milliseconds));
}
