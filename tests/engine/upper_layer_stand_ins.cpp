// test_engine links the engine without the layers above it. The registry names four functions
// that those layers define (the table of built-in types and its strings in shell/, the plain
// document objects in document/); here they stand for a plug-in that has no built-in types and
// makes no document objects. The engine's tests give their graphs their own registries.

#include <string>

#include "registry/BuiltinModules.h"
#include "registry/Module_Info.h"

void RegisterBuiltinModules(ModuleFactory&) {}

std::u16string LoadModuleString(uint32_t) {
    return {};
}

CDocOb* CreateCUG(Module_Info*) {
    return nullptr;
}

CDocOb* CreateCUG2(Module_Info*) {
    return nullptr;
}
