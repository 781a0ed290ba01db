#pragma once
// Ctl_Slider: the document object of the "Slider" module: one float value (the module's GUI
// "patchValue" output, which its patch parameter keeps) shown on the panel as a slider, a knob
// or a button chosen by "Appearance", with an optional numeric readout ("Show Readout").
//
// The value's range is its patch parameter's (the "Lo Value" and "Hi Value" the project
// gives), 0..10 without one. Button appearances read the value snapped to the nearer end of
// the range (a tie gives the maximum). A text (the readout's) sets the value only when it is a
// plain decimal number (`TypedNumber`), fitted to the range; any other text changes nothing.
// The bitmap widgets bind to the patch parameter's normalised value through the patch
// manager's GUI end; the native slider, push button and readout watch this object's own
// parameter part.
//
// GUI thread only.

#include <cstdint>
#include <string>

#include "document/CControl.h"
#include "document/values/MetaData.h"
#include "document/values/control_std.h"

class Ctl_Slider : public CControl {
    TL_DECLARE_SERIAL(Ctl_Slider)

public:
    enum appearance : uint16_t {
        kPlainSlider = 0,
        kVertSlider = 1,
        kHorizSlider = 2,
        kKnob = 3,
        kButton = 4,
        kButtonToggle = 5,
        kPlainButton = 6,
        kSmallKnob = 7,
        kSmallButton = 8,
        kSmallButtonToggle = 9,
    };
    static constexpr int32_t kValuePin = 13;

    Ctl_Slider();
    explicit Ctl_Slider(Module_Info* type);
    ~Ctl_Slider() override;
    static CDocOb* Factory(Module_Info* type) { return new Ctl_Slider(type); }

    // ---- values ----
    void SetRealValue(int32_t voice, double value) override;
    double GetRealValue(int32_t voice) override;
    void SetValueFromText(int32_t voice, const std::u16string& text) override;
    using CControl::SetValueFromText;
    float GetNormalized() override;
    void SetNormalized(float position) override;
    std::u16string NormalizedToText(float position) override;
    bool OptionBool1() override { return true; }

    // The "Appearance" plug read as a 16-bit unsigned number (None, -1, is 65535); 0 without
    // the plug.
    uint16_t GetAppearance() const;
    // The range (normalised 0 and 1).
    float Minimum();
    float Maximum();
    // The stored value, unsnapped.
    float StoredValue();

    void CreatePanelWidgets(CVisualOb* parent, int unused) override;

private:
    // The pin-13 variable, bound on first use; its changes (the parameter, a program change,
    // automation) reach the value's watchers.
    class value_watch : public control_std<float, MetaData_none> {
    public:
        explicit value_watch(Ctl_Slider* owner) : owner_(owner) {}
        void OnFeatureValueChanged() override { owner_->NotifyValueChanged(true); }
        void OnFeatureMetaDataChanged() override {}

    private:
        Ctl_Slider* owner_;
    };
    value_watch& value();
    bool range(float& lo, float& hi);

    value_watch value_{this};
};
