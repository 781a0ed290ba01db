#pragma once
// The mix-in through which an object names its features and hears about the value-layer
// parts it owns (its controls and variables).

#include <cstdint>
#include <string>

class generic_control;
class generic_feature;
class generic_variable;

// One named feature of an object, filled by has_features::GetFeatureInfo. Owns its texts only.
struct feature_info {
    std::u16string name;
    int32_t datatype = 0;  // plug datatype code
    std::u16string text;   // the feature's list or default text
    generic_control* control = nullptr;
    generic_feature* variable = nullptr;
    bool flag = false;
    int32_t flags = 0;  // for the object's own readers; a module's "Short Name" carries 256
};

class has_features {
public:
    virtual ~has_features() = default;
    // Fills the feature at `index` (0, 1, ...); false past the last one.
    virtual bool GetFeatureInfo(int32_t index, feature_info& info);
    // A control owned by this object saw its feature's value change.
    virtual void OnControlValueChanged(generic_control* control);
    virtual void OnControlMetaDataChanged(generic_control* control);
    // A variable owned by this object was changed by a SetValue.
    virtual void OnVariableChanged(generic_variable* variable);

    // The control (variable) of the first feature whose name equals `name` exactly.
    generic_control* FindControl(const std::u16string& name);
    generic_feature* FindVariable(const std::u16string& name);
};
