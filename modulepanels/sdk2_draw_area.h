#pragma once
// sdk2_draw_area: the drawing area an SDK2 module plug-in's GUI side paints on the panel
// canvas. It measures the plug-in's default size, and hands painting, left-button and
// pointer-move input, and its coming and going to its module (CPlugin2), which passes them to
// the plug-in's GUI dispatcher. The module keeps a list of its live areas, so that a visual
// handle the plug-in passes back is checked before use.
//
// The panel's own owner-drawn area class is not in this build yet; this one sits on
// CPaintObject and does only what a module plug-in's area needs.
//
// Input handlers end with the call into the module: the plug-in may make its module rebuild
// its panel visuals from inside that call, which deletes this area.
//
// GUI thread only.

#include "panel/CPaintObject.h"

class CPlugin2;

class sdk2_draw_area : public CPaintObject {
public:
    explicit sdk2_draw_area(CPlugin2* module);
    ~sdk2_draw_area() override;

    CDocOb* GetOwner() override;
    void OnNotify(Notifier* sender, int32_t code, int32_t argument) override;
    bool WantsMouse() override { return true; }
    SIZE CalcLayout(int max_width, int max_height) override;
    void Attach() override;
    void Detach() override;
    void Draw(platform::gfx::Canvas& dc) override;
    void DoLButtonDown(std::uint32_t flags, int x, int y) override;
    void DoLButtonUp(std::uint32_t flags, int x, int y) override;
    void DoMouseMove(std::uint32_t flags, int x, int y) override;

    // The module is going away: nothing may call it any more.
    void ForgetModule() { module_ = nullptr; }
    CPlugin2* Module() const { return module_; }

private:
    CPlugin2* module_;
    bool told_attached_ = false;  // the plug-in heard GUI opcode 8 and not yet 9
};
