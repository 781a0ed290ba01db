/*
 * Pin-driven converters: each constructor ties its pins to member functions, which run when a pin
 * changes. Forward reads the inputs and sets the output as its owner; Reverse reads the output and
 * writes the input pin. Since that pin is not told of its own write, the text converters call
 * Forward themselves at the end of Reverse to show the text in their own form.
 */
#include "modulepanels/ui_conv_invisible.h"

#include <optional>

#include "params/ControllerRoutines.h"
#include "platform/Text.h"
#include "platform/conversion.h"

namespace {

constexpr std::size_t kMaxNameLength = 50;

// Wraps a member function in a new delegate; the object must be the one the pin is registered
// with.
template <class O>
IGuiPinUpdateDelegate* Call(O* object, void (O::*fn)()) {
    return new GuiPinUpdateDelegate_A<O>(object, fn);
}

}  // namespace

// ---- ui_conv_automation_text ----

ui_conv_automation_text::ui_conv_automation_text() {
    controller_id_.Register(this, 0, Call(this, &ui_conv_automation_text::OnIdChanged));
}

std::u16string ui_conv_automation_text::ControllerName(int32_t id) {
    if (id == -2) return u"<waiting...>";
    // The kind is the signed high byte and the number the low 16 bits: 0x03000005 gives kind 3 and
    // number 5, so "RPN 5".
    const int32_t kind = id >> 24;  // arithmetic shift: the sign stays
    const auto number = static_cast<int32_t>(static_cast<uint32_t>(id) & 0xffffu);
    std::u16string text;
    switch (kind) {
        case -2:
            text = u"<waiting...>";
            break;
        case -1:
            text = u"<none>";
            break;
        case 2: {
            const std::vector<std::u16string>& names = GetControllerNameTable();
            // A number past the end of the table leaves the name empty.
            if (static_cast<std::size_t>(number) < names.size()) text = names[static_cast<std::size_t>(number)];
            break;
        }
        case 3:
            text = platform::uformat("RPN %d", number);
            break;
        case 4:
            text = platform::uformat("NRPN %d", number);
            break;
        case 5:
            text = u"SYSEX";
            break;
        case 6:
            text = u"Bender";
            break;
        case 7:
            text = u"Channel Pressure";
            break;
        case 19:
            text = u"Pitch";
            break;
        case 20:
            text = u"Key Gate (On/Off)";
            break;
        case 21:
            text = u"Velocity-KeyOn";
            break;
        case 22:
            text = u"Velocity-KeyOff";
            break;
        case 23:
            text = u"Poly Aftertouch";
            break;
        case 24:
            text = u"Key Trigger";
            break;
        case 25:
            text = u"Poly Voice Active";
            break;
        case 27:
            text = u"Poly Virtual VoiceId";
            break;
        default:
            // Kinds without a case of their own show their number, so kind 8 reads "ERROR: CT8".
            text = platform::uformat("ERROR: CT%d", kind);
            break;
    }
    if (text.size() > kMaxNameLength) text.resize(kMaxNameLength);
    return text;
}

void ui_conv_automation_text::OnIdChanged() {
    name_.SetValueFromOwner(ControllerName(controller_id_.GetValue()));
}

// ---- ui_conv_bool_int ----

ui_conv_bool_int::ui_conv_bool_int() {
    in_.Register(this, 0, Call(this, &ui_conv_bool_int::Forward));
    out_.Register(this, 1, Call(this, &ui_conv_bool_int::Reverse));
}

void ui_conv_bool_int::Forward() {
    out_.SetValueFromOwner(in_.GetValue() ? 1 : 0);
}

void ui_conv_bool_int::Reverse() {
    // Every non-zero number counts as true, negative ones included.
    in_.SetValue(out_.GetValue() != 0);
}

// ---- ui_conv_float_text ----

ui_conv_float_text::ui_conv_float_text() {
    value_.Register(this, 0, Call(this, &ui_conv_float_text::Forward));
    text_.Register(this, 1, Call(this, &ui_conv_float_text::Reverse));
    // A change in the number of decimals runs Forward too, so the text is formatted afresh from
    // the unchanged value.
    decimals_.Register(this, 2, Call(this, &ui_conv_float_text::Forward));
}

void ui_conv_float_text::Forward() {
    text_.SetValueFromOwner(FloatToText(value_.GetValue(), decimals_.GetValue()));
    // Read back from the text rather than copied from the value: 1.23456 shown as "1.23" gives
    // 1.23. Reverse compares against this, so typing "1.230" leaves 1.23456 unrounded upstream.
    last_shown_ = static_cast<float>(TextToDouble(text_.GetValue()));
}

void ui_conv_float_text::Reverse() {
    // A slip ("abc", "1,5") changes nothing: only a typed number is applied.
    if (const std::optional<double> number = TypedNumber(text_.GetValue())) {
        const auto typed = static_cast<float>(*number);
        if (typed != last_shown_) value_.SetValue(typed);
    }
    // The text shows the value it wrote (or kept) in the converter's own form.
    Forward();
}

// ---- ui_conv_int_text ----

ui_conv_int_text::ui_conv_int_text() {
    in_.Register(this, 0, Call(this, &ui_conv_int_text::Forward));
    text_.Register(this, 1, Call(this, &ui_conv_int_text::Reverse));
}

void ui_conv_int_text::Forward() {
    text_.SetValueFromOwner(platform::uformat("%d", in_.GetValue()));
}

void ui_conv_int_text::Reverse() {
    // Unlike the float converter, this writes whatever WStringToInt returns without first testing
    // for a typed number. Forward then tidies the text, so "007" is shown as "7".
    in_.SetValue(WStringToInt(text_.GetValue()));
    Forward();
}
