#pragma once
// AskForFile: the open and save file dialogs as document objects and panels ask for them. The
// question returns at once; the answer arrives later on the GUI
// thread of the asking instance, so the host's thread never waits for the user. The shell
// installs the dialog (the desktop's chooser); without one every question counts as cancelled.
// GUI thread only.

#include <functional>
#include <string>

struct file_question {
    bool open = true;
    std::u16string extension;  // the file kind (sets the filter), without dot; empty: all files
    std::u16string proposal;   // the proposed name: relative to the data folder, or absolute
    std::u16string title;      // empty: the dialog's own
    // The answer calls into hosted plug-ins (it loads or saves programs whose state holds
    // theirs): it runs on the thread the host drives our editor from, with the host's next
    // editor idle or effIdle call, never on the idle timer's thread.
    bool answer_on_host_thread = false;
};

// Receives the chosen name: relative to the plug-in's data folder when it lies inside it
// (a bare file name for "bmp"), absolute otherwise; empty when the user cancelled or no
// dialog could be shown.
using file_answer_fn = std::function<void(const std::u16string& chosen)>;
using ask_for_file_fn = void (*)(const file_question& question, file_answer_fn answered);

void SetAskForFile(ask_for_file_fn ask);
// False when no dialog is installed (nothing is asked).
bool AskForFile(const file_question& question, file_answer_fn answered);
