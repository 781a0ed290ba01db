#pragma once
// The two bases of modules that draw their own area on the panel:
//   Ctl_SelfDrawing    a panel control (CControl) whose area is an owner-drawn child window;
//                      its record is the module record, then the panel rectangle only from file
//                      version 111000 on (older projects leave it empty, and the area takes its
//                      default size);
//   Ctl_SelfDrawing2   the same for modules that are no control: it keeps a panel rectangle of
//                      its own, always in the record.
// Both make their drawing area in CreatePanelWidgets and repaint it on Refresh (code 28 to the
// module's clients). Subclasses paint and take input through the hasOwnerDrawn hooks.
//
// Threads: GUI thread only.

#include <cstdint>

#include "document/CControl.h"
#include "panel/hasOwnerDrawn.h"

class Ctl_SelfDrawing : public CControl, public hasOwnerDrawn {
    TL_DECLARE_SERIAL(Ctl_SelfDrawing)

public:
    static constexpr int32_t kPanelRectVersion = 111000;

    Ctl_SelfDrawing() : hasOwnerDrawn(&ModuleNotifier(), true) {}
    explicit Ctl_SelfDrawing(Module_Info* type) : CControl(type), hasOwnerDrawn(&ModuleNotifier(), true) {}

    void Serialize(CArchive& ar) override;
    void CreatePanelWidgets(CVisualOb* parent, int unused) override;
    void Refresh() override;
};

class Ctl_SelfDrawing2 : public CUG, public hasOwnerDrawn {
    TL_DECLARE_SERIAL(Ctl_SelfDrawing2)

public:
    Ctl_SelfDrawing2() : hasOwnerDrawn(static_cast<CDocOb*>(this), true) {}
    explicit Ctl_SelfDrawing2(Module_Info* type) : CUG(type), hasOwnerDrawn(static_cast<CDocOb*>(this), true) {}

    void Serialize(CArchive& ar) override;
    void GetViewRect(DocRect& out, int32_t kind) override;
    void SetViewRect(int32_t kind, const DocRect& rect) override;
    void CreatePanelWidgets(CVisualOb* parent, int unused) override;
    void Refresh() override;

private:
    DocRect panel_rect_;
};
