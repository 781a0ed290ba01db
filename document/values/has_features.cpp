/*
 * Supplies the do-nothing defaults of the feature interface, plus name lookups that ask
 * GetFeatureInfo for index 0, 1, ... until it answers false.
 */
#include "document/values/has_features.h"

bool has_features::GetFeatureInfo(int32_t, feature_info&) {
    return false;
}

void has_features::OnControlValueChanged(generic_control*) {}

void has_features::OnControlMetaDataChanged(generic_control*) {}

void has_features::OnVariableChanged(generic_variable*) {}

generic_control* has_features::FindControl(const std::u16string& name) {
    feature_info info;
    for (int32_t index = 0; GetFeatureInfo(index, info); ++index) {
        if (info.name == name) return info.control;
        // Starts each index with fresh fields, so nothing an override leaves unset carries over
        // from the feature before.
        info = feature_info();
    }
    return nullptr;
}

generic_feature* has_features::FindVariable(const std::u16string& name) {
    feature_info info;
    for (int32_t index = 0; GetFeatureInfo(index, info); ++index) {
        if (info.name == name) return info.variable;
        info = feature_info();
    }
    return nullptr;
}
