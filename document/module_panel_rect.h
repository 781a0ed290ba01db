#pragma once
// module_panel_rect: the panel rectangle of a module that keeps its own (module types whose
// GUI object comes from the type, self-drawing module panels). For the panel view it answers
// and stores its own rectangle, telling the module's clients of a change (rect_changed, kind
// panel) and nothing when the rectangle is the same; every other view is the module's CUG part.
//
// GUI thread only.

#include <cstdint>

#include "document/CDocOb.h"

class CUG;

class module_panel_rect {
public:
    // What `owner`'s GetViewRect answers: the panel rectangle, or the CUG part's rectangle.
    void Get(CUG& owner, DocRect& out, int32_t kind) const;
    // What `owner`'s SetViewRect does.
    void Set(CUG& owner, int32_t kind, const DocRect& rect);

    // The rectangle itself, for the record readers (no notification).
    DocRect& Rect() { return rect_; }
    const DocRect& Rect() const { return rect_; }

private:
    DocRect rect_;
};

class CArchive;

// The panel rectangle that a module record carries from file version `from_version` on, read
// or written through the module's panel view (GetViewRect / SetViewRect).
void SerializePanelViewRect(CArchive& ar, CDocOb& module, int32_t from_version);
