#pragma once
// self_drawing_panel: the owner-drawn area of a module that draws its own piece of the control
// panel (envelope editor, keyboard, frequency analyser, SoundFont and wave-shaper panels).
// The panel builder asks the module for its widgets through CreatePanelWidgets; the default
// makes the drawing area under `parent`, and the panels that keep their size set
// VF_KEEP_WIDTH and VF_KEEP_HEIGHT on the parent first. The area's owner is the module, so
// its context-menu commands reach the module's OnMenuCommand. GUI thread only.

#include "panel/hasOwnerDrawn.h"

class self_drawing_panel : public hasOwnerDrawn {
public:
    self_drawing_panel(Notifier* owner_notifier, CDocOb* owner, bool keep_size)
        : hasOwnerDrawn(owner_notifier, true), owner_(owner), keep_size_(keep_size) {}

    virtual CVisualOb* CreatePanelWidgets(CVisualOb* parent) {
        if (keep_size_) parent->SetFlag(VF_KEEP_WIDTH | VF_KEEP_HEIGHT, true);
        return CreateDrawArea(parent);
    }
    void OnDrawAreaCreated(CVisualOb* area) override { area->SetOwner(owner_); }

    // The area's size in pixels.
    static SIZE AreaSize(CVisualOb* area) {
        const RECT r = area->GetRect();
        return SIZE{r.right - r.left, r.bottom - r.top};
    }

private:
    CDocOb* owner_;
    bool keep_size_;
};
