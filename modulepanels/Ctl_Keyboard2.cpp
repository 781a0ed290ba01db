/*
 * Draws a piano keyboard and turns mouse and computer-key input into note messages for the
 * module's DSP object. The draw-area hooks pass size, capture and modifier state to the mouse and
 * key handlers, which reach Press and Release through Strike, or Release directly. Those two keep
 * held_, the per-note state that Paint shows in red, in step with what is posted. While latch_ is
 * set, striking a held note releases it, and letting go of a button or key does not. current_ is
 * the note under the mouse during a drag, -1 after the button comes up.
 */
#include "modulepanels/Ctl_Keyboard2.h"

#include <algorithm>

#include "document/module_panel_rect.h"
#include "engine/ug_base.h"
#include "modules/control/ug_midi_keyboard.h"
#include "panel/CPaintObject.h"
#include "panel/CVisualOb.h"
#include "platform/archive/CArchive.h"
#include "platform/gfx/Canvas.h"
#include "platform/window/Screen.h"
#include "platform/window/Window.h"
#include "platform/window/WindowTypes.h"

TL_IMPLEMENT_SERIAL(Ctl_Keyboard2, CUG, 1, false)
TL_IMPLEMENT_SERIAL(Ctl_Keyboard, CControl, 1, false)

Ctl_Keyboard2::Ctl_Keyboard2() : self_drawing_panel(static_cast<CDocOb*>(this), this, true) {}

Ctl_Keyboard2::Ctl_Keyboard2(Module_Info* type)
    : CUG(type), self_drawing_panel(static_cast<CDocOb*>(this), this, true) {}

void Ctl_Keyboard2::Serialize(CArchive& ar) {
    CUG::Serialize(ar);
    if (ar.IsStoring()) {
        // The rectangle is stored and read whatever the file version, unlike Ctl_Keyboard's record
        // below, so both branches must stay in step.
        ar.WriteRect(panel_rect_.Rect());
        return;
    }
    DocRect r;
    ar.ReadRect(r);
    panel_rect_.Rect() = r;
}

void Ctl_Keyboard::Serialize(CArchive& ar) {
    // CUG's Serialize is called by name, so nothing CControl might store enters this record.
    CUG::Serialize(ar);
    SerializePanelViewRect(ar, *this, 111000);
}

void Ctl_Keyboard2::GetViewRect(DocRect& out, int32_t kind) {
    panel_rect_.Get(*this, out, kind);
}

void Ctl_Keyboard2::SetViewRect(int32_t kind, const DocRect& rect) {
    panel_rect_.Set(*this, kind, rect);
}

void Ctl_Keyboard2::ClearDspObject() {
    // The marks are dropped without posting releases. A button or key let go afterwards finds its
    // note no longer held and posts nothing.
    held_.fill(0);
    Repaint();
    CUG::ClearDspObject();
}

// Maps a point to a MIDI note, with 36 at the left edge and a result clamped to 0..127, so it can
// index held_. Left of the area counts as x = 0.
int32_t Ctl_Keyboard2::NoteAt(int32_t x, int32_t y, int32_t width, int32_t height) {
    const int32_t k = std::max(width, 0) / 50 + 4;
    x = std::max(x, 0);
    const int32_t w = x / k;
    const int32_t e = (x + k / 2) / k;
    // p numbers half-key steps, 14 to an octave: even for white keys, odd for black. In the upper
    // half the nearest key boundary e picks the black key, except at boundaries 0 and 3 of an
    // octave, which have none. With width 100, k is 6: x = 6 at the top gives e = 1, p = 1, note
    // 37.
    const int32_t p = y < height / 2 && e % 7 != 0 && e % 7 != 3 ? 2 * e - 1 : 2 * w;
    const int32_t g = p / 14;
    int32_t s = p - 14 * g;
    // Step 5 would be the missing black key between E and F, so later steps move down one: p = 6
    // becomes 5, note 41.
    if (s > 4) --s;
    if (s > 11) --s;
    return std::clamp(s + 12 * g + 36, 0, 127);
}

int32_t Ctl_Keyboard2::NoteOfKey(uint32_t key) {
    // The position in the string is the semitone above 48: Z is 48, Q is 60, P is 76.
    static constexpr char kRows[] = "ZSXDCVGBHNJMQ2W3ER5T6Y7UI9O0P";
    if (key >= 'a' && key <= 'z') key -= 'a' - 'A';
    for (int32_t i = 0; kRows[i] != 0; ++i)
        if (static_cast<uint32_t>(kRows[i]) == key) return 48 + i;
    return -1;
}

void Ctl_Keyboard2::Repaint() {
    CDocOb::Notify(doc_notify::program_changed, 0);
}

void Ctl_Keyboard2::Press(int32_t note) {
    held_[static_cast<std::size_t>(note)] = 1;
    if (ug_base* dsp = GetDspObject()) dsp->PostNotify(ug_midi_keyboard::kKeyPressed, note);
}

void Ctl_Keyboard2::Release(int32_t note) {
    held_[static_cast<std::size_t>(note)] = 0;
    if (ug_base* dsp = GetDspObject()) dsp->PostNotify(ug_midi_keyboard::kKeyReleased, note);
}

void Ctl_Keyboard2::Strike(int32_t note) {
    if (latch_ && Held(note))
        Release(note);
    else
        Press(note);
}

void Ctl_Keyboard2::MouseDown(int32_t x, int32_t y, int32_t width, int32_t height) {
    // Tested before the keys because the box lies over the first white key.
    if (x < kLatchBox && y < kLatchBox) {
        latch_ = !latch_;
        if (!latch_)
            for (int32_t n = 0; n < 128; ++n)
                if (Held(n)) Release(n);
    } else {
        current_ = NoteAt(x, y, width, height);
        Strike(current_);
    }
    Repaint();
}

void Ctl_Keyboard2::MouseMove(int32_t x, int32_t y, int32_t width, int32_t height, bool captured) {
    if (!captured || current_ < 0) return;
    const int32_t note = NoteAt(x, y, width, height);
    if (note == current_) return;
    const int32_t previous = current_;
    // The new key sounds before the old one stops.
    Strike(note);
    current_ = note;
    // The held test matters because a computer key mapped to the same note may already have
    // released it.
    if (!latch_ && Held(previous)) Release(previous);
    Repaint();
}

void Ctl_Keyboard2::MouseUp() {
    if (!latch_ && current_ >= 0 && Held(current_)) {
        Release(current_);
        Repaint();
    }
    current_ = -1;
}

void Ctl_Keyboard2::KeyDown(uint32_t key, uint32_t previous_state, bool shift_or_ctrl) {
    // Auto-repeat must not get through: with the latch on, each repeat would toggle the note.
    if ((previous_state & platform::window::KF_REPEAT) != 0 || shift_or_ctrl) return;
    const int32_t note = NoteOfKey(key);
    if (note < 0) return;
    Strike(note);
    Repaint();
}

void Ctl_Keyboard2::KeyUp(uint32_t key, bool) {
    // A held note is released even when Shift or Ctrl went down meanwhile: it never sticks.
    if (latch_) return;
    const int32_t note = NoteOfKey(key);
    if (note < 0 || !Held(note)) return;
    Release(note);
    Repaint();
}

void Ctl_Keyboard2::Paint(platform::gfx::Canvas& dc, CVisualOb*, int32_t W, int32_t H) {
    using namespace platform::gfx;
    if (W <= 0 || H <= 0) return;
    // Must equal the key width in NoteAt, or clicks would miss the drawn keys.
    const int32_t k = W / 50 + 4;
    dc.FillSolidRect(RECT{0, 0, W, H}, RGB(255, 255, 255));
    const Pen old_pen = dc.SelectPen(Pen{PS_SOLID, 1, RGB(0, 0, 0)});
    static constexpr int32_t kWhiteSteps[] = {2, 2, 1, 2, 2, 2, 1};
    int32_t note = 36;
    for (int32_t i = 0, x = 0; x < W; ++i, x += k) {
        // The fill starts one pixel in to keep the separator line. Held is asked below 128 only,
        // since a wide area runs past the last MIDI note.
        if (note < 128 && Held(note)) dc.FillSolidRect(RECT{x + 1, 0, std::min(x + k, W), H}, RGB(255, 0, 0));
        dc.MoveTo(x, 0);
        dc.LineTo(x, H);
        note += kWhiteSteps[i % 7];
    }
    const int32_t black = (2 * k) / 3;
    // Starting at two thirds of a key centres each black key on its boundary: with k = 6 the first
    // covers 4 to 8, around 6.
    for (int32_t d = 1, c = black; c < W; ++d, c += k) {
        if (d % 7 == 0 || d % 7 == 3) continue;
        // Asking NoteAt for the boundary itself keeps the colouring tied to the hit test.
        const int32_t n = NoteAt(d * k, 0, W, H);
        dc.FillSolidRect(RECT{c, 0, std::min(c + black, W), H / 2}, Held(n) ? RGB(255, 0, 0) : RGB(0, 0, 0));
    }
    // The latch switch: a small dark box over the corner its click takes (x and y up to 10),
    // with a "T" drawn in lines so that it stays whole and crisp whatever the skin's font
    // size; green while latched.
    const COLORREF mark = latch_ ? RGB(0, 240, 0) : RGB(170, 170, 170);
    dc.FillSolidRect(RECT{0, 0, kLatchBox, kLatchBox}, RGB(40, 40, 40));
    dc.FillSolidRect(RECT{2, 2, kLatchBox - 2, 4}, mark);
    dc.FillSolidRect(RECT{kLatchBox / 2 - 1, 4, kLatchBox / 2 + 1, kLatchBox - 2}, mark);
    dc.SelectPen(old_pen);
}

// ---- hasOwnerDrawn hooks ----

void Ctl_Keyboard2::OnDrawAreaCreated(CVisualOb* area) {
    self_drawing_panel::OnDrawAreaCreated(area);
    // Keys typed anywhere on the panel play this keyboard.
    area->SetKeySink(area);
}

void Ctl_Keyboard2::OnDrawAreaDetached(CVisualOb* area) {
    // A key sink that has since been set to another area is left alone.
    if (area->GetKeySink() == area) area->SetKeySink(nullptr);
}

void Ctl_Keyboard2::OnDrawAreaLButtonDown(CVisualOb* area, std::uint32_t, int x, int y) {
    const SIZE s = AreaSize(area);
    // The computer keyboard plays the panel's keyboard from now on.
    area->SetFocus();
    // MouseMove ignores moves without capture, so sliding from key to key depends on this.
    area->SetCapture();
    MouseDown(x, y, s.cx, s.cy);
}

void Ctl_Keyboard2::OnDrawAreaLButtonUp(CVisualOb* area, std::uint32_t, int, int) {
    if (area->GetCapturedVisual() == area) area->ReleaseMouse();
    MouseUp();
}

void Ctl_Keyboard2::OnDrawAreaMouseMove(CVisualOb* area, std::uint32_t, int x, int y) {
    const SIZE s = AreaSize(area);
    MouseMove(x, y, s.cx, s.cy, area->GetCapturedVisual() == area);
}

namespace {

// Shift or Ctrl held, as the screen that delivers the keys knows it (the panel's own record of
// Shift besides).
bool modifier_held(CVisualOb* area) {
    using namespace platform::window;
    auto* window = dynamic_cast<Window*>(area);
    const std::uint32_t state =
        window != nullptr && window->GetScreen() != nullptr ? window->GetScreen()->KeyState() : 0;
    return (state & (MK_SHIFT | MK_CONTROL)) != 0 || area->ShiftDown();
}

}  // namespace

void Ctl_Keyboard2::OnDrawAreaKeyDown(CVisualOb* area, std::uint32_t key, std::uint32_t,
                                      std::uint32_t flags) {
    KeyDown(key, flags, modifier_held(area));
}

void Ctl_Keyboard2::OnDrawAreaKeyUp(CVisualOb* area, std::uint32_t key, std::uint32_t, std::uint32_t) {
    KeyUp(key, modifier_held(area));
}

void Ctl_Keyboard2::PaintDrawArea(CVisualOb* area, platform::gfx::Canvas& dc) {
    const SIZE s = AreaSize(area);
    Paint(dc, area, s.cx, s.cy);
}
