#pragma once
// CLine2: one connection of the structure view, from an output plug (the source) to an
// input plug (the destination). A child of the container that holds it, and listed by both
// of its plugs. The ends are not owned.
//
// Destroying a line takes it out of its container and out of both plugs' line lists before
// either plug hears OnLineRemoved (a spare plug that lost its last line may then remove
// itself from its module). GUI thread only.

#include "document/CDocOb.h"
#include "platform/InlineList.h"

class IPlug;

class CLine2 : public CDocOb {
    TL_DECLARE_SERIAL(CLine2)

public:
    // The archive's form: no ends, not highlighted.
    CLine2() = default;
    // Orders the two plugs into output and input end and adds the line to both.
    CLine2(IPlug* first, IPlug* second);
    ~CLine2() override;

    // Reads the record (load only). The ends are not told: each plug's record lists its lines.
    void Serialize(CArchive& ar) override;
    CLine2* AsLine() override { return this; }

    void OpenPropertiesView() override {}
    void GetViewRect(DocRect& out, int32_t kind) override;
    void SetViewRect(int32_t kind, const DocRect& rect) override;
    std::u16string GetTitle() override { return u"Line"; }
    void SetTitle(const std::u16string&) override {}
    void EmptyHook(int32_t) override {}

    // Marks the line (a feedback loop): code 35, then code 36, both with 0.
    void Highlight();
    // Clears the end that is `plug` (both when it is both).
    void ForgetEnd(IPlug* plug);
    // Which plugs list this line (kept by the plugs' ListLine and DropLine).
    void NoteListed(IPlug* plug);
    void NoteUnlisted(IPlug* plug);
    // Whether `plug` lists this line (what NoteListed and NoteUnlisted have kept).
    bool IsListedBy(const IPlug* plug) const { return listed_by_.Contains(const_cast<IPlug*>(plug)); }

    IPlug* GetOutputEnd() const { return output_; }
    IPlug* GetInputEnd() const { return input_; }
    // The end that is not `plug` (the input end when `plug` is neither).
    IPlug* GetOtherEnd(const IPlug* plug) const { return plug == output_ ? input_ : output_; }
    bool IsHighlighted() const { return highlighted_; }

private:
    IPlug* output_ = nullptr;
    IPlug* input_ = nullptr;
    bool highlighted_ = false;
    DocRect rect_;
    InlineList<IPlug*, 2> listed_by_;  // its two ends, as a rule
};
