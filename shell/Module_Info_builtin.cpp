#include "registry/Module_Info.h"

#include <vector>

#include "engine/ug_base.h"

// The built-in types list their pins by asking a module made for the purpose, so this part of
// Module_Info needs the module base; it is linked by the layer that holds the table of
// built-in types (BuiltinModules.cpp), keeping the registry itself free of module headers.

std::unique_ptr<Module_Info> Module_Info::ConstructBuiltIn(std::u16string_view id, uint32_t name_string_id,
                                                           uint32_t group_string_id,
                                                           document_factory_fn document_factory,
                                                           dsp_factory_fn dsp_factory, uint32_t flags) {
    auto type = std::make_unique<Module_Info>();
    type->id_ = std::u16string(id);
    type->name_string_id_ = name_string_id;
    type->group_string_id_ = group_string_id;
    type->document_factory_ = document_factory ? document_factory : CreateCUG;
    type->dsp_factory_ = dsp_factory;
    type->flags_ = flags | module_flags::listsOwnPins;
    type->registered_ = true;
    type->TakePinsFromModule(type->CreateDspObject());
    type->dsp_pins_loaded_ = true;
    return type;
}

void Module_Info::TakePinsFromModule(ug_base* module) {
    if (!module) return;
    std::vector<InterfaceObject*> list;
    module->ListInterface(list);
    delete module;
    TakePinsFromList(list);
}
