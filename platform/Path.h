#pragma once
// Paths. Names stored in projects come from Windows: they use '\' and may carry drive
// letters. Both separators are accepted everywhere here; disk paths handed to the system
// are UTF-8 with '/'.

#include <optional>
#include <string>
#include <string_view>

namespace platform {

constexpr bool is_path_separator(char16_t c) {
    return c == u'/' || c == u'\\';
}

// The component after the last separator of either kind (the whole text when there is
// none; "" when the path ends with a separator).
std::u16string file_name_of(std::u16string_view path);
std::string file_name_of(std::string_view path);

// Everything up to and including the last separator ("" when there is none).
std::u16string folder_of(std::u16string_view path);
std::string folder_of(std::string_view path);

// The file name without its extension: the text before the last '.' of the file name,
// when that '.' is not its first character ("a.tar.gz" -> "a.tar", ".ini" -> ".ini").
std::string file_stem(std::string_view path);

// The per-plug-in folder: the shared object's folder plus its file name without
// extension ("/usr/lib/vst/Pad.so" -> "/usr/lib/vst/Pad"). No separator at the end.
std::string plugin_folder(std::string_view shared_object_path);

// True when `name` names something inside a folder and cannot leave it: not empty, not
// absolute (no leading separator), no drive letter or other ':' , no NUL, and no
// component that is empty, "." or "..". Subfolders ("waves\kick.wav") are allowed.
bool is_safe_relative_name(std::u16string_view name);

// The UTF-8 disk path of `name` inside `folder` ('\' turned into '/'), or nothing when the
// name is not safe (see is_safe_relative_name).
std::optional<std::string> path_in_folder(std::string_view folder, std::u16string_view name);

// A UTF-8 disk path from a stored name: '\' becomes '/'. Drive letters are left alone
// (callers that need containment use path_in_folder).
std::string to_native_path(std::u16string_view path);

}  // namespace platform
