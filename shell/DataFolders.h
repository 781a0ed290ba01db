#pragma once
// Folders and file names of the running plug-in: the folder of its shared object, the
// per-plug-in folder beside it (the shared object's name without extension), completing a
// data file's stored name into a path, and the open/save file dialog.
//
// Paths answered here are UTF-16 with '/' separators; names stored in projects may use '\'
// and both are accepted. Process-wide; the dialog and its start folders are GUI-thread only.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document/AskForFile.h"
#include "platform/PluginFolders.h"


// What a file dialog is asked to show.
struct file_dialog_request {
    enum class kind { open, save, patch_copy };
    kind what = kind::open;
    std::u16string extension;              // without dot; empty for all files
    std::u16string description;            // the file kind's description
    std::vector<std::u16string> patterns;  // e.g. "*.wav"; always ends with "*.*"
    std::u16string start_folder;           // '/' separators
    std::u16string file_name;              // the proposed file name
};

// The platform's dialog: the chosen full path, or nothing when the user cancelled.
using file_dialog_fn = std::optional<std::u16string> (*)(const file_dialog_request& request);

// Shows the open (`open` true) or save dialog for files of `extension`; `path` holds the
// proposal and receives the choice, relative to the per-plug-in folder when it lies inside
// it (a bare file name for "bmp"). True when the user confirmed; `path` is unchanged
// otherwise. The confirmed folder becomes the kind's start folder for the next dialog.
//
// A plug-in on Linux has no dialog a host would tolerate, so unless a handler is installed
// every request is recorded (RecordedFileDialogs) and answered as cancelled.
bool RunFileDialog(bool open, std::u16string_view extension, std::u16string& path);

// The file dialog of document objects and panels (installed with SetAskForFile): the desktop's
// chooser (zenity, else kdialog) with the kind's filter, run by the window layer's provider;
// the answer, completed as RunFileDialog completes it, reaches `answered` through the asking
// instance's GUI queue, run by its idle pump (or, for a question whose answer calls into
// hosted plug-ins, by the host's own editor idle and effIdle calls). A handler installed with
// SetFileDialogHandler answers at once instead. Without an instance on the calling thread the
// question is recorded and cancelled.
void AskForFileOnDesktop(const file_question& question, file_answer_fn answered);

// Installs the platform's dialog (null: record and cancel). Tests install their own.
void SetFileDialogHandler(file_dialog_fn handler);
// Records a request that has no dialog here (the program-copy dialog), so callers and tests
// can see it was asked for.
void RecordDialogRequest(const file_dialog_request& request);
// The requests answered as cancelled, oldest first (the last 100 are kept).
std::vector<file_dialog_request> RecordedFileDialogs();
void ClearRecordedFileDialogs();
