#pragma once
// The folders where the user keeps VST 2 plug-ins, and finding a plug-in there by name.
//
// The folders come from the environment variable VST_PATH (folders separated by ':'), as
// Linux hosts read it; when it is not set, the usual places: ~/.vst, /usr/local/lib/vst and
// /usr/lib/vst, each with one level of its sub-folders. A project names a plug-in by its
// bare file name only: a name with a folder
// separator or "..", or an empty one, is never looked up.

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The folders in search order (no trailing separator; empty entries left out).
std::vector<std::string> VstPluginFolders();

// True for a name that can only mean a file directly inside a folder.
bool IsPlainPluginFileName(std::u16string_view name);

// The sub-folders of one folder, sorted by name (packages such as Debian's lsp-plugins-vst
// install their plug-ins one level down).
std::vector<std::string> VstPluginSubFolders(const std::string& folder);

// The path of the first regular file called `name` in the folders, each searched directly and
// then in its sub-folders (one level); empty when the name is not plain or nothing has it.
std::u16string FindPluginInVstFolders(std::u16string_view name);

}  // namespace platform
