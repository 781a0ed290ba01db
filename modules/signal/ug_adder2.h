#pragma once
// "Float Adder2": sums the audio lines that meet at one input. The engine puts one in front
// of an input that gets a second line; each further line gets its own "In" plug
// (AddInputFrom). Static inputs are folded into one constant per state change, so they cost
// nothing per sample; streaming inputs are summed in a fixed order (the order matters for the
// exact float result): the first listed, then the rest from the last listed back.
//
// Also the base of "Voice Combiner" and the voice allocator's silence monitor.
//
// An input's state change costs a constant: the adder counts its streaming inputs, which
// says the state of "Out" at once, and lists the streams and folds the constant once, in its
// next run (ProcessAfterChange), however many inputs changed before it. So the first block,
// where every input changes once, grows linearly with the inputs.
//
// Audio thread: process routines and OnPlugStateChange (no allocation: the list of streaming
// inputs is sized at Open). GUI thread: construction, ListInterface, AddInputFrom, Open.

#include <cstdint>
#include <vector>

#include "engine/LineMerger.h"
#include "engine/ug_base.h"

class ug_adder2 : public ug_base, public LineMerger {
public:
    enum pin : int32_t { PN_OUT = kOutPlug, PN_FIRST_IN = kFirstInPlug };

    ug_adder2() = default;
    ~ug_adder2() override = default;
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void Open() override;
    void OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) override;

    // Joins `source` (an audio output) to a free "In" plug, making a copy of plug 1 when it
    // is taken. Build time only. Returns false when no connecting routine is installed.
    bool AddInputFrom(UPlug* source) override;

    // The first run after a state change: lists the streams, folds the constant, chooses the
    // routine and runs it.
    void ProcessAfterChange(int32_t start, int32_t count);
    void ProcessConstant(int32_t start, int32_t count);
    void ProcessSum(int32_t start, int32_t count);
    void ProcessSumPlusConstant(int32_t start, int32_t count);
    // ProcessSum / ProcessSumPlusConstant specialised for 1 to 4 streaming inputs, chosen on
    // the state change so the common small sums run one fused loop with no dispatch.
    template <int kStreams, bool kWithConstant>
    void ProcessSumOf(int32_t start, int32_t count);
    bool AddsConstant() const { return adds_constant; }

    // As of the last run (a change is taken in by the run after it).
    float ConstantSum() const { return constant_sum; }
    int32_t StreamingCount() const { return last_index + 1; }
    // Inputs streaming as of the last state change.
    int32_t StreamingInputs() const { return streaming_inputs_; }
    // Inputs looked at to list the streams and fold the constant, since Open.
    int64_t InputsRead() const { return inputs_read_; }
    int32_t InputCount() const { return input_count; }

protected:
    float constant_sum = 0.0f;
    // Streaming input blocks in the order they were listed (highest plug first).
    std::vector<const float*> streams;
    float* output = nullptr;
    int32_t last_index = -1;
    int32_t input_count = 0;

private:
    template <bool kWithConstant>
    void Sum(int32_t start, int32_t count);
    // The streams in summation order: streams[0], then streams[last] down to streams[1].
    std::vector<const float*> sum_order;
    bool adds_constant = false;
    // Per input with a slot (plug k at k - 1): 1 while it streams; and how many do.
    std::vector<uint8_t> streaming_;
    int32_t streaming_inputs_ = 0;
    int64_t inputs_read_ = 0;
    // Lists the streams and folds the constant from the inputs' states; sets the routine.
    void TakeInputStates();
};
