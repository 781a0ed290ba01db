#pragma once
// control_group: the panel of a sub-container shown inside another panel; a tab-stop container.
//
// control_group_auto_size: the panel object of a "Container" module: on the panel of the
// container around it, it shows the sub-container's controls ("Controls on Parent") sized to
// their bounding box (less the frames' 8-pixel margin), keeps them at the position stored for
// the group, and is shown or hidden by its pins. Hidden, its child windows move 10000 pixels
// right and down, off the panel, and come back when it is shown again.
//
// Pins: 0 "Controls on Parent" (out, the sub-container's setting), 1 "Controls on Module" (in),
// 2 "Controls on Parent" (in), 3 "Ignore Program Change" (in, not used here).

#include "document/values/GuiPin.h"
#include "document/values/HasGuiPins.h"
#include "panel/CMyView.h"

class Module_Info;

class control_group : public CMyView_base {
public:
    explicit control_group(CContainer* container);

    void SetFocus() override;
    SIZE GetMinimumSize() override;
};

class control_group_auto_size : public control_group, public HasGuiPins {
public:
    static constexpr int kUnknownPosition = -99999;
    static constexpr int kFrameMargin = 8;
    static constexpr int kHiddenOffset = 10000;

    control_group_auto_size(CContainer* container, POINT stored_position);
    ~control_group_auto_size() override;

    // The "Container" module's GUI factory: no container, position (0, 0).
    static CVisualOb* Create(Module_Info* type);

    POINT GetScrollOrigin() override { return offset_; }
    void KeepChildInView(CVisualOb*) override {}
    CVisualOb* HitTest(int x, int y, bool& hit) override;
    int GetViewKind() override { return kViewKindPanel; }
    void Paint(platform::gfx::Canvas& dc) override;
    void InvalidateRect(const RECT& rect) override;
    void Attach() override;
    SIZE CalcLayout(int max_width, int max_height) override;
    void RemoveChild(CVisualOb* child) override;
    void OnChildRectChanged(CVisualOb* child) override;
    void OnGuiPinUpdate(int32_t pin_index, int32_t voice) override;

    void Reposition();
    void UpdateShown();

    bool IsShown() const { return shown_; }
    POINT GetStoredPosition() const { return stored_; }
    GuiPinOut<bool>& ControlsOnParentOut() { return controls_on_parent_out_; }
    GuiPinIn<bool>& ControlsOnParentIn() { return controls_on_parent_in_; }
    GuiPinIn<bool>& ControlsOnModule() { return controls_on_module_; }

private:
    GuiPinOut<bool> controls_on_parent_out_;
    GuiPinIn<bool> controls_on_parent_in_;
    GuiPinIn<bool> controls_on_module_;
    GuiPinIn<bool> ignore_program_change_;
    POINT offset_;
    POINT stored_;
    bool shown_ = true;
};
