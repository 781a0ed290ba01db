#pragma once
// FileDialogProvider: the open and save file dialogs of the window layer. A dialog never
// blocks the GUI thread: Show returns at once and the answer (the chosen path, or nothing when
// the user cancelled or no dialog could be shown) arrives later as a task on the given
// GUI-thread queue, normally the one of the screen the asking window lives on. When that
// queue is gone before the user answers (the editor closed), the dialog is closed and
// nothing is answered.
//
// The process has one current provider: the desktop backend (DesktopFileDialog) unless a test
// installs its own (ScriptedFileDialog).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/window/GuiThreadQueue.h"

namespace platform::window {

struct FileDialogRequest {
    bool save = false;
    std::u16string title;
    std::u16string start_folder;  // '/' separators; empty: the program's choice
    std::u16string file_name;     // the proposed name (a bare name, or a full path)
    std::u16string description;   // the file kind's description, e.g. "Wave files"
    // Name patterns of the kind, e.g. "*.wav"; every dialog also offers all files.
    std::vector<std::u16string> patterns;
};

// Runs on the GUI thread with the chosen path ('/' separators), or nothing when cancelled.
using FileDialogDone = std::function<void(std::optional<std::u16string> chosen)>;

class FileDialogProvider {
public:
    virtual ~FileDialogProvider() = default;
    // Starts a dialog; `done` runs once, as a task of `reply_to`, unless that queue is gone.
    virtual void Show(const FileDialogRequest& request, std::weak_ptr<GuiThreadQueue> reply_to,
                      FileDialogDone done) = 0;
};

// The current provider (the desktop backend by default). Any thread.
FileDialogProvider& CurrentFileDialogProvider();
// Installs a provider (not owned; null: the desktop backend again).
void SetFileDialogProvider(FileDialogProvider* provider);

}  // namespace platform::window
