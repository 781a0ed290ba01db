#pragma once
// The two sides of an SDK2 module plug-in's drawing area, which live in layers that do not
// include each other: the module (CPlugin2, with the plug-in's GUI dispatcher) and the panel's
// area visual. The panel builds an area for a module that is an sdk2_area_owner; each side
// reaches the other only through these interfaces. The plug-in sees an area, and any visual
// it is given back, as an opaque handle; every handle it passes in is checked by the area.
//
// GUI thread only.

#include <cstdint>

#include "hosting/sdk2_module_interface.h"

class CDocOb;

// The panel's side of one area.
class sdk2_area_link {
public:
    virtual ~sdk2_area_link() = default;
    // The area's record for the GUI opcodes: its size and its handle.
    virtual tl_sdk2_area_info Info() = 0;
    // Whether `handle` is this area or one of the visuals that hold it.
    virtual bool Knows(const void* handle) = 0;
    // The operations of the GUI host callback on a known handle; an unknown one does nothing
    // and answers 0 or false.
    virtual void Capture(const void* handle) = 0;
    virtual bool HasCapture(const void* handle) = 0;
    // Releases the capture when this area holds it; true then.
    virtual bool ReleaseCapture() = 0;
    virtual void* Parent(const void* handle) = 0;
    // The point {x, y} mapped from one known visual's coordinates into another's.
    virtual bool MapPoint(const void* from, const void* to, int32_t* point) = 0;
    virtual bool ToScreen(const void* handle, int32_t* point) = 0;
    // Null rectangle: all of it. A rectangle is {left, top, right, bottom}.
    virtual void Invalidate(const void* handle, const int32_t* rect) = 0;
    // The window's handle of a window-backed visual, else 0.
    virtual intptr_t WindowHandle(const void* handle) = 0;
    // The skin's description of a font category (lower-cased here).
    virtual void FontInfo(const char16_t* category, tl_gui_font_info* out) = 0;
    // The module is going away: the area never calls it again.
    virtual void OwnerGone() = 0;
};

// The module's side.
class sdk2_area_owner {
public:
    virtual ~sdk2_area_owner() = default;
    virtual CDocOb& AreaOwnerObject() = 0;
    // Whether the module shows an area in a view of that kind, and whether the visual that
    // holds it keeps its stored size in layout.
    virtual bool ShowsDrawArea(int32_t view_kind) = 0;
    virtual bool KeepsAreaSize() = 0;
    virtual void GetDrawAreaDefaultSize(int32_t& width, int32_t& height) = 0;
    // GUI opcode 2 with the surface (already cut to the area and its clip).
    virtual void PaintDrawArea(sdk2_area_link* area, tl_gui_surface& surface) = 0;
    // GUI opcode 3, 4 or 5. The module may delete the area from inside (the plug-in changed
    // its plugs): the area calls this last.
    virtual void OnDrawAreaMouse(sdk2_area_link* area, int32_t opcode, uint32_t flags, int32_t x,
                                 int32_t y) = 0;
    virtual void OnDrawAreaAttached(sdk2_area_link* area) = 0;
    virtual void OnDrawAreaDetached(sdk2_area_link* area) = 0;
    // The list of live areas, in which the plug-in's handles are looked up.
    virtual void AreaMade(sdk2_area_link* area) = 0;
    virtual void AreaGone(sdk2_area_link* area) = 0;
};
