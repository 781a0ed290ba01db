/*
 * Sums the blocks of a variable number of input plugs into one output block, choosing its loop
 * anew after inputs change state. OnPlugStateChange only updates the per-input flags and their
 * count and installs ProcessAfterChange; the next run calls TakeInputStates, which splits the
 * inputs into streams and one constant and picks the routine for the runs that follow. These steps
 * share the slot arrays sized in Open, so Open must come after the last AddInputFrom. The order of
 * addition is fixed, because float sums depend on it.
 */
#include "modules/signal/ug_adder2.h"

#include <new>

#include "engine/UPlug.h"
#include "platform/VectorClones.h"
#include "registry/pin_list_helpers.h"

ug_base* ug_adder2::CreateInstance() {
    return new (std::nothrow) ug_adder2();
}

void ug_adder2::ListInterface(std::vector<InterfaceObject*>& d) {
    module_pins::audio(d, &output, u"Out", DR_OUT, u"0", u"", 0x0);
    // Read through the plug list, not a member: the number of "In" plugs grows.
    module_pins::audio(d, nullptr, u"In", DR_IN, u"0", u"", 0x280);
}

void ug_adder2::Open() {
    ug_base::Open();
    input_count = PlugCount() - 1;
    // Every input gets one slot, enough for the case where all of them stream, so the run-time
    // code only overwrites entries and never grows a vector.
    streams.assign(input_count > 0 ? input_count : 0, nullptr);
    sum_order.assign(streams.size(), nullptr);
    streaming_.assign(streams.size(), 0);
    streaming_inputs_ = 0;
    inputs_read_ = 0;
}

bool ug_adder2::AddInputFrom(UPlug* source) {
    UPlug* in = GetPlug(PN_FIRST_IN);
    // The first line uses the listed In; each further line gets a copy of it, so three lines end
    // up on plugs 1, 2 and 3.
    if (in->IsConnected()) {
        in = UPlug::ConstructCopy(this, *in);
        in->AllocateStorage();
        AddPlug(in);
    }
    if (UPlug::connect_routine == nullptr) return false;
    UPlug::connect_routine(source, in);
    return true;
}

void ug_adder2::OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) {
    // Plugs added after Open (never by the build) have no slot; they count as static.
    const int32_t slot = plug != nullptr && plug->owner == this ? plug->index - PN_FIRST_IN : -1;
    if (slot >= 0 && slot < static_cast<int32_t>(streaming_.size())) {
        const uint8_t streams_now = state == ST_RUN && plug->GetSamples() != nullptr ? 1 : 0;
        // Adds the difference between the new and the old flag, so a repeated ST_RUN adds 0 and no
        // input is counted twice.
        streaming_inputs_ += streams_now - streaming_[static_cast<std::size_t>(slot)];
        streaming_[static_cast<std::size_t>(slot)] = streams_now;
    }
    if (streaming_inputs_ == 0) ResetSleepCountdown();
    SetProcessRoutine(&ug_adder2::ProcessAfterChange);
    GetPlug(PN_OUT)->SetState(time, streaming_inputs_ > 0 ? ST_RUN : ST_STATIC);
}

void ug_adder2::ProcessAfterChange(int32_t start, int32_t count) {
    TakeInputStates();
    // TakeInputStates has replaced process_function by now, so this runs the chosen loop over the
    // same samples instead of calling this method again.
    process_function.Run(this, start, count);
}

void ug_adder2::TakeInputStates() {
    last_index = -1;
    constant_sum = 0.0f;
    const int32_t capacity = static_cast<int32_t>(streaming_.size());
    inputs_read_ += PlugCount() - PN_FIRST_IN;
    // Walks from the highest plug down: with plugs 1 to 4 streaming, streams holds 4, 3, 2, 1 and
    // sum_order below becomes 4, 1, 2, 3.
    for (int32_t i = PlugCount() - 1; i >= PN_FIRST_IN; --i) {
        UPlug* in = plugs[i];
        const float* samples = in->GetSamples();
        const int32_t slot = i - PN_FIRST_IN;
        if (slot < capacity && streaming_[static_cast<std::size_t>(slot)]) {
            streams[++last_index] = samples;
        } else if (samples != nullptr) {
            // Static inputs and those without a slot count by their current sample; an input with
            // no buffer adds nothing.
            constant_sum += in->GetCurrentSample();
        }
    }

    if (last_index < 0) {
        SetProcessRoutine(&ug_adder2::ProcessConstant);
        return;
    }
    sum_order[0] = streams[0];
    for (int32_t k = last_index, j = 1; k >= 1; --k, ++j) sum_order[j] = streams[k];
    // Static inputs of 2 and -2 cancel to 0, and the loops without a constant are then used.
    adds_constant = constant_sum != 0.0f;
    static constexpr process_routine kFused[2][4] = {
        {static_cast<process_routine>(&ug_adder2::ProcessSumOf<1, false>),
         static_cast<process_routine>(&ug_adder2::ProcessSumOf<2, false>),
         static_cast<process_routine>(&ug_adder2::ProcessSumOf<3, false>),
         static_cast<process_routine>(&ug_adder2::ProcessSumOf<4, false>)},
        {static_cast<process_routine>(&ug_adder2::ProcessSumOf<1, true>),
         static_cast<process_routine>(&ug_adder2::ProcessSumOf<2, true>),
         static_cast<process_routine>(&ug_adder2::ProcessSumOf<3, true>),
         static_cast<process_routine>(&ug_adder2::ProcessSumOf<4, true>)},
    };
    // last_index is one less than the stream count, so 2 selects the three-stream loop; the row is
    // 1 when a constant is added.
    if (last_index < 4)
        process_function = kFused[adds_constant][last_index];
    else if (adds_constant)
        SetProcessRoutine(&ug_adder2::ProcessSumPlusConstant);
    else
        SetProcessRoutine(&ug_adder2::ProcessSum);
}

void ug_adder2::ProcessConstant(int32_t start, int32_t count) {
    const float c = constant_sum;
    float* __restrict out = output + start;
    for (int32_t i = 0; i < count; ++i) out[i] = c;
    // Each run takes its samples off the countdown that OnPlugStateChange reset; with 96 left, a
    // block of 96 brings it to 0 and later runs go to SleepWhenIdle.
    sleep_countdown -= count;
    if (sleep_countdown <= 0) SetProcessRoutine(&ug_base::SleepWhenIdle);
}

namespace {

// The summing loops take their blocks as restrict-qualified parameters: GCC ignores restrict
// on local pointers, and without it every loop is versioned on a run-time overlap test. The
// output block never overlaps an input block (it is this module's own plug buffer); inputs
// may repeat (unused ones are passed as `a`), which restrict allows for blocks only read.
template <int kStreams, bool kWithConstant>
inline void SumBlocksOf(const float* __restrict a, const float* __restrict b, const float* __restrict d,
                      const float* __restrict e, float c, float* __restrict out, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        // The constant goes in before the first stream in every variant; moving it to the end
        // could change the rounding.
        float v = kWithConstant ? c + a[i] : a[i];
        if constexpr (kStreams > 1) v += b[i];
        if constexpr (kStreams > 2) v += d[i];
        if constexpr (kStreams > 3) v += e[i];
        out[i] = v;
    }
}

TL_VECTOR_CLONES void AddThreeBlocks(const float* __restrict a, const float* __restrict b, const float* __restrict d,
                           float* __restrict out, int32_t count) {
    // Spelled out instead of using +=, which would add a, b and d together first and could round
    // differently from three single additions.
    for (int32_t i = 0; i < count; ++i) out[i] = out[i] + a[i] + b[i] + d[i];
}

TL_VECTOR_CLONES void AddBlock(const float* __restrict a, float* __restrict out, int32_t count) {
    for (int32_t i = 0; i < count; ++i) out[i] += a[i];
}

// The loop for each stream count, with and without the constant, as plain functions: function
// templates cannot be cloned per instruction set, so each variant gets its own clone pair.
#define TL_SUM_BLOCKS(name, streams, constant)                                                                 \
    TL_VECTOR_CLONES void name(const float* __restrict a, const float* __restrict b, const float* __restrict d, \
                               const float* __restrict e, float c, float* __restrict out, int32_t count) {     \
        SumBlocksOf<streams, constant>(a, b, d, e, c, out, count);                                              \
    }
TL_SUM_BLOCKS(SumOne, 1, false)
TL_SUM_BLOCKS(SumTwo, 2, false)
TL_SUM_BLOCKS(SumThree, 3, false)
TL_SUM_BLOCKS(SumFour, 4, false)
TL_SUM_BLOCKS(SumOnePlus, 1, true)
TL_SUM_BLOCKS(SumTwoPlus, 2, true)
TL_SUM_BLOCKS(SumThreePlus, 3, true)
TL_SUM_BLOCKS(SumFourPlus, 4, true)
#undef TL_SUM_BLOCKS

template <int kStreams, bool kWithConstant>
void SumBlocks(const float* a, const float* b, const float* d, const float* e, float c, float* out, int32_t count) {
    if constexpr (kStreams == 1)
        (kWithConstant ? SumOnePlus : SumOne)(a, b, d, e, c, out, count);
    else if constexpr (kStreams == 2)
        (kWithConstant ? SumTwoPlus : SumTwo)(a, b, d, e, c, out, count);
    else if constexpr (kStreams == 3)
        (kWithConstant ? SumThreePlus : SumThree)(a, b, d, e, c, out, count);
    else
        (kWithConstant ? SumFourPlus : SumFour)(a, b, d, e, c, out, count);
}

}  // namespace

// Up to four streams are summed in one pass; further ones in passes of three over the
// output. Every pass adds left to right, so the result equals the plain sequential sum.
template <bool kWithConstant>
void ug_adder2::Sum(int32_t start, int32_t count) {
    const int32_t n = last_index + 1;
    const float* const* src = sum_order.data();
    float* out = output + start;
    const float c = constant_sum;
    auto s = [&](int32_t k) { return src[k] + start; };

    int32_t done;
    // n is at least 1, as TakeInputStates sends zero streams to ProcessConstant. Only this first
    // pass adds the constant, so the later passes must not add it again.
    switch (n) {
        case 1:
            SumBlocks<1, kWithConstant>(s(0), s(0), s(0), s(0), c, out, count);
            done = 1;
            break;
        case 2:
            SumBlocks<2, kWithConstant>(s(0), s(1), s(0), s(0), c, out, count);
            done = 2;
            break;
        case 3:
            SumBlocks<3, kWithConstant>(s(0), s(1), s(2), s(0), c, out, count);
            done = 3;
            break;
        default:
            SumBlocks<4, kWithConstant>(s(0), s(1), s(2), s(3), c, out, count);
            done = 4;
            break;
    }
    // Nine streams take 4 in the first pass, 3 here to make 7, then two single passes; six take 4
    // and go straight to the single passes.
    for (; done + 3 <= n; done += 3) AddThreeBlocks(s(done), s(done + 1), s(done + 2), out, count);
    for (; done < n; ++done) AddBlock(s(done), out, count);
}

template <int kStreams, bool kWithConstant>
void ug_adder2::ProcessSumOf(int32_t start, int32_t count) {
    const float* const* src = sum_order.data();
    // Unused arguments fall back to entry 0, as sum_order may hold just one entry and a fixed
    // src[1] could then read past its end.
    SumBlocks<kStreams, kWithConstant>(src[0] + start, src[kStreams > 1 ? 1 : 0] + start,
                                       src[kStreams > 2 ? 2 : 0] + start, src[kStreams > 3 ? 3 : 0] + start,
                                       constant_sum, output + start, count);
}

// TakeInputStates picks this routine and ProcessSumPlusConstant from five streams up; fewer go
// through ProcessSumOf.
void ug_adder2::ProcessSum(int32_t start, int32_t count) {
    Sum<false>(start, count);
}
void ug_adder2::ProcessSumPlusConstant(int32_t start, int32_t count) {
    Sum<true>(start, count);
}
