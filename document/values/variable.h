#pragma once
// Variables of the GUI value layer: a typed value plus its metadata part.
//
//   variable_base<T, M>      the typed interface controls bind to (exact T and M)
//   variable<T, M>           holds the value; SetValue obeys the echo rule
//   variable_addin<T, M>     tells its owner (has_features) after each changing SetValue
//   variable_dummy<T, M>     the process-wide do-nothing variable unbound controls point at
//   gui_default_variable<T>  a private default value of an unbound GUI input pin; deletes
//                            itself when its last listener goes
//
// The echo rule: a set with a value equal to the current one tells nobody; the control
// that causes a change passes itself as source and is not told; every other listener is.

#include <cstdint>
#include <string>
#include <utility>

#include "document/values/MetaData.h"
#include "document/values/MpBlob.h"
#include "document/values/generic_feature.h"
#include "document/values/gui_value_traits.h"
#include "document/values/has_features.h"

template <typename T, typename M>
class variable_base : public generic_variable, public M {
public:
    using value_type = T;
    using metadata_type = M;

    virtual void SetValue(const T& value, generic_control* source) = 0;
    // Sets without calling OnValueChanged (the owner is not called back); every listener
    // is told.
    virtual void SetValueFromOwner(const T& value) = 0;
    // Stores and tells nobody.
    virtual void StoreValue(const T& value) = 0;
    virtual T GetValue() const = 0;
    M& GetMetaData() { return *this; }
    const M& GetMetaData() const { return *this; }

    // A change of this variable's own metadata reaches its listeners.
    int32_t OnMetaDataChanged() override {
        RefreshListeners();
        return 0;
    }
};

template <typename T, typename M>
class variable : public variable_base<T, M> {
public:
    variable() = default;
    explicit variable(const T& value) : value_(value) {}

    void SetValue(const T& value, generic_control* source) override {
        if (gui_value_traits<T>::equal(value, value_)) return;
        value_ = value;
        this->OnValueChanged();
        this->NotifyListeners(source);
    }
    void SetValueFromOwner(const T& value) override {
        if (gui_value_traits<T>::equal(value, value_)) return;
        value_ = value;
        this->NotifyListeners(nullptr);
    }
    void StoreValue(const T& value) override { value_ = value; }
    T GetValue() const override { return value_; }
    // SetValueFromOwner with a value the caller gives up, and the value without a copy: for
    // owners that keep a text in more than one variable.
    void TakeValueFromOwner(T&& value) {
        if (gui_value_traits<T>::equal(value, value_)) return;
        value_ = std::move(value);
        this->NotifyListeners(nullptr);
    }
    const T& ValueRef() const { return value_; }

protected:
    T value_{};
};

template <typename T, typename M>
class variable_addin : public variable<T, M> {
public:
    // The owner is the object this variable is a part of; it outlives the variable.
    explicit variable_addin(has_features* owner) : owner_(owner) {}
    void OnValueChanged() override {
        if (owner_ != nullptr) owner_->OnVariableChanged(this);
    }
    has_features* GetOwner() const { return owner_; }

private:
    has_features* owner_;
};

template <typename T, typename M>
class variable_dummy : public variable<T, M> {
public:
    void SetValue(const T&, generic_control*) override {}
    void SetValueFromOwner(const T&) override {}

    // One per instantiation, made on first use and destroyed at exit. A control reaches it
    // in its constructor, so the dummy is complete before (and outlives) any control that
    // can point at it, static controls included.
    static variable_dummy& Instance() {
        static variable_dummy dummy;
        return dummy;
    }
};

template <typename T>
class gui_default_variable : public variable<T, MetaData_none> {
public:
    explicit gui_default_variable(const T& value) : variable<T, MetaData_none>(value) {}
    // Owned by its listeners together: the last one to leave deletes it.
    void RemoveListener(generic_control* control) override {
        this->UnlinkListener(control);
        if (!this->HasListeners()) delete this;
    }
};
