#pragma once
// PlugDescriptionSelfContained: the end of the description chain of a plug that an SDK2
// module plug-in makes at run time. It answers every question itself (there is no next link)
// and is owned by its plug. Its record is read and written in the same form.

#include <cstdint>
#include <string>

#include "document/IPlugDescriptionDecorator.h"
#include "platform/archive/CObject.h"
#include "registry/InterfaceObject.h"

class CArchive;

class PlugDescriptionSelfContained : public IPlugDescriptionDecorator, public CObject {
    TL_DECLARE_SERIAL(PlugDescriptionSelfContained)

public:
    // The archive's form: pin id -1, empty name, float, input, not hidden.
    PlugDescriptionSelfContained() = default;
    PlugDescriptionSelfContained(int32_t pin_id, std::u16string name, int32_t datatype, int32_t direction,
                                 uint8_t hidden)
        : pin_id_(pin_id),
          hidden_(hidden),
          name_(std::move(name)),
          datatype_(datatype),
          direction_(direction) {}

    // Reads, or writes (the hidden byte as 1 for any value but 0): pin id, hidden, name,
    // datatype, direction.
    void Serialize(CArchive& ar) override;
    // A copy with the same fields, owned by the caller.
    PlugDescriptionSelfContained* Clone() const;

    bool IsValueEditable(IPlug* plug) override;
    bool IsRenamable(IPlug*) override { return false; }
    bool AcceptsAnotherLine(IPlug*) override { return true; }
    bool CanBeRemoved(IPlug*) override { return false; }
    bool TakesDocumentValue(IPlug*) override { return false; }
    bool IgnoresPatchChange(IPlug*) override { return false; }
    bool IsShownInStructure(IPlug*) override { return hidden_ == 0; }
    bool IsFilename(IPlug*) override { return false; }
    bool IsSpare(IPlug*) override { return false; }
    bool IsVariablePlug(IPlug*) override { return false; }
    bool IsAutoRename(IPlug*) override { return false; }
    bool IsParameter(IPlug*) override { return false; }
    bool IsHostConnect(IPlug*) override { return false; }
    bool IsPolyphonic(IPlug*) override { return false; }
    bool IsPolyphonicGate(IPlug*) override { return false; }
    bool HasPinFlag4000000(IPlug*) override { return false; }
    int32_t GetParameterId(IPlug*) override { return -1; }
    int32_t GetParameterField(IPlug*) override { return -1; }
    std::u16string GetHostConnectText(IPlug*) override { return {}; }
    bool IsGuiPin(IPlug*) override { return true; }
    bool IsSdk2GuiPlug(IPlug*) override { return true; }
    bool IsGuiAndDsp(IPlug*) override { return false; }
    bool IsMinimised(IPlug*) override { return hidden_ != 0; }
    bool IsAutoConfigureParameter(IPlug*) override { return false; }
    bool KeepsValue(IPlug*) override { return false; }
    bool IsAutoDuplicate(IPlug*) override { return false; }
    bool ChecksListCompatibility(IPlug*) override { return false; }
    bool IsPrivate(IPlug*) override { return false; }
    bool HasAutomaticList(IPlug*) override { return false; }
    std::u16string GetDisplayText(IPlug*) override { return {}; }
    std::u16string GetName(IPlug*) override { return name_; }
    int32_t GetDatatype(IPlug*) override { return datatype_; }
    std::u16string GetNotes(IPlug*) override { return {}; }
    std::u16string GetFileExtension(IPlug*) override { return {}; }
    std::u16string GetValueText(IPlug*) override { return {}; }
    std::u16string GetMetadata(IPlug*) override { return {}; }
    int32_t GetDirection(IPlug*) override { return direction_; }
    UPlug* GetDspPlug(IPlug*) override { return nullptr; }
    std::u16string GetHint(IPlug*) override { return {}; }
    pin_range GetRange(IPlug*) override;
    std::u16string GetUnitText(IPlug*) override { return {}; }
    CObject* AsObject() override { return this; }
    // A text other than the (empty) default pushes a value decorator and is repeated.
    void SetValue(IPlug* plug, const std::u16string& text) override;
    void StoreValue(IPlug* plug, const std::u16string& text) override;
    void Rename(IPlug*, const std::u16string& name) override { name_ = name; }
    void NotifyLineAdded(IPlug*, CLine2*) override {}
    void OnSourceLost(IPlug*) override {}
    void ReleaseChain(IPlug*) override { delete this; }
    void OnAttached(IPlug*, bool) override {}
    void OnConnectionsChanged(IPlug*) override {}
    int32_t GetPinId(IPlug*) override { return pin_id_; }
    void SetPinId(IPlug*, int32_t id) override { pin_id_ = id; }
    generic_variable* GetSdk2Variable(IPlug*) override { return nullptr; }
    generic_control* GetSdk2Control(IPlug*) override { return nullptr; }
    IPlugDescriptionDecorator* GetNext() override { return nullptr; }
    void SetNext(IPlugDescriptionDecorator*) override {}

    uint8_t Hidden() const { return hidden_; }

private:
    int32_t pin_id_ = -1;
    uint8_t hidden_ = 0;
    std::u16string name_;
    int32_t datatype_ = DT_FLOAT;
    int32_t direction_ = DR_IN;
};
