#include "platform/VstPluginFolders.h"

#include <cstdlib>

#include "platform/File.h"
#include "platform/Path.h"
#include "platform/Text.h"

namespace platform {

std::vector<std::string> VstPluginFolders() {
    std::vector<std::string> folders;
    const char* configured = std::getenv("VST_PATH");
    if (configured != nullptr) {
        std::string_view rest(configured);
        while (!rest.empty()) {
            const std::size_t colon = rest.find(':');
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
    if (name.find(u"..") != std::u16string_view::npos) return false;
    for (char16_t c : name)
        if (is_path_separator(c) || c == u':' || c == 0) return false;
    return true;
}

std::u16string FindPluginInVstFolders(std::u16string_view name) {
    if (!IsPlainPluginFileName(name)) return {};
    const std::string file = utf16_to_utf8(name);
    for (const std::string& folder : VstPluginFolders()) {
        const std::string path = folder + "/" + file;
        if (file_exists(path)) return utf8_to_utf16(path);
    }
    return {};
}

}  // namespace platform
