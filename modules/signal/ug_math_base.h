#pragma once
// Base of the two-input arithmetic modules ("Divide", "Multiply", "Subtract", "Ring
// Modulator", "Level Adj"). It picks one of three streaming routines by which input streams
// and, when neither streams, computes a single value and holds it for one sub-block before
// sleeping. A static input's value is taken once, when it arrives: every new static value
// comes with a state change, so the loops read it from the module instead of touching the
// input's block on every stretch (in a large graph that block is a cache miss per module).
//
// With zero_makes_static set (the multipliers) a static 0 on either input also makes the
// output static at 0 while the other input streams.
//
// Audio thread except construction, ListInterface and Open (GUI thread).

#include <string_view>
#include <vector>

#include "engine/ug_base.h"

class ug_math_base : public ug_base {
public:
    enum pin : int32_t { PN_IN1 = 0, PN_IN2 = 1, PN_OUT = 2 };

    // The loops write every sample of the output and read the inputs through input1 and
    // input2 only: the output may stream through a shared block (see ug_base).
    ug_math_base() { flags |= kSharesOutputBlocks | kReadsInputsInRun; }

    void OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) override;
    bool HasPolyphonicInput() override;

    // Both inputs stream.
    virtual void ProcessBoth(int32_t start, int32_t count) = 0;
    // "Input 1" streams; "Input 2" is static (its value in static2).
    virtual void ProcessFirstStreaming(int32_t start, int32_t count) = 0;
    // "Input 2" streams; "Input 1" is static (its value in static1).
    virtual void ProcessSecondStreaming(int32_t start, int32_t count) = 0;

    void ProcessStaticOnce(int32_t start, int32_t count);
    void ProcessHold(int32_t start, int32_t count);

protected:
    // The three pins, both inputs defaulting to 8 V; the notes text sits on "Input 1".
    void ListMathPins(std::vector<InterfaceObject*>& d, uint32_t in1_flags, uint32_t in2_flags,
                      std::u16string_view notes);
    void FillHeld(int32_t start, int32_t count);
    // The member class's loops as direct routine pointers: the run loop then calls the loop
    // itself, with no virtual dispatch per stretch. Set by each member's constructor; the
    // virtual operations above stay for code that calls them by name.
    template <class T>
    void InstallLoops(void (T::*both)(int32_t, int32_t), void (T::*first)(int32_t, int32_t),
                      void (T::*second)(int32_t, int32_t)) {
        loop_both = static_cast<process_routine>(both);
        loop_first = static_cast<process_routine>(first);
        loop_second = static_cast<process_routine>(second);
    }
    // What the loops read, together on one cache line (modules start on a line).
    alignas(64) float* input1 = nullptr;
    float* input2 = nullptr;
    float* output = nullptr;
    // Each input's value at its last state change: what a static input holds.
    float static1 = 0.0f;
    float static2 = 0.0f;
    bool zero_makes_static = false;
    float held_value = 0.0f;

    process_routine loop_both = nullptr;
    process_routine loop_first = nullptr;
    process_routine loop_second = nullptr;
};
