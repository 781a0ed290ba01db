#pragma once
// PanelInput: what the user's input is doing on one panel, a tree of visual objects (an
// editor's): the focused visual, the key sink, the visual holding the mouse, the menu target
// and the context menu being built, the pointer anchor, the last left press (for double
// clicks) and whether Shift is down. The root of the tree keeps it (CVisualOb::Input), so the
// editors of several instances of a plug-in, each used on its host's GUI thread under its own
// instance's lock, never see one another's.
//
// A subtree taken out of a tree takes along what points into it (its own root keeps that), and
// a tree added into another hands its state to the new root wherever that holds nothing.

#include <cstdint>
#include <memory>

#include "panel/ContextMenuBuilder.h"
#include "platform/gfx/GfxTypes.h"

class CVisualOb;

class PanelInput {
public:
    CVisualOb* focused = nullptr;
    CVisualOb* key_sink = nullptr;
    CVisualOb* captured = nullptr;
    CVisualOb* menu_target = nullptr;
    platform::gfx::POINT pointer_anchor;
    std::int64_t last_press_ms = 0;
    bool pressed_before = false;
    bool shift_down = false;
    ContextMenuBuilder menu;

    // Drops every reference to `v` (it is going away).
    void Forget(CVisualOb* v);
    // Takes out what points into the subtree under `top` (`top` included): the pointers move
    // to the state answered (null when none did), the menu's entries forget them.
    std::unique_ptr<PanelInput> TakeSubtree(CVisualOb* top);
    // Takes on the pointers of `from` where this holds none.
    void Adopt(const PanelInput& from);
};
