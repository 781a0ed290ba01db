// The module registry's file services: the scan of module files written out of a project, and
// the file kinds of the file dialogs. GUI thread only.

#include <algorithm>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/MessageBox.h"
#include "platform/Path.h"
#include "platform/SharedLibrary.h"
#include "platform/Text.h"
#include "platform/conversion.h"
#include "registry/ModuleFactory.h"

namespace {

// A written module file's path as it is kept and compared: absolute, with "." and ".." and
// symbolic links resolved, so the same file matches whether the plug-in was loaded by a
// relative or an absolute path. A path that cannot be resolved is kept as given.
std::u16string comparable_module_path(std::u16string_view full_path) {
    std::error_code error;
    const std::filesystem::path resolved =
        std::filesystem::weakly_canonical(std::filesystem::absolute(platform::to_native_path(full_path), error), error);
    if (error || resolved.empty()) return std::u16string(full_path);
    return platform::utf8_to_utf16(resolved.generic_string());
}

// getModuleProperties fills one record per module type; the loop ends at the first index it
// answers 0 for. A library that never does is cut off here rather than looping for ever.
constexpr int32_t kMaxTypesPerFile = 1024;

// The properties record handed to getModuleProperties. The module fills it; the registry only
// counts the answers, so it is generously sized and cleared for every call.
struct module_properties_buffer {
    alignas(16) unsigned char bytes[256];
};
using get_module_properties_fn = int32_t (*)(int32_t index, void* properties);

// A module file arrives by its bare name; anything that could name a file outside the
// per-plug-in folder is refused before the file is touched.
bool is_plain_file_name(std::u16string_view name) {
    if (!platform::is_safe_relative_name(name)) return false;
    for (char16_t c : name)
        if (platform::is_path_separator(c)) return false;
    return true;
}

void refuse_throwing_file(std::u16string_view full_path, const std::u16string& what) {
    platform::message_box(u"Module file refused: it threw (" + what + u") while describing its modules.\n" +
                              std::u16string(full_path),
                          platform::MB_OK | platform::MB_ICONWARNING);
}

}  // namespace

bool ModuleFactory::ScanPluginFile(std::u16string_view folder, std::u16string_view file_name,
                                   std::u16string_view full_path) {
    const std::u16string ext = LowerCaseFileExtension(file_name);
    // "so": a hosted VST plug-in carried in the project ("dll" on the system it came from).
    const bool listed = ext == u"tl1" || ext == u"dll" || ext == u"so";
    const bool module_file = ext == u"tlp" || ext == u"tlm";
    if (!listed && !module_file) return true;

    if (!is_plain_file_name(file_name)) {
        platform::message_box(
            u"Module file refused: its name leaves the plug-in folder.\n" + std::u16string(file_name),
            platform::MB_OK | platform::MB_ICONWARNING);
        return true;
    }

    if (listed) {
        file_list_.push_back(std::u16string(folder) + u"\\" + std::u16string(file_name));
        return true;
    }

    platform::SharedLibrary library;
    if (!library.open(full_path)) {
        // A file that does not load registers nothing. One that is no shared object for this
        // machine (a Windows DLL a user carried over from a Windows project, another file
        // format, another architecture, an executable) or a damaged one, which is never handed
        // to the dynamic loader, is named with the reason.
        const platform::LibraryError kind = library.error_kind();
        if (kind == platform::LibraryError::windows_dll || kind == platform::LibraryError::damaged ||
            kind == platform::LibraryError::not_elf || kind == platform::LibraryError::wrong_architecture ||
            kind == platform::LibraryError::not_shared_object)
            platform::message_box(platform::utf8_to_utf16(library.error()),
                                  platform::MB_OK | platform::MB_ICONWARNING);
        return kind == platform::LibraryError::missing || kind == platform::LibraryError::unreadable ||
               kind == platform::LibraryError::loader;
    }
    // SDK3 module files describe their types in the project's module database.
    if (library.symbol("MP_GetFactory")) return true;
    if (!plugin_type_maker_) return true;

    const std::u16string first_id = StripFileExtension(file_name);
    const std::u16string path(full_path);
    const std::u16string group(folder);
    // The file's code runs here for the first time: whatever it throws refuses the file
    // whole (no type of it is entered), and the caller removes it.
    std::vector<std::unique_ptr<Module_Info>> types;
    try {
        if (auto* get_properties =
                reinterpret_cast<get_module_properties_fn>(library.symbol("getModuleProperties"))) {
            for (int32_t i = 0; i < kMaxTypesPerFile; ++i) {
                module_properties_buffer properties;
                std::memset(&properties, 0, sizeof properties);
                if (get_properties(i, properties.bytes) == 0) break;
                types.push_back(plugin_type_maker_(path, first_id, group, 0x100, u"", i));
            }
        } else {
            const auto index = static_cast<int32_t>(TypeCount());
            types.push_back(plugin_type_maker_(path, first_id, group, 0x100, u"", index));
        }
    } catch (const std::exception& e) {
        refuse_throwing_file(full_path, platform::utf8_to_utf16(e.what()));
        return false;
    } catch (...) {
        refuse_throwing_file(full_path, u"an unknown exception");
        return false;
    }
    for (auto& type : types) EnterPluginType(std::move(type), full_path);
    return true;
}

void ModuleFactory::EnterPluginType(std::unique_ptr<Module_Info> type, std::u16string_view full_path) {
    if (!type) return;
    const Module_Info* taken = nullptr;
    {
        std::unique_lock<std::shared_mutex> lock(types_mutex_);
        auto [it, entered] = types_.try_emplace(TextToAnsiString(type->GetId()));
        if (entered) {
            it->second = std::move(type);
            return;
        }
        taken = it->second.get();  // types are never removed: valid without the lock
    }
    // The first type stays. The same file offered again is dropped silently; another file
    // declaring a taken id is worth telling the user about.
    const Module_Info& existing = *taken;
    if (existing.GetSdkGeneration() == 1 && existing.GetFileName() != full_path) {
        platform::message_box(u"Module FOUND TWICE!, only one loaded\n" + std::u16string(full_path) + u"\n" +
                                  existing.GetFileName(),
                              platform::MB_OK);
    }
}

void ModuleFactory::NoteWrittenModuleFile(std::u16string_view full_path) {
    const std::u16string path = comparable_module_path(full_path);
    std::lock_guard<std::mutex> lock(written_mutex_);
    for (const std::u16string& p : written_module_files_)
        if (p == path) return;
    written_module_files_.push_back(path);
}

void ModuleFactory::ForgetWrittenModuleFile(std::u16string_view full_path) {
    const std::u16string path = comparable_module_path(full_path);
    std::lock_guard<std::mutex> lock(written_mutex_);
    std::erase(written_module_files_, path);
}

void ModuleFactory::NoteUnwrittenModuleFile(std::u16string_view file_name) {
    const std::u16string name = platform::to_lower(file_name);
    std::lock_guard<std::mutex> lock(written_mutex_);
    if (std::find(unwritten_module_names_.begin(), unwritten_module_names_.end(), name) == unwritten_module_names_.end())
        unwritten_module_names_.push_back(name);
}

bool ModuleFactory::IsUnwrittenModuleFile(std::u16string_view file_name) const {
    const std::u16string name = platform::to_lower(file_name);
    std::lock_guard<std::mutex> lock(written_mutex_);
    return std::find(unwritten_module_names_.begin(), unwritten_module_names_.end(), name) !=
           unwritten_module_names_.end();
}

bool ModuleFactory::IsWrittenModuleFile(std::u16string_view full_path) const {
    const std::u16string path = comparable_module_path(full_path);
    std::lock_guard<std::mutex> lock(written_mutex_);
    for (const std::u16string& p : written_module_files_)
        if (p == path) return true;
    return false;
}

std::u16string ModuleFactory::WrittenModuleFileNamed(std::u16string_view file_name) const {
    const std::u16string wanted = platform::to_lower(file_name);
    std::lock_guard<std::mutex> lock(written_mutex_);
    for (const std::u16string& p : written_module_files_) {
        const std::size_t cut = p.find_last_of(u"/\\");
        if (platform::to_lower(cut == std::u16string::npos ? p : p.substr(cut + 1)) == wanted) return p;
    }
    return {};
}

void ModuleFactory::SetFileFolders(std::u16string_view plugin_data_folder) {
    static constexpr struct {
        const char16_t* description;
        const char16_t* extension;
    } kKinds[] = {
        {u"default", u"*"},       {u"Wave Files", u"wav"},      {u"TessaLoom Files", u"tl1"},
        {u"MIDI Files", u"mid"},  {u"SoundFont Files", u"sf2"}, {u"Plugin", u"dll"},
        {u"VST Bank", u"fxb"},    {u"VST Inst", u"fxp"},        {u"Image Files", u"bmp"},
        {u"Image Files", u"png"}, {u"Embeddable Files", u"*"},
    };
    file_kinds_.resize(std::size(kKinds));
    for (std::size_t i = 0; i < std::size(kKinds); ++i)
        file_kinds_[i] =
            file_kind{kKinds[i].extension, kKinds[i].description, std::u16string(plugin_data_folder)};
}

file_kind& ModuleFactory::FindOrAddFileKind(std::u16string_view extension) {
    const std::u16string wanted = platform::to_lower(extension);
    for (file_kind& kind : file_kinds_)
        if (platform::to_lower(kind.extension) == wanted) return kind;
    std::u16string start_folder = file_kinds_.empty() ? std::u16string() : file_kinds_.front().start_folder;
    file_kinds_.push_back(
        file_kind{std::u16string(extension), std::u16string(extension) + u" Files", std::move(start_folder)});
    return file_kinds_.back();
}
