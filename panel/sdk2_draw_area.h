#pragma once
// sdk2_draw_area: the drawing area an SDK2 module plug-in's GUI side paints on the panel
// canvas. It measures the plug-in's default size, hands painting (through a tl_gui_surface cut
// to the area and its clip, the canvas's clip put back afterwards), left-button and
// pointer-move input, and its coming and going to its module, which passes them to the
// plug-in's GUI dispatcher; and it carries out the plug-in's capture, coordinate, invalidation
// and font requests for the visual handles it knows (itself and the visuals that hold it).
//
// The panel's own owner-drawn area class is not in this build yet; this one sits on
// CPaintObject and does only what a module plug-in's area needs.
//
// Input handlers end with the call into the module: the plug-in may make its module rebuild
// its panel visuals from inside that call, which deletes this area.
//
// GUI thread only.

#include "document/sdk2_draw_area_link.h"
#include "panel/CPaintObject.h"

class sdk2_draw_area : public CPaintObject, public sdk2_area_link {
public:
    explicit sdk2_draw_area(sdk2_area_owner* module);
    ~sdk2_draw_area() override;

    // Makes the area in `parent` when the module shows one in the parent's view (the parent
    // keeps its stored size in layout when the module asks for it); null otherwise.
    static sdk2_draw_area* Create(sdk2_area_owner* module, CVisualOb& parent);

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

    // ---- sdk2_area_link ----
    tl_sdk2_area_info Info() override;
    bool Knows(const void* handle) override { return Known(handle) != nullptr; }
    void Capture(const void* handle) override;
    bool HasCapture(const void* handle) override;
    bool ReleaseCapture() override;
    void* Parent(const void* handle) override;
    bool MapPoint(const void* from, const void* to, int32_t* point) override;
    bool ToScreen(const void* handle, int32_t* point) override;
    void Invalidate(const void* handle, const int32_t* rect) override;
    intptr_t WindowHandle(const void* handle) override;
    void FontInfo(const char16_t* category, tl_gui_font_info* out) override;
    void OwnerGone() override { module_ = nullptr; }

    using CPaintObject::Invalidate;
    using CPaintObject::ToScreen;

    sdk2_area_owner* Module() const { return module_; }

private:
    // The visual a handle stands for: this area or one that holds it; else null.
    CVisualOb* Known(const void* handle);

    sdk2_area_owner* module_;
    bool told_attached_ = false;  // the plug-in heard GUI opcode 8 and not yet 9
};
