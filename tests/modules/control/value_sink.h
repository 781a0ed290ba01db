#pragma once
// A test module that records every value reaching its one input (enum, float or text), with
// the time of the event. Connect it with ValueSinkFor so it runs after the sender.

#include <string>
#include <vector>

#include "engine/UPlug.h"
#include "registry/pin_list_helpers.h"
#include "support/TestGraph.h"

class recording_value_sink : public ug_base {
public:
    explicit recording_value_sink(int32_t datatype) : datatype_(datatype) {}
    void ListInterface(std::vector<InterfaceObject*>& d) override {
        void* cell = datatype_ == DT_ENUM   ? static_cast<void*>(&enum_cell_)
                     : datatype_ == DT_TEXT ? static_cast<void*>(&text_cell_)
                                            : static_cast<void*>(&float_cell_);
        module_pins::value(d, cell, u"In", DR_IN, datatype_, u"", u"", 0x0);
    }
    void Open() override {
        ug_base::Open();
        SetProcessRoutine(&ug_base::SleepWhenIdle);
    }
    void OnPlugStateChange(int64_t time, UPlug*, int32_t) override {
        values.push_back(
            {time, datatype_ == DT_ENUM ? static_cast<double>(enum_cell_) : float_cell_, text_cell_});
    }
    struct received {
        int64_t time;
        double value;
        std::u16string text;
    };
    std::vector<received> values;

private:
    int32_t datatype_;
    int16_t enum_cell_ = 0;
    float float_cell_ = 0.0f;
    std::u16string text_cell_;
};

inline recording_value_sink* ValueSinkFor(TestGraph& g, ug_base* from, int32_t output, int32_t datatype) {
    auto* s = g.Add(new recording_value_sink(datatype));
    s->sort_order = from->sort_order - 1;
    TestGraph::Connect(from, output, s, 0);
    return s;
}
