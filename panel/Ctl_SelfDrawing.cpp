/*
 * Gives self-drawing modules their saved panel rectangle, their drawing area and their repaint
 * request. The control variant leaves rectangle handling to its base, while the other keeps its
 * own and announces changes to it.
 */
#include "panel/Ctl_SelfDrawing.h"

#include "document/module_panel_rect.h"
#include "platform/archive/CArchive.h"

TL_IMPLEMENT_SERIAL(Ctl_SelfDrawing, CControl, 1, false)
TL_IMPLEMENT_SERIAL(Ctl_SelfDrawing2, CUG, 1, false)

void Ctl_SelfDrawing::Serialize(CArchive& ar) {
    // Calls CUG and not CControl, because the control record already ends with a panel rectangle
    // and this class writes its own under a version limit.
    CUG::Serialize(ar);
    SerializePanelViewRect(ar, *this, kPanelRectVersion);
}

void Ctl_SelfDrawing::CreatePanelWidgets(CVisualOb* parent, int unused) { CreateDrawArea(parent, unused); }

void Ctl_SelfDrawing::Refresh() { CDocOb::Notify(doc_notify::program_changed, 0); }

void Ctl_SelfDrawing2::Serialize(CArchive& ar) {
    CUG::Serialize(ar);
    if (ar.IsStoring())
        ar.WriteRect(panel_rect_);
    else
        ar.ReadRect(panel_rect_);
}

void Ctl_SelfDrawing2::GetViewRect(DocRect& out, int32_t kind) {
    if (kind == view_kind::panel)
        out = panel_rect_;
    else
        CUG::GetViewRect(out, kind);
}

void Ctl_SelfDrawing2::SetViewRect(int32_t kind, const DocRect& rect) {
    if (kind != view_kind::panel) {
        CUG::SetViewRect(kind, rect);
        return;
    }
    // An unchanged rectangle sends no notice, which stops a view that writes back the rectangle it
    // was just told about from looping.
    if (rect == panel_rect_) return;
    // Stored before the notice, so a listener that calls GetViewRect in reply reads the new
    // rectangle.
    panel_rect_ = rect;
    CDocOb::Notify(doc_notify::rect_changed, view_kind::panel);
}

void Ctl_SelfDrawing2::CreatePanelWidgets(CVisualOb* parent, int unused) { CreateDrawArea(parent, unused); }

void Ctl_SelfDrawing2::Refresh() { CDocOb::Notify(doc_notify::program_changed, 0); }
