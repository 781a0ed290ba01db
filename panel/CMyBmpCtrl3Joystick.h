#pragma once
// CMyBmpCtrl3Joystick: the "ImageJoystick" GUI module. An Image2 whose image moves inside
// the control by the "Position X" and "Position Y" pins (0 to 1; X 0 at the left, Y 0 at the
// bottom); dragging it moves both. GUI thread only.

#include "panel/CMyBmpCtrl3.h"

class CMyBmpCtrl3Joystick : public CMyBmpCtrl3 {
public:
    enum joystick_pin_index { PN_POSITION_X = 9, PN_POSITION_Y = 10 };

    CMyBmpCtrl3Joystick();

    static CVisualOb* Create(Module_Info* type);
    static void GetModuleInfo(module_callback_info& info);
    static bool GetPinInfo(int32_t index, sdk2_plug_record& record);

    POINT GetFrameOrigin() override;
    bool WantsMouse() override { return true; }
    void DoMouseMove(std::uint32_t flags, int x, int y) override;
    SIZE CalcLayout(int max_width, int max_height) override;

    void OnPositionXChanged();
    void OnPositionYChanged();

    float GetX() const { return x_; }
    float GetY() const { return y_; }
    GuiPinIn<float>& PositionXPin() { return x_pin_; }
    GuiPinIn<float>& PositionYPin() { return y_pin_; }

private:
    float x_ = 0.0f;
    float y_ = 0.0f;
    GuiPinIn<float> x_pin_;
    GuiPinIn<float> y_pin_;
};
