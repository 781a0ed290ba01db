/*
 * Splits a module's view rectangles between its own panel rectangle and its CUG part, and archives
 * the panel one.
 */
#include "document/module_panel_rect.h"

#include "document/CUG.h"
#include "platform/archive/CArchive.h"

void module_panel_rect::Get(CUG& owner, DocRect& out, int32_t kind) const {
    if (kind == view_kind::panel)
        out = rect_;
    else
        owner.CUG::GetViewRect(out, kind);
}

void module_panel_rect::Set(CUG& owner, int32_t kind, const DocRect& rect) {
    if (kind != view_kind::panel) {
        owner.CUG::SetViewRect(kind, rect);
        return;
    }
    if (rect == rect_) return;
    rect_ = rect;
    static_cast<CDocOb&>(owner).Notify(doc_notify::rect_changed, view_kind::panel);
}

void SerializePanelViewRect(CArchive& ar, CDocOb& module, int32_t from_version) {
    // Older records hold no rectangle: nothing is read and the module keeps its own.
    if (ar.GetFileVersion() < from_version) return;
    DocRect r;
    if (ar.IsStoring()) {
        module.GetViewRect(r, view_kind::panel);
        ar.WriteRect(r);
    } else {
        ar.ReadRect(r);
        module.SetViewRect(view_kind::panel, r);
    }
}
