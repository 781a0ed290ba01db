#pragma once
// CPlugIO4: a plug of a container's outer side or of its inner IO module, paired with a twin
// on the other side of the container boundary. Both twins are made on the container IO pin
// (autoDuplicate), so each side always has one free plug. The first line on a free plug (one
// without a twin) fixes direction, datatype and name on both sides, links the twins and adds
// a free plug on each side; a pair made together (a project's declared plug) keeps its own. Events and questions that reach an IO plug from the side where nothing is
// connected pass through to the twin, so a line through a container acts as one connection.
//
// Ownership: twins do not own each other; removing one from its module removes the other.

#include "document/CPlug4.h"

class CPlugIO4 : public CPlug4 {
    TL_DECLARE_SERIAL(CPlugIO4)

public:
    // The archive's form: no twin, input, audio.
    CPlugIO4() = default;
    CPlugIO4(PlugOwner* owner, IPlugDescriptionDecorator* chain_head) : CPlug4(owner, chain_head) {}
    // Unlinks the twins (both forget each other), then goes as a CPlug4.
    ~CPlugIO4() override;

    // The CPlug4 record, then direction (uint16), datatype (uint16), twin (CPlugIO4 or none).
    void Serialize(CArchive& ar) override;

    bool CanBeRemoved() override;
    bool IsSpare() override { return CanBeRemoved(); }
    bool IsVariablePlug() override { return true; }
    bool IsGuiPin() override;
    bool IsContainerIo() override { return true; }
    bool TwinIsUnconnected() override;
    bool IsAutoDuplicate() override { return true; }
    int32_t GetDatatype() override { return datatype_; }
    std::u16string GetFileExtension() override;
    std::u16string GetListText() override;
    int32_t GetDirection() override { return direction_; }
    pin_range GetRange() override;
    void Rename(const std::u16string& name) override;
    void AddLine(CLine2* line) override;
    void OnRemovedFromModule() override;
    void PropagateUpstream(IPlug* origin, int32_t code) override;
    void PropagateDownstream(IPlug* origin, int32_t code) override;
    IPlug* EndByDirection(int32_t direction) override;
    generic_variable* GetSdk2Variable() override;
    generic_control* GetSdk2Control() override { return nullptr; }

    CPlugIO4* GetTwin() const { return twin_; }
    // Links two plugs both ways (either may be null: then only the other forgets its twin).
    static void LinkTwins(CPlugIO4* a, CPlugIO4* b);
    void SetDirection(int32_t direction) { direction_ = direction; }
    void SetDatatype(int32_t datatype) { datatype_ = datatype; }

private:
    void Unlink();
    // Finds the last spare plug among the other side's plugs and links it as the twin.
    void MakeTwin();

    CPlugIO4* twin_ = nullptr;  // not owned
    int32_t direction_ = DR_IN;
    int32_t datatype_ = DT_AUDIO;
};
