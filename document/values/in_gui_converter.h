#pragma once
// Joins a plain value (T with no metadata: the converter itself, watched by plain controls
// such as GUI input pins) both ways to an upstream variable of T with metadata M (watched
// by the embedded control). Metadata is not passed on. The converter is owned by its
// listeners together and deletes itself when the last one leaves.

#include <cstdint>

#include "document/values/control_std.h"
#include "document/values/has_features.h"
#include "document/values/variable.h"

class in_gui_converter_base {
public:
    virtual ~in_gui_converter_base() = default;
    // The embedded control that watches the upstream variable.
    virtual generic_control* GetControl() = 0;
    // The converter's own (downstream) variable, for plain controls to attach to.
    virtual generic_feature* GetVariable() = 0;
};

template <typename T, typename M>
class in_gui_converter : public variable_addin<T, MetaData_none>,
                         public has_features,
                         public in_gui_converter_base {
public:
    in_gui_converter()
        : variable_addin<T, MetaData_none>(static_cast<has_features*>(this)),
          upstream_(static_cast<has_features*>(this)) {}

    generic_control* GetControl() override { return &upstream_; }
    generic_feature* GetVariable() override { return this; }

    // Upstream changed: take its value, with the embedded control as source.
    void OnControlValueChanged(generic_control*) override {
        this->SetValue(upstream_.GetValue(), &upstream_);
    }
    void OnControlMetaDataChanged(generic_control*) override {}
    // Own value changed: pass it upstream (equal after an upstream change, so it stops).
    void OnVariableChanged(generic_variable*) override { upstream_.SetValue(this->GetValue()); }

    void RemoveListener(generic_control* control) override {
        this->UnlinkListener(control);
        if (!this->HasListeners()) delete this;
    }

private:
    // Destroyed before the variable part releases its listeners: leaves upstream first.
    control_addin<T, M> upstream_;
};

// The converter for a plug datatype code: 0 short/enum, 1 text/file name, 4 bool,
// 6 float/ranged, 8 int; null for every other code.
in_gui_converter_base* CreateGuiConverter(int32_t datatype);

// Joins a plain control to an upstream variable through a new converter of the datatype:
// the control leaves its feature, the converter's control attaches to `upstream` (taking
// its value), then the control attaches to the converter. When no converter exists for the
// datatype, or the control does not fit the converter's type, nothing is left behind (the
// control ends unbound) and the answer is false.
bool bind_through_converter(generic_control* control, generic_feature* upstream, int32_t datatype);
