#pragma once
// OwnPinList: the pin descriptions of one engine object that lists its own pins, each with the
// member of that object its plug writes into. Where the object's type shares a trusted pin list
// (Module_Info::SharedPinBindings), the descriptions are the type's and nothing is listed;
// otherwise the object lists its pins (ListInterface) and the list offers them to the type.
// Either way a plug made here is the plug the object's own listing would make.
//
// GUI thread, during a graph build.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "registry/PinBindingList.h"

class ug_base;
class UPlug;
class InterfaceObject;
class Module_Info;

class OwnPinList {
public:
    // `type` may be null (the object lists its own pins). `expected` sizes the list up front.
    OwnPinList(ug_base* module, Module_Info* type, std::size_t expected = 0);
    ~OwnPinList();
    OwnPinList(const OwnPinList&) = delete;
    OwnPinList& operator=(const OwnPinList&) = delete;

    std::size_t size() const { return shared_ != nullptr ? shared_->size() : own_.size(); }
    // The description of pin i (i < size()). Its own bound member is not the object's: use
    // MakePlug.
    const InterfaceObject& at(std::size_t i) const;
    // A new plug of the object for pin i (i < size()), bound to the object's member.
    UPlug* MakePlug(std::size_t i, int32_t pin_id) const;
    // Whether the descriptions are the type's shared ones.
    bool Shared() const { return shared_ != nullptr; }

private:
    ug_base* module_;
    const std::vector<PinBindingList::pin>* shared_ = nullptr;
    std::vector<InterfaceObject*> own_;  // owned
};
