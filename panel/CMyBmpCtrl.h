#pragma once
// CMyBmpCtrl: a windowless widget that shows a skin image (CAnimBitmap) as a knob, an animated
// strip, a slider, a bar graph or a button, and turns drags, clicks and arrow keys into a
// value. The value (0 to 100 percent) is only a copy for drawing: the control's mapper (owned)
// holds the real value, turns it into a position from 0 to 1 and back.
//
// The draw offset is what one value draws: the source row of a knob's frame, the offset of a
// slider's handle along its track, or the lit height of a bar graph.
//
// Without an image the control does not attach (it is neither drawn nor hit) and measures
// 20 x 20. GUI thread only.

#include <cstdint>
#include <string>

#include "panel/CPaintObject.h"

class CAnimBitmap;
class control_mapper_bmc;

class CMyBmpCtrl : public CPaintObject {
public:
    // Visual flags set at construction: centred in its column, menu and tooltip from the
    // mapper and the parent.
    static constexpr std::uint32_t kInitialFlags = 0x8E004;
    // The read-only flag: the mouse changes nothing.
    static constexpr std::uint32_t kReadOnly = 0x40;

    // Takes the mapper (may be null) and becomes its target.
    CMyBmpCtrl(std::u16string image_name, control_mapper_bmc* mapper);
    ~CMyBmpCtrl() override;

    std::u16string GetToolTipText() override;
    bool CanTakeFocus() override { return true; }
    bool WantsMouse() override;
    void OnContextMenuCommand(int id, int x, int y) override;
    void Attach() override;
    SIZE GetMinimumSize() override;
    SIZE CalcLayout(int max_width, int max_height) override;
    void DoKeyDown(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) override;
    // The arrow keys turn it; Space presses a button.
    bool UsesKey(std::uint32_t key) override;
    void DoKeyUp(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) override;
    void Draw(platform::gfx::Canvas& dc) override;
    void DoLButtonDown(std::uint32_t flags, int x, int y) override;
    void DoLButtonUp(std::uint32_t flags, int x, int y) override;
    void DoMouseMove(std::uint32_t flags, int x, int y) override;

    // From the mapper: shows a position (0..1).
    void SetNormalized(float position);
    // The path of user input (percent): through the mapper, which shows the result.
    void SetValue(float value);
    void UpdateDrawOffset();
    int ComputeDrawOffset();

    // The rotary arithmetic: `sweep` 0 switches it off.
    void SetRotary(int position_count, float start, float sweep) {
        position_count_ = position_count;
        start_ = start;
        sweep_ = sweep;
    }
    void SetToggleMode(bool on) { toggle_mode_ = on; }
    // Uses `image` (a reference is taken) instead of looking the name up in the skin.
    void SetImage(CAnimBitmap* image);

    float GetValue() const { return value_; }
    int GetDrawOffset() const { return draw_offset_; }
    CAnimBitmap* GetImage() const { return image_; }
    control_mapper_bmc* GetMapper() const { return mapper_; }

private:
    // Takes the image from the skin when the control has none yet.
    void take_image();
    void click_press();
    void step_on_click();
    void rotary_drag(std::uint32_t flags, int x, int y, int dy);

    CAnimBitmap* image_ = nullptr;  // one reference held
    int draw_offset_ = 0;
    float rotary_smoothing_ = 0.0f;
    bool toggle_mode_ = false;
    std::u16string image_name_;
    float value_ = 0.0f;
    control_mapper_bmc* mapper_;  // owned
    int position_count_ = 0;
    float start_ = 0.0f;
    float sweep_ = 0.0f;
    POINT anchor_;  // the last point of a drag, in the control's coordinates
};
