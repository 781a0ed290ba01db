#pragma once
// Fans one variable of T with metadata M (the splitter itself, watched by a document-side
// control) out to any number of features of T without metadata (typically GUI output
// pins), through output controls that the splitter owns. Metadata is not copied. The
// splitter is owned by its listeners together and deletes itself when the last one leaves.

#include <cstdint>
#include <vector>

#include "document/values/control_std.h"
#include "document/values/has_features.h"
#include "document/values/variable.h"

class in_gui_splitter_base {
public:
    virtual ~in_gui_splitter_base() = default;
    // Adds an output bound to `feature`; answers the attach result. An output whose attach
    // failed stays, bound to its dummy.
    virtual bool AddOutput(generic_feature* feature) = 0;
    // The splitter's own variable, for the document-side control to attach to.
    virtual generic_feature* GetVariable() = 0;
};

template <typename T, typename M>
class in_gui_splitter : public variable_addin<T, M>, public has_features, public in_gui_splitter_base {
public:
    using output_type = control_addin<T, MetaData_none>;

    in_gui_splitter() : variable_addin<T, M>(static_cast<has_features*>(this)) {}
    ~in_gui_splitter() override {
        // Last to first; each output leaves its feature as it goes.
        while (!outputs_.empty()) {
            output_type* output = outputs_.back();
            outputs_.pop_back();
            delete output;
        }
    }

    bool AddOutput(generic_feature* feature) override {
        auto* output = new output_type(static_cast<has_features*>(this));
        outputs_.push_back(output);
        return output->Attach(feature);
    }
    generic_feature* GetVariable() override { return this; }

    // An output's feature changed: take its value, with that output as source.
    void OnControlValueChanged(generic_control* control) override {
        auto* output = static_cast<output_type*>(control);
        this->SetValue(output->GetValue(), output);
    }
    void OnControlMetaDataChanged(generic_control*) override {}
    // Own value changed: hand it to every output's feature (the one that started it
    // compares equal and stops).
    void OnVariableChanged(generic_variable*) override {
        const T value = this->GetValue();
        for (size_t i = 0; i < outputs_.size(); ++i) outputs_[i]->SetValue(value);
    }

    void RemoveListener(generic_control* control) override {
        this->UnlinkListener(control);
        if (!this->HasListeners()) delete this;
    }

    size_t GetOutputCount() const { return outputs_.size(); }

private:
    std::vector<output_type*> outputs_;  // owned
};

// The splitter for a plug datatype code: 0 short/enum (short outputs), 1 text/file name
// (text outputs), 4 bool, 6 float/ranged (float outputs), 8 int; null for other codes.
in_gui_splitter_base* CreateGuiSplitter(int32_t datatype);

// Binds a GUI output feature to a document-side control: when the control is bound its
// feature must be the splitter to use (false otherwise); when unbound a new splitter of
// the datatype is made and the control attached to it. Then AddOutput(output). A splitter
// that the control does not fit is deleted again. Answers AddOutput's result.
bool bind_through_splitter(generic_feature* output, generic_control* control, int32_t datatype);
