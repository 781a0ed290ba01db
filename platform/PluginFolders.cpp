#include "platform/PluginFolders.h"

#include <filesystem>
#include <mutex>

#include "platform/Path.h"
#include "platform/Resources.h"
#include "platform/Text.h"
#include "platform/conversion.h"

namespace {

std::mutex& binary_path_mutex() {
    static std::mutex m;
    return m;
}
std::u16string& binary_path_override() {
    static std::u16string path;
    return path;
}

}  // namespace

namespace platform {

std::u16string PluginBinaryPath() {
    std::lock_guard<std::mutex> lock(binary_path_mutex());
    if (!binary_path_override().empty()) return binary_path_override();
    return utf8_to_utf16(own_binary_path());
}

void SetPluginBinaryPathForTests(const std::u16string& path) {
    std::lock_guard<std::mutex> lock(binary_path_mutex());
    binary_path_override() = path;
}

std::u16string with_slashes(std::u16string_view path) {
    std::u16string out(path);
    for (char16_t& c : out)
        if (c == u'\\') c = u'/';
    return out;
}

// a + '/' (when a does not end in a separator) + b without its leading separator.
std::u16string join(std::u16string_view a, std::u16string_view b) {
    std::u16string out(a);
    if (!out.empty() && !platform::is_path_separator(out.back())) out += u'/';
    if (!b.empty() && platform::is_path_separator(b.front())) b.remove_prefix(1);
    out.append(b);
    return out;
}

bool is_absolute(std::u16string_view name) {
    return name.find(u':') != std::u16string_view::npos || (!name.empty() && name.front() == u'/');
}

}  // namespace platform

std::u16string GetModuleFolder() {
    // Not cached: tests point the plug-in path elsewhere, and dladdr is cheap. A host that
    // loaded the plug-in by a relative name ("./x.so") gets the folder as a clean absolute
    // path, which is what dialogs show and what chosen files are compared with.
    const std::u16string folder = platform::with_slashes(platform::folder_of(platform::PluginBinaryPath()));
    if (folder.empty() || folder.find(u':') != std::u16string::npos) return folder;
    std::filesystem::path path(platform::utf16_to_utf8(folder));
    std::error_code error;
    if (path.is_relative()) {
        const std::filesystem::path base = std::filesystem::current_path(error);
        if (error) return folder;
        path = base / path;
    }
    std::string clean = path.lexically_normal().generic_string();
    if (clean.empty() || clean.back() != '/') clean += '/';
    return platform::utf8_to_utf16(clean);
}

std::u16string GetPluginDataFolder() {
    const std::u16string dll = platform::PluginBinaryPath();
    if (dll.empty()) return {};
    return GetModuleFolder() +
           platform::utf8_to_utf16(
               platform::file_stem(platform::utf16_to_utf8(platform::file_name_of(dll)))) +
           u"/";
}

std::u16string DataFileSearchText(std::u16string_view name) {
    const std::u16string folder = GetPluginDataFolder();
    if (name.empty() || platform::is_absolute(name) || folder.empty()) return {};
    return u" (looked for among the project's embedded files and in " + folder + u")";
}

std::u16string ResolveDataFilePath(std::u16string_view name, std::u16string_view default_extension) {
    std::u16string path(name);
    if (LowerCaseFileExtension(platform::file_name_of(name)).empty()) {
        if (default_extension.empty()) return path;
        path += u'.';
        path += default_extension;
    }
    if (platform::is_absolute(path)) return path;
    return platform::join(GetPluginDataFolder(), platform::with_slashes(path));
}


std::unique_ptr<platform::File> OpenDataFileOnDisk(std::u16string_view name, std::u16string_view default_extension) {
    const std::string path = platform::to_native_path(ResolveDataFilePath(name, default_extension));
    if (path.empty() || !platform::file_exists(path)) return nullptr;
    auto disk = std::make_unique<platform::DiskFile>();
    if (!disk->open(path, platform::DiskFile::Mode::read)) return nullptr;
    return disk;
}
