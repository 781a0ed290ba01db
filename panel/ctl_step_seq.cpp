#include "panel/ctl_step_seq.h"

#include "document/CDocOb.h"
#include "panel/CMyView.h"

ctl_step_seq::ctl_step_seq(CDocOb* sequencer, bool drum_mode)
    : CPaintObject(sequencer), sequencer_(sequencer), drum_mode_(drum_mode) {
    SetFlag(VF_OWNED, true);
}

ctl_step_seq::~ctl_step_seq() {
    // The base removes this visual from the owner's clients.
}

CDocOb* ctl_step_seq::GetOwner() { return sequencer_; }

void ctl_step_seq::OnNotify(Notifier* sender, int32_t code, int32_t argument) {
    // The sequencer going away is never called again.
    if (code == notify_code::going_away && sender == static_cast<Notifier*>(sequencer_)) sequencer_ = nullptr;
    CPaintObject::OnNotify(sender, code, argument);  // may delete this visual
}

void ctl_step_seq::Attach() {
    if (sequencer_ != nullptr && !joined_) {
        sequencer_->AddClient(this);
        joined_ = true;
    }
}

SIZE ctl_step_seq::CalcLayout(int, int) {
    DocRect r;
    if (sequencer_ != nullptr) sequencer_->GetViewRect(r, GetViewKind());
    cached_width_ = r.right - r.left;
    cached_height_ = r.bottom - r.top;
    return SIZE{cached_width_, cached_height_};
}

void ctl_step_seq::SetRect(const RECT& rect) {
    CPaintObject::SetRect(rect);
    if (sequencer_ == nullptr) return;
    // The sequencer keeps its rectangle in the panel's coordinates; inside a module frame the
    // group sits at the frame's margin, so the place is mapped to the panel first.
    POINT origin{rect.left, rect.top};
    CVisualOb* panel = GetParent();
    while (panel != nullptr && panel->GetParent() != nullptr && dynamic_cast<CMyView_base*>(panel) == nullptr) panel = panel->GetParent();
    if (GetParent() != nullptr && panel != nullptr && panel != GetParent()) origin = GetParent()->MapPointTo(panel, origin);
    sequencer_->SetViewRect(GetViewKind(), DocRect{origin.x, origin.y, origin.x + rect.Width(), origin.y + rect.Height()});
}
