#pragma once
// ModuleFactory: the process-wide registry of module types. Built on first use and filled with
// the built-in types (RegisterBuiltinModules); extended by the module types a project stores in
// its module database and by the module plug-in files a project carries. Lookup is by id text,
// exact and case-sensitive (the id's ANSI bytes compared byte-wise).
//
// It also holds the module-file scan with its file list and set-up mark, and the file kinds of
// the file dialogs (ModuleFiles.cpp).
//
// Threads: filled at load; project loads, module-file scans and file dialogs run on a host
// GUI thread; the engine looks types up while it builds its graph. Instances of the plug-in
// run on different host threads, so one instance's project load may add types while another
// builds its graph: the id map is guarded by a reader-writer lock. Types are never removed, so
// a type found stays valid without the lock. The audio thread never looks types up (graphs
// and voices are built before audio runs).

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/archive/CArchive.h"
#include "registry/Module_Info.h"

// One kind of file in the file dialogs.
struct file_kind {
    std::u16string extension;  // without dot; "*" for any
    std::u16string description;
    std::u16string start_folder;
};

// Makes the type of one module in an SDK2 or older module plug-in file (the hosting code's
// Module_Info_Plugin): DLL full path, first id, group text, flags, file text, index.
using plugin_type_maker_fn = std::unique_ptr<Module_Info> (*)(const std::u16string& full_path,
                                                              const std::u16string& first_id,
                                                              const std::u16string& group, uint32_t flags,
                                                              const std::u16string& file_text, int32_t index);

class ModuleFactory {
public:
    // An empty registry (tests build their own; the process uses Instance()).
    ModuleFactory();
    ~ModuleFactory();
    ModuleFactory(const ModuleFactory&) = delete;
    ModuleFactory& operator=(const ModuleFactory&) = delete;

    // The process-wide registry, with every built-in type registered on the first call.
    static ModuleFactory& Instance();

    // ---- Registration forms ----
    // A type made by Module_Info::ConstructBuiltIn. An empty id is refused (false); a taken id
    // shows "RegisterModule Error. Module found twice. %s" and keeps the first type (true).
    bool RegisterModule(std::unique_ptr<Module_Info> type);
    bool RegisterDescriptor(const module_descriptor& d);
    bool RegisterIdFirstDescriptor(const module_descriptor_id_first& d);
    bool RegisterCallbacks(module_info_fn info, module_pin_fn pins, gui_factory_fn factory);

    // ---- Lookup ----
    // The registered type, or a new empty registered one entered under that (ANSI) id.
    Module_Info* FindOrCreateModule(std::string_view ansi_id);
    // The registered type, or nullptr. Never calls a factory.
    Module_Info* FindModule(std::u16string_view id) const;
    // The registered type's new document object; nullptr when the id is not registered or
    // its document class is not part of this build.
    CDocOb* CreateDocumentObject(std::u16string_view id);
    // The registered type's new engine object. When there is none (id not registered, or the
    // type's engine class missing from this build) answers nullptr and, when `error` is given,
    // sets it to a message naming the type.
    ug_base* CreateDspObject(std::u16string_view id, std::u16string* error = nullptr);

    // ---- Module database of a project ----
    // Reads Module_Info objects (or subclasses) up to the null reference that ends the list.
    // A type whose id is free becomes the registered type; one whose id is taken goes to the
    // duplicates list. Throws the archive's error on bad data; whatever was read stays owned.
    void ReadModuleDatabase(CArchive& archive);
    // Enters one type read from a project (the step above, for one object).
    void EnterDatabaseType(std::unique_ptr<Module_Info> type);
    void DeleteDatabaseDuplicates() { database_duplicates_.clear(); }
    std::size_t DatabaseDuplicateCount() const { return database_duplicates_.size(); }

    // Objects whose lifetime the registry takes over until the process ends.
    template <class T>
    void KeepUntilExit(T* object) {
        kept_objects_.push_back(std::shared_ptr<T>(object));
    }

    // ---- Module files and file kinds (ModuleFiles.cpp) ----
    // Offers one file written out of a project: "tl1" and "dll" files are listed; "tlp" and
    // "tlm" files are loaded and their module types registered. Answers false when a module
    // file is refused for what it holds (damaged or cut short, not a native shared object,
    // or code that throws while describing its types): nothing of it was registered, and the
    // caller that wrote it should not keep it.
    bool ScanPluginFile(std::u16string_view folder, std::u16string_view file_name,
                        std::u16string_view full_path);
    // Fills the 11 file kinds, each starting in `plugin_data_folder`.
    void SetFileFolders(std::u16string_view plugin_data_folder);
    // The first kind whose extension equals `extension` ignoring case, else a new one. The
    // reference lasts until the next kind is added.
    file_kind& FindOrAddFileKind(std::u16string_view extension);
    void MarkSetUp() { set_up_ = true; }
    bool IsSetUp() const { return set_up_; }
    const std::vector<std::u16string>& FileList() const { return file_list_; }
    const std::vector<file_kind>& FileKinds() const { return file_kinds_; }
    // The hosting code connects the maker of module plug-in types here; until it does, module
    // plug-in files register nothing.
    void SetPluginTypeMaker(plugin_type_maker_fn maker) { plugin_type_maker_ = maker; }

    // Module files this process wrote out of a project during its load and checked on disk
    // afterwards (compared as absolute paths with links resolved). Only these load as the files of SDK3 module types, whose
    // names come from project data. Any thread.
    void NoteWrittenModuleFile(std::u16string_view full_path);
    bool IsWrittenModuleFile(std::u16string_view full_path) const;
    // The path of the module file of that file name (ignoring case) this process wrote, or
    // empty.
    std::u16string WrittenModuleFileNamed(std::u16string_view file_name) const;
    // A written file refused and removed again: whatever appears later under its path is not
    // the project's module file.
    void ForgetWrittenModuleFile(std::u16string_view full_path);
    // A module file of the project that could not be written in any folder (told when it
    // failed), by its bare name: a type naming it says so rather than that it is not the
    // project's.
    void NoteUnwrittenModuleFile(std::u16string_view file_name);
    bool IsUnwrittenModuleFile(std::u16string_view file_name) const;

    // ---- Inspection ----
    std::size_t TypeCount() const {
        std::shared_lock<std::shared_mutex> lock(types_mutex_);
        return types_.size();
    }
    std::vector<std::u16string> RegisteredIds() const;

private:
    // Enters a module plug-in type (the module-file scan's rule for taken ids).
    void EnterPluginType(std::unique_ptr<Module_Info> type, std::u16string_view full_path);

    std::vector<std::u16string> file_list_;
    bool set_up_ = false;
    std::vector<file_kind> file_kinds_;
    mutable std::shared_mutex types_mutex_;  // guards types_ (the map, not the types)
    std::map<std::string, std::unique_ptr<Module_Info>> types_;
    std::vector<std::unique_ptr<Module_Info>> database_duplicates_;
    std::vector<std::shared_ptr<void>> kept_objects_;
    plugin_type_maker_fn plugin_type_maker_ = nullptr;
    mutable std::mutex written_mutex_;
    std::vector<std::u16string> written_module_files_;
    std::vector<std::u16string> unwritten_module_names_;
};

// Enters the archived classes of module types and pin descriptions ("Module_Info",
// "InterfaceObject") in a class registry. Instance() does it for the global registry.
void RegisterModuleArchiveClasses(CClassRegistry& registry);

// The message shown when a type's engine object cannot be made.
std::u16string ModuleUnavailableMessage(std::u16string_view id, bool registered);
