#pragma once
// PinDescriptionEnd: the end of a document plug's description chain that answers from a pin
// description (InterfaceObject). The description is shared and belongs to the module type,
// except one read from a project as a chain end, which this link keeps a copy of until the
// chain is re-resolved against the registered module type.
//
// The writing operations never change the description: a value, name or pin id that differs
// from it makes the plug push a decorator in front of the chain, and the request is repeated
// on the chain as it then stands.

#include <memory>

#include "document/IPlugDescriptionDecorator.h"
#include "platform/ArenaAllocated.h"
#include "registry/InterfaceObject.h"

// Made with the plug it ends, so from the document's arena while a project loads (one for
// every plug of the project): two words, on 8-byte bounds.
class PinDescriptionEnd : public IPlugDescriptionDecorator,
                          public ArenaAllocated<ObjectArena::Use::document, alignof(void*)> {
public:
    // A shared description (not owned).
    explicit PinDescriptionEnd(const InterfaceObject* description) : description_(description) {}
    // An end that owns its description (until SetDescription points it at a shared one).
    static PinDescriptionEnd* WithOwnCopy(std::unique_ptr<InterfaceObject> own);

    const InterfaceObject* GetPinDescription() override { return description_; }
    PinDescriptionEnd* AsPinDescriptionEnd() override { return this; }
    // True while the end holds a description of its own (made by WithOwnCopy).
    virtual bool HasOwnCopy() const { return false; }
    // Points the end at another shared description (a copy of its own is freed).
    void SetDescription(const InterfaceObject* description);

    bool IsValueEditable(IPlug* plug) override;
    bool IsRenamable(IPlug* plug) override;
    bool AcceptsAnotherLine(IPlug* plug) override;
    bool CanBeRemoved(IPlug* plug) override;
    bool TakesDocumentValue(IPlug* plug) override;
    bool IgnoresPatchChange(IPlug*) override { return description_->IgnoresPatchChange(); }
    bool IsShownInStructure(IPlug* plug) override;
    bool IsFilename(IPlug*) override { return description_->IsFilename(); }
    bool IsSpare(IPlug* plug) override;
    bool IsVariablePlug(IPlug*) override { return description_->IsVariablePlug(); }
    bool IsAutoRename(IPlug*) override { return description_->IsAutoRename(); }
    bool IsParameter(IPlug*) override { return description_->IsParameter(); }
    bool IsHostConnect(IPlug*) override { return description_->IsHostConnect(); }
    bool IsPolyphonic(IPlug*) override { return description_->IsPolyphonic(); }
    bool IsPolyphonicGate(IPlug*) override { return description_->IsPolyphonicGate(); }
    bool HasPinFlag4000000(IPlug*) override { return description_->HasPinFlag4000000(); }
    int32_t GetParameterId(IPlug*) override { return description_->GetParameterId(); }
    int32_t GetParameterField(IPlug*) override { return description_->GetParameterField(); }
    std::u16string GetHostConnectText(IPlug*) override { return description_->GetHostConnectText(); }
    bool IsGuiPin(IPlug*) override { return description_->IsGuiPin(); }
    bool IsSdk2GuiPlug(IPlug*) override { return description_->IsSdk2GuiPlug(); }
    bool IsGuiAndDsp(IPlug*) override { return description_->IsGuiAndDsp(); }
    bool IsMinimised(IPlug*) override { return description_->IsMinimised(); }
    bool IsAutoConfigureParameter(IPlug*) override { return description_->IsAutoConfigureParameter(); }
    bool KeepsValue(IPlug*) override { return description_->KeepsValue(); }
    bool IsAutoDuplicate(IPlug*) override { return description_->IsAutoDuplicate(); }
    bool ChecksListCompatibility(IPlug*) override { return description_->ChecksListCompatibility(); }
    bool IsPrivate(IPlug*) override { return description_->IsPrivate(); }
    bool HasAutomaticList(IPlug*) override { return description_->HasAutomaticList(); }
    std::u16string GetDisplayText(IPlug* plug) override;
    std::u16string GetName(IPlug*) override { return description_->GetName(); }
    int32_t GetDatatype(IPlug*) override { return description_->GetDatatype(); }
    std::u16string GetNotes(IPlug*) override { return description_->GetNotes(); }
    std::u16string GetFileExtension(IPlug* plug) override;
    std::u16string GetValueText(IPlug*) override { return description_->GetValueText(); }
    std::u16string GetMetadata(IPlug*) override { return description_->GetMetadata(); }
    int32_t GetDirection(IPlug*) override { return description_->GetDirection(); }
    UPlug* GetDspPlug(IPlug* plug) override;
    std::u16string GetHint(IPlug*) override { return description_->GetHint(); }
    pin_range GetRange(IPlug*) override { return description_->GetRange(); }
    std::u16string GetUnitText(IPlug*) override { return std::u16string(description_->GetUnitText()); }
    CObject* AsObject() override { return const_cast<InterfaceObject*>(description_); }
    void SetValue(IPlug* plug, const std::u16string& text) override;
    void StoreValue(IPlug* plug, const std::u16string& text) override;
    void Rename(IPlug* plug, const std::u16string& name) override;
    void NotifyLineAdded(IPlug*, CLine2*) override {}
    void OnSourceLost(IPlug*) override {}
    // The plug owns this link (never the shared description).
    void ReleaseChain(IPlug*) override { delete this; }
    void OnAttached(IPlug*, bool) override {}
    void OnConnectionsChanged(IPlug*) override {}
    int32_t GetPinId(IPlug*) override { return description_->GetPinId(); }
    void SetPinId(IPlug* plug, int32_t id) override;
    generic_variable* GetSdk2Variable(IPlug*) override { return nullptr; }
    generic_control* GetSdk2Control(IPlug*) override { return nullptr; }
    IPlugDescriptionDecorator* GetNext() override { return nullptr; }
    void SetNext(IPlugDescriptionDecorator*) override {}

    // An end with an empty description, for chains that an archive left without an end.
    static PinDescriptionEnd* MakeEmpty();

protected:
    // Frees a description of its own (ends made by WithOwnCopy hold one).
    virtual void DropOwnCopy() {}

private:
    // The facts the description's rules read, except whether a line reaches a module of the
    // engine build: that walks every line to the module at its other end and up that module's
    // containers, and only TakesDocumentValue reads it, so it is left false here.
    plug_facts FactsOf(IPlug* plug) const;

    const InterfaceObject* description_;
};
