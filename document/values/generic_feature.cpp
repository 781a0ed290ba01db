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

bool generic_feature::IsListening(const generic_control* control) const {
    return std::find(listeners_.begin(), listeners_.end(), control) != listeners_.end();
}

void generic_feature::NotifyListeners(generic_control* source) {
    // A copy: a listener may add or remove listeners (and delete the controls it removes)
    // from inside its call. Whether a listener is still here is checked by pointer against
    // the live list before it is called, never through the listener itself.
    const std::vector<generic_control*> snapshot = listeners_;
    for (generic_control* listener : snapshot) {
        if (listener == source || !IsListening(listener)) continue;
        listener->OnFeatureValueChanged();
    }
}

void generic_feature::RefreshListeners() {
    const std::vector<generic_control*> snapshot = listeners_;
    for (generic_control* listener : snapshot) {
        if (!IsListening(listener)) continue;
        listener->OnFeatureMetaDataChanged();
        if (IsListening(listener)) listener->OnFeatureValueChanged();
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
    generic_feature* feature = GetFeature();
    if (feature == nullptr) return;
    feature->RemoveListener(this);
    // Forget the feature too: a control that kept pointing at it would reach it again when
    // it is destroyed or bound elsewhere, after the feature (the variable of a deleted
    // source plug) may be gone.
    LetGo();
}
