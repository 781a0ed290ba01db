/*
 * Shows one skin image whose visible part follows a position from 0 to 1, and turns clicks, drags
 * and keys into that position. User input goes through SetPosition, which writes the position pin;
 * the pin's callback then recomputes the draw offset, and a changed offset asks for a repaint. The
 * image decides the behaviour: its type selects the offset arithmetic, the hit test and the
 * drawing, while its mouse_response selects how input is read. An image must be loaded before the
 * position pin is taken over, so Attach and the file name callback call LoadImage first.
 */
#include "panel/CMyBmpCtrl3.h"

#include <algorithm>
#include <cmath>

#include "engine/it_enum_list.h"
#include "panel/CAnimBitmap.h"
#include "panel/IContextMenuBuilder.h"
#include "panel/RotaryDrag.h"
#include "panel/SkinInfo.h"
#include "platform/window/WindowTypes.h"
#include "registry/InterfaceObject.h"
#include "registry/Module_Info.h"

namespace {

using platform::window::ArrowStep;
using platform::window::VK_SPACE;

// The order must match pin_index, because GetPinInfo uses the pin number directly as the index
// into this table.
constexpr sdk2_plug_record kImage2Pins[] = {
    {u"Animation Position", DR_IN, DT_FLOAT, nullptr, nullptr, 0, nullptr},
    {u"Filename", DR_IN, DT_TEXT, u"knob_sm", u"bmp", 0x10, nullptr},
    {u"Hint", DR_IN, DT_TEXT, nullptr, nullptr, 0, nullptr},
    {u"Menu Items", DR_IN, DT_TEXT, nullptr, nullptr, 0, nullptr},
    {u"Menu Selection", DR_IN, DT_INT, nullptr, nullptr, 0, nullptr},
    {u"Mouse Down", DR_OUT, DT_BOOL, nullptr, nullptr, 0x100, nullptr},
    {u"Mouse Down", DR_IN, DT_BOOL, nullptr, nullptr, 0, nullptr},
    {u"Frame Count", DR_IN, DT_INT, nullptr, nullptr, 0x100, nullptr},
    {u"Frame Count", DR_OUT, DT_INT, nullptr, nullptr, 0, nullptr},
};

}  // namespace

// Defaults are set before the pins are registered. Just the position and file name pins get a
// callback; the other pins are read or written where they are needed.
CMyBmpCtrl3::CMyBmpCtrl3(std::u16string default_image) : CPaintObject(nullptr) {
    SetFlag(kInitialFlags, true);
    // Unjoined input pins hold their own values, starting from the pins' defaults.
    position_pin_.SetDefaultFromText(u"0");
    filename_pin_.SetDefaultFromText(default_image);
    hint_pin_.SetDefaultFromText(u"");
    menu_items_pin_.SetDefaultFromText(u"");
    menu_selection_pin_.SetDefaultFromText(u"0");
    mouse_down_in_pin_.SetDefaultFromText(u"0");
    frame_count_in_pin_.SetDefaultFromText(u"0");
    position_pin_.Register(this, PN_ANIMATION_POSITION,
                           new GuiPinUpdateDelegate_A<CMyBmpCtrl3>(this, &CMyBmpCtrl3::OnPositionPinChanged));
    filename_pin_.Register(this, PN_FILENAME,
                           new GuiPinUpdateDelegate_A<CMyBmpCtrl3>(this, &CMyBmpCtrl3::OnFileNamePinChanged));
    hint_pin_.Register(this, PN_HINT, nullptr);
    menu_items_pin_.Register(this, PN_MENU_ITEMS, nullptr);
    menu_selection_pin_.Register(this, PN_MENU_SELECTION, nullptr);
    mouse_down_out_pin_.Register(this, PN_MOUSE_DOWN_OUT, nullptr);
    mouse_down_in_pin_.Register(this, PN_MOUSE_DOWN_IN, nullptr);
    frame_count_in_pin_.Register(this, PN_FRAME_COUNT_IN, nullptr);
    frame_count_out_pin_.Register(this, PN_FRAME_COUNT_OUT, nullptr);
}

// Gives back the one reference taken by SetImage or LoadImage.
CMyBmpCtrl3::~CMyBmpCtrl3() {
    if (image_ != nullptr) image_->Release();
}

CVisualOb* CMyBmpCtrl3::Create(Module_Info*) {
    return new CMyBmpCtrl3();
}

void CMyBmpCtrl3::GetModuleInfo(module_callback_info& info) {
    info = {"Image2", u"Sub-Controls/Image2", 0x180};
}

// The negative test must come before the cast, which would turn -1 into a huge unsigned index.
bool CMyBmpCtrl3::GetPinInfo(int32_t index, sdk2_plug_record& record) {
    if (index < 0 || static_cast<std::size_t>(index) >= std::size(kImage2Pins)) return false;
    record = kImage2Pins[index];
    return true;
}

// The new image is referenced before the old one is released, so passing the image already held
// cannot drop its last reference. Null clears image_given_, and the next LoadImage asks the skin
// again.
void CMyBmpCtrl3::SetImage(CAnimBitmap* image) {
    if (image != nullptr) image->AddRef();
    if (image_ != nullptr) image_->Release();
    image_ = image;
    image_given_ = image != nullptr;
}

POINT CMyBmpCtrl3::GetFrameOrigin() {
    if (image_ == nullptr) return POINT{0, 0};
    auto [x, y] = image_->GetFrameOrigin();
    return POINT{x, y};
}

// Safe to call repeatedly: an image already held is kept and just its frame count is reported
// again. To load another image, image_ must be released and set to null first, as
// OnFileNamePinChanged does.
void CMyBmpCtrl3::LoadImage() {
    if (image_ != nullptr) {
        // The control keeps the place its layout gave it (a joystick is larger than its image).
        const int frames = image_->last_frame + 1;
        // last_frame is the index of the last frame, so a last_frame of 30 reports 31 frames.
        frame_count_in_pin_.SetValue(frames);
        frame_count_out_pin_.SetValueFromOwner(frames);
        return;
    }
    const std::u16string name = filename_pin_.GetValue();
    SkinInfo* skin = name.empty() ? nullptr : GetSkin();
    if (skin != nullptr) {
        if (CAnimBitmap* found = skin->GetImage(name, GetImageKind())) {
            // The control holds its own reference, which pairs with the Release calls in the
            // destructor, SetImage and OnFileNamePinChanged.
            found->AddRef();
            image_ = found;
        }
    }
    const int frames = image_ != nullptr ? image_->last_frame + 1 : 0;
    SIZE size{20, 20};
    if (image_ != nullptr) {
        auto [w, h] = image_->GetCellSize();
        size = SIZE{w, h};
    }
    // The top left corner stays and the size becomes that of the image's cell, or 20 x 20 without
    // an image.
    const RECT r = GetRect();
    SetRect(RECT{r.left, r.top, r.left + size.cx, r.top + size.cy});
    frame_count_in_pin_.SetValue(frames);
    frame_count_out_pin_.SetValueFromOwner(frames);
}

// Before attachment there is nothing to do, since Attach loads the image itself. An image given by
// SetImage survives a name change; one from the skin is released so that LoadImage looks up the
// new name.
void CMyBmpCtrl3::OnFileNamePinChanged() {
    if (!TestFlag(VF_ATTACHED)) return;
    if (!image_given_ && image_ != nullptr) {
        image_->Release();
        image_ = nullptr;
    }
    draw_offset_ = 0;
    LoadImage();
    if (image_ != nullptr) draw_offset_ = ComputeDrawOffset();
    Invalidate(false);
}

// Without an image the pin's value is not taken over; Attach calls this again once it has tried to
// load one.
void CMyBmpCtrl3::OnPositionPinChanged() {
    if (image_ == nullptr) return;
    position_ = ClampUnit(position_pin_.GetValue());
    UpdateDrawOffset();
}

// An unchanged position returns early, which avoids needless pin updates. While the control is not
// attached the value is stored but the pin is not written.
void CMyBmpCtrl3::SetPosition(float x) {
    x = ClampUnit(x);
    if (x == position_) return;
    position_ = x;
    if (!TestFlag(VF_ATTACHED)) return;
    position_pin_.SetValue(x);
    position_pin_.NotifyUpdate();  // runs OnPositionPinChanged
}

// Turns the position into pixels of the image, with a meaning that depends on the type: a handle
// offset, a source row or a lit height.
int CMyBmpCtrl3::ComputeDrawOffset() {
    if (image_ == nullptr) return 0;
    const CAnimBitmap& im = *image_;
    const double x = position_;
    double r = 0.0;
    switch (im.type) {
        case CAnimBitmap::kSlider: {
            const double start = im.range_start, end = im.range_end;
            // With mouse_response 0 the track is vertical and position 1 lies at range_start, the
            // top. For a range of 10 to 110 and x 0.25 this gives 85; the horizontal case gives
            // 35.
            r = im.mouse_response == 0 ? end - (end - start) * x : start + (end - start) * x;
            break;
        }
        case CAnimBitmap::kKnob:
            // Rounds to a whole frame, then converts it to that frame's first row: last_frame 30,
            // x 0.5 and frame_height 40 give frame 15 and row 600.
            r = std::floor(static_cast<double>(std::max(im.last_frame, 0)) * x + 0.5) * im.frame_height;
            break;
        case CAnimBitmap::kBarGraph:
            // Here range_end serves as the height of one segment and range_start as the base. With
            // 10 segments, x 0.5, range_end 4 and range_start 2, the step is 6 and the height 6 *
            // 4 + 2 - 1 = 25.
            r = std::floor((static_cast<double>(im.segment_count) + 1.0) * x + 0.5) * im.range_end +
                im.range_start - 1;
            break;
        default:
            return 0;
    }
    return CAnimBitmap::HoldOffset(r + 0.5);
}

// Position changes too small to move the offset, such as those within one knob frame, cause no
// repaint.
void CMyBmpCtrl3::UpdateDrawOffset() {
    const int offset = ComputeDrawOffset();
    if (offset == draw_offset_) return;
    draw_offset_ = offset;
    Invalidate(false);
}

// Stores an offset that differs from the computed one, so UpdateDrawOffset sees a change and
// repaints even if the frame is the same.
void CMyBmpCtrl3::ForceRedraw() {
    draw_offset_ = -9999;
    UpdateDrawOffset();
}

std::u16string CMyBmpCtrl3::GetToolTipText() {
    return hint_pin_.GetValue();
}

// A bar graph is display only, and a mouse_response of -1 switches the mouse off for other types.
bool CMyBmpCtrl3::WantsMouse() {
    return image_ != nullptr && image_->type != CAnimBitmap::kBarGraph && image_->mouse_response != -1;
}

void CMyBmpCtrl3::AddContextMenuItems(IContextMenuBuilder* builder, int x, int y) {
    CVisualOb::AddContextMenuItems(builder, x, y);
    it_enum_list it(menu_items_pin_.GetValue());
    for (it.First(); !it.IsDone(); it.Next()) {
        const enum_entry& e = *it.CurrentItem();
        // The entry's value is carried in the command id: value 3 becomes 41304. Values must lie
        // in 0 to 498 for OnContextMenuCommand to recognise the id as one of these entries.
        builder->AddItem(this, kFirstMenuCommand + e.value, e.text, 101, IContextMenuBuilder::kPlain);
    }
}

void CMyBmpCtrl3::OnContextMenuCommand(int id, int x, int y) {
    if (id >= kFirstMenuCommand && id <= kLastMenuCommand) {
        // A pulse: the choice, then 0.
        menu_selection_pin_.SetValue(id - kFirstMenuCommand);
        // Going back to 0 makes a second choice of the same non-zero entry a change of value
        // again.
        menu_selection_pin_.SetValue(0);
        return;
    }
    CPaintObject::OnContextMenuCommand(id, x, y);
}

// The order matters: WantsMouse reads the image's type and response, and OnPositionPinChanged
// ignores the pin while there is no image.
void CMyBmpCtrl3::Attach() {
    LoadImage();
    if (image_ != nullptr) SetFlag(VF_MOUSE_TRANSPARENT, !WantsMouse());
    CPaintObject::Attach();
    OnPositionPinChanged();
}

// Narrows the rectangle test to the visible shape of the image. Without an image the whole
// rectangle counts.
bool CMyBmpCtrl3::ContainsPoint(POINT p) {
    if (!CPaintObject::ContainsPoint(p)) return false;
    if (image_ == nullptr) return true;
    const POINT o = GetFrameOrigin();
    // From here on c and r are a column and row within the frame, with the image's padding taken
    // off.
    const int c = p.x - o.x, r = p.y - o.y;
    if (c < 0 || c >= image_->frame_width || r < 0 || r >= image_->frame_height) return false;
    const bool mask = image_->Kind() == CSkinBitmap::kMask;
    switch (image_->type) {
        case CAnimBitmap::kSlider:
            return true;
        case CAnimBitmap::kKnob:
            // The drawn frame is the one tested, hence the added draw offset: with an offset of
            // 80, row 5 is looked up in row 85. In a pixel image a top byte of 0xFF marks a point
            // outside the shape.
            return mask ? image_->GetMaskValue(c, r + draw_offset_) > 0
                        : image_->GetPixel(c, r + draw_offset_) < 0xFF000000u;
        case CAnimBitmap::kBarGraph:
            // Tested against the first frame, so the lit height does not change what can be hit.
            return mask ? image_->GetMaskValue(c, r) != 0 : image_->GetPixel(c, r) != 0;
        default:
            return false;
    }
}

// The limits offered by the parent are ignored, as an image is not scaled.
SIZE CMyBmpCtrl3::CalcLayout(int, int) {
    LoadImage();
    SIZE s{20, 20};
    if (image_ != nullptr) {
        auto [w, h] = image_->GetCellSize();
        s = SIZE{w, h};
    }
    cached_width_ = s.cx;
    cached_height_ = s.cy;
    return s;
}

void CMyBmpCtrl3::draw_placeholder(platform::gfx::Canvas& dc) {
    const RECT c = GetClientRect();
    const int w = c.Width(), h = c.Height();
    // The first corner is repeated to close the outline, and w - 1 and h - 1 keep its right and
    // bottom edges inside the control.
    const POINT outline[] = {{w - 1, 0}, {w - 1, h - 1}, {0, h - 1}, {0, 0}, {w - 1, 0}};
    platform::gfx::Pen old = dc.SelectPen(platform::gfx::Pen{platform::gfx::PS_SOLID, 1, kOutlineColour});
    dc.Polyline(outline);
    // The previous pen goes back because the canvas is used by others after this call.
    dc.SelectPen(old);
}

// Draws from the stored offset without recomputing it, so a position change must have passed
// through UpdateDrawOffset.
void CMyBmpCtrl3::Draw(platform::gfx::Canvas& dc) {
    if (image_ == nullptr) {
        draw_placeholder(dc);
        return;
    }
    CAnimBitmap& im = *image_;
    const POINT o = GetFrameOrigin();
    const int w = im.frame_width, h = im.frame_height;
    const int d = draw_offset_;
    switch (im.type) {
        case CAnimBitmap::kKnob:
            im.BlendGamma(dc, o.x, o.y, w, h, 0, d);
            return;
        case CAnimBitmap::kBarGraph: {
            // The offset comes from segment arithmetic and may exceed the frame, so it is held to
            // 0..h. With h 100 and 30 lit, the lower 30 rows come from source row 70 and the upper
            // 70 from row 100, the start of the second frame.
            const int lit = std::clamp(d, 0, h);
            im.BlendGamma(dc, o.x, o.y + h - lit, w, lit, 0, h - lit);  // the bottom of frame 0
            im.BlendGamma(dc, o.x, o.y, w, h - lit, 0, h);              // the top of frame 1
            return;
        }
        case CAnimBitmap::kSlider: {
            // The first frame is the background; the handle is then copied over it from
            // handle_rect in the same image.
            im.BlendLinear(dc, o.x, o.y, w, h, 0, 0);
            const RECT& hr = im.handle_rect;
            int hw = hr.right - hr.left, hh = hr.bottom - hr.top;
            if (im.mouse_response != 0) {
                int x = o.x + d, sx = hr.left;
                // A handle partly before the frame's edge is cut, not shifted: with d -3 and width
                // 12, 9 columns are drawn, starting 3 columns into the handle.
                if (d < 0) {
                    x = o.x;
                    hw += d;
                    sx -= d;
                }
                im.BlendLinear(dc, x, o.y + hr.top, hw, hh, sx, hr.top);
            } else {
                int y = o.y + d, sy = hr.top;
                if (d < 0) {
                    y = o.y;
                    hh += d;
                    sy -= d;
                }
                im.BlendLinear(dc, o.x + hr.left, y, hw, hh, hr.left, sy);
            }
            return;
        }
        default:
            return;
    }
}

void CMyBmpCtrl3::set_mouse_down(bool down) {
    mouse_down_out_pin_.SetValueFromOwner(down);
    mouse_down_in_pin_.SetValue(down);
}

// Moves to the next frame, and from the last one back to the first. SetPosition updates
// draw_offset_ through the pin's callback, so the loop can stop once the picture has changed; the
// count of tries bounds it otherwise.
void CMyBmpCtrl3::step_on_click() {
    const int last = image_->last_frame;
    if (last <= 0) {
        SetPosition(0.0f);
        return;
    }
    const int old_offset = draw_offset_;
    for (int i = 0; i <= last; ++i) {
        // With last 3 and position 1/3, k is 2 and the next position 2/3. At position 1, k would
        // be 4 and wraps to 0.
        int k = static_cast<int>(std::floor(static_cast<double>(last) * position_ + 0.5)) + 1;
        if (k > last) k = 0;
        const float next = static_cast<float>(k) / static_cast<float>(last);
        if (next != position_) SetPosition(next);
        if (draw_offset_ != old_offset) break;
    }
}

void CMyBmpCtrl3::DoLButtonDown(std::uint32_t flags, int x, int y) {
    set_mouse_down(true);
    if (image_ != nullptr && !TestFlag(kReadOnly)) {
        SetCapture();
        switch (image_->mouse_response) {
            case 2:
                // Any non-zero position counts as pressed. Outside toggle mode DoLButtonUp sets it
                // back to 0.
                SetPosition(position_ == 0.0f ? 1.0f : 0.0f);
                break;
            case 4:
                step_on_click();
                break;
            default:
                // The first move is measured from the press, and the smoothing starts neutral so
                // that an earlier drag has no influence.
                anchor_ = POINT{x, y};
                rotary_smoothing_ = 0.0f;
                break;
        }
    }
    CPaintObject::DoLButtonDown(flags, x, y);
}

// Acts just for a press this control captured. A button without toggle mode springs back to 0
// here.
void CMyBmpCtrl3::DoLButtonUp(std::uint32_t flags, int x, int y) {
    if (GetCapturedVisual() == this) {
        ReleaseMouse();
        set_mouse_down(false);
        if (image_ != nullptr && image_->mouse_response == 2 && !toggle_mode_) SetPosition(0.0f);
    }
    CPaintObject::DoLButtonUp(flags, x, y);
}

void CMyBmpCtrl3::DoMouseMove(std::uint32_t flags, int x, int y) {
    // No drag of the panel's selection ever starts here.
    if (GetCapturedVisual() != this || image_ == nullptr) return;
    const int dx = x - anchor_.x, dy = y - anchor_.y;
    const bool fine = (flags & platform::window::MK_CONTROL) != 0;
    switch (image_->mouse_response) {
        case 2:
        case 4:
            break;
        case 3:
            rotary_drag(flags, x, y, dy);
            break;
        default: {
            // The full range takes 200 pixels, or 1000 with Ctrl held. Since y grows downwards, dy
            // is subtracted: 20 pixels up add 0.1.
            const float s = fine ? 0.001f : 0.005f;
            SetPosition(image_->mouse_response == 0 ? position_ - static_cast<float>(dy) * s
                                                    : position_ + static_cast<float>(dx) * s);
            break;
        }
    }
    // Moving the anchor with each event makes the deltas incremental, so after pushing past an end
    // the position reacts at once when the drag turns back.
    anchor_ = POINT{x, y};
}

// Chooses between turning around the knob and a plain vertical drag. It needs the anchor of the
// previous event, so DoMouseMove must call it before moving anchor_.
void CMyBmpCtrl3::rotary_drag(std::uint32_t flags, int x, int y, int dy) {
    const RotaryDragStep step = MeasureRotaryDrag(GetRect(), anchor_, x, y, dy);
    if (step.turning)
        rotary_smoothing_ = rotary_smoothing_ * 0.9f + 0.1f;
    else
        rotary_smoothing_ = rotary_smoothing_ * 0.9f - 0.1f;
    float change = rotary_smoothing_ > 0.0f ? step.angle_change : -static_cast<float>(dy);
    if ((flags & platform::window::MK_CONTROL) != 0) change *= 0.1f;
    // A change of 100 spans the whole range: 5 pixels up add 0.05, or 0.005 with Ctrl.
    SetPosition(position_ + change * 0.01f);
}

// Must agree with the keys DoKeyDown acts on. A stepping image (response 4) uses none.
bool CMyBmpCtrl3::UsesKey(std::uint32_t key) {
    if (image_ == nullptr) return false;
    const int response = image_->mouse_response;
    if (response == 2) return key == VK_SPACE;
    return (response == 0 || response == 1 || response == 3) && ArrowStep(key) != 0;
}

void CMyBmpCtrl3::DoKeyDown(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) {
    CPaintObject::DoKeyDown(key, repeat, flags);
    if (image_ == nullptr) return;
    const int response = image_->mouse_response;
    if (response == 2) {
        // In toggle mode Space flips the state. Otherwise it presses, and key repeats do nothing
        // more because SetPosition ignores an equal value until DoKeyUp releases.
        if (key == VK_SPACE) SetPosition(toggle_mode_ && position_ != 0.0f ? 0.0f : 1.0f);
    } else if (response == 0 || response == 1 || response == 3) {
        const int step = ArrowStep(key);
        // One hundredth of the range per arrow step; SetPosition clamps at the ends.
        if (step != 0) SetPosition(position_ + 0.01f * static_cast<float>(step));
    }
}

void CMyBmpCtrl3::DoKeyUp(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) {
    CPaintObject::DoKeyUp(key, repeat, flags);
    if (image_ != nullptr && image_->mouse_response == 2 && key == VK_SPACE && !toggle_mode_) SetPosition(0.0f);
}
