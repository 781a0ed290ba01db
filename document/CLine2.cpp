#include "document/CLine2.h"

#include "document/IPlug.h"
#include "platform/archive/CArchive.h"
#include "registry/ModuleFactory.h"

TL_IMPLEMENT_SERIAL(CLine2, CDocOb, 1, false)

CLine2::CLine2(IPlug* first, IPlug* second) : CDocOb(ModuleFactory::Instance().FindModule(u"Line")) {
    const bool first_is_source =
        (first->GetDirection() == DR_OUT || first->TwinIsUnconnected()) && second->GetDirection() != DR_OUT;
    output_ = first_is_source ? first : second;
    input_ = first_is_source ? second : first;
    output_->AddLine(this);
    input_->AddLine(this);
}

CLine2::~CLine2() {
    if (CDocOb* parent = GetParent()) {
        parent->RemoveChild(this);
        DrainClients(doc_notify::going_away);
    }
    IPlug* out = output_;
    IPlug* in = input_ != output_ ? input_ : nullptr;
    if (out) out->RemoveLineFromList(this);
    if (in) in->RemoveLineFromList(this);
    // OnLineRemoved may delete the plug (and its module's other lines, and an IO plug's
    // twin, which a damaged project can make this line's other end): the input end is called
    // only while it still exists.
    plug_watch in_watch(in);
    if (out) out->OnLineRemoved();
    if (in_watch.get()) in_watch.get()->OnLineRemoved();
    // Plugs that list the line without being one of its ends.
    while (!listed_by_.empty()) listed_by_.View().back()->DropLine(this);
}

void CLine2::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        if (ar.GetFileVersion() > 36) CDocOb::Serialize(ar);
        ar.WriteObject(output_ != nullptr ? output_->AsObject() : nullptr);
        ar.WriteObject(input_ != nullptr ? input_->AsObject() : nullptr);
        return;
    }
    if (ar.GetFileVersion() > 36) CDocOb::Serialize(ar);
    output_ = AsPlug(ar.ReadObject(nullptr));
    input_ = AsPlug(ar.ReadObject(nullptr));
    // Each end lists its lines in its own record; make sure it lists this one, so that an
    // end going away always reaches the line.
    if (output_) output_->ListLine(this);
    if (input_ && input_ != output_) input_->ListLine(this);
}

void CLine2::GetViewRect(DocRect& out, int32_t kind) {
    out = kind == view_kind::structure ? rect_ : DocRect{};
}

void CLine2::SetViewRect(int32_t, const DocRect& rect) {
    if (rect != rect_) rect_ = rect;
}

void CLine2::Highlight() {
    highlighted_ = true;
    Notify(doc_notify::rect_changed, 0);
    Notify(doc_notify::highlighted, 0);
}

void CLine2::ForgetEnd(IPlug* plug) {
    // A damaged project can name one plug as both ends: it forgets both, since the plug
    // is going away.
    if (plug == output_) output_ = nullptr;
    if (plug == input_) input_ = nullptr;
}

void CLine2::NoteListed(IPlug* plug) {
    if (!listed_by_.Contains(plug)) listed_by_.PushBack(plug);
}

void CLine2::NoteUnlisted(IPlug* plug) {
    listed_by_.EraseFirst(plug);
}
