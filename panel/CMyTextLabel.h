#pragma once
// Drawn one-line labels:
//   CMyTextLabel   a label in a skin font (module titles, list captions, value displays); it
//                  can watch a generic_parameter and show its display text;
//   CMyTextButton  a label that is also a button: pressing it sets the watched parameter's
//                  normalised value 1.0 (and its action's), releasing it 0.0; its colour
//                  shows whether the value is on.

#include <cstdint>
#include <memory>
#include <string>

#include "document/values/ParamWatcher.h"
#include "panel/CPaintObject.h"

class CMyTextLabel : public CPaintObject, public ParamWatcher {
public:
    static constexpr std::uint32_t kTransparent = 0x1;
    static constexpr std::uint32_t kCentred = 0x8;
    static constexpr std::uint32_t kRightAligned = 0x10;
    // A text colour of this value takes the skin font description's colour when attached.
    static constexpr std::int32_t kSkinColour = 0xFFFFFF;

    CMyTextLabel(const std::u16string& text, const RECT& rect, bool transparent);
    ~CMyTextLabel() override;

    void SetText(const std::u16string& text);
    const std::u16string& GetText() const { return text_; }
    void SetTransparent(bool on);
    void SetCentred(bool on);
    void SetTextColour(std::int32_t colour);
    std::int32_t GetTextColour() const { return text_colour_; }
    void SetBackgroundColour(std::int32_t colour);
    void SetFontCategory(const std::u16string& category) { category_ = category; }
    std::uint32_t GetStyle() const { return style_; }

    // `text` as it fits in `room` pixels in the canvas's font: whole, or the whole letters
    // that fit followed by an ellipsis, or nothing when not even the ellipsis fits.
    static std::u16string FitWithEllipsis(platform::gfx::Canvas& dc, std::u16string text, int room);

    void OnParamValueChanged() override;
    void OnNotify(Notifier* sender, int32_t code, int32_t argument) override;
    void Attach() override;
    void Draw(platform::gfx::Canvas& dc) override;
    SIZE CalcLayout(int max_width, int max_height) override;

protected:
    void set_style_bit(std::uint32_t bit, bool on);
    void repaint() { Invalidate(false); }

    std::uint32_t style_ = 0;
    std::u16string text_;
    std::int32_t text_colour_ = kSkinColour;
    std::int32_t background_colour_ = 0xFF0000;
    std::u16string category_ = u"control_label";
};

class CMyTextButton : public CMyTextLabel {
public:
    // What the button also drives (the Part's action object); owned by the button.
    class Action {
    public:
        virtual ~Action() = default;
        virtual void Set(float value) = 0;
    };

    CMyTextButton(const std::u16string& text, const RECT& rect, std::int32_t colour_off,
                  std::int32_t colour_on, std::unique_ptr<Action> action = nullptr);
    ~CMyTextButton() override;

    void OnParamValueChanged() override;
    bool WantsMouse() override { return true; }
    void DoLButtonDown(std::uint32_t flags, int x, int y) override;
    void DoLButtonUp(std::uint32_t flags, int x, int y) override;
    void DoKeyDown(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) override;
    void DoKeyUp(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) override;

private:
    void press(float value);

    std::int32_t colour_off_;
    std::int32_t colour_on_;
    std::unique_ptr<Action> action_;
};
