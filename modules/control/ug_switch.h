#pragma once
// "Switch (1->Many)": routes "Input" to the output chosen by "Choice" (a list value, clamped to
// the outputs). The outputs are one auto-duplicating spare pin, so the module has one plug per
// connected output plus the unconnected spare, which counts as the last position. An output
// that loses the selection turns static and is zeroed over one sub-block, so downstream reads
// 0 V. Switching is immediate, from one sample to the next.
//
// Threads: construction, ListInterface and Open on the GUI thread; the rest on the audio
// thread (the countdown array is sized at Open; nothing is allocated while running).

#include <cstdint>
#include <vector>

#include "engine/ug_base.h"

class ug_switch : public ug_base {
public:
    enum pin : int32_t { PN_CHOICE = 0, PN_INPUT = 1, PN_FIRST_OUTPUT = 2 };

    ug_switch();
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void Open() override;
    void Resume() override;
    void OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) override;

    void ProcessCopy(int32_t start, int32_t count);
    void ProcessClearAndCopy(int32_t start, int32_t count);
    void ProcessClearAndCopyStatic(int32_t start, int32_t count);

    int32_t SelectedOutput() const { return selected_plug_index_ - PN_FIRST_OUTPUT; }

private:
    void SelectOutput();

    std::vector<int32_t> clear_countdowns_;
    UPlug* selected_output_ = nullptr;
    float* input_ = nullptr;
    float* output_ = nullptr;
    int32_t input_state_ = 0;
    int16_t choice_ = 0;
    int32_t selected_plug_index_ = -1;
    int32_t output_count_ = 0;
};
