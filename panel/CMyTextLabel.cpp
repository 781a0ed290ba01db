/*
 * Draws one-line text labels in a skin font, and a button built on them. A label's text comes from
 * its creator, from the watched parameter's display text or from a module's title; each change
 * stores it and asks for a repaint, and Draw works from the stored state. The button keeps its
 * text and lets the parameter choose its colour instead. Mouse and Space presses both go through
 * press, which drives the parameter and the optional action.
 */
#include "panel/CMyTextLabel.h"

#include "document/CDocOb.h"
#include "document/values/generic_parameter.h"
#include "panel/NativeControlSupport.h"
#include "panel/SkinFontSelection.h"
#include "panel/SkinInfo.h"
#include "panel/fit_readout_text.h"
#include "platform/window/WindowTypes.h"

using namespace platform::gfx;

CMyTextLabel::CMyTextLabel(const std::u16string& text, const RECT& rect, bool transparent)
    : CPaintObject(nullptr), text_(text) {
    if (transparent) style_ |= kTransparent;
    SetRect(rect);
}

CMyTextLabel::~CMyTextLabel() = default;

void CMyTextLabel::set_style_bit(std::uint32_t bit, bool on) {
    if (on)
        style_ |= bit;
    else
        style_ &= ~bit;
}

void CMyTextLabel::SetText(const std::u16string& text) {
    text_ = text;
    repaint();
}

void CMyTextLabel::SetTransparent(bool on) {
    set_style_bit(kTransparent, on);
    repaint();
}

void CMyTextLabel::SetCentred(bool on) {
    set_style_bit(kCentred, on);
    repaint();
}

void CMyTextLabel::SetTextColour(std::int32_t colour) {
    text_colour_ = colour;
    repaint();
}

void CMyTextLabel::SetBackgroundColour(std::int32_t colour) {
    background_colour_ = colour;
    repaint();
}

void CMyTextLabel::OnParamValueChanged() {
    generic_parameter* p = GetParameter();
    if (p == nullptr) return;
    text_ = p->GetDisplayText();
    repaint();
}

void CMyTextLabel::OnNotify(Notifier* sender, int32_t code, int32_t argument) {
    // Code 10 is used up here and does not reach CPaintObject. A sender that is not a CDocOb
    // leaves the text as it was, though the label is still repainted.
    if (code == 10) {
        // The title changed: the sender is the module whose title this shows.
        if (auto* module = dynamic_cast<CDocOb*>(sender)) text_ = module->GetTitle();
        repaint();
        return;
    }
    CPaintObject::OnNotify(sender, code, argument);
}

void CMyTextLabel::Attach() {
    // The skin's colour is taken once, here. A colour of 0xFFFFFF set before Attach is therefore
    // replaced, while one set afterwards stays, and a later change of font category does not alter
    // the colour.
    if (text_colour_ == kSkinColour) text_colour_ = SkinFontOf(*this, category_).colour;
    CPaintObject::Attach();
}

void CMyTextLabel::Draw(Canvas& dc) {
    SkinFontSelection font(GetSkin(), dc, category_, -1);
    dc.SetBkColor(static_cast<COLORREF>(background_colour_));
    dc.SetTextColor(static_cast<COLORREF>(text_colour_));
    const RECT client = GetClientRect();
    unsigned align = TA_LEFT;
    // x is the point the alignment refers to: the left edge, the middle or the right edge. A
    // client width of 100 gives 0, 50 or 100.
    int x = 0;
    if ((style_ & kCentred) != 0) {
        align = TA_CENTER;
        x = client.Width() / 2;
    } else if ((style_ & kRightAligned) != 0) {
        align = TA_RIGHT;
        x = client.Width();
    }
    dc.SetTextAlign(align);
    const bool opaque = (style_ & kTransparent) == 0;
    dc.SetBkMode(opaque ? OPAQUE : TRANSPARENT);
    // A value display shows as much of a number as the label holds, never a cut sign or
    // leading digits.
    const std::u16string shown = GetParameter() != nullptr
                                     ? fit_readout_text(text_, client.Width(),
                                                        [&dc](std::u16string_view t) {
                                                            return static_cast<int>(dc.GetTextExtent(t).cx);
                                                        })
                                     : text_;
    // An opaque label fills its whole client rectangle with the background colour in the same
    // call; a transparent one leaves what lies beneath. Text is clipped to the rectangle in both
    // cases.
    dc.ExtTextOut(x, 0, ETO_CLIPPED | (opaque ? ETO_OPAQUE : 0u), &client, shown);
    font.Restore();
}

std::u16string CMyTextLabel::FitWithEllipsis(Canvas& dc, std::u16string text, int room) {
    return fit_with_ellipsis(text, room, [&dc](std::u16string_view t) { return static_cast<int>(dc.GetTextExtent(t).cx); });
}

SIZE CMyTextLabel::CalcLayout(int, int) {
    // Empty text is measured as one space, so the label keeps a line's height. The size is that of
    // the full text, whatever room is offered; Draw does the shortening.
    const SIZE extent =
        SkinFontOf(*this, category_)
            .GetFont()
            ->GetTextExtent(text_.empty() ? std::u16string_view(u" ") : std::u16string_view(text_));
    cached_width_ = extent.cx;
    cached_height_ = extent.cy;
    return extent;
}

CMyTextButton::CMyTextButton(const std::u16string& text, const RECT& rect, std::int32_t colour_off,
                             std::int32_t colour_on, std::unique_ptr<Action> action)
    : CMyTextLabel(text, rect, true),
      colour_off_(colour_off),
      colour_on_(colour_on),
      action_(std::move(action)) {}

CMyTextButton::~CMyTextButton() = default;

void CMyTextButton::OnParamValueChanged() {
    generic_parameter* p = GetParameter();
    if (p == nullptr) return;
    // Exactly 0.5 still counts as off. This override does not touch text_, so the caption stays
    // fixed while the value changes.
    text_colour_ = p->GetNormalized() > 0.5f ? colour_on_ : colour_off_;
    repaint();
}

void CMyTextButton::press(float value) {
    // Parameter and action are each optional, and the parameter is set first.
    if (generic_parameter* p = GetParameter()) p->SetNormalized(value);
    if (action_ != nullptr) action_->Set(value);
}

void CMyTextButton::DoLButtonDown(std::uint32_t flags, int x, int y) {
    if (TestFlag(VF_EDIT_READ_ONLY)) return;
    // The capture brings the release here even when the pointer has left the button; otherwise the
    // value could stay at 1.0.
    SetCapture();
    press(1.0f);
    CPaintObject::DoLButtonDown(flags, x, y);
}

void CMyTextButton::DoLButtonUp(std::uint32_t flags, int x, int y) {
    // Only a button that still holds the capture is released, so a button-up whose press began
    // elsewhere does not send 0.0.
    if (GetCapturedVisual() == this) {
        ReleaseMouse();
        press(0.0f);
    }
    CPaintObject::DoLButtonUp(flags, x, y);
}

void CMyTextButton::DoKeyDown(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) {
    if (key == platform::window::VK_SPACE)
        press(1.0f);
    else
        CPaintObject::DoKeyDown(key, repeat, flags);
}

void CMyTextButton::DoKeyUp(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) {
    if (key == platform::window::VK_SPACE)
        press(0.0f);
    else
        CPaintObject::DoKeyUp(key, repeat, flags);
}
