/*
 * Keeps one map from a module id's ANSI bytes to the type that owns it, and fills it from built-in
 * registrations and project databases. Registration either enters a finished type, where the first
 * one wins, or finds or creates a type and attaches a description to it. Creating document and
 * engine objects goes through the same lookup and then asks the type. The map is locked only
 * around its own access, so work on a found type runs outside the lock.
 */
#include "registry/ModuleFactory.h"

#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "platform/conversion.h"
#include "registry/BuiltinModules.h"

ModuleFactory::ModuleFactory() = default;

ModuleFactory::~ModuleFactory() = default;

// Initialisation of a local static runs once, and other threads calling meanwhile wait for it.
// Registration code must therefore use the registry it is handed: calling Instance() from inside
// it would re-enter the unfinished initialisation.
ModuleFactory& ModuleFactory::Instance() {
    // Built on the first call, before any plug-in instance exists; destroyed when the
    // process unloads the plug-in.
    static ModuleFactory* const instance = [] {
        static ModuleFactory registry;
        RegisterModuleArchiveClasses(CClassRegistry::Global());
        RegisterBuiltinModules(registry);
        return &registry;
    }();
    return *instance;
}

bool ModuleFactory::RegisterModule(std::unique_ptr<Module_Info> type) {
    if (!type) return false;
    // Copied before the type is moved into the map, because the message below still needs the
    // text.
    const std::u16string id = type->GetId();
    if (id.empty()) return false;
    {
        // The inner block releases the lock before the message box opens; holding it would stall
        // every lookup in other instances until the user answers.
        std::unique_lock<std::shared_mutex> lock(types_mutex_);
        auto [it, entered] = types_.try_emplace(TextToAnsiString(id));
        if (entered) {
            it->second = std::move(type);
            return true;
        }
    }
    const std::u16string text = u"RegisterModule Error. Module found twice. " + id;
    platform::message_box(text, platform::MB_OK);
    return true;
}

// Entering the slot and filling it happen under one exclusive lock, so no reader sees a null type.
// Repeated calls with one id return the same type, which lets several registrations add to it.
Module_Info* ModuleFactory::FindOrCreateModule(std::string_view ansi_id) {
    std::unique_lock<std::shared_mutex> lock(types_mutex_);
    auto& slot = types_[std::string(ansi_id)];
    if (!slot) slot = std::make_unique<Module_Info>(platform::ansi_to_utf16(ansi_id));
    return slot.get();
}

bool ModuleFactory::RegisterDescriptor(const module_descriptor& d) {
    // A null id is looked up as empty text, since a string view cannot be built from a null
    // pointer.
    FindOrCreateModule(d.id ? d.id : "")->AttachDescriptor(d);
    return true;
}

bool ModuleFactory::RegisterIdFirstDescriptor(const module_descriptor_id_first& d) {
    FindOrCreateModule(d.id ? d.id : "")->AttachIdFirstDescriptor(d);
    return true;
}

bool ModuleFactory::RegisterCallbacks(module_info_fn info_fn, module_pin_fn pins, gui_factory_fn factory) {
    module_callback_info info;
    // Without an info function the default-constructed info supplies the id and the rest.
    if (info_fn) info_fn(info);
    FindOrCreateModule(info.id)->AttachCallbacks(info, pins, factory);
    return true;
}

Module_Info* ModuleFactory::FindModule(std::u16string_view id) const {
    // Converted before locking to keep the lock short. The key must be made by the same conversion
    // that registration uses, or the id would not be found.
    const std::string key = TextToAnsiString(id);
    std::shared_lock<std::shared_mutex> lock(types_mutex_);
    const auto it = types_.find(key);
    return it == types_.end() ? nullptr : it->second.get();
}

CDocOb* ModuleFactory::CreateDocumentObject(std::u16string_view id) {
    Module_Info* type = FindModule(id);
    return type ? type->CreateDocumentObject() : nullptr;
}

ug_base* ModuleFactory::CreateDspObject(std::u16string_view id, std::u16string* error) {
    Module_Info* type = FindModule(id);
    ug_base* module = type ? type->CreateDspObject() : nullptr;
    // On success the caller's error text is left untouched, so test the returned pointer, not the
    // text.
    if (!module && error) *error = ModuleUnavailableMessage(id, type != nullptr);
    return module;
}

// Unlike RegisterModule, a taken id raises no message: the newcomer is kept, unmarked, in the
// duplicates list until DeleteDatabaseDuplicates frees it.
void ModuleFactory::EnterDatabaseType(std::unique_ptr<Module_Info> type) {
    if (!type) return;
    const std::string key = TextToAnsiString(type->GetId());
    std::unique_lock<std::shared_mutex> lock(types_mutex_);
    auto [it, entered] = types_.try_emplace(key);
    if (entered) {
        type->SetRegistered(true);
        it->second = std::move(type);
    } else {
        database_duplicates_.push_back(std::move(type));
    }
}

// Ids come out in byte order of their ANSI keys, not in order of registration.
std::vector<std::u16string> ModuleFactory::RegisteredIds() const {
    std::vector<std::u16string> ids;
    std::shared_lock<std::shared_mutex> lock(types_mutex_);
    ids.reserve(types_.size());
    for (const auto& [key, type] : types_) ids.push_back(type->GetId());
    return ids;
}

std::u16string ModuleUnavailableMessage(std::u16string_view id, bool registered) {
    const std::u16string quoted = u"\"" + std::u16string(id) + u"\"";
    if (!registered) return u"Module type " + quoted + u" is not known to this plug-in.";
    return u"Module type " + quoted + u" is not available in this build of the plug-in.";
}

void ModuleFactory::ReadModuleDatabase(CArchive& archive) {
    // Each type is owned here as soon as the archive hands it over, so a failure part way
    // keeps the types read before it and leaks nothing.
    while (Module_Info* type = archive.ReadOwnedObject<Module_Info>())
        EnterDatabaseType(std::unique_ptr<Module_Info>(type));
}

// Must run before a project's module database is read through that class registry.
void RegisterModuleArchiveClasses(CClassRegistry& registry) {
    registry.Register({TL_RUNTIME_CLASS(Module_Info), TL_RUNTIME_CLASS(InterfaceObject)});
}
