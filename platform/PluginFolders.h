#pragma once
// Where the running plug-in lives: the path of its shared object (tests may point it
// elsewhere), the folder of that file, the per-plug-in folder beside it (the shared object's
// name without extension), and completing a data file's stored name into a path.
//
// Paths are UTF-16 with '/' separators; names stored in projects may use '\' and both are
// accepted. Process-wide and thread-safe. The binary's path and its two folders are worked out
// once, when the binary is loaded, and read without a lock from any thread.

#include <memory>
#include <string>
#include <string_view>

#include "platform/File.h"

namespace platform {

// The plug-in's shared object (the override, when a test set one).
std::u16string PluginBinaryPath();
// Points the plug-in's path elsewhere (tests): the folders follow. Not while another thread
// completes names or plays.
void SetPluginBinaryPathForTests(const std::u16string& path);

// Path text helpers for stored names: '\' turned into '/'; a + '/' + b with one separator
// between them; absolute are names holding a ':' (a drive letter) or starting with '/'.
std::u16string with_slashes(std::u16string_view path);
std::u16string join(std::u16string_view a, std::u16string_view b);
bool is_absolute(std::u16string_view name);

}  // namespace platform

// The plug-in binary's folder, ending in '/'.
std::u16string GetModuleFolder();
// The per-plug-in folder (data files on disk, module files written out of the project),
// ending in '/'; empty when the binary's path is unknown.
std::u16string GetPluginDataFolder();

// Completes a stored data file name: the default extension is added when the name has none
// (a name without extension and an empty default is answered unchanged); a relative name
// gets the per-plug-in folder in front. Absolute are names holding a ':' (a drive letter of
// a Windows path, kept as stored) and names starting with '/' (a Linux path).
std::u16string ResolveDataFilePath(std::u16string_view name, std::u16string_view default_extension);

// Where recordings go, ending in '/': the per-plug-in folder when a file can be made in it
// (the folder is made when missing). A plug-in installed where its user cannot write
// (/usr/lib/vst) records into the user's data folder instead: $XDG_DATA_HOME (when it is an
// absolute path), else ~/.local/share, in a folder named after the plug-in, as the per-plug-in
// folder is. The first time recordings move there the user is told, once per folder and
// process, with a message naming both folders. Files the project reads are never looked for
// there. Empty when the binary's path is unknown.
// Module files written out of the project follow recordings there (shell).
std::u16string GetRecordingFolder();
// The folder named after the plug-in in the user's data folder, ending in '/', where
// GetRecordingFolder() goes when the per-plug-in folder cannot be written; not made here.
// Empty without a home folder or when the binary's path is unknown.
std::u16string GetUserPluginDataFolder();
// Why no new file can be made in `folder` (or, when it is missing, why it cannot be made), as
// the system says it ("Permission denied", "a file takes its name"); empty when one can. It
// only looks: a missing folder stays missing.
std::u16string FolderWriteProblem(std::u16string_view folder);
// For a message about a file that could not be made at `path`: " (FOLDER cannot be written:
// REASON)", naming for a file of the per-plug-in folder the user's data folder tried after it
// too ("; nor can FOLDER: REASON"); empty when the file's folder takes new files (the cause is
// the file itself).
std::u16string WriteFailureText(std::u16string_view path);
// ResolveDataFilePath for a file a recorder writes: a relative name goes into
// GetRecordingFolder() instead of the per-plug-in folder.
std::u16string ResolveRecordingPath(std::u16string_view name, std::u16string_view default_extension);

// For a message about a data file that could not be opened: where a relative name was looked
// for, " (looked for among the project's embedded files and in FOLDER)"; empty for an absolute
// name (the name says where) or when the per-plug-in folder is unknown.
std::u16string DataFileSearchText(std::u16string_view name);

// The completed name (ResolveDataFilePath) opened for reading on disk; null when no regular
// file of that name opens.
std::unique_ptr<platform::File> OpenDataFileOnDisk(std::u16string_view name, std::u16string_view default_extension);
