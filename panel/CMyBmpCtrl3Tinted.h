#pragma once
// CMyBmpCtrl3Tinted: the "ImageTinted" GUI module. An Image2 that takes its image as a mask
// and paints it in a colour given by hue, saturation and brightness (0 to 1). Each of the
// three comes from the output pin of its name while that pin has listeners, otherwise from
// the input pin. GUI thread only.

#include "panel/CMyBmpCtrl3.h"
#include "platform/gfx/GfxTypes.h"

class CMyBmpCtrl3Tinted : public CMyBmpCtrl3 {
public:
    enum tinted_pin_index {
        PN_HUE_OUT = 9,
        PN_SATURATION_OUT = 10,
        PN_BRIGHTNESS_OUT = 11,
        PN_HUE_IN = 12,
        PN_SATURATION_IN = 13,
        PN_BRIGHTNESS_IN = 14,
    };

    CMyBmpCtrl3Tinted();

    static CVisualOb* Create(Module_Info* type);
    static void GetModuleInfo(module_callback_info& info);
    static bool GetPinInfo(int32_t index, sdk2_plug_record& record);

    int GetImageKind() override { return 1; }
    void Draw(platform::gfx::Canvas& dc) override;

    // The tint from the pins, as a COLORREF (gamma-encoded, 1/2.2).
    void ComputeTint();
    void OnTintPinChanged();
    platform::gfx::COLORREF GetTint() const { return tint_; }
    // HSV (each 0..1) to the gamma-encoded COLORREF the tint uses.
    static platform::gfx::COLORREF HsvToTint(float hue, float saturation, float brightness);

    GuiPinOut<float>& HueOutPin() { return hue_out_; }
    GuiPinOut<float>& SaturationOutPin() { return saturation_out_; }
    GuiPinOut<float>& BrightnessOutPin() { return brightness_out_; }
    GuiPinIn<float>& HueInPin() { return hue_in_; }
    GuiPinIn<float>& SaturationInPin() { return saturation_in_; }
    GuiPinIn<float>& BrightnessInPin() { return brightness_in_; }

private:
    platform::gfx::COLORREF tint_ = 0;
    GuiPinOut<float> hue_out_;
    GuiPinOut<float> saturation_out_;
    GuiPinOut<float> brightness_out_;
    GuiPinIn<float> hue_in_;
    GuiPinIn<float> saturation_in_;
    GuiPinIn<float> brightness_in_;
};
