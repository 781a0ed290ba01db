#include "document/ModuleBaseServices.h"

#include <string>

#include "document/CUG.h"
#include "registry/InterfaceObject.h"
#include "engine/ug_base.h"

namespace {

std::u16string document_name(const CUG* module) {
    // GetTitle reads the module's own name value only; the cast does not change the module.
    return const_cast<CUG*>(module)->GetTitle();
}

unsigned char* refresh_pending(CUG* module) {
    return &module->pending;
}

std::u16string description_name(const InterfaceObject* description) {
    return description != nullptr ? description->GetName() : std::u16string();
}

}  // namespace

void InstallModuleBaseServices() {
    ug_base::services& s = ug_base::Services();
    s.document_name = &document_name;
    s.refresh_pending = &refresh_pending;
    s.description_name = &description_name;
}
