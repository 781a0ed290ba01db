#include "document/values/generic_feature.h"

#include <algorithm>

generic_feature::~generic_feature() {
    ReleaseListeners();
}

void generic_feature::UnlinkListener(generic_control* control) {
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), control), listeners_.end());
}

void generic_feature::RemoveListener(generic_control* control) {
    UnlinkListener(control);
}

void generic_feature::NotifyListeners(generic_control* source) {
    for (size_t i = 0; i < listeners_.size(); ++i) {
        generic_control* listener = listeners_[i];
        if (listener != source) listener->OnFeatureValueChanged();
    }
}

void generic_feature::RefreshListeners() {
    for (size_t i = 0; i < listeners_.size(); ++i) {
        generic_control* listener = listeners_[i];
        listener->OnFeatureMetaDataChanged();
        if (i < listeners_.size() && listeners_[i] == listener) listener->OnFeatureValueChanged();
    }
}

void generic_feature::ReleaseListeners() {
    while (!listeners_.empty()) {
        generic_control* listener = listeners_.front();
        listeners_.erase(listeners_.begin());
        listener->LetGo();
    }
}

generic_control::~generic_control() {
    Disconnect();
}

bool generic_control::Attach(generic_feature* feature) {
    if (feature == nullptr) return false;
    feature->AddListener(this);
    return true;
}

void generic_control::Disconnect() {
    if (generic_feature* feature = GetFeature()) feature->RemoveListener(this);
}
