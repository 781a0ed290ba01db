#pragma once
// Ctl_VoltMeter: the document object of "Volt Meter". The GUI-side "patchValue" output (pin
// 6) holds the measured value as this object's own float variable, which follows the
// module's patch parameter; one patch slot. The panel shows the control's value text ("%.3f"
// below 1, "%.2f" below 100, "%.1f" otherwise) on a black label.
//
// The project record is the control record. GUI thread only.

#include <cstdint>

#include "document/CControl.h"
#include "document/PlugDescriptionDecorator.h"
#include "document/values/MetaData.h"
#include "document/values/variable.h"

class CVisualOb;

class Ctl_VoltMeter : public CControl {
    TL_DECLARE_SERIAL(Ctl_VoltMeter)

public:
    static constexpr int32_t kValuePin = 6;

    Ctl_VoltMeter() { Init(); }
    explicit Ctl_VoltMeter(Module_Info* type) : CControl(type) { Init(); }
    static CDocOb* Factory(Module_Info* type) { return new Ctl_VoltMeter(type); }

    // The module's parameter holds what it measures: -1000..1000, not the default 0..10 that
    // would show every negative voltage as 0.
    static constexpr float kLimit = 1000.0f;

    void AttachToDocument(bool loading) override;
    void GetModuleFeature(int32_t pin_id, Plug_decorator_sdk2* binding) override;
    void OnVariableChanged(generic_variable* variable) override;
    double GetRealValue(int32_t) override { return value_.GetValue(); }

    // Adds the readout label as an owned child of `parent`.
    void CreatePanelWidgets(CVisualOb* parent, int unused) override;

private:
    void Init();

    variable_addin<float, MetaData_none> value_{this};
};
