#pragma once
// Ctl_Keyboard2: the document object of "KeyBoard", a piano keyboard drawn on the control
// panel and played with the mouse or the computer keyboard. Each key pressed or released is
// posted to the module (notification 3 or 4 with the note number), which sends it as MIDI.
// A latch mode, switched by the "T" in the top-left corner, makes keys toggle.
//
// Geometry on an area W pixels wide: white keys k = W / 50 + 4 pixels wide, the first at
// x = 0 being note 36; black keys (2k)/3 wide over the upper half. The upper-half hit region
// of a black key is a full white-key width centred on the boundary between two white keys.
// Computer keys: Z S X D C V G B H N J M play 48..59, Q 2 W 3 E R 5 T 6 Y 7 U 60..71,
// I 9 O 0 P 72..76; a repeated key-down does nothing, nor does a key pressed while Shift or
// Ctrl is held (a key let go releases its note whatever is held, so no note sticks).
//
// Ctl_Keyboard: the older keyboard class, kept so that older projects load; its area is empty.
//
// Project records: Ctl_Keyboard2 the module record, then the panel rectangle (always);
// Ctl_Keyboard the self-drawing control record (the rectangle from file version 111000).
// Held keys and latch mode live in memory only. GUI thread only.

#include <array>
#include <cstdint>

#include "document/CControl.h"
#include "document/CUG.h"
#include "document/module_panel_rect.h"
#include "modulepanels/self_drawing_panel.h"

class Ctl_Keyboard2 : public CUG, public self_drawing_panel {
    TL_DECLARE_SERIAL(Ctl_Keyboard2)

public:
    Ctl_Keyboard2();
    explicit Ctl_Keyboard2(Module_Info* type);
    static CDocOb* Factory(Module_Info* type) { return new Ctl_Keyboard2(type); }

    void Serialize(CArchive& ar) override;
    void GetViewRect(DocRect& out, int32_t kind) override;
    void SetViewRect(int32_t kind, const DocRect& rect) override;
    bool ShowTitleOnPanel() override { return true; }
    void ClearDspObject() override;

    // The note under (x, y) on an area W x H (0..127).
    static int32_t NoteAt(int32_t x, int32_t y, int32_t width, int32_t height);
    // The note of a computer key (a virtual key code), or -1.
    static int32_t NoteOfKey(uint32_t key);

    // The area's events; `captured` says whether the area holds the mouse.
    void MouseDown(int32_t x, int32_t y, int32_t width, int32_t height);
    void MouseMove(int32_t x, int32_t y, int32_t width, int32_t height, bool captured);
    void MouseUp();
    void KeyDown(uint32_t key, uint32_t previous_state, bool shift_or_ctrl);
    void KeyUp(uint32_t key, bool shift_or_ctrl);
    void Paint(platform::gfx::Canvas& dc, CVisualOb* area, int32_t width, int32_t height);

    bool Held(int32_t note) const {
        return note >= 0 && note < 128 && held_[static_cast<std::size_t>(note)] != 0;
    }
    bool Latch() const { return latch_; }
    // The latch switch's box in the top-left corner: a click with x and y up to 10 toggles it.
    static constexpr int32_t kLatchBox = 11;
    int32_t CurrentKey() const { return current_; }

    // ---- hasOwnerDrawn ----
    void OnDrawAreaLButtonDown(CVisualOb* area, std::uint32_t flags, int x, int y) override;
    void OnDrawAreaLButtonUp(CVisualOb* area, std::uint32_t flags, int x, int y) override;
    void OnDrawAreaMouseMove(CVisualOb* area, std::uint32_t flags, int x, int y) override;
    void OnDrawAreaKeyDown(CVisualOb* area, std::uint32_t key, std::uint32_t repeat,
                           std::uint32_t flags) override;
    void OnDrawAreaKeyUp(CVisualOb* area, std::uint32_t key, std::uint32_t repeat,
                         std::uint32_t flags) override;
    void OnDrawAreaCreated(CVisualOb* area) override;
    void OnDrawAreaDetached(CVisualOb* area) override;
    void PaintDrawArea(CVisualOb* area, platform::gfx::Canvas& dc) override;
    void GetDrawAreaDefaultSize(int& width, int& height) override {
        width = 120;
        height = 19;
    }

private:
    void Press(int32_t note);
    void Release(int32_t note);
    // Presses a note, or in latch mode releases it when it is held.
    void Strike(int32_t note);
    void Repaint();

    module_panel_rect panel_rect_;
    bool latch_ = false;
    int32_t current_ = -1;
    std::array<uint8_t, 128> held_{};
};

class Ctl_Keyboard : public CControl, public self_drawing_panel {
    TL_DECLARE_SERIAL(Ctl_Keyboard)

public:
    Ctl_Keyboard() : self_drawing_panel(static_cast<CDocOb*>(this), this, false) {
        SetDatatype(kDatatypeInt);
    }
    void Serialize(CArchive& ar) override;
};
