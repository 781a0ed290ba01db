// A feature's notifications while listeners come and go from inside them: nobody still
// listening is skipped, and a control removed (and deleted) before its turn is never reached.
// Run under AddressSanitizer, a call into a deleted control fails the test.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "document/values/control_std.h"
#include "document/values/variable.h"

namespace {

using float_variable = variable<float, MetaData_none>;

struct acting_control : control_std<float, MetaData_none> {
    std::vector<std::string>* log = nullptr;
    std::string name;
    bool leave_on_value = false;
    std::unique_ptr<acting_control>* delete_on_value = nullptr;
    acting_control* add_on_value = nullptr;
    void OnFeatureValueChanged() override {
        if (log) log->push_back(name);
        if (leave_on_value) Disconnect();
        if (delete_on_value) delete_on_value->reset();
        if (add_on_value) add_on_value->Attach(GetFeature());
    }
};

TEST(ListenerRemoval, NotificationsSurviveListenersLeavingAndBeingDeleted) {
    std::vector<std::string> log;
    float_variable value(0.0f);
    acting_control a, b, late;
    auto c = std::make_unique<acting_control>();
    for (auto [control, name] : {std::pair{&a, "a"}, {&b, "b"}, {c.get(), "c"}}) {
        control->log = &log;
        control->name = name;
        ASSERT_TRUE(control->Attach(&value));
    }
    late.name = "late";
    log.clear();

    a.leave_on_value = true;      // a leaves during its own call: b must still be told
    b.delete_on_value = &c;       // b deletes c before c's turn: c is never reached
    b.add_on_value = &late;       // a listener joining during the walk waits for the next one
    value.SetValue(1.0f, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(c, nullptr);

    log.clear();
    b.delete_on_value = nullptr;
    b.add_on_value = nullptr;
    late.log = &log;
    value.SetValue(2.0f, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"b", "late"}));

    // The metadata-and-value refresh walks the same way.
    log.clear();
    b.leave_on_value = true;
    value.RefreshListeners();
    EXPECT_EQ(log, (std::vector<std::string>{"b", "late"}));
    log.clear();
    value.SetValue(3.0f, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"late"}));
}

}  // namespace
