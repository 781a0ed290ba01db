// libFuzzer target: the module database of a project (Module_Info records with their
// InterfaceObject pins, ended by a null reference), read into a registry of its own.
// Any outcome but an archive error or a clean read is a fault.

#include <cstddef>
#include <cstdint>

#include "platform/archive/CArchive.h"
#include "registry/ModuleFactory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = [] {
        RegisterModuleArchiveClasses(CClassRegistry::Global());
        return true;
    }();
    (void)registered;

    ModuleFactory registry;
    CArchive archive(data, size);
    try {
        registry.ReadModuleDatabase(archive);
    } catch (const CArchiveException&) {
    }
    archive.ReleaseUnclaimedObjects();

    // Whatever was entered must be usable.
    for (const auto& id : registry.RegisteredIds()) {
        const Module_Info* type = registry.FindModule(id);
        if (!type) __builtin_trap();
        for (int i = 0; type->GetPinByIndex(i); ++i) (void)type->GetPinByIndex(i)->GetRange();
        for (const auto& [pin_id, pin] : type->GuiPins()) (void)pin->HasAutomaticList();
    }
    registry.DeleteDatabaseDuplicates();
    return 0;
}
