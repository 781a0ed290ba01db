#pragma once
// Ctl_LED and Ctl_PeakMeter: the document objects of "LED Indicator" and "Peak Meter". The
// module's audio side sends the shown value through its "patchValue" output; the GUI-side
// "patchValue" output (pin 6) holds it as this object's own float variable, which follows
// the module's patch parameter. One patch slot: displays do not follow program changes.
//
// Panel: a read-only bitmap control ("led", or "bar_graph1" for the peak meter) whose
// "Animation Position" follows the parameter's normalised value. The parameter keeps its
// 0..10: the peak meter sends 0..10 (full scale), the LED 0 or 1000 (lit), which the range
// holds at 10, a position of 1.
//
// The project record is the control record: the module record, then the panel rectangle.
// GUI thread only.

#include <cstdint>
#include <string>

#include "document/CControl.h"
#include "document/PlugDescriptionDecorator.h"
#include "document/values/MetaData.h"
#include "document/values/variable.h"

class CVisualOb;

class Ctl_LED : public CControl {
    TL_DECLARE_SERIAL(Ctl_LED)

public:
    static constexpr int32_t kValuePin = 6;

    Ctl_LED() { Init(); }
    explicit Ctl_LED(Module_Info* type) : CControl(type) { Init(); }
    static CDocOb* Factory(Module_Info* type) { return new Ctl_LED(type); }

    void GetModuleFeature(int32_t pin_id, Plug_decorator_sdk2* binding) override;
    void OnVariableChanged(generic_variable* variable) override;
    double GetRealValue(int32_t voice) override;

    // Adds the bitmap control as an owned child of `parent`.
    void CreatePanelWidgets(CVisualOb* parent, int unused) override;
    // The skin image the panel shows.
    virtual const char16_t* ImageName() const { return u"led"; }

    float PinValue() const { return value_.GetValue(); }

private:
    void Init();

    variable_addin<float, MetaData_none> value_{this};
};

class Ctl_PeakMeter : public Ctl_LED {
    TL_DECLARE_SERIAL(Ctl_PeakMeter)

public:
    Ctl_PeakMeter() = default;
    explicit Ctl_PeakMeter(Module_Info* type) : Ctl_LED(type) {}
    static CDocOb* Factory(Module_Info* type) { return new Ctl_PeakMeter(type); }

    // The pin value is the shown level x 100.
    double GetRealValue(int32_t voice) override { return Ctl_LED::GetRealValue(voice) * 0.01; }
    const char16_t* ImageName() const override { return u"bar_graph1"; }
};

// Binds a visual's input pin to a field of the module's patch parameter with id 0, through
// the panel adapter of the module's patch manager. Nothing when the module has no such
// parameter.
class IGuiPin;
void BindPinToModuleParameter(CUG& module, int32_t field, IGuiPin& pin);
// Gives the module's float parameter with id 0 the range lo..hi (a display's parameter holds
// what the module measures, which the default 0..10 may cut).
void SetModuleParameterRange(CUG& module, float lo, float hi);
