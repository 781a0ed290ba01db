/*
 * Passes layout down to the one child and takes size changes back up from it, so that frame and
 * child stay equally large. The frame sits at its place in the parent, while the child sits at 0,0
 * inside the frame.
 */
#include "modulepanels/PatchAutomationDecorator_ui.h"

#include <memory>

PatchAutomationDecorator_ui::PatchAutomationDecorator_ui(IGuiHost* host, CDocOb* owner)
    : CPaintObject(owner), automator_(std::make_unique<GuiPatchAutomator>(host)) {}

PatchAutomationDecorator_ui::~PatchAutomationDecorator_ui() {
    // Widgets bound to the automator's pins end on their dummies before they go.
    automator_.reset();
    DeleteOwnedChildren();
}

SIZE PatchAutomationDecorator_ui::CalcLayout(int max_width, int max_height) {
    SIZE s{0, 0};
    if (child_ != nullptr) s = child_->CalcLayout(max_width, max_height);
    cached_width_ = s.cx;
    cached_height_ = s.cy;
    return s;
}

// The child gets only the size: a frame at (50, 20, 250, 120) places it at (0, 0, 200, 100).
void PatchAutomationDecorator_ui::SetRect(const RECT& rect) {
    if (child_ != nullptr) child_->SetRect(RECT{0, 0, rect.Width(), rect.Height()});
    CPaintObject::SetRect(rect);
}

// Keeps the frame's top left corner and takes the child's new size. It calls the base SetRect, not
// this class's own, so the child is not placed again in answer to its own change.
void PatchAutomationDecorator_ui::OnChildRectChanged(CVisualOb* child) {
    const RECT c = child->GetRect();
    const RECT r{rect_.left, rect_.top, rect_.left + c.Width(), rect_.top + c.Height()};
    if (r != rect_) CPaintObject::SetRect(r);
}

void PatchAutomationDecorator_ui::SetFocus() {
    if (child_ != nullptr) child_->SetFocus();
}

GuiPatchAutomator* FindGuiPatchAutomator(CVisualOb* visual) {
    for (CVisualOb* v = visual; v != nullptr; v = v->GetParent())
        if (auto* frame = dynamic_cast<PatchAutomationDecorator_ui*>(v)) return &frame->Automator();
    return nullptr;
}
