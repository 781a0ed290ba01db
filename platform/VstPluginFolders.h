#pragma once
// The folders where the user keeps VST 2 plug-ins, and finding a plug-in there by name.
//
// The folders come from the environment variable VST_PATH (folders separated by ':'), as
// Linux hosts read it; when it is not set, the usual places: ~/.vst, /usr/local/lib/vst and
// /usr/lib/vst. A project names a plug-in by its bare file name only: a name with a folder
// separator or "..", or an empty one, is never looked up.

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The folders in search order (no trailing separator; empty entries left out).
std::vector<std::string> VstPluginFolders();

// True for a name that can only mean a file directly inside a folder.
bool IsPlainPluginFileName(std::u16string_view name);

// The path of the first regular file called `name` in the folders; empty when the name is
// not plain or no folder has it.
std::u16string FindPluginInVstFolders(std::u16string_view name);

}  // namespace platform
