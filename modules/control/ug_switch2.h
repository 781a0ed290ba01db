#pragma once
// "Switch (Many->1)": routes the input chosen by "Choice" (clamped to the inputs) to "Output".
// The inputs are one auto-duplicating spare pin: one plug per connected input plus the
// unconnected spare, which counts as the last position. Switching is immediate.
//
// Threads: construction, ListInterface and Open on the GUI thread; the rest on the audio
// thread (the state array is sized at Open).

#include <cstdint>
#include <vector>

#include "engine/ug_base.h"

class ug_switch2 : public ug_base {
public:
    enum pin : int32_t { PN_CHOICE = 0, PN_OUTPUT = 1, PN_FIRST_INPUT = 2 };

    ug_switch2();
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void Open() override;
    void OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) override;

    void ProcessCopy(int32_t start, int32_t count);
    void ProcessCopyStatic(int32_t start, int32_t count);
    void ProcessZeroStatic(int32_t start, int32_t count);

    int32_t SelectedInput() const { return selected_input_; }

private:
    void SelectInput();
    void ChooseRoutine();

    const float* input_ = nullptr;
    float* output_ = nullptr;
    std::vector<int32_t> input_states_;
    int16_t selected_input_ = 0;
    int16_t choice_ = 0;
    int32_t input_count_ = 0;
};
