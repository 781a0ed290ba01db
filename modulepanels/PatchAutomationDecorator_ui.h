#pragma once
// PatchAutomationDecorator_ui: an invisible frame around a container's panel (or the panel of
// a hosted plug-in) that embeds the GUI end of the owner's patch parameters. Every widget
// inside the frame that binds to a patch parameter finds the automator through
// FindGuiPatchAutomator. The frame holds exactly one child, takes that child's size and
// places it at its own origin; the child is owned and deleted with the frame. GUI thread only.

#include "document/values/GuiPatchAutomator.h"
#include "panel/CPaintObject.h"

class IGuiHost;

class PatchAutomationDecorator_ui : public CPaintObject {
public:
    // The automator joins `host` (which must outlive the frame).
    explicit PatchAutomationDecorator_ui(IGuiHost* host, CDocOb* owner = nullptr);
    // The automator leaves its host and deletes its pins before the child goes.
    ~PatchAutomationDecorator_ui() override;

    it_visual_ob* NewChildIterator() override { return new it_visual_ob_single(child_); }
    SIZE CalcLayout(int max_width, int max_height) override;
    void SetRect(const RECT& rect) override;
    void OnChildRectChanged(CVisualOb* child) override;
    void SetFocus() override;

    GuiPatchAutomator& Automator() { return *automator_; }
    CVisualOb* GetChild() const { return child_; }

private:
    CVisualOb* child_ = nullptr;
    std::unique_ptr<GuiPatchAutomator> automator_;
};

// The automator of the nearest PatchAutomationDecorator_ui at or above `visual`; null when
// the visual lies in no such frame.
GuiPatchAutomator* FindGuiPatchAutomator(CVisualOb* visual);
