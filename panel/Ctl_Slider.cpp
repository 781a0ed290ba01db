/*
 * Turns one float into a panel control and back, in plain units, as a 0..1 position and as text.
 * Reads and writes go through the variable reached by value(), while the limits are fetched afresh
 * from patch parameter 0 at each use, so nothing here caches a range. Appearance matters twice: it
 * picks the widget in CreatePanelWidgets and decides whether GetRealValue snaps.
 */
#include "panel/Ctl_Slider.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "document/IPlug.h"
#include "panel/CGroup.h"
#include "panel/CMyBmpCtrl3.h"
#include "panel/CMyButton.h"
#include "panel/CMyEdit.h"
#include "panel/CMySliderCtrl.h"
#include "params/CPatchManager.h"
#include "params/PatchParameter_base.h"
#include "document/values/GuiPatchAutomator.h"
#include "platform/Text.h"
#include "platform/conversion.h"
#include "registry/InterfaceObject.h"

TL_IMPLEMENT_SERIAL(Ctl_Slider, CControl, 1, false)

Ctl_Slider::Ctl_Slider() { SetDatatype(kDatatypeReal); }

Ctl_Slider::Ctl_Slider(Module_Info* type) : CControl(type) { SetDatatype(kDatatypeReal); }

Ctl_Slider::~Ctl_Slider() = default;

// Binds on demand, since the plug or its variable may not exist yet when the object is built.
// Until both do, each call tries again and returns the unbound watch.
Ctl_Slider::value_watch& Ctl_Slider::value() {
    if (!value_.IsBound()) {
        IPlug* plug = FindPlugByPinId(kValuePin);
        if (plug != nullptr && plug->GetSdk2Variable() != nullptr) value_.Attach(plug->GetSdk2Variable());
    }
    return value_;
}

namespace {

// Succeeds only for a field of exactly four bytes holding a finite number. GetField hands over a
// heap block that must be freed here. `out` may have been overwritten even when the result is
// false, so callers must not use it then.
bool read_float_field(PatchParameter_base* p, int32_t field, float& out) {
    if (p == nullptr || p->GetFieldSize(field, 0, -1) != static_cast<int32_t>(sizeof(float))) return false;
    void* block = p->GetField(field, 0, -1);
    if (block == nullptr) return false;
    std::memcpy(&out, block, sizeof out);
    std::free(block);
    return std::isfinite(out);
}

}  // namespace

// Both limits must be readable. If only the high one fails, `lo` has already changed, which is why
// Minimum and Maximum return their literal defaults and not their locals.
bool Ctl_Slider::range(float& lo, float& hi) {
    CPatchManager* manager = GetPatchManager();
    PatchParameter_base* p = manager != nullptr ? manager->FindParameter(this, 0) : nullptr;
    return read_float_field(p, FT_RANGE_LO, lo) && read_float_field(p, FT_RANGE_HI, hi);
}

float Ctl_Slider::Minimum() {
    float lo = 0.0f, hi = 10.0f;
    if (!range(lo, hi)) return 0.0f;
    return lo;
}

float Ctl_Slider::Maximum() {
    float lo = 0.0f, hi = 10.0f;
    if (!range(lo, hi)) return 10.0f;
    return hi;
}

float Ctl_Slider::StoredValue() { return value().GetValue(); }

uint16_t Ctl_Slider::GetAppearance() const {
    IPlug* plug = FindPlugByName(u"Appearance");
    if (plug == nullptr) return 0;
    return static_cast<uint16_t>(TextToInt(plug->GetValueText()));
}

void Ctl_Slider::SetRealValue(int32_t, double v) {
    // Stores the value as given, with no clamping; SetValueFromText fits typed numbers to the
    // range before it calls this.
    value().SetValue(static_cast<float>(v));
    NotifyValueChanged(true);
}

double Ctl_Slider::GetRealValue(int32_t) {
    const float v = StoredValue();
    switch (GetAppearance()) {
        case kButton:
        case kButtonToggle:
        case kPlainButton:
        case kSmallButton:
        case kSmallButtonToggle: {
            const float lo = Minimum(), hi = Maximum();
            // With a range of 0..10, a stored 4.9 reads as 0, while 5 is equally far from both
            // ends and reads as 10. The stored value itself stays as it was.
            return std::fabs(hi - v) <= std::fabs(lo - v) ? hi : lo;
        }
        default:
            return v;
    }
}

void Ctl_Slider::SetValueFromText(int32_t voice, const std::u16string& text) {
    // A plain decimal number whatever the datatype, as a readout of "Text To Float" takes it;
    // any other text ("abc", a blank, "5e1", "1,5") is a slip and changes nothing (the readout
    // then shows the value that applies). A typed value takes the nearest one of the range
    // (the host hears no other).
    const std::optional<double> number = TypedNumber(text);
    if (!number) return;
    double v = *number;
    float lo = 0.0f, hi = 10.0f;
    // The limits may be reversed, and std::clamp needs them in ascending order: with lo 10 and hi
    // 0, a typed 12 becomes 10. Without a readable range the number passes through unfitted.
    if (range(lo, hi)) v = std::clamp(v, static_cast<double>(std::min(lo, hi)), static_cast<double>(std::max(lo, hi)));
    SetRealValue(voice, v);
}

float Ctl_Slider::GetNormalized() {
    if (GetDatatype() != kDatatypeReal) return CControl::GetNormalized();
    const float lo = Minimum(), hi = Maximum();
    // An empty range would divide by zero below, so it counts as position 0.
    if (hi == lo) return 0.0f;
    // Works for reversed limits too: lo 10, hi 0 and value 2.5 give -7.5 / -10 = 0.75. Button
    // appearances arrive here already snapped, so they give 0 or 1.
    const float x = (static_cast<float>(GetRealValue(-1)) - lo) / (hi - lo);
    return std::clamp(x, 0.0f, 1.0f);
}

void Ctl_Slider::SetNormalized(float position) {
    if (GetDatatype() != kDatatypeReal) {
        CControl::SetNormalized(position);
        return;
    }
    const float lo = Minimum(), hi = Maximum();
    // The inverse of GetNormalized: a range of -5..5 and position 0.25 give -5 + 10 * 0.25 = -2.5.
    SetRealValue(-1, lo + (hi - lo) * position);
}

std::u16string Ctl_Slider::NormalizedToText(float position) {
    if (GetDatatype() != kDatatypeReal) return CControl::NormalizedToText(position);
    const float lo = Minimum(), hi = Maximum();
    // Formats the value a position would give without setting it, using the same formula as
    // SetNormalized.
    return platform::uformat("%.3f", static_cast<double>(lo + (hi - lo) * position));
}

void Ctl_Slider::CreatePanelWidgets(CVisualOb* parent, int) {
    if (parent == nullptr) return;
    // The main widget and the readout share this stack, with the main widget added first.
    auto* stack = new CGroupStack();
    stack->SetGaps(0, 0);
    stack->SetFlag(VF_CENTRE_IN_COLUMN | VF_OWNED | VF_PARENT_TOOLTIP, true);
    parent->AddOwnedChild(stack);

    const uint16_t look = GetAppearance();
    const char16_t* image = nullptr;
    bool toggle = false;
    CVisualOb* main = nullptr;
    // Each case leaves either a finished native widget in `main` or a skin image name in `image`,
    // from which the bitmap widget is built below. A number outside the list leaves both null, and
    // the panel then has at most the readout.
    switch (look) {
        case kPlainSlider: {
            auto* slider = new CMySliderCtrl();
            slider->SetParameter(this);
            main = slider;
            break;
        }
        case kVertSlider: image = u"vslider_med"; break;
        case kHorizSlider: image = u"hslider_med"; break;
        case kKnob: image = u"knob_med"; break;
        case kButton: image = u"button"; break;
        case kButtonToggle: image = u"button"; toggle = true; break;
        case kPlainButton: {
            auto* button = new CMyButton(u"");
            button->SetParameter(this);
            main = button;
            break;
        }
        case kSmallKnob: image = u"knob_sm"; break;
        case kSmallButton: image = u"button_sm"; break;
        case kSmallButtonToggle: image = u"button_sm"; toggle = true; break;
        default: break;  // None: no main widget
    }
    if (image != nullptr) {
        auto* bitmap = new CMyBmpCtrl3(image);
        // The toggle and plain button appearances use the same image, so this flag is what tells
        // them apart.
        bitmap->SetToggleMode(toggle);
        bitmap->SetOwner(this);
        if (IGuiPin* hint = bitmap->GetPin(CMyBmpCtrl3::PN_HINT)) hint->SetDefaultFromText(GetHint());
        // Bound to the module's patch parameter through the patch manager's GUI end.
        CPatchManager* manager = GetPatchManager();
        PatchParameter_base* p = manager != nullptr ? manager->FindParameter(this, 0) : nullptr;
        // The parameter is found through the manager, so a non-null `p` also means that `manager`
        // is valid.
        if (p != nullptr) {
            GuiPatchAutomator& automator = manager->GetGuiPatchAutomator();
            const int32_t handle = p->GetHandle();
            automator.BindPin(handle, FT_NORMALIZED, bitmap->GetPin(CMyBmpCtrl3::PN_ANIMATION_POSITION), false);
            automator.BindPin(handle, FT_MENU_ITEMS, bitmap->GetPin(CMyBmpCtrl3::PN_MENU_ITEMS), false);
            automator.BindPin(handle, FT_MENU_SELECTION, bitmap->GetPin(CMyBmpCtrl3::PN_MENU_SELECTION), false);
        } else {
            // Without a parameter the control follows this object's value alone.
            if (IGuiPin* position = bitmap->GetPin(CMyBmpCtrl3::PN_ANIMATION_POSITION))
                position->SetDefaultFromText(platform::uformat("%f", static_cast<double>(GetNormalized())));
        }
        main = bitmap;
    }
    if (main != nullptr) {
        main->SetTabOrder(1);
        stack->AddOwnedChild(main);
    }

    // The readout, unless "Show Readout" says otherwise.
    if (IPlug* show = FindPlugByName(u"Show Readout"); show != nullptr && TextToInt(show->GetValueText()) != 1) return;
    // Reached when the module has no "Show Readout" plug or when that plug's text reads 1; another
    // number ends the method above.
    auto* readout = new CMyEdit(kDatatypeReal);
    readout->SetWidthInCharacters(5);
    readout->SetTabOrder(2);
    stack->AddOwnedChild(readout);
    readout->SetParameter(this);
}
