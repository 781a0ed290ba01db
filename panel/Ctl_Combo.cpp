/*
 * Keeps the chosen list value in the variable behind pin 10 and builds the panel widgets that show
 * and change it. Text input runs through SetValueFromText to SetIntValue, which stores the number
 * and then notifies. CreatePanelWidgets hands this object to the widgets as their parameter, and
 * takes the appearance and the list entries as they stand at that moment, so widgets drawn per
 * entry must be built again when the list changes. For the rotary looks, LayoutRotary works out
 * pure geometry first, and add_rotary then places knob, lines and labels from it.
 */
#include "panel/Ctl_Combo.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "document/IPlug.h"
#include "engine/it_enum_list.h"
#include "panel/CGroup.h"
#include "panel/CMyBmpCtrl.h"
#include "panel/CMyCombobox.h"
#include "panel/CMyTextLabel.h"
#include "panel/GroupLoose.h"
#include "panel/MultiLine.h"
#include "panel/NativeControlSupport.h"
#include "panel/SkinFontInfo.h"
#include "panel/control_mapper_bmc_enum.h"
#include "platform/Text.h"
#include "platform/conversion.h"

TL_IMPLEMENT_SERIAL(Ctl_Combo, CControl, 1, false)
TL_IMPLEMENT_SERIAL(CSwitch, CUG, 1, false)
TL_IMPLEMENT_SERIAL(Ctl_PushButton, CControl, 1, false)

namespace {

// The event code on which OnPlugEvent takes the plug's value text as the new choice.
constexpr int32_t kCodeValueText = 47;

// A bitmap button driving the list selector's parameter in one of the mapper's modes.
CMyBmpCtrl* bitmap_button(generic_parameter* parameter, const char16_t* image, int32_t mode, std::u16string match) {
    // Only kModeSelect is given a match text here, the entry's value in decimal; the step and
    // rotary modes pass an empty one.
    auto* mapper = new control_mapper_bmc_enum(parameter, mode, std::move(match));
    return new CMyBmpCtrl(image, mapper);
}

// Starts empty and is tied to the parameter, unlike the item labels in add_item_column and
// add_rotary, which get a fixed text and no parameter.
CMyTextLabel* watching_label(generic_parameter* parameter, std::uint32_t flags) {
    auto* label = new CMyTextLabel(u"", RECT{}, true);
    label->SetFlag(flags, true);
    label->SetFontCategory(u"selector_text");
    label->SetParameter(parameter);
    return label;
}

}  // namespace

// ---- the rotary switch's geometry ----

double Ctl_Combo::rotary_layout::start_turn() const { return start_angle / (2.0 * std::numbers::pi); }

// The sweep runs from the first item to the last, so n items make n - 1 steps: 12 items 30 degrees
// apart sweep 330 degrees, about 0.917 of a turn. One item has no sweep.
double Ctl_Combo::rotary_layout::sweep_turn() const {
    return items > 1 ? step_angle * (items - 1) / (2.0 * std::numbers::pi) : 0.0;
}

// Rows are centred on y = 0, the knob's centre. With 12 items in 6 rows of 12, items 0 to 5 run
// from -30 to 30, then items 6 to 11 run back from 30 to -30.
double Ctl_Combo::rotary_layout::label_y(int32_t x) const {
    const double centre = (rows - 1) / 2.0;
    if (x < rows) return row_height * (x - centre);
    return row_height * (items - x - 1 - centre);  // the left side runs upwards
}

Ctl_Combo::rotary_layout Ctl_Combo::LayoutRotary(int32_t n, double h) {
    rotary_layout l;
    l.items = n;
    l.row_height = h;
    double r = 35.0;
    double half = (n - 1) * h / 2.0;
    int32_t d = n;
    // All items stay on the right while their column fits within 35 above and below the centre.
    // Otherwise n / 2 go right and the rest left, and the radius grows when the column comes
    // within a row of it: 12 items of height 12 give half = 30, above 35 - 12, so r = 36.
    if (half > 35.0) {
        l.two_sides = true;
        d = n / 2;
        half = (d - 1) * h / 2.0;
        if (half > 35.0 - h) r = half + h / 2.0;
    }
    // Rows are spread, never squeezed, until they fill the circle's height: 4 items of height 12
    // at radius 35 get rows of 17.5 and a half height of 26.25. The test on d avoids a division by
    // zero for an empty list.
    const double spacing = d > 0 ? 2.0 * r / d : 0.0;
    if (h < spacing) {
        h = spacing;
        half = spacing * (d - 1) / 2.0;
    }
    l.rows = d;
    l.radius = r;
    l.row_height = h;
    l.half_height = half;
    if (!l.two_sides) {
        // The first and last pointers aim at the outer rows where these meet the circle, and the
        // others divide that arc equally. For 4 items, asin(26.25 / 35) is about 48.6 degrees, so
        // they start at -48.6 and step by 32.4. The clamp keeps rounding from leaving the range of
        // asin.
        const double a = std::asin(std::clamp(half / r, -1.0, 1.0));
        l.start_angle = n > 1 ? -a : 0.0;
        l.step_angle = n > 1 ? 2.0 * a / (n - 1) : 0.0;
    } else {
        // An odd count has one more item on the left than on the right, and the extra step makes
        // that item point straight down: 13 items give d = 6, m = 7 and a start of -64.3 degrees,
        // so item 6 lands at 90.
        const int32_t m = 2 * d == n ? d : d + 1;
        l.step_angle = std::numbers::pi / m;
        l.start_angle = -(d - 1) * l.step_angle / 2.0;
    }
    return l;
}

// ---- the document object ----

Ctl_Combo::Ctl_Combo() { SetDatatype(kDatatypeInt); }

Ctl_Combo::Ctl_Combo(Module_Info* type) : CControl(type) { SetDatatype(kDatatypeInt); }

Ctl_Combo::~Ctl_Combo() = default;

// Binds on first use and tries again at each call while the pin or its variable is absent, so
// callers must go through here and not use value_ directly.
Ctl_Combo::value_watch& Ctl_Combo::value() {
    if (!value_.IsBound()) {
        IPlug* plug = FindPlugByPinId(kValuePin);
        if (plug != nullptr && plug->GetSdk2Variable() != nullptr) value_.Attach(plug->GetSdk2Variable());
    }
    return value_;
}

// The voice is ignored, as there is a single value, and the value is narrowed to the 16 bits that
// value_watch holds.
void Ctl_Combo::SetIntValue(int32_t, int32_t v) {
    value().SetValue(static_cast<int16_t>(v));
    NotifyValueChanged(true);
}

int32_t Ctl_Combo::GetIntValue(int32_t) { return value().GetValue(); }

void Ctl_Combo::SetValueFromText(int32_t voice, const std::u16string& text) { SetIntValue(voice, TextToInt(text)); }

// Only the first line of the plug counts. No plug, no line, no far end and an empty list all end
// in the same placeholder text.
std::u16string Ctl_Combo::GetEnumListText() {
    IPlug* choice = FindPlugByName(u"Choice");
    IPlug* other = choice != nullptr && choice->GetLineCount() > 0 ? choice->GetFirstLineOtherEnd() : nullptr;
    std::u16string list = other != nullptr ? other->GetListText() : std::u16string();
    return list.empty() ? u"<none>" : list;
}

int32_t Ctl_Combo::GetAppearance() const {
    IPlug* plug = FindPlugByName(u"Appearance");
    return plug != nullptr ? TextToInt(plug->GetValueText()) : 0;
}

void Ctl_Combo::OnPlugEvent(IPlug* plug, IPlug* origin, int32_t code) {
    // The module's own handling (a list reaching its parameter) stays.
    CUG::OnPlugEvent(plug, origin, code);
    if (code == doc_notify::plug_value) {
        // A new list: the drawn appearances are rebuilt, the drop-down box reloads in place.
        if (FindPlugByName(u"Appearance") != nullptr && GetAppearance() != 0)
            NotifyParentChanged();
        else
            generic_parameter::Notify(doc_notify::enum_list_changed, 0);
    } else if (code == kCodeValueText && plug != nullptr) {
        // The -1 has no effect on the result, since SetIntValue ignores the voice.
        SetValueFromText(-1, plug->GetValueText());
    }
}

// The stack joins the parent before the appearance is looked at, so an unknown appearance leaves
// an empty stack there.
void Ctl_Combo::CreatePanelWidgets(CVisualOb* parent, int) {
    if (parent == nullptr) return;
    auto* stack = new CGroupStack();
    stack->SetGaps(0, 0);
    stack->SetFlag(VF_OWNED | VF_PARENT_TOOLTIP, true);
    parent->AddOwnedChild(stack);
    stack->SetFlag(VF_KEEP_WIDTH, true);
    const int32_t look = GetAppearance();
    auto stretch_stack = [&] {
        stack->SetFlag(VF_STRETCH_COLUMN, true);
        parent->SetFlag(VF_STRETCH_COLUMN | VF_KEEP_WIDTH, true);
    };
    switch (look) {
        case kComboBox: {
            stretch_stack();
            auto* box = new CMyCombobox(RECT{});
            box->SetFlag(VF_STRETCH_COLUMN | VF_KEEP_WIDTH, true);
            stack->AddOwnedChild(box);
            box->SetParameter(this);
            break;
        }
        case kLedStack:
        case kLabeledLedStack:
        case kButtonStack:
            add_item_column(*stack, look);
            break;
        case kSelector: {
            stretch_stack();
            CMyTextLabel* label = watching_label(this, VF_STRETCH_COLUMN | VF_OWNED);
            CMyBmpCtrl* step = bitmap_button(this, u"button_sm", control_mapper_bmc_enum::kModeStepForward, {});
            step->SetTabOrder(1);
            auto* row = new CGroup();
            row->SetFlag(VF_OWNED | VF_STRETCH_COLUMN, true);
            stack->AddOwnedChild(row);
            step->SetFlag(VF_OWNED, true);
            row->AddGridChild(step, 0, 0);
            row->AddGridChild(label, 0, 1);
            break;
        }
        case kRotarySwitch:
        case kRotaryNoText:
            add_rotary(*stack, look);
            break;
        case kUpDownSelect: {
            CMyTextLabel* label = watching_label(this, VF_OWNED | VF_STRETCH_COLUMN | VF_KEEP_WIDTH);
            CMyBmpCtrl* next = bitmap_button(this, u"arrow_right", control_mapper_bmc_enum::kModeStepForward, {});
            next->SetTabOrder(1);
            CMyBmpCtrl* back = bitmap_button(this, u"arrow_left", control_mapper_bmc_enum::kModeStepBack, {});
            next->SetFlag(VF_OWNED, true);
            back->SetFlag(VF_OWNED, true);
            auto* row = new CGroup();
            row->SetFlag(VF_OWNED | VF_STRETCH_COLUMN, true);
            stack->AddOwnedChild(row);
            row->AddGridChild(back, 0, 0);
            row->AddGridChild(next, 0, 1);
            row->AddGridChild(label, 0, 2);
            stack->SetFlag(VF_STRETCH_COLUMN | VF_KEEP_WIDTH, true);
            parent->SetFlag(VF_STRETCH_COLUMN | VF_KEEP_WIDTH, true);
            break;
        }
        default:
            break;  // no widget
    }
}

// The row number only places an entry; its button matches the entry's value. A list such as
// "Low=5,High=9" fills rows 0 and 1 with buttons that match "5" and "9", which are also their tab
// orders.
void Ctl_Combo::add_item_column(CVisualOb& stack, int32_t look) {
    auto* column = new CGroup();
    column->SetFlag(VF_OWNED | VF_STRETCH_ROW, true);
    it_enum_list list(GetEnumListText());
    int row = 0;
    for (list.First(); !list.IsDone(); list.Next(), ++row) {
        const enum_entry& e = *list.CurrentItem();
        CMyBmpCtrl* b = bitmap_button(this, look == kButtonStack ? u"button_sm" : u"led",
                                      control_mapper_bmc_enum::kModeSelect, platform::uformat("%d", e.value));
        b->SetFlag(VF_OWNED, true);
        if (look == kButtonStack)
            b->SetToggleMode(true);
        else
            b->SetFlag(CMyBmpCtrl::kReadOnly, true);  // the LEDs show; only the step button steps
        b->SetTabOrder(e.value);
        column->AddGridChild(b, row, 0);
        if (look != kLedStack) {
            auto* label = new CMyTextLabel(e.text, RECT{}, true);
            label->SetFlag(VF_STRETCH_ROW | VF_OWNED, true);
            label->SetFontCategory(u"selector_text");
            column->AddGridChild(label, row, 1);
        }
    }
    if (look == kButtonStack) {
        stack.AddOwnedChild(column);
        return;
    }
    // The LED looks put one step button to the left of the whole column, while the button stack
    // has returned above without it.
    CMyBmpCtrl* step = bitmap_button(this, u"button_sm", control_mapper_bmc_enum::kModeStepForward, {});
    step->SetTabOrder(1);
    step->SetFlag(VF_OWNED, true);
    auto* pair = new CGroup();
    pair->SetFlag(VF_OWNED | VF_STRETCH_ROW, true);
    stack.AddOwnedChild(pair);
    pair->AddGridChild(step, 0, 0);
    pair->AddGridChild(column, 0, 1);
}

void Ctl_Combo::add_rotary(CVisualOb& stack, int32_t look) {
    it_enum_list list(GetEnumListText());
    const int32_t n = list.Count();
    const SkinFontInfo& font = SkinFontOf(stack, u"switch_label");
    // The font size is the smallest row height; LayoutRotary may return a larger one.
    const rotary_layout l = LayoutRotary(n, font.size);
    CMyBmpCtrl* knob = bitmap_button(this, u"switch_rotary", control_mapper_bmc_enum::kModeRotary, {});
    knob->SetFlag(VF_OWNED, true);
    knob->SetTabOrder(1);
    knob->SetRotary(n, static_cast<float>(l.start_turn()), static_cast<float>(l.sweep_turn()));
    if (look == kRotaryNoText) {
        stack.AddOwnedChild(knob);
        return;
    }
    auto* group = new GroupLoose();
    group->SetFlag(VF_OWNED | VF_STRETCH_ROW | VF_STRETCH_COLUMN, true);
    stack.AddOwnedChild(group);
    group->AddOwnedChild(knob);
    const SIZE k = knob->GetMinimumSize();
    // The knob is centred on (0, 0), so the layout's angles and heights serve directly as group
    // coordinates until the children are moved at the end.
    knob->SetRect(RECT{-(k.cx / 2), -(k.cy / 2), k.cx / 2, k.cy / 2});
    const double r = l.radius;
    const double inner = 0.4 * k.cx;
    int x = 0;
    for (list.First(); !list.IsDone(); list.Next(), ++x) {
        const enum_entry& e = *list.CurrentItem();
        auto* label = new CMyTextLabel(e.text, RECT{}, true);
        label->SetFontCategory(u"switch_label");
        label->SetFlag(VF_STRETCH_ROW | VF_OWNED, true);
        group->AddOwnedChild(label);
        const SIZE ls = label->CalcLayout(20000, 20000);
        const double y = l.label_y(x);
        // u is where the label's row meets the circle. Only the extra bottom row of an odd
        // two-sided list lies beyond the radius; it gets 0, which also keeps the square root from
        // a negative number.
        double u = y >= r ? 0.0 : std::sqrt(r * r - y * y);
        if (l.two_sides && x > (n - 1) / 2.0) u = -u;
        const double theta = l.start_angle + x * l.step_angle;
        const double ox = r * std::cos(theta), oy = r * std::sin(theta);
        const double ix = ox * inner / r, iy = oy * inner / r;
        auto* line = new MultiLine();
        line->SetColour(static_cast<platform::gfx::COLORREF>(font.colour));
        line->SetFlag(VF_OWNED, true);
        line->SetFirstPoint(static_cast<int>(ix), static_cast<int>(iy));
        // Pointers are spaced by angle but labels by height, so a pointer may pass its label's row
        // before reaching the circle. It then bends there and runs level to u. With 4 items and
        // inner = 16, item 1 has y = -8.75 and oy = -9.76, so its line turns at x = 30 and ends at
        // x = 33. oy cannot be 0 here, as iy would be 0 too and no y lies between them.
        if ((oy < y - 0.8 && y < iy) || (oy > y + 0.8 && y > iy)) {
            line->AddPoint(static_cast<int>(ox * y / oy), static_cast<int>(y));
            if (u != 0.0 && y != 0.0) line->AddPoint(static_cast<int>(u), static_cast<int>(y));
        } else {
            line->AddPoint(static_cast<int>(ox), static_cast<int>(oy));
        }
        group->AddOwnedChild(line);
        const int lw = ls.cx, lh = ls.cy;
        double left = 0.0, top = 0.0;
        // A label straight above or below the knob is centred on the line's end; the others sit 4
        // pixels beyond it, those on the left ending there, so their own width is subtracted.
        if (u > -1.0 && u < 1.0) {
            left = u - lw / 2;
            top = y > 0 ? y + 4 - lh / 2 : y - lh / 2 - lh / 2;
        } else if (u >= 1.0) {
            left = u + 4;
            top = y - lh / 2;
        } else {
            left = u - (lw + 4);
            top = y - lh / 2;
        }
        label->SetRect(RECT{static_cast<int>(left), static_cast<int>(top), static_cast<int>(left) + lw,
                            static_cast<int>(top) + lh});
    }
    // Must come last: positions up to here are relative to the knob's centre, and many are
    // negative.
    group->MoveChildrenToOrigin();
}
