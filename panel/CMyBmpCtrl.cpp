/*
 * Shows a value from 0 to 100 as a slider, knob or bar graph cut from a skin image, and turns
 * mouse and keys into new values. Attach fetches the image and the mapper's value. Input goes
 * through SetValue to the mapper, whose answer sets the value and recomputes draw_offset_; without
 * a mapper this happens directly. Draw works from that stored offset, so a change that leaves it
 * alone needs no repaint. The image's mouse_response selects how input is read.
 */
#include "panel/CMyBmpCtrl.h"

#include <algorithm>
#include <cmath>

#include "panel/CAnimBitmap.h"
#include "panel/RotaryDrag.h"
#include "panel/SkinInfo.h"
#include "panel/control_mapper_bmc_enum.h"
#include "platform/window/WindowTypes.h"

namespace {

using platform::window::ArrowStep;
using platform::window::VK_SPACE;

float clamp_percent(float v) {
    return std::clamp(v, 0.0f, 100.0f);
}

}  // namespace

// The control owns the mapper and deletes it in the destructor.
CMyBmpCtrl::CMyBmpCtrl(std::u16string image_name, control_mapper_bmc* mapper)
    : CPaintObject(nullptr), image_name_(std::move(image_name)), mapper_(mapper) {
    SetFlag(kInitialFlags, true);
    if (mapper_ != nullptr) mapper_->SetTarget(this);
}

CMyBmpCtrl::~CMyBmpCtrl() {
    delete mapper_;  // it stops watching its parameter
    if (image_ != nullptr) image_->Release();
}

void CMyBmpCtrl::SetImage(CAnimBitmap* image) {
    // Adding the reference first keeps the image alive when the same one is set again.
    if (image != nullptr) image->AddRef();
    if (image_ != nullptr) image_->Release();
    image_ = image;
}

// Does nothing once an image is set. Without a skin the image stays null and the next call tries
// again.
void CMyBmpCtrl::take_image() {
    if (image_ != nullptr) return;
    SkinInfo* skin = GetSkin();
    if (skin == nullptr) return;
    SetImage(skin->GetImage(image_name_, 0));
}

std::u16string CMyBmpCtrl::GetToolTipText() {
    return mapper_ != nullptr ? mapper_->GetToolTipText() : std::u16string{};
}

// A bar graph only displays, and a mouse_response of -1 turns the mouse off. Before the image is
// loaded the answer is true.
bool CMyBmpCtrl::WantsMouse() {
    if (image_ == nullptr) return true;
    return image_->type != CAnimBitmap::kBarGraph && image_->mouse_response != -1;
}

void CMyBmpCtrl::OnContextMenuCommand(int id, int, int) {
    if (mapper_ != nullptr) mapper_->OnMenuCommand(id);
}

void CMyBmpCtrl::Attach() {
    take_image();
    if (image_ == nullptr) return;  // nothing to show: neither drawn nor hit
    if (mapper_ != nullptr) value_ = mapper_->GetNormalized() * 100.0f;
    CPaintObject::Attach();
    draw_offset_ = ComputeDrawOffset();
}

SIZE CMyBmpCtrl::GetMinimumSize() {
    take_image();
    if (image_ == nullptr) return SIZE{20, 20};
    auto [w, h] = image_->GetCellSize();
    return SIZE{w, h};
}

SIZE CMyBmpCtrl::CalcLayout(int, int) {
    SIZE s = GetMinimumSize();
    cached_width_ = s.cx;
    cached_height_ = s.cy;
    return s;
}

// Does not call the mapper, so a change coming from it cannot go round in a loop. A position of
// 0.25 is stored as 25.
void CMyBmpCtrl::SetNormalized(float position) {
    value_ = position * 100.0f;
    if (TestFlag(VF_ATTACHED)) UpdateDrawOffset();
}

// An equal value stops here. While detached the value is only stored, and Attach replaces it with
// the mapper's if there is one.
void CMyBmpCtrl::SetValue(float value) {
    if (value == value_) return;
    value_ = value;
    if (!TestFlag(VF_ATTACHED)) return;
    if (mapper_ != nullptr)
        mapper_->SetNormalized(value * 0.01f);  // the change comes back through SetNormalized
    else
        UpdateDrawOffset();
}

void CMyBmpCtrl::UpdateDrawOffset() {
    const int offset = ComputeDrawOffset();
    if (offset == draw_offset_) return;
    draw_offset_ = offset;
    Invalidate(false);
}

// The offset's meaning depends on the type: how far a slider's handle is shifted, the source row
// of a knob's frame, or the lit height of a bar graph.
int CMyBmpCtrl::ComputeDrawOffset() {
    if (image_ == nullptr) return 0;
    const float v = value_;
    // A NaN value counts as 0.
    const int p = std::isnan(v) ? 0 : static_cast<int>(std::clamp(v + 0.5f, -1.0f, 101.0f));
    const int pc = std::clamp(p, 0, 100);
    const float n = std::isnan(v) ? 0.0f : std::clamp(v * 0.01f, 0.0f, 1.0f);
    const CAnimBitmap& im = *image_;
    switch (im.type) {
        case CAnimBitmap::kSlider: {
            const double start = im.range_start, end = im.range_end;
            const double along = (end - start) * pc * 0.01;
            // A mouse_response of 0 is a vertical slider, whose offset falls as the value rises.
            // With a range of 10 to 110, 25 percent gives 85 there and 35 on a horizontal one.
            return CAnimBitmap::HoldOffset(im.mouse_response == 0 ? end - along : start + along);
        }
        case CAnimBitmap::kKnob: {
            const int last = std::max(im.last_frame, 0);
            const int h = im.frame_height;
            // Without a sweep the percent picks the nearest frame. With last frame 63, 50 percent
            // gives (3150 + 50) / 100 = 32, so a frame height of 40 gives offset 1280.
            if (sweep_ == 0.0f) return CAnimBitmap::HoldOffset(static_cast<double>((std::int64_t{pc} * last + 50) / 100) * h);
            float q = mapper_ != nullptr ? mapper_->GetNormalized() : 0.0f;
            if (std::isnan(q)) q = 0.0f;
            if (position_count_ >= 2) {
                const double c = position_count_;
                // Snaps to one of the positions. With three, 0.5 gives floor(1.499995) / 2 = 0.5;
                // the small subtraction keeps 1.0 at 2 / 2 instead of 3 / 2. Fewer than two
                // positions would divide by zero or less, hence the branch.
                q = static_cast<float>(std::floor((c - 0.00001) * q) / (c - 1));
            } else {
                q = 0.0f;
            }
            // Sweep and start are fractions of a full turn. Start 0.625, sweep 0.75 and q 1 give
            // 1.375, which wraps to 0.375; with 64 frames that is frame 24.
            float u = sweep_ * q + start_;
            if (u < 0.0f)
                u += 1.0f;
            else if (u > 1.0f)
                u -= 1.0f;
            u = std::clamp(u, 0.0f, 1.0f);
            // Frames cover a full turn: the last step wraps to frame 0.
            const int frame = static_cast<int>(static_cast<float>(last + 1) * u + 0.5f);
            return frame > last ? 0 : CAnimBitmap::HoldOffset(static_cast<double>(frame) * h);
        }
        case CAnimBitmap::kBarGraph: {
            // Counts whole steps, each range_end high. Ten segments at half value give trunc(5.5)
            // = 5; Draw limits the resulting height to the frame.
            const double k = std::trunc((static_cast<float>(im.segment_count) + 1.0f) * n);
            return CAnimBitmap::HoldOffset(k * im.range_end + im.range_start - 1);
        }
        default:
            return 0;
    }
}

void CMyBmpCtrl::Draw(platform::gfx::Canvas& dc) {
    if (!TestFlag(VF_ATTACHED) || image_ == nullptr) return;
    CAnimBitmap& im = *image_;
    auto [pl, pt] = im.GetFrameOrigin();
    const int w = im.frame_width, h = im.frame_height;
    const int d = draw_offset_;
    switch (im.type) {
        case CAnimBitmap::kKnob:
            im.BlendLinear(dc, pl, pt, w, h, 0, d);
            return;
        case CAnimBitmap::kBarGraph: {
            // With a frame height of 100 and an offset of 30, the bottom 30 rows come from source
            // row 70 and the upper 70 from source row 100.
            const int lit = std::clamp(d, 0, h);
            im.BlendLinear(dc, pl, pt + h - lit, w, lit, 0, h - lit);  // the bottom of frame 0
            im.BlendLinear(dc, pl, pt, w, h - lit, 0, h);              // the top of frame 1
            return;
        }
        case CAnimBitmap::kSlider: {
            im.BlendLinear(dc, pl, pt, w, h, 0, 0);
            const RECT& hr = im.handle_rect;
            int hw = hr.right - hr.left, hh = hr.bottom - hr.top;
            if (im.mouse_response != 0) {
                int x = pl + d, sx = hr.left;
                // A negative offset would put the handle outside the frame, so that part is cut
                // off. At -3 a handle 10 wide is drawn 7 wide, starting 3 pixels further into its
                // source.
                if (d < 0) {
                    x = pl;
                    hw += d;
                    sx -= d;
                }
                im.BlendLinear(dc, x, pt + hr.top, hw, hh, sx, hr.top);
            } else {
                int y = pt + d, sy = hr.top;
                if (d < 0) {
                    y = pt;
                    hh += d;
                    sy -= d;
                }
                im.BlendLinear(dc, pl + hr.left, y, hw, hh, hr.left, sy);
            }
            return;
        }
        default:
            return;
    }
}

// Without toggle mode this only switches on; releasing the button or the space bar switches off
// again.
void CMyBmpCtrl::click_press() {
    SetValue(toggle_mode_ && value_ != 0.0f ? 0.0f : 100.0f);
}

// Needs an image, which the caller has checked. A single frame has nothing to step through and
// would make the division by last fail.
void CMyBmpCtrl::step_on_click() {
    const int last = image_->last_frame;
    if (last <= 0) {
        SetValue(0.0f);
        return;
    }
    const int before = static_cast<int>(value_);
    const int old_offset = draw_offset_;
    // Steps until the picture changes, or once round all the frames.
    for (int i = 0; i <= last; ++i) {
        const int cur = std::isnan(value_) ? 0 : std::clamp(static_cast<int>(clamp_percent(value_)), 0, 100);
        // Rounds the percent to its frame, takes the next one and wraps after the last. With last
        // frame 3, the value goes 33, 66, 100, 0.
        int frame = (last * cur + 50) / 100 + 1;
        if (frame > last) frame = 0;
        SetValue(static_cast<float>(frame * 100 / last));
        if (static_cast<int>(value_) == before || draw_offset_ != old_offset) break;
    }
}

void CMyBmpCtrl::DoLButtonDown(std::uint32_t flags, int x, int y) {
    // A read-only control takes no capture, and DoMouseMove and DoLButtonUp act only for the
    // control that holds it.
    if (image_ != nullptr && !TestFlag(kReadOnly)) {
        SetCapture();
        switch (image_->mouse_response) {
            case 2:
                click_press();
                break;
            case 4:
                step_on_click();
                break;
            default:
                // Each drag starts with a fresh anchor and no bias towards turning or straight
                // movement.
                anchor_ = POINT{x, y};
                rotary_smoothing_ = 0.0f;
                break;
        }
    }
    CPaintObject::DoLButtonDown(flags, x, y);
}

void CMyBmpCtrl::DoLButtonUp(std::uint32_t flags, int x, int y) {
    if (GetCapturedVisual() == this) {
        ReleaseMouse();
        if (image_ != nullptr && image_->mouse_response == 2 && !toggle_mode_) SetValue(0.0f);
    }
    CPaintObject::DoLButtonUp(flags, x, y);
}

void CMyBmpCtrl::DoMouseMove(std::uint32_t flags, int x, int y) {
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
            const float s = fine ? 0.1f : 0.5f;
            // Moves are relative: 10 pixels up or to the right add 5, or 1 with Ctrl held.
            const float v = image_->mouse_response == 0 ? value_ - static_cast<float>(dy) * s
                                                        : value_ + static_cast<float>(dx) * s;
            SetValue(clamp_percent(v));
            break;
        }
    }
    // Moved on even when the value is at its limit, so reversing the drag takes effect at once. It
    // comes last because rotary_drag still needs the previous point.
    anchor_ = POINT{x, y};
}

// Decides between turning and up-down dragging by a running weight between -1 and 1, so one stray
// move does not switch a settled drag. From close to 1 it takes three non-turning moves (about
// 0.5, 0.125, -0.16) before dy counts instead of the angle.
void CMyBmpCtrl::rotary_drag(std::uint32_t flags, int x, int y, int dy) {
    const RotaryDragStep step = MeasureRotaryDrag(GetRect(), anchor_, x, y, dy);
    if (step.turning)
        rotary_smoothing_ = rotary_smoothing_ * 0.75f + 0.25f;
    else
        rotary_smoothing_ = rotary_smoothing_ * 0.75f - 0.25f;
    const bool fine = (flags & platform::window::MK_CONTROL) != 0;
    const float v = rotary_smoothing_ > 0.0f ? value_ + step.angle_change
                                             : value_ - static_cast<float>(dy) * (fine ? 0.1f : 1.0f);
    SetValue(clamp_percent(v));
}

void CMyBmpCtrl::DoKeyDown(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) {
    if (image_ != nullptr && image_->mouse_response >= 0 && image_->mouse_response <= 3) {
        const int step = ArrowStep(key);
        // A push button reacts to the space bar only; the drag types move by the arrow step.
        if (image_->mouse_response == 2) {
            if (key == VK_SPACE) click_press();
        } else if (step != 0) {
            SetValue(clamp_percent(value_ + static_cast<float>(step)));
        }
    }
    CPaintObject::DoKeyDown(key, repeat, flags);  // the key sink
}

// Must accept the same keys that DoKeyDown acts on, so change the two together.
bool CMyBmpCtrl::UsesKey(std::uint32_t key) {
    if (image_ == nullptr || image_->mouse_response < 0 || image_->mouse_response > 3) return false;
    return image_->mouse_response == 2 ? key == VK_SPACE : ArrowStep(key) != 0;
}

void CMyBmpCtrl::DoKeyUp(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) {
    // The counterpart of releasing the mouse button: a push button without toggle mode goes back
    // to 0.
    if (image_ != nullptr && image_->mouse_response == 2 && key == VK_SPACE && !toggle_mode_) SetValue(0.0f);
    CPaintObject::DoKeyUp(key, repeat, flags);
}
