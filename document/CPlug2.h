#pragma once
// CPlug2: the plug of projects stored with file-format version 110000 or less. It has no
// description chain: it finds its pin description by its index in the owning module type's
// pin list (or a fallback "?" description past its end), answers most questions from it or
// with fixed values, keeps its own value text, position, hidden byte and lines, and ignores
// every request to change its value, name or lines beyond keeping the line list. As a
// generic_parameter it shows GUI code its name, datatype and hint.

#include <cstdint>
#include <string>
#include <vector>

#include "document/IPlug.h"
#include "document/plug_line_list.h"
#include "document/values/generic_parameter.h"
#include "platform/archive/CObject.h"

class InterfaceObject;

class CPlug2 : public CObject, public IPlug, public generic_parameter {
    TL_DECLARE_SERIAL(CPlug2)

public:
    CPlug2() = default;
    // Every line forgets this end (and lines inside a container are deleted); clients hear 8.
    ~CPlug2() override;

    // Index (int16), value text, and from version 36 on the line list (load only).
    void Serialize(CArchive& ar) override;

    // The pin description: the owning type's pin at the index, or the fallback.
    const InterfaceObject& Description();
    // The process-wide fallback: "?", input, audio, metadata "-1".
    static const InterfaceObject& FallbackDescription();

    bool IsValueEditable() override { return false; }
    bool IsRenamable() override { return false; }
    bool AcceptsAnotherLine() override { return true; }
    bool CanBeRemoved() override { return true; }
    bool TakesDocumentValue() override { return false; }
    bool IgnoresPatchChange() override;
    bool IsShownInStructure() override { return true; }
    bool IsFilename() override { return false; }
    bool IsSpare() override { return true; }
    bool IsVariablePlug() override;
    bool IsAutoRename() override;
    bool IsParameter() override;
    bool IsHostConnect() override { return false; }
    bool IsPolyphonic() override { return false; }
    bool IsPolyphonicGate() override { return false; }
    bool HasPinFlag4000000() override { return false; }
    int32_t GetParameterId() override { return -1; }
    int32_t GetParameterField() override { return -1; }
    std::u16string GetHostConnectText() override { return {}; }
    bool IsGuiPin() override;
    bool IsSdk2GuiPlug() override;
    bool IsGuiAndDsp() override;
    bool IsMinimised() override;
    bool IsAutoConfigureParameter() override { return false; }
    bool IsContainerIo() override { return false; }
    bool TwinIsUnconnected() override { return false; }
    bool KeepsValue() override;
    bool IsHidden() override { return hidden_ != 0; }
    bool IsAutoDuplicate() override;
    bool ChecksListCompatibility() override;
    bool IsPrivate() override;
    bool HasAutomaticList() override { return false; }
    bool IsConnectedTo(IPlug*) override { return false; }
    PlugOwner* GetOwner() override { return owner_; }
    IPlug* GetFirstLineOtherEnd() override;
    std::u16string GetDisplayText() override { return {}; }
    std::u16string GetName() override;
    int32_t GetDatatype() override;
    std::u16string GetNotes() override;
    std::u16string GetFileExtension() override { return {}; }
    int32_t GetLineCount() override { return static_cast<int32_t>(lines_.size()); }
    bool HasLineToBuiltModule() override { return false; }
    std::u16string GetValueText() override { return value_; }
    DocPoint GetPosition() override { return position_; }
    std::u16string GetListText() override { return {}; }
    int32_t GetDirection() override;
    UPlug* GetDspPlug() override { return nullptr; }
    std::u16string GetHint() override { return GetNotes(); }
    pin_range GetRange() override;
    std::u16string GetUnitText() override { return {}; }
    std::span<CLine2* const> GetLines() override { return lines_.Get(); }
    CObject* AsObject() override { return this; }
    void SetPosition(int32_t, int32_t) override {}
    void SetHidden(uint8_t hidden) override { hidden_ = hidden; }
    void SetValue(const std::u16string&) override {}
    void StoreValue(const std::u16string&) override {}
    void Rename(const std::u16string&) override {}
    void SetOwner(PlugOwner* owner) override { owner_ = owner; }
    void AddLine(CLine2*) override {}
    void OnRemovedFromModule() override {}
    void OnSourceLost() override {}
    void Attach(bool) override {}
    void RemoveLineFromList(CLine2* line) override { DropLine(line); }
    void OnLineRemoved() override {}
    void DisconnectAll() override;
    void NotifyLines(int32_t, int32_t) override {}
    void PropagateUpstream(IPlug*, int32_t) override {}
    void PropagateDownstream(IPlug*, int32_t) override {}
    void OnConnectionsChanged() override {}
    IPlug* AutoDuplicate() override { return nullptr; }
    IPlugDescriptionDecorator* PushDecorator(IPlugDescriptionDecorator* link) override;
    void UnlinkDecorator(IPlugDescriptionDecorator*) override {}
    void Notify(int32_t, int32_t) override {}
    int32_t GetPinId() override { return index_; }
    void SetPinId(int32_t id) override { index_ = static_cast<int16_t>(id); }
    IPlug* EndByDirection(int32_t direction) override;
    generic_variable* GetSdk2Variable() override { return nullptr; }
    generic_control* GetSdk2Control() override { return nullptr; }
    Notifier* GetNotifier() override { return this; }
    void ListLine(CLine2* line) override;
    void DropLine(CLine2* line) override;

    // generic_parameter: name, datatype and hint of the description; nothing editable.
    std::u16string ExtraText1() override { return {}; }
    bool ExtraBool1() override { return false; }
    bool ExtraBool2() override { return false; }
    bool IsEditable() override { return false; }
    void SetValueFromText(const std::u16string&) override {}
    void SetName(const std::u16string&) override {}
    std::u16string GetEnumListText() override { return {}; }
    std::u16string ExtraText2() override { return {}; }
    bool ExtraBool3() override { return false; }

private:
    bool Flag(uint32_t bits);

    uint8_t hidden_ = 0;
    DocPoint position_;
    std::u16string value_;
    int16_t index_ = 0;
    plug_line_list lines_;
    PlugOwner* owner_ = nullptr;  // not owned
};
