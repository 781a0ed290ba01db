#pragma once
// PlugOwner: what a document plug needs of the module that holds it. The module document
// object (CUG) implements it; every operation has the behaviour of a plain module here, so a
// module overrides only what it extends. GUI thread only.

#include <cstdint>
#include <string>
#include <vector>

class CDocOb;
class CLine2;
class IPlug;
class IPlugDescriptionDecorator;
class Module_Info;
struct ModuleParameterDescription;
class Plug_decorator_sdk2;
class UPlug;

class PlugOwner {
public:
    virtual ~PlugOwner() = default;

    // The module as a document object (type, handle, parent container, document).
    virtual CDocOb& GetOwnerObject() = 0;
    // The module's plugs in their order.
    virtual const std::vector<IPlug*>& GetPlugs() = 0;

    // Makes a plug on the pin whose chain ends in `end` (a new CPlug4, or CPlugIO4 for a
    // container IO pin); owned by the caller. `end` is a chain end of another plug: the new
    // plug gets its own end on the same description.
    virtual IPlug* CreatePlug(IPlugDescriptionDecorator& end) = 0;
    // Takes ownership of `plug`, inserts it in plug order, attaches it and tells the parent
    // container (code 7).
    virtual void AddPlugAndNotifyParent(IPlug* plug) = 0;
    // Calls the plug's OnRemovedFromModule, takes it out of the list and deletes it.
    virtual void RemovePlug(IPlug* plug) = 0;

    virtual void OnLineAdded(CLine2* line) { (void)line; }
    virtual void OnPlugLineRemoved(IPlug* plug) { (void)plug; }
    // A plug event (codes 27 and 54) that reached this module.
    virtual void OnPlugEvent(IPlug* plug, IPlug* origin, int32_t code) {
        (void)plug;
        (void)origin;
        (void)code;
    }
    // A plug's document value changed: the module passes it on to its engine plug.
    virtual void PlugValueChanged(IPlug* plug) { (void)plug; }
    // A plug's name or appearance changed: code 7 to the parent container.
    virtual void PlugChanged(IPlug* plug);
    // For a list plug that has an automatic list: the names of the module's auto-duplicate
    // plugs that have lines, joined by commas, or "<none>"; otherwise `metadata` unchanged.
    virtual std::u16string GetPlugNameList(IPlug* plug, const std::u16string& metadata);
    // A GUI module may put a value object of its own into `decorator` here.
    virtual void GetModuleFeature(int32_t pin_id, Plug_decorator_sdk2* decorator) {
        (void)pin_id;
        (void)decorator;
    }
    virtual void RefreshPlugEnumLists() {}
    // True when the module takes no part in the engine build.
    virtual bool SkipDsp() { return false; }
    // The engine plug that belongs to `plug`; null until the engine is built.
    virtual UPlug* GetDspPlug(IPlug* plug) {
        (void)plug;
        return nullptr;
    }
    // The owning container's switch for hiding plugs.
    virtual bool ContainerHidesPlugs() { return false; }

    // Container boundary (IO plugs): the module on the other side. For a container's inner
    // IO module the parent container; for a container its IO module (made when missing).
    virtual PlugOwner* GetOtherSideOfBoundary() { return nullptr; }

    // Patch-manager services that plugs ask for; nothing without a patch manager.
    virtual void FindHostControl(const std::u16string& name) { (void)name; }
    virtual void RegisterParameter(const ModuleParameterDescription& parameter) { (void)parameter; }
    virtual void MapSdk2PatchMemory(IPlug* plug) { (void)plug; }

    // Code 7 with this module to the parent container's clients.
    void NotifyParentChanged();
};
