#pragma once
// Ctl_Combo: the document object of the "List Entry" module: the choice of one item from the
// list of whatever input its "Choice" output is joined to ("<none>" when it is joined to
// nothing), kept in the module's GUI "patchValue" output (pin 10) and shown on the panel in
// one of eight appearances: a drop-down box, a stack of LEDs (plain or labelled), a selector,
// a stack of buttons, a rotary switch (with or without labels) or up/down arrows.
//
// GUI thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "document/CControl.h"
#include "document/values/MetaData.h"
#include "document/values/control_std.h"

class Ctl_Combo : public CControl {
    TL_DECLARE_SERIAL(Ctl_Combo)

public:
    enum appearance : int32_t {
        kComboBox = 0,
        kLedStack = 1,
        kLabeledLedStack = 2,
        kSelector = 3,
        kButtonStack = 4,
        kRotarySwitch = 5,
        kRotaryNoText = 6,
        kUpDownSelect = 7,
    };
    static constexpr int32_t kValuePin = 10;

    // Where the rotary switch puts its knob and its labels: n items in rows of height h,
    // d rows on the right (the rest on the left, running upwards), radius r, the first item's
    // angle and the step between items (radians from the positive x axis, y downwards).
    struct rotary_layout {
        int32_t items = 0;
        int32_t rows = 0;
        double radius = 35.0;
        double row_height = 0.0;
        double half_height = 0.0;
        double start_angle = 0.0;
        double step_angle = 0.0;
        bool two_sides = false;
        // The knob's start and sweep as fractions of a turn.
        double start_turn() const;
        double sweep_turn() const;
        // The height (y) of item x's label row.
        double label_y(int32_t x) const;
    };
    static rotary_layout LayoutRotary(int32_t items, double font_size);

    Ctl_Combo();
    explicit Ctl_Combo(Module_Info* type);
    ~Ctl_Combo() override;
    static CDocOb* Factory(Module_Info* type) { return new Ctl_Combo(type); }

    void SetIntValue(int32_t voice, int32_t value) override;
    int32_t GetIntValue(int32_t voice) override;
    void SetValueFromText(int32_t voice, const std::u16string& text) override;
    using CControl::SetValueFromText;
    std::u16string GetEnumListText() override;
    void OnPlugEvent(IPlug* plug, IPlug* origin, int32_t code) override;

    // The "Appearance" plug read as an integer (0 without the plug).
    int32_t GetAppearance() const;
    void CreatePanelWidgets(CVisualOb* parent, int unused) override;

private:
    class value_watch : public control_std<int16_t, MetaData_enum> {
    public:
        explicit value_watch(Ctl_Combo* owner) : owner_(owner) {}
        void OnFeatureValueChanged() override { owner_->NotifyValueChanged(true); }
        void OnFeatureMetaDataChanged() override {}

    private:
        Ctl_Combo* owner_;
    };
    value_watch& value();
    void add_item_column(CVisualOb& stack, int32_t look);
    void add_rotary(CVisualOb& stack, int32_t look);

    value_watch value_{this};
};

// Document classes that exist only so that older projects load: a switch module with no
// fields of its own, and a push button that adds no panel widgets.
class CSwitch : public CUG {
    TL_DECLARE_SERIAL(CSwitch)

public:
    CSwitch() = default;
};

class Ctl_PushButton : public CControl {
    TL_DECLARE_SERIAL(Ctl_PushButton)

public:
    Ctl_PushButton() { SetDatatype(kDatatypeReal); }
};
