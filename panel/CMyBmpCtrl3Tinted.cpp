/*
 * Draws a knob image through a colour mask, in a tint made from hue, saturation and brightness
 * pins. A change on one of these pins recomputes the stored tint and forces a redraw, because the
 * frame itself has not changed. Position, input and image loading are inherited.
 */
#include "panel/CMyBmpCtrl3Tinted.h"

#include <algorithm>
#include <cmath>

#include "panel/CAnimBitmap.h"
#include "registry/InterfaceObject.h"
#include "registry/Module_Info.h"

namespace {

// The order must follow the pin numbers from PN_HUE_OUT to PN_BRIGHTNESS_IN, since GetPinInfo
// indexes by the distance from the first.
constexpr sdk2_plug_record kTintPins[] = {
    {u"Hue", DR_OUT, DT_FLOAT, nullptr, nullptr, 0x100, nullptr},
    {u"Saturation", DR_OUT, DT_FLOAT, nullptr, nullptr, 0x100, nullptr},
    {u"Brightness", DR_OUT, DT_FLOAT, nullptr, nullptr, 0x100, nullptr},
    {u"Hue", DR_IN, DT_FLOAT, nullptr, nullptr, 0, nullptr},
    {u"Saturation", DR_IN, DT_FLOAT, u"1", nullptr, 0, nullptr},
    {u"Brightness", DR_IN, DT_FLOAT, u"1", nullptr, 0, nullptr},
};

// An output pin's value while it has listeners, else the input pin's.
float pick(GuiPinOut<float>& out, GuiPinIn<float>& in) {
    // The choice is made separately for each colour component, and the clamp turns NaN into 0.
    return CMyBmpCtrl3::ClampUnit(out.HasListeners() ? out.GetValue() : in.GetValue());
}

}  // namespace

CMyBmpCtrl3Tinted::CMyBmpCtrl3Tinted() {
    hue_in_.SetDefaultFromText(u"0");
    saturation_in_.SetDefaultFromText(u"1");
    brightness_in_.SetDefaultFromText(u"1");
    // Makes a new delegate per call, so no two pins share one; all six lead to the same handler.
    auto delegate = [this] {
        return new GuiPinUpdateDelegate_A<CMyBmpCtrl3Tinted>(this, &CMyBmpCtrl3Tinted::OnTintPinChanged);
    };
    hue_out_.Register(this, PN_HUE_OUT, delegate());
    saturation_out_.Register(this, PN_SATURATION_OUT, delegate());
    brightness_out_.Register(this, PN_BRIGHTNESS_OUT, delegate());
    hue_in_.Register(this, PN_HUE_IN, delegate());
    saturation_in_.Register(this, PN_SATURATION_IN, delegate());
    brightness_in_.Register(this, PN_BRIGHTNESS_IN, delegate());
    // Before any pin reports, the tint is that of the pins' starting values.
    ComputeTint();
}

CVisualOb* CMyBmpCtrl3Tinted::Create(Module_Info*) {
    return new CMyBmpCtrl3Tinted();
}

void CMyBmpCtrl3Tinted::GetModuleInfo(module_callback_info& info) {
    info = {"ImageTinted", u"Sub-Controls/Tinted Image2", 0x180};
}

bool CMyBmpCtrl3Tinted::GetPinInfo(int32_t index, sdk2_plug_record& record) {
    if (index >= PN_HUE_OUT && index <= PN_BRIGHTNESS_IN) {
        record = kTintPins[index - PN_HUE_OUT];
        return true;
    }
    return CMyBmpCtrl3::GetPinInfo(index, record);
}

// Converts clamped HSV to RGB by sixths of the colour circle, then applies a gamma curve.
platform::gfx::COLORREF CMyBmpCtrl3Tinted::HsvToTint(float h, float s, float v) {
    h = CMyBmpCtrl3::ClampUnit(h);
    s = CMyBmpCtrl3::ClampUnit(s);
    v = CMyBmpCtrl3::ClampUnit(v);
    float rgb[3];
    if (s == 0.0f) {
        // Without saturation the hue has no effect and the result is grey.
        rgb[0] = rgb[1] = rgb[2] = v;
    } else {
        // Hue 1 would give sector 6, past the table, so it is held at 5. There f becomes 1 and q
        // equals p, which yields the same red as hue 0.
        const int i = std::min(static_cast<int>(std::floor(6.0f * h)), 5);
        const float f = 6.0f * h - static_cast<float>(i);
        const float p = v * (1.0f - s), q = v * (1.0f - s * f), t = v * (1.0f - s * (1.0f - f));
        // One row per sector: with h 0.5 and s and v at 1, i is 3 and f is 0, giving 0, 1, 1,
        // which is cyan.
        const float table[6][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
        std::copy(table[i], table[i] + 3, rgb);
    }
    unsigned byte[3];
    // The exponent is 1/2.2, and the added half rounds: 0.5 becomes 186 and 1 becomes 255.
    for (int c = 0; c < 3; ++c)
        byte[c] = static_cast<unsigned>(std::pow(rgb[c], 0.45454543828964233f) * 255.0f + 0.5f);
    return platform::gfx::RGB(byte[0], byte[1], byte[2]);
}

void CMyBmpCtrl3Tinted::ComputeTint() {
    tint_ = HsvToTint(pick(hue_out_, hue_in_), pick(saturation_out_, saturation_in_),
                      pick(brightness_out_, brightness_in_));
}

// The tint must be ready before the redraw is asked for, as Draw uses the stored value.
void CMyBmpCtrl3Tinted::OnTintPinChanged() {
    ComputeTint();
    ForceRedraw();
}

void CMyBmpCtrl3Tinted::Draw(platform::gfx::Canvas& dc) {
    if (image_ == nullptr) {
        draw_placeholder(dc);
        return;
    }
    // The tint applies to knob images; other types draw nothing here.
    if (image_->type != CAnimBitmap::kKnob) return;
    const POINT o = GetFrameOrigin();
    // The draw offset is the source row of the current frame, as in the base's knob drawing.
    image_->BlendColourMask(dc, o.x, o.y, image_->frame_width, image_->frame_height, 0, draw_offset_, tint_);
}
