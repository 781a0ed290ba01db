#pragma once
// IPlugDescriptionDecorator: one link of a document plug's description chain. The chain
// runs from the plug through decorators (each overriding a few answers for this one plug)
// to an end that describes the pin: the module type's shared pin description
// (PinDescriptionEnd) or a description the plug owns (PlugDescriptionSelfContained).
// Decorators are ordered by priority, lowest nearest the plug.
//
// Every operation takes the plug it answers for: several answers depend on the plug's lines
// and on what links nearer the plug say, which the chain end learns through the plug's own
// operations. GUI thread only.

#include <cstdint>
#include <string>

#include "registry/pin_range.h"

class CLine2;
class CObject;
class IPlug;
class InterfaceObject;
class PinDescriptionEnd;
class UPlug;
class generic_control;
class generic_variable;

class IPlugDescriptionDecorator {
public:
    virtual ~IPlugDescriptionDecorator() = default;

    virtual bool IsValueEditable(IPlug* plug) = 0;
    virtual bool IsRenamable(IPlug* plug) = 0;
    virtual bool AcceptsAnotherLine(IPlug* plug) = 0;
    virtual bool CanBeRemoved(IPlug* plug) = 0;
    virtual bool TakesDocumentValue(IPlug* plug) = 0;
    virtual bool IgnoresPatchChange(IPlug* plug) = 0;
    virtual bool IsShownInStructure(IPlug* plug) = 0;
    virtual bool IsFilename(IPlug* plug) = 0;
    virtual bool IsSpare(IPlug* plug) = 0;
    virtual bool IsVariablePlug(IPlug* plug) = 0;
    virtual bool IsAutoRename(IPlug* plug) = 0;
    virtual bool IsParameter(IPlug* plug) = 0;
    virtual bool IsHostConnect(IPlug* plug) = 0;
    virtual bool IsPolyphonic(IPlug* plug) = 0;
    virtual bool IsPolyphonicGate(IPlug* plug) = 0;
    virtual bool HasPinFlag4000000(IPlug* plug) = 0;
    virtual int32_t GetParameterId(IPlug* plug) = 0;
    virtual int32_t GetParameterField(IPlug* plug) = 0;
    virtual std::u16string GetHostConnectText(IPlug* plug) = 0;
    virtual bool IsGuiPin(IPlug* plug) = 0;
    virtual bool IsSdk2GuiPlug(IPlug* plug) = 0;
    virtual bool IsGuiAndDsp(IPlug* plug) = 0;
    virtual bool IsMinimised(IPlug* plug) = 0;
    virtual bool IsAutoConfigureParameter(IPlug* plug) = 0;
    virtual bool KeepsValue(IPlug* plug) = 0;
    virtual bool IsAutoDuplicate(IPlug* plug) = 0;
    virtual bool ChecksListCompatibility(IPlug* plug) = 0;
    virtual bool IsPrivate(IPlug* plug) = 0;
    virtual bool HasAutomaticList(IPlug* plug) = 0;
    virtual std::u16string GetDisplayText(IPlug* plug) = 0;
    virtual std::u16string GetName(IPlug* plug) = 0;
    virtual int32_t GetDatatype(IPlug* plug) = 0;
    virtual std::u16string GetNotes(IPlug* plug) = 0;
    virtual std::u16string GetFileExtension(IPlug* plug) = 0;
    virtual std::u16string GetValueText(IPlug* plug) = 0;
    virtual std::u16string GetMetadata(IPlug* plug) = 0;
    virtual int32_t GetDirection(IPlug* plug) = 0;
    virtual UPlug* GetDspPlug(IPlug* plug) = 0;
    virtual std::u16string GetHint(IPlug* plug) = 0;
    virtual pin_range GetRange(IPlug* plug) = 0;
    virtual std::u16string GetUnitText(IPlug* plug) = 0;
    // This link as an archive object.
    virtual CObject* AsObject() = 0;
    virtual void SetValue(IPlug* plug, const std::u16string& text) = 0;
    virtual void StoreValue(IPlug* plug, const std::u16string& text) = 0;
    virtual void Rename(IPlug* plug, const std::u16string& name) = 0;
    virtual void NotifyLineAdded(IPlug* plug, CLine2* line) = 0;
    virtual void OnSourceLost(IPlug* plug) = 0;
    // Deletes every link the plug owns from here to the end, each after its successors.
    virtual void ReleaseChain(IPlug* plug) = 0;
    virtual void OnAttached(IPlug* plug, bool loading) = 0;
    virtual void OnConnectionsChanged(IPlug* plug) = 0;
    virtual int32_t GetPinId(IPlug* plug) = 0;
    virtual void SetPinId(IPlug* plug, int32_t id) = 0;
    virtual generic_variable* GetSdk2Variable(IPlug* plug) = 0;
    virtual generic_control* GetSdk2Control(IPlug* plug) = 0;
    virtual int32_t GetPriority() { return 100; }
    // The next link; null at the chain end.
    virtual IPlugDescriptionDecorator* GetNext() = 0;
    virtual void SetNext(IPlugDescriptionDecorator* next) = 0;

    // The shared pin description at a chain end that has one; null for every other link.
    virtual const InterfaceObject* GetPinDescription() { return nullptr; }
    // The link as the end that answers from a pin description, or null: the answer of a
    // dynamic_cast at the cost of one virtual call.
    virtual PinDescriptionEnd* AsPinDescriptionEnd() { return nullptr; }
};
