#pragma once
// CPlug4: the document plug of current projects. It keeps its owner module, its lines (in
// the order they were added), its structure-view position and a hidden mark; every other
// answer comes from its description chain, whose head it holds. CPlugSdk2Dynamic is the
// same plug made at run time by an SDK2 module plug-in on a description it owns.
//
// Ownership: the plug owns its chain (decorators and an end of its own, never the shared
// pin description); lines belong to their container and are only listed here. Destroying a
// plug deletes its lines. GUI thread only.

#include <cstdint>
#include <vector>

#include "document/IPlug.h"
#include "document/IPlugDescriptionDecorator.h"
#include "document/plug_line_list.h"
#include "document/values/Notifier.h"
#include "platform/archive/CObject.h"

class Module_Info;

class CPlug4 : public CObject, public IPlug, public Notifier {
    TL_DECLARE_SERIAL(CPlug4)

public:
    // The archive's form: no owner, no chain until the record is read.
    CPlug4() = default;
    // Takes ownership of `chain_head` (a chain end or decorators in front of one).
    CPlug4(PlugOwner* owner, IPlugDescriptionDecorator* chain_head);
    // Deletes its lines, tells its clients code 8, releases its chain.
    ~CPlug4() override;

    // Reads the chain head and the line list (load only).
    void Serialize(CArchive& ar) override;

    bool IsValueEditable() override { return Head()->IsValueEditable(this); }
    bool IsRenamable() override { return Head()->IsRenamable(this); }
    bool AcceptsAnotherLine() override { return Head()->AcceptsAnotherLine(this); }
    bool CanBeRemoved() override { return Head()->CanBeRemoved(this); }
    bool TakesDocumentValue() override { return Head()->TakesDocumentValue(this); }
    bool IgnoresPatchChange() override { return Head()->IgnoresPatchChange(this); }
    bool IsShownInStructure() override { return Head()->IsShownInStructure(this); }
    bool IsFilename() override { return Head()->IsFilename(this); }
    bool IsSpare() override { return Head()->IsSpare(this); }
    bool IsVariablePlug() override { return Head()->IsVariablePlug(this); }
    bool IsAutoRename() override { return Head()->IsAutoRename(this); }
    bool IsParameter() override { return Head()->IsParameter(this); }
    bool IsHostConnect() override { return Head()->IsHostConnect(this); }
    bool IsPolyphonic() override { return Head()->IsPolyphonic(this); }
    bool IsPolyphonicGate() override { return Head()->IsPolyphonicGate(this); }
    bool HasPinFlag4000000() override { return Head()->HasPinFlag4000000(this); }
    int32_t GetParameterId() override { return Head()->GetParameterId(this); }
    int32_t GetParameterField() override { return Head()->GetParameterField(this); }
    std::u16string GetHostConnectText() override { return Head()->GetHostConnectText(this); }
    bool IsGuiPin() override { return Head()->IsGuiPin(this); }
    bool IsSdk2GuiPlug() override { return Head()->IsSdk2GuiPlug(this); }
    bool IsGuiAndDsp() override { return Head()->IsGuiAndDsp(this); }
    bool IsMinimised() override { return Head()->IsMinimised(this); }
    bool IsAutoConfigureParameter() override { return Head()->IsAutoConfigureParameter(this); }
    bool IsContainerIo() override { return false; }
    bool TwinIsUnconnected() override { return false; }
    bool KeepsValue() override { return Head()->KeepsValue(this); }
    bool IsHidden() override { return hidden_ != 0; }
    bool IsAutoDuplicate() override { return Head()->IsAutoDuplicate(this); }
    bool ChecksListCompatibility() override { return Head()->ChecksListCompatibility(this); }
    bool IsPrivate() override { return Head()->IsPrivate(this); }
    bool HasAutomaticList() override { return Head()->HasAutomaticList(this); }
    bool IsConnectedTo(IPlug* other) override;
    PlugOwner* GetOwner() override { return owner_; }
    IPlug* GetFirstLineOtherEnd() override;
    std::u16string GetDisplayText() override { return Head()->GetDisplayText(this); }
    std::u16string GetName() override { return Head()->GetName(this); }
    int32_t GetDatatype() override { return Head()->GetDatatype(this); }
    std::u16string GetNotes() override { return Head()->GetNotes(this); }
    std::u16string GetFileExtension() override { return Head()->GetFileExtension(this); }
    int32_t GetLineCount() override { return static_cast<int32_t>(lines_.size()); }
    bool HasLineToBuiltModule() override;
    std::u16string GetValueText() override { return Head()->GetValueText(this); }
    DocPoint GetPosition() override { return position_; }
    std::u16string GetListText() override;
    int32_t GetDirection() override { return Head()->GetDirection(this); }
    UPlug* GetDspPlug() override { return Head()->GetDspPlug(this); }
    std::u16string GetHint() override { return Head()->GetHint(this); }
    pin_range GetRange() override { return Head()->GetRange(this); }
    std::u16string GetUnitText() override { return Head()->GetUnitText(this); }
    std::span<CLine2* const> GetLines() override { return lines_.Get(); }
    CObject* AsObject() override { return this; }
    void SetPosition(int32_t x, int32_t y) override;
    void SetHidden(uint8_t hidden) override { hidden_ = hidden; }
    // Only inputs, GUI pins and plugs that keep their value take a value.
    void SetValue(const std::u16string& text) override;
    void StoreValue(const std::u16string& text) override;
    void Rename(const std::u16string& name) override { Head()->Rename(this, name); }
    void SetOwner(PlugOwner* owner) override { owner_ = owner; }
    void AddLine(CLine2* line) override;
    void OnRemovedFromModule() override {}
    void OnSourceLost() override { Head()->OnSourceLost(this); }
    void Attach(bool loading) override;
    void RemoveLineFromList(CLine2* line) override;
    void OnLineRemoved() override;
    void DisconnectAll() override;
    void NotifyLines(int32_t code, int32_t data) override;
    void PropagateUpstream(IPlug* origin, int32_t code) override;
    void PropagateDownstream(IPlug* origin, int32_t code) override;
    void OnConnectionsChanged() override { Head()->OnConnectionsChanged(this); }
    IPlug* AutoDuplicate() override;
    IPlugDescriptionDecorator* PushDecorator(IPlugDescriptionDecorator* link) override;
    void UnlinkDecorator(IPlugDescriptionDecorator* link) override;
    void Notify(int32_t code, int32_t data) override { Notifier::Notify(code, data); }
    int32_t GetPinId() override { return Head()->GetPinId(this); }
    void SetPinId(int32_t id) override { Head()->SetPinId(this, id); }
    IPlug* EndByDirection(int32_t direction) override;
    generic_variable* GetSdk2Variable() override { return Head()->GetSdk2Variable(this); }
    generic_control* GetSdk2Control() override { return Head()->GetSdk2Control(this); }
    Notifier* GetNotifier() override { return this; }
    void ListLine(CLine2* line) override;
    void DropLine(CLine2* line) override;

    // The first link of the chain.
    IPlugDescriptionDecorator* GetChainHead() const { return head_; }
    // The last link (the description the chain ends in).
    IPlugDescriptionDecorator* GetChainEnd() const;
    // After the module type was re-resolved: points the chain end at the type's own pin
    // description with the plug's pin id, when the type has one.
    void ResolveChainEnd();
    // While its module's plug list is read: a plug read before (at the far end of a line of
    // a module read earlier) could not see its type and keeps a copy of its stored pin; it
    // shares the type's registered pin instead when that answers the same.
    void ShareRegisteredPin(const Module_Info* type);

protected:
    IPlugDescriptionDecorator* Head();
    void PlainAddLine(CLine2* line);
    // The AddLine steps of this class (used by CPlugIO4, which adds its own around them).
    void AddLineSteps(CLine2* line, bool was_spare);

private:
    bool OnOwnSide();

    IPlugDescriptionDecorator* head_ = nullptr;  // owned
    PlugOwner* owner_ = nullptr;                 // not owned
    plug_line_list lines_;
    DocPoint position_;
    uint8_t hidden_ = 0;
};

// A CPlug4 made at run time by an SDK2 module plug-in, ending in a description it owns.
class CPlugSdk2Dynamic : public CPlug4 {
    TL_DECLARE_SERIAL(CPlugSdk2Dynamic)

public:
    CPlugSdk2Dynamic() = default;
    CPlugSdk2Dynamic(PlugOwner* owner, IPlugDescriptionDecorator* self_contained)
        : CPlug4(owner, self_contained) {}
};
