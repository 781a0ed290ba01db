/*
 * Lets an image be dragged in two directions within a larger control. The two coordinates live in
 * x_ and y_, fed by the pins' callbacks and by dragging. GetFrameOrigin turns them into a place,
 * and the inherited drawing and hit test follow because they ask for that origin. The draw offset
 * knows nothing of this place, so each move must force a redraw.
 */
#include "panel/CMyBmpCtrl3Joystick.h"

#include <algorithm>
#include <cmath>

#include "panel/CAnimBitmap.h"
#include "platform/window/WindowTypes.h"
#include "registry/InterfaceObject.h"
#include "registry/Module_Info.h"

namespace {

// Holds just the added pins; their numbers continue after the base's nine, so GetPinInfo subtracts
// PN_POSITION_X.
constexpr sdk2_plug_record kJoystickPins[] = {
    {u"Position X", DR_IN, DT_FLOAT, nullptr, nullptr, 0, nullptr},
    {u"Position Y", DR_IN, DT_FLOAT, nullptr, nullptr, 0, nullptr},
};

}  // namespace

CMyBmpCtrl3Joystick::CMyBmpCtrl3Joystick() : CMyBmpCtrl3(u"joystick_knob") {
    SetFlag(VF_KEEP_WIDTH | VF_STRETCH_COLUMN | VF_KEEP_HEIGHT | 0x80 | VF_STRETCH_ROW, true);
    x_pin_.SetDefaultFromText(u"0");
    y_pin_.SetDefaultFromText(u"0");
    x_pin_.Register(
        this, PN_POSITION_X,
        new GuiPinUpdateDelegate_A<CMyBmpCtrl3Joystick>(this, &CMyBmpCtrl3Joystick::OnPositionXChanged));
    y_pin_.Register(
        this, PN_POSITION_Y,
        new GuiPinUpdateDelegate_A<CMyBmpCtrl3Joystick>(this, &CMyBmpCtrl3Joystick::OnPositionYChanged));
}

CVisualOb* CMyBmpCtrl3Joystick::Create(Module_Info*) {
    return new CMyBmpCtrl3Joystick();
}

void CMyBmpCtrl3Joystick::GetModuleInfo(module_callback_info& info) {
    info = {"ImageJoystick", u"Sub-Controls/Joystick Image2", 0x180};
}

bool CMyBmpCtrl3Joystick::GetPinInfo(int32_t index, sdk2_plug_record& record) {
    if (index == PN_POSITION_X || index == PN_POSITION_Y) {
        record = kJoystickPins[index - PN_POSITION_X];
        return true;
    }
    if (!CMyBmpCtrl3::GetPinInfo(index, record)) return false;
    // Keeps the reported default equal to the name the constructor gives the base.
    if (index == PN_FILENAME) record.default_value = u"joystick_knob";
    return true;
}

// The image travels over the space its cell leaves free. In a control 100 wide with a cell 40
// wide, x_ 0.5 gives 30 plus the padding. The vertical axis is reversed, so y_ 1 is the top.
POINT CMyBmpCtrl3Joystick::GetFrameOrigin() {
    if (image_ == nullptr) return POINT{0, 0};
    const RECT r = GetRect();
    auto [cw, ch] = image_->GetCellSize();
    auto [pl, pt] = image_->GetFrameOrigin();
    const int x = static_cast<int>(static_cast<float>(r.Width() - cw) * x_) + pl;
    const int y = static_cast<int>((1.0f - y_) * static_cast<float>(r.Height() - ch)) + pt;
    return POINT{x, y};
}

// Replaces the base's drag, so moving the mouse leaves the animation position alone. A pixel
// counts 0.005, or 0.001 with Ctrl, whatever the control's size.
void CMyBmpCtrl3Joystick::DoMouseMove(std::uint32_t flags, int x, int y) {
    if (GetCapturedVisual() != this) return;
    const float s = (flags & platform::window::MK_CONTROL) != 0 ? 0.001f : 0.005f;
    const float nx = ClampUnit(x_ + static_cast<float>(x - anchor_.x) * s);
    const float ny = ClampUnit(y_ - static_cast<float>(y - anchor_.y) * s);
    if (nx != x_) {
        x_ = nx;
        x_pin_.SetValue(nx);
    }
    if (ny != y_) {
        y_ = ny;
        y_pin_.SetValue(ny);
    }
    ForceRedraw();
    anchor_ = POINT{x, y};
}

SIZE CMyBmpCtrl3Joystick::CalcLayout(int max_width, int max_height) {
    LoadImage();
    if (image_ == nullptr) {
        cached_width_ = 20;
        cached_height_ = 20;
        return SIZE{20, 20};
    }
    auto [cw, ch] = image_->GetCellSize();
    // Passes twice the cell and the cell itself: a control no larger than the cell would leave the
    // image no room to move.
    return ClampLayoutSize(max_width, max_height, 2 * cw, 2 * ch, cw, ch);
}

void CMyBmpCtrl3Joystick::OnPositionXChanged() {
    // Clamping keeps the image inside the control whatever number the pin delivers.
    x_ = ClampUnit(x_pin_.GetValue());
    ForceRedraw();
}

void CMyBmpCtrl3Joystick::OnPositionYChanged() {
    y_ = ClampUnit(y_pin_.GetValue());
    ForceRedraw();
}
