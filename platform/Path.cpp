/*
 * Splits paths and builds disk paths purely as text, without asking the file system. The split
 * functions share one index, so folder_of and file_name_of of the same path join back into it.
 * path_in_folder checks a stored name before converting it.
 */
#include "platform/Path.h"

#include "platform/Text.h"

namespace platform {

namespace {

template <typename Char>
std::size_t after_last_separator(std::basic_string_view<Char> path) {
    // `i` stays one past the character tested, so the unsigned count ends at 0 without wrapping;
    // "a/b\c" gives 4.
    for (std::size_t i = path.size(); i > 0; --i) {
        if (is_path_separator(static_cast<char16_t>(path[i - 1]))) return i;
    }
    return 0;
}

}  // namespace

std::u16string file_name_of(std::u16string_view path) {
    return std::u16string(path.substr(after_last_separator(path)));
}

std::string file_name_of(std::string_view path) {
    return std::string(path.substr(after_last_separator(path)));
}

std::u16string folder_of(std::u16string_view path) {
    return std::u16string(path.substr(0, after_last_separator(path)));
}

std::string folder_of(std::string_view path) {
    return std::string(path.substr(0, after_last_separator(path)));
}

std::string file_stem(std::string_view path) {
    // Searching the file name alone keeps a dot in a folder, as in "v1.2/Pad", from counting.
    const std::string name = file_name_of(path);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return name;
    return name.substr(0, dot);
}

std::string plugin_folder(std::string_view shared_object_path) {
    return folder_of(shared_object_path) + file_stem(shared_object_path);
}

bool is_safe_relative_name(std::u16string_view name) {
    if (name.empty() || is_path_separator(name.front())) return false;
    std::size_t start = 0;
    // Runs one step past the end so the last component is checked too: "a/" fails there on an
    // empty part. The size tests come first, so name[i] is not read at that step.
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i < name.size() && (name[i] == u':' || name[i] == u'\0')) return false;
        if (i == name.size() || is_path_separator(name[i])) {
            const std::u16string_view part = name.substr(start, i - start);
            if (part.empty() || part == u"." || part == u"..") return false;
            start = i + 1;
        }
    }
    return true;
}

std::optional<std::string> path_in_folder(std::string_view folder, std::u16string_view name) {
    if (!is_safe_relative_name(name)) return std::nullopt;
    std::string out(folder);
    // An empty folder gets no '/', which would make the result absolute.
    if (!out.empty() && out.back() != '/') out.push_back('/');
    return out + to_native_path(name);
}

std::string to_native_path(std::u16string_view path) {
    std::string out = utf16_to_utf8(path);
    // Bytes can be replaced singly: in UTF-8 no part of a multi-byte character equals '\'.
    for (char& c : out) {
        if (c == '\\') c = '/';
    }
    return out;
}

}  // namespace platform
