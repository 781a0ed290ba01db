#pragma once
// CPanelBoxWnd: the panel object of the "Panel Group2" module: a decorative group box with a
// title, drawn from the skin image "lines" (corners, a repeatable horizontal and vertical line,
// the line ends beside the title) in the skin font "panel_group". It lies behind ordinary
// objects (layer 1) and takes clicks only on its border band: a click inside falls through to
// what lies behind. Without the "lines" image it stays detached: invisible, never hit.
//
// Pin 0 "Text" (in): the title.

#include <string>

#include "document/values/GuiPin.h"
#include "document/values/HasGuiPins.h"
#include "panel/CPaintObject.h"

class CAnimBitmap;
class Module_Info;

class CPanelBoxWnd : public CPaintObject, public HasGuiPins {
public:
    CPanelBoxWnd();
    ~CPanelBoxWnd() override;

    // The "Panel Group2" module's GUI factory.
    static CVisualOb* Create(Module_Info* type);

    void OnNotify(Notifier* sender, int32_t code, int32_t argument) override;
    int GetLayer() override { return 1; }
    bool ContainsPoint(POINT p) override;
    void Attach() override;
    SIZE CalcLayout(int max_width, int max_height) override;
    void Draw(platform::gfx::Canvas& dc) override;
    void OnGuiPinUpdate(int32_t pin_index, int32_t voice) override;

    GuiPinIn<std::u16string>& Text() { return text_; }
    CAnimBitmap* GetLines() const { return lines_; }

private:
    // t (the line thickness: image width - frame width) and c/4 of the title font.
    int line_thickness() const;
    int title_quarter() const;

    CAnimBitmap* lines_ = nullptr;  // one reference held
    GuiPinIn<std::u16string> text_;
};
