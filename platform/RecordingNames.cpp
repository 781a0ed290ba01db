/*
 * Checks a recorder's file name in a fixed order, length, final file name, then location, and
 * returns the first reason to refuse it, or an empty text.
 */
#include "platform/RecordingNames.h"

#include "platform/Path.h"

std::u16string RecordingNameProblem(std::u16string_view name, bool may_be_absolute, bool fed) {
    if (fed && name.size() > kMaxFedRecordingName)
        return u" (a name fed to \"File Name\" may have at most 1024 characters)";
    const std::u16string file = platform::file_name_of(name);
    if (file.empty() || file == u"." || file == u"..")
        return u" (it names a folder, not a file: the name must end in a file name)";
    bool absolute = !name.empty() && (platform::is_path_separator(name.front()) ||
                                            name.find(u':') != std::u16string_view::npos);
    if (may_be_absolute && absolute) return {};
    if (absolute || !platform::is_safe_relative_name(name)) {
        // The scan only picks the message: a ".." part, as in "a/../b", is reported like an
        // absolute name, while a refused "a//b" gets the text about folder parts.
        std::size_t begin = 0;
        while (begin <= name.size()) {
            std::size_t end = name.find_first_of(u"/\\", begin);
            if (end == std::u16string_view::npos) end = name.size();
            if (name.substr(begin, end - begin) == u"..") absolute = true;
            begin = end + 1;
        }
        if (absolute) return u" (files are written only inside the plug-in's folder)";
        return u" (a name may not have \".\" or empty folder parts)";
    }
    return {};
}
