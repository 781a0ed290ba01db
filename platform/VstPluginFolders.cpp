/*
 * Answers where a plug-in named by its bare file name lies on disk. FindPluginInVstFolders first
 * rejects a name that is not plain, then walks the folder list in order, testing each folder
 * itself before its direct sub-folders, and stops at the first hit. Nothing is cached, so every
 * lookup reads the environment and the directories again.
 */
#include "platform/VstPluginFolders.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/File.h"
#include "platform/Path.h"
#include "platform/Text.h"

namespace platform {

namespace {

// Entries of one VST folder looked at for sub-folders: a folder of that size is no plug-in
// folder, and the search stays bounded.
constexpr std::size_t kMostFolderEntries = 100000;

}  // namespace

std::vector<std::string> VstPluginFolders() {
    std::vector<std::string> folders;
    // A variable that is set replaces the defaults entirely, even when it yields no folder at all.
    const char* configured = std::getenv("VST_PATH");
    if (configured != nullptr) {
        std::string_view rest(configured);
        while (!rest.empty()) {
            const std::size_t colon = rest.find(':');
            // Without a further colon the whole rest is taken. "/a/::/b" gives "/a" and "/b",
            // while "/" alone keeps its slash.
            std::string folder(rest.substr(0, colon));
            while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
            if (!folder.empty()) folders.push_back(folder);
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
        return folders;
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        folders.push_back(std::string(home) + "/.vst");
    folders.push_back("/usr/local/lib/vst");
    folders.push_back("/usr/lib/vst");
    return folders;
}

bool IsPlainPluginFileName(std::u16string_view name) {
    if (name.empty() || name == u"." || name == u"..") return false;
    // Refuses two dots anywhere, so "a..b.so" is turned down as well.
    if (name.find(u"..") != std::u16string_view::npos) return false;
    for (char16_t c : name)
        if (is_path_separator(c) || c == u':' || c == 0) return false;
    return true;
}

std::vector<std::string> VstPluginSubFolders(const std::string& folder) {
    std::vector<std::string> found;
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    const std::filesystem::directory_iterator end;
    // The error_code forms don't throw: a missing or unreadable folder ends the loop with what was
    // found so far.
    for (std::size_t seen = 0; !error && it != end && seen < kMostFolderEntries; it.increment(error), ++seen) {
        std::error_code kind_error;
        if (it->is_directory(kind_error)) found.push_back(it->path().string());
    }
    // Directory order is unspecified; sorting makes the first match repeatable.
    std::sort(found.begin(), found.end());
    return found;
}

std::u16string FindPluginInVstFolders(std::u16string_view name) {
    if (!IsPlainPluginFileName(name)) return {};
    const std::string file = utf16_to_utf8(name);
    for (const std::string& folder : VstPluginFolders()) {
        const std::string path = folder + "/" + file;
        if (file_exists(path)) return utf8_to_utf16(path);
        for (const std::string& sub : VstPluginSubFolders(folder)) {
            const std::string inside = sub + "/" + file;
            if (file_exists(inside)) return utf8_to_utf16(inside);
        }
    }
    return {};
}

}  // namespace platform
