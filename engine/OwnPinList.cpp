/*
 * Makes plugs for a module from one of two sources, picked once at construction: pin descriptions
 * shared through its type, or a list the module fills itself.
 */
#include "engine/OwnPinList.h"

#include <typeinfo>

#include "engine/ConnectPlugs.h"
#include "engine/ug_base.h"
#include "registry/InterfaceObject.h"
#include "registry/Module_Info.h"

OwnPinList::OwnPinList(ug_base* module, Module_Info* type, std::size_t expected) : module_(module) {
    PinBindingList* bindings = type != nullptr ? type->SharedPinBindings() : nullptr;
    if (bindings != nullptr) {
        shared_ = bindings->Trusted(typeid(*module));
        if (shared_ != nullptr) return;
    }
    own_.reserve(expected);
    module->ListInterface(own_);
    // The offer comes after ListInterface, so own_ is already filled.
    if (bindings != nullptr && !bindings->ListsPerObject()) bindings->Offer(typeid(*module), module, own_);
}

OwnPinList::~OwnPinList() {
    // With shared descriptions own_ stays empty, so nothing of the type's is deleted.
    for (InterfaceObject* d : own_) delete d;
}

const InterfaceObject& OwnPinList::at(std::size_t i) const {
    return shared_ != nullptr ? (*shared_)[i].description : *own_[i];
}

UPlug* OwnPinList::MakePlug(std::size_t i, int32_t pin_id) const {
    if (shared_ != nullptr) {
        const PinBindingList::pin& p = (*shared_)[i];
        // The member is worked out for module_ from the shared pin.
        return MakeBoundPlug(module_, p.description, pin_id, PinBindingList::MemberOf(p, module_));
    }
    return MakeBoundPlug(module_, *own_[i], pin_id, own_[i]->GetBoundMember());
}
