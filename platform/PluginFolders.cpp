#include "platform/PluginFolders.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/MessageBox.h"
#include "platform/Path.h"
#include "platform/Resources.h"
#include "platform/Text.h"
#include "platform/conversion.h"

namespace {

// The binary's path and the folders made from it: made once, then only read.
struct plugin_paths {
    std::u16string binary;
    std::u16string module_folder;  // ending in '/'
    std::u16string data_folder;    // ending in '/'; empty when the binary is unknown
};

const plugin_paths* make_paths(const std::u16string& binary) {
    auto* p = new plugin_paths{binary, {}, {}};
    p->module_folder = platform::with_slashes(platform::folder_of(binary));
    if (!p->module_folder.empty() && p->module_folder.back() != u'/') p->module_folder += u'/';
    if (!binary.empty())
        p->data_folder = p->module_folder +
                         platform::utf8_to_utf16(
                             platform::file_stem(platform::utf16_to_utf8(platform::file_name_of(binary)))) +
                         u"/";
    return p;
}

// Constant-initialised: no guard, so a read is one atomic load.
constinit std::atomic<const plugin_paths*> g_paths{nullptr};

const plugin_paths& paths() {
    if (const plugin_paths* p = g_paths.load(std::memory_order_acquire)) return *p;
    // Asked for before the binary's own initialisation ran (another static initialiser).
    const plugin_paths* made = make_paths(platform::utf8_to_utf16(platform::own_binary_path()));
    const plugin_paths* expected = nullptr;
    if (g_paths.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) return *made;
    delete made;
    return *expected;
}

// Freed when the binary is unloaded (a host closes a plug-in with dlclose, and loads it again):
// no reader is left then.
struct paths_owner {
    ~paths_owner() { delete g_paths.exchange(nullptr, std::memory_order_acq_rel); }
};
paths_owner g_paths_owner;

// Made while the dynamic loader initialises the binary, as its path is.
[[maybe_unused]] const bool g_paths_made_at_load = !paths().binary.empty();

}  // namespace

namespace platform {

std::u16string PluginBinaryPath() {
    return paths().binary;
}

void SetPluginBinaryPathForTests(const std::u16string& path) {
    // Made absolute now, as the real binary's path is when it is loaded.
    std::u16string absolute = path;
    if (!path.empty() && path.find(u':') == std::u16string::npos) {
        std::filesystem::path file(utf16_to_utf8(with_slashes(path)));
        std::error_code error;
        if (file.is_relative()) {
            const std::filesystem::path base = std::filesystem::current_path(error);
            if (!error) file = base / file;
        }
        absolute = utf8_to_utf16(file.lexically_normal().generic_string());
    }
    if (path.empty()) absolute = utf8_to_utf16(own_binary_path());
    // The paths replaced stay: a reader on another thread may still hold them.
    static std::mutex replaced_mutex;
    static std::vector<std::unique_ptr<const plugin_paths>> replaced;
    const plugin_paths* made = make_paths(absolute);
    std::lock_guard<std::mutex> lock(replaced_mutex);
    paths();  // the binary's own, when nothing asked yet
    replaced.emplace_back(g_paths.exchange(made, std::memory_order_acq_rel));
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
    return paths().module_folder;
}

std::u16string GetPluginDataFolder() {
    return paths().data_folder;
}

std::u16string DataFileSearchText(std::u16string_view name) {
    const std::u16string folder = GetPluginDataFolder();
    if (name.empty() || platform::is_absolute(name) || folder.empty()) return {};
    return u" (looked for among the project's embedded files and in " + folder + u")";
}

namespace {

// The name with the default extension when it has none; a relative name in `folder`.
template <class Folder>
std::u16string complete_name(std::u16string_view name, std::u16string_view default_extension, Folder folder) {
    std::u16string path(name);
    if (LowerCaseFileExtension(platform::file_name_of(name)).empty()) {
        if (default_extension.empty()) return path;
        path += u'.';
        path += default_extension;
    }
    if (platform::is_absolute(path)) return path;
    return platform::join(folder(), platform::with_slashes(path));
}

// Why no new file can be made in the folder (or, when it is missing, why it cannot be made), as
// the system says it; empty when one can. Changes nothing on the disk: a missing folder is not
// made, and the nearest folder above it that exists is tried instead. Tried, because
// permissions alone do not tell (a read-only file system, a name taken by a file, root).
std::string new_file_problem(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder.empty()) return "it has no name";
    // The nearest existing path at or above the folder.
    std::string existing = folder;
    struct stat st {};
    while (::stat(existing.c_str(), &st) != 0) {
        const int error = errno;
        if (error == ENOTDIR) return "a file takes the name of a folder above it";
        if (error != ENOENT) return std::strerror(error);
        const std::size_t slash = existing.find_last_of('/');
        existing.resize(slash == std::string::npos ? 0 : std::max<std::size_t>(slash, 1));
        if (existing.empty()) existing.push_back('.');
    }
    if (!S_ISDIR(st.st_mode))
        return existing == folder ? "a file takes its name" : "a file takes the name of a folder above it";
    folder = existing;
    std::string probe = folder + "/.tessaloom-write-test-XXXXXX";
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) return std::strerror(errno);
    ::close(fd);
    ::unlink(probe.c_str());
    return {};
}

bool takes_new_files(const std::string& folder) {
    return new_file_problem(folder).empty();
}

// The user's data folder: $XDG_DATA_HOME when it is an absolute path, else ~/.local/share;
// empty without a home folder.
std::string user_data_folder() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return {};
    return std::string(home) + (home[std::strlen(home) - 1] == '/' ? "" : "/") + ".local/share";
}

}  // namespace

std::u16string ResolveDataFilePath(std::u16string_view name, std::u16string_view default_extension) {
    return complete_name(name, default_extension, &GetPluginDataFolder);
}

std::u16string GetUserPluginDataFolder() {
    const std::u16string binary = platform::PluginBinaryPath();
    const std::string user_folder = user_data_folder();
    if (binary.empty() || user_folder.empty()) return {};
    const std::string name = platform::file_stem(platform::file_name_of(platform::utf16_to_utf8(binary)));
    return platform::join(platform::utf8_to_utf16(user_folder), platform::utf8_to_utf16(name)) + u"/";
}

std::u16string FolderWriteProblem(std::u16string_view folder) {
    return platform::utf8_to_utf16(new_file_problem(platform::to_native_path(folder)));
}

std::u16string WriteFailureText(std::u16string_view path) {
    std::u16string folder = platform::with_slashes(platform::folder_of(path));
    if (folder.empty() || folder.back() != u'/') folder += u'/';
    const std::u16string problem = FolderWriteProblem(folder);
    if (problem.empty()) return {};
    std::u16string text = u" (" + folder + u" cannot be written: " + problem;
    const std::u16string data_folder = GetPluginDataFolder();
    if (!data_folder.empty() && folder.starts_with(data_folder)) {
        const std::u16string user = GetUserPluginDataFolder();
        if (user.empty()) {
            text += u"; there is no user data folder to use instead (HOME is not set)";
        } else {
            const std::u16string user_problem = FolderWriteProblem(user);
            if (!user_problem.empty()) text += u"; nor can " + user + u": " + user_problem;
        }
    }
    return text + u")";
}

std::u16string GetRecordingFolder() {
    // The folder chosen is made here (telling whether one takes new files makes nothing).
    const std::u16string data_folder = GetPluginDataFolder();
    if (data_folder.empty()) return data_folder;
    if (takes_new_files(platform::to_native_path(data_folder))) {
        platform::make_directories(platform::to_native_path(data_folder));
        return data_folder;
    }
    const std::u16string folder = GetUserPluginDataFolder();
    if (folder.empty()) return data_folder;
    // Where the user can write neither, the recorder's message names the plug-in's own folder.
    if (!takes_new_files(platform::to_native_path(folder))) return data_folder;
    platform::make_directories(platform::to_native_path(folder));
    static std::mutex told_mutex;
    static std::vector<std::u16string> told;
    bool tell = false;
    {
        std::lock_guard<std::mutex> lock(told_mutex);
        if (std::find(told.begin(), told.end(), data_folder) == told.end()) {
            told.push_back(data_folder);
            tell = true;
        }
    }
    if (tell)
        platform::message_box(u"The plug-in's folder " + data_folder + u" cannot be written: recordings go to " + folder +
                                  u" instead.",
                              platform::MB_ICONINFORMATION);
    return folder;
}

std::u16string ResolveRecordingPath(std::u16string_view name, std::u16string_view default_extension) {
    return complete_name(name, default_extension, &GetRecordingFolder);
}

std::unique_ptr<platform::File> OpenDataFileOnDisk(std::u16string_view name, std::u16string_view default_extension) {
    const std::string path = platform::to_native_path(ResolveDataFilePath(name, default_extension));
    if (path.empty() || !platform::file_exists(path)) return nullptr;
    auto disk = std::make_unique<platform::DiskFile>();
    if (!disk->open(path, platform::DiskFile::Mode::read)) return nullptr;
    return disk;
}
