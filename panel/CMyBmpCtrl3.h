#pragma once
// CMyBmpCtrl3: the "Image2" GUI module and the image widget of module panels. It shows a
// skin image (knob, animated strip, slider or bar graph) whose frame follows the
// "Animation Position" pin (0 to 1), and writes that pin when the user drags, clicks or
// presses keys. Unlike CMyBmpCtrl it keeps its state in GUI pins, so a project joins it by
// lines to patch parameters and other GUI modules.
//
// Without an image (an empty "Filename", or a name the skin lacks) it is a 20 x 20 grey
// outline that takes no input. GUI thread only.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "document/values/GuiPin.h"
#include "document/values/HasGuiPins.h"
#include "panel/CPaintObject.h"

class CAnimBitmap;
class Module_Info;
struct module_callback_info;
struct sdk2_plug_record;

class CMyBmpCtrl3 : public CPaintObject, public HasGuiPins {
public:
    // A position or colour value clamped to 0..1; NaN counts as 0.
    static float ClampUnit(float x) { return std::isnan(x) ? 0.0f : std::clamp(x, 0.0f, 1.0f); }

    enum pin_index {
        PN_ANIMATION_POSITION = 0,
        PN_FILENAME = 1,
        PN_HINT = 2,
        PN_MENU_ITEMS = 3,
        PN_MENU_SELECTION = 4,
        PN_MOUSE_DOWN_OUT = 5,
        PN_MOUSE_DOWN_IN = 6,
        PN_FRAME_COUNT_IN = 7,
        PN_FRAME_COUNT_OUT = 8,
    };
    static constexpr std::uint32_t kInitialFlags = 0x8C404;
    static constexpr std::uint32_t kReadOnly = 0x40;
    // Context-menu commands of the "Menu Items" entries: the first id plus the entry's value.
    static constexpr int kFirstMenuCommand = 41301;
    static constexpr int kLastMenuCommand = 41799;
    static constexpr std::uint32_t kOutlineColour = 0x7D7D7D;

    explicit CMyBmpCtrl3(std::u16string default_image = u"knob_sm");
    ~CMyBmpCtrl3() override;

    // The registration of "Image2": factory, info and pin-info callbacks.
    static CVisualOb* Create(Module_Info* type);
    static void GetModuleInfo(module_callback_info& info);
    static bool GetPinInfo(int32_t index, sdk2_plug_record& record);

    virtual int GetImageKind() { return 0; }
    // The top-left corner of the frame in the control (the image's padding).
    virtual POINT GetFrameOrigin();

    std::u16string GetToolTipText() override;
    bool CanTakeFocus() override { return true; }
    bool WantsMouse() override;
    void AddContextMenuItems(IContextMenuBuilder* builder, int x, int y) override;
    void OnContextMenuCommand(int id, int x, int y) override;
    void Attach() override;
    bool ContainsPoint(POINT p) override;
    SIZE CalcLayout(int max_width, int max_height) override;
    void DoKeyDown(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) override;
    // The arrow keys turn it; Space presses a button.
    bool UsesKey(std::uint32_t key) override;
    void DoKeyUp(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) override;
    void Draw(platform::gfx::Canvas& dc) override;
    void DoLButtonDown(std::uint32_t flags, int x, int y) override;
    void DoLButtonUp(std::uint32_t flags, int x, int y) override;
    void DoMouseMove(std::uint32_t flags, int x, int y) override;

    void LoadImage();
    int ComputeDrawOffset();
    void UpdateDrawOffset();
    // The path of user input: clamps, stores and writes the "Animation Position" pin.
    void SetPosition(float x);
    void OnFileNamePinChanged();
    void OnPositionPinChanged();

    void SetToggleMode(bool on) { toggle_mode_ = on; }
    bool GetToggleMode() const { return toggle_mode_; }
    float GetPosition() const { return position_; }
    int GetDrawOffset() const { return draw_offset_; }
    CAnimBitmap* GetImage() const { return image_; }
    // Uses `image` (a reference is taken) instead of the skin's image of the "Filename" name;
    // null goes back to the skin.
    void SetImage(CAnimBitmap* image);

    GuiPinIn<float>& PositionPin() { return position_pin_; }
    GuiPinIn<std::u16string>& FileNamePin() { return filename_pin_; }
    GuiPinIn<std::u16string>& HintPin() { return hint_pin_; }
    GuiPinIn<std::u16string>& MenuItemsPin() { return menu_items_pin_; }
    GuiPinIn<int32_t>& MenuSelectionPin() { return menu_selection_pin_; }
    GuiPinOut<bool>& MouseDownOutPin() { return mouse_down_out_pin_; }
    GuiPinIn<bool>& MouseDownInPin() { return mouse_down_in_pin_; }
    GuiPinIn<int32_t>& FrameCountInPin() { return frame_count_in_pin_; }
    GuiPinOut<int32_t>& FrameCountOutPin() { return frame_count_out_pin_; }

protected:
    // A changed draw offset is forced (the joystick and the tinted image redraw this way).
    void ForceRedraw();
    void draw_placeholder(platform::gfx::Canvas& dc);
    void set_mouse_down(bool down);

    CAnimBitmap* image_ = nullptr;  // one reference held
    int draw_offset_ = 0;
    float rotary_smoothing_ = 0.0f;
    bool toggle_mode_ = false;
    float position_ = 0.0f;
    POINT anchor_;  // the last point of a drag, in the control's coordinates

private:
    void step_on_click();
    void rotary_drag(std::uint32_t flags, int x, int y, int dy);
    bool image_given_ = false;  // set by SetImage: the skin is not asked

    GuiPinIn<float> position_pin_;
    GuiPinIn<std::u16string> filename_pin_;
    GuiPinIn<std::u16string> hint_pin_;
    GuiPinIn<std::u16string> menu_items_pin_;
    GuiPinIn<int32_t> menu_selection_pin_;
    GuiPinOut<bool> mouse_down_out_pin_;
    GuiPinIn<bool> mouse_down_in_pin_;
    GuiPinIn<int32_t> frame_count_in_pin_;
    GuiPinOut<int32_t> frame_count_out_pin_;
};
