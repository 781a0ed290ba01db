#pragma once
// A control that records what its feature tells it, for the value-layer tests.

#include <string>
#include <vector>

#include "document/values/control_std.h"

template <typename T, typename M = MetaData_none>
class recording_control : public control_std<T, M> {
public:
    explicit recording_control(std::vector<std::string>* log = nullptr, std::string name = {})
        : log_(log), name_(std::move(name)) {}
    void OnFeatureValueChanged() override {
        ++value_calls;
        if (log_ != nullptr) log_->push_back(name_ + ":value");
    }
    void OnFeatureMetaDataChanged() override {
        ++metadata_calls;
        if (log_ != nullptr) log_->push_back(name_ + ":meta");
    }
    int value_calls = 0;
    int metadata_calls = 0;

private:
    std::vector<std::string>* log_;
    std::string name_;
};

// An owner that counts what its variable and controls report.
class counting_owner : public has_features {
public:
    void OnControlValueChanged(generic_control*) override { ++control_calls; }
    void OnVariableChanged(generic_variable*) override { ++variable_calls; }
    int control_calls = 0;
    int variable_calls = 0;
};
