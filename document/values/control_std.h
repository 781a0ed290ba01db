#pragma once
// Controls of the GUI value layer: watch exactly one variable of the same value type and
// metadata type. An unbound control points at the dummy of its type, so reads give the
// type's default and writes vanish.

#include "document/values/generic_feature.h"
#include "document/values/has_features.h"
#include "document/values/variable.h"

template <typename T, typename M>
class control_std : public generic_control {
public:
    using value_type = T;
    using metadata_type = M;
    using feature_type = variable_base<T, M>;

    control_std() : feature_(&variable_dummy<T, M>::Instance()) {}
    ~control_std() override { Leave(); }

    // Binds to a variable_base of exactly T and M: joins its listeners and hears its
    // metadata and value at once; answers true. Anything else binds to the dummy (without
    // joining the dummy's list) and answers false.
    //
    // A control still bound elsewhere first leaves that feature, so that it can never sit
    // in the list of a feature that no longer points back at it (its destructor would then
    // leave a dangling pointer behind). Re-attaching to the same feature appends again.
    bool Attach(generic_feature* feature) override {
        if (feature_ != feature) Leave();
        auto* typed = dynamic_cast<feature_type*>(feature);
        if (typed == nullptr || typed == &variable_dummy<T, M>::Instance()) {
            feature_ = &variable_dummy<T, M>::Instance();
            return false;
        }
        feature_ = typed;
        typed->AddListener(this);
        OnFeatureMetaDataChanged();
        OnFeatureValueChanged();
        return true;
    }
    void LetGo() override { feature_ = &variable_dummy<T, M>::Instance(); }
    generic_feature* GetFeature() const override { return feature_; }
    bool IsBound() const override { return feature_ != &variable_dummy<T, M>::Instance(); }

    T GetValue() const { return feature_->GetValue(); }
    // Sets the watched variable with this control as source: this control is not told.
    void SetValue(const T& value) { feature_->SetValue(value, this); }
    feature_type* GetTypedFeature() const { return feature_; }
    M& GetMetaData() const { return feature_->GetMetaData(); }

protected:
    // Leaves the watched feature and points at the dummy first, so that a feature which
    // deletes itself when its last listener goes is never reached again from here.
    void Leave() {
        generic_feature* old = feature_;
        feature_ = &variable_dummy<T, M>::Instance();
        if (old != feature_) old->RemoveListener(this);
    }

    feature_type* feature_;  // never null, not owned
};

template <typename T, typename M>
class control_addin : public control_std<T, M> {
public:
    // The owner is the object this control is a part of; it outlives the control.
    explicit control_addin(has_features* owner) : owner_(owner) {}
    void OnFeatureValueChanged() override {
        if (owner_ != nullptr) owner_->OnControlValueChanged(this);
    }
    void OnFeatureMetaDataChanged() override {
        if (owner_ != nullptr) owner_->OnControlMetaDataChanged(this);
    }
    has_features* GetOwner() const { return owner_; }

private:
    has_features* owner_;
};
