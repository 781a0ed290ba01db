#include "modules/signal/ug_delay.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/UPlug.h"
#include "modules/signal/filter_tables.h"
#include "modules/signal/finite_sample.h"
#include "registry/pin_list_helpers.h"

using filter_math::Flush;

ug_base* ug_delay::CreateInstance() {
    return new (std::nothrow) ug_delay();
}

ug_base* ug_delay2::CreateInstance() {
    return new (std::nothrow) ug_delay2();
}

void ug_delay::ListPins(std::vector<InterfaceObject*>& d, bool second) {
    float** in = &input;
    float** mod = &modulation;
    float** out = &output;
    using module_pins::audio;
    audio(d, in, u"Signal In", DR_IN, u"", u"", 0x200);
    if (second)
        audio(d, mod, u"Modulation", DR_IN, u"10", u"10,0,10,0", 0x1, u"Varies the delay time dynamically ( 0 to 10V )");
    else
        audio(d, mod, u"Modulation", DR_IN, u"5", u"5,-5,5,-5", 0x1,
              u"Varies the delay time dynamically ( -5V to +5V )");
    audio(d, out, u"Signal Out", DR_OUT, u"", u"", 0x0);
    module_pins::value(d, &delay_time, u"Delay Time (secs)", DR_IN, DT_FLOAT, second ? u"1.0" : u"0.25", u"", 0x40000,
                       u"Max delay time in Seconds. Limited to maximum 10s.");
    module_pins::value(d, &interpolate, u"Interpolate Output", DR_IN, DT_BOOL, u"0", u"", 0x40000,
                       u"Provides smoother modulation of delay time, but increases CPU load");
    audio(d, &feedback, u"Feedback", DR_IN, u"0", u"10,0,10,0", 0x1);
}

void ug_delay::ListInterface(std::vector<InterfaceObject*>& d) {
    ListPins(d, false);
}

void ug_delay2::ListInterface(std::vector<InterfaceObject*>& d) {
    ListPins(d, true);
}

int32_t ug_delay::LineLength(float seconds, float sample_rate) {
    const float samples = sample_rate * seconds;
    if (!(samples >= 1.0f)) return 1;
    if (samples > kMaxSeconds * sample_rate) return 10 * static_cast<int32_t>(sample_rate);
    return static_cast<int32_t>(samples);
}

float ug_delay::DelayTimeAtOpen() {
    // The first "Delay Time (secs)" value arrives as an event in the first block; the output
    // that will send it (a hidden value source, a parameter) already holds it.
    UPlug* time = GetPlug(PN_TIME);
    if (!time->connections.empty()) {
        const UPlug* from = time->connections.front()->from;
        if (from != nullptr && from->datatype == DT_FLOAT && from->value != nullptr)
            return *static_cast<const float*>(from->value);
    }
    return delay_time;
}

void ug_delay::Open() {
    ug_base::Open();
    GetPlug(PN_OUT)->SetState(clock, ST_RUN);
    const int32_t capacity = LineLength(kMaxSeconds, GetSampleRate());
    if (line_ == nullptr || capacity_ != capacity) {
        // Zero pages: only the part of the line in use is ever touched.
        line_.reset(static_cast<float*>(std::calloc(static_cast<size_t>(capacity), sizeof(float))));
        capacity_ = line_ != nullptr ? capacity : 0;
        write_ = 0;
        clean_ = 0;
        // Touch the part of a new line that the first delay time uses here, so that the
        // first block neither faults in fresh pages nor clears them. A line kept from before
        // keeps its content.
        const float saved = delay_time;
        delay_time = DelayTimeAtOpen();
        AllocateLine();
        delay_time = saved;
    }
}

void ug_delay::AllocateLine() {
    length_ = LineLength(delay_time, GetSampleRate());
    if (length_ > capacity_) length_ = capacity_ > 0 ? capacity_ : 1;
    // Slots [0, clean_) are still zero from the last clearing when nothing was written since.
    if (line_ != nullptr && clean_ < length_) {
        std::memset(line_.get() + clean_, 0, static_cast<size_t>(length_ - clean_) * sizeof(float));
        clean_ = length_;
    }
    write_ = 0;
}

void ug_delay::SetDelayFromModulation(float m) {
    const float x = (tap_centre - m) * static_cast<float>(length_);
    const float whole = std::floor(x);
    // A non-finite tap (NaN modulation) reads the oldest slot without blending, so no NaN
    // reaches the line through the interpolation weight.
    fraction_ = std::isfinite(x) ? x - whole : 0.0f;
    if (!(whole >= 1.0f))
        tap_ = 1;
    else if (whole >= static_cast<float>(length_))
        tap_ = length_;
    else
        tap_ = static_cast<int32_t>(whole);
}

template <bool kInterpolate, bool kModulated, bool kFeedbackStreams>
void ug_delay::ProcessLine(int32_t start, int32_t count) {
    float* __restrict line = line_.get();
    if (line == nullptr) return;
    const float* __restrict in = input + start;
    const float* __restrict mod = modulation + start;
    const float* __restrict fb = feedback + start;
    float* __restrict out = output + start;
    const int32_t n = length_;
    int32_t w = write_;
    float last = last_output;
    clean_ = 0;
    for (int32_t i = 0; i < count; ++i) {
        if constexpr (kModulated) SetDelayFromModulation(mod[i]);
        // A non-finite feedback gain counts as 0: the input still goes through.
        const float g = kFeedbackStreams ? finite_sample::OrZero(fb[i]) : feedback_value;
        // A non-finite sample (input or an overflowing recirculation) enters the line as 0,
        // so it never stays in the line or in the last output.
        const float v = last * g + in[i];
        line[w] = std::fabs(v) <= FLT_MAX ? v : 0.0f;
        int32_t r = w + tap_;
        if (r >= n) r -= n;
        float y;
        if constexpr (kInterpolate) {
            const int32_t r1 = r + 1 >= n ? r + 1 - n : r + 1;
            y = line[r] * (1.0f - fraction_) + line[r1] * fraction_;
        } else {
            y = line[r];
        }
        y = Flush(y);
        out[i] = y;
        last = y;
        if (++w >= n) w = 0;
    }
    write_ = w;
    last_output = last;
}

void ug_delay::ChooseRoutine() {
    const bool mod = GetPlug(PN_MOD)->state == ST_RUN;
    const bool fb = GetPlug(PN_FEEDBACK)->state == ST_RUN;
    static constexpr void (ug_delay::*kRoutines[8])(int32_t, int32_t) = {
        &ug_delay::ProcessLine<false, false, false>, &ug_delay::ProcessLine<false, true, false>,
        &ug_delay::ProcessLine<false, false, true>,  &ug_delay::ProcessLine<false, true, true>,
        &ug_delay::ProcessLine<true, false, false>,  &ug_delay::ProcessLine<true, true, false>,
        &ug_delay::ProcessLine<true, false, true>,   &ug_delay::ProcessLine<true, true, true>,
    };
    SetProcessRoutine(kRoutines[(interpolate ? 4 : 0) + (fb ? 2 : 0) + (mod ? 1 : 0)]);
}

void ug_delay::OnPlugStateChange(int64_t time, UPlug* plug, int32_t /*state*/) {
    if (plug == GetPlug(PN_TIME)) {
        AllocateLine();
        SetDelayFromModulation(GetPlug(PN_MOD)->GetCurrentSample());
        return;
    }
    if (plug == GetPlug(PN_MOD)) SetDelayFromModulation(plug->GetCurrentSample());
    if (plug == GetPlug(PN_FEEDBACK)) feedback_value = finite_sample::OrZero(plug->GetCurrentSample());
    ChooseRoutine();
    if (plug == GetPlug(PN_IN)) {
        sleep_countdown = length_;
        GetPlug(PN_OUT)->SetState(time, ST_RUN);
    }
    if (GetPlug(PN_IN)->state < ST_RUN) {
        saved_routine = process_function;
        SetProcessRoutine(&ug_delay::ProcessTailWatch);
    }
}

void ug_delay::ProcessTailWatch(int32_t start, int32_t count) {
    (this->*saved_routine)(start, count);
    const float* __restrict out = output + start;
    for (int32_t i = 0; i < count; ++i) {
        if (!(out[i] == 0.0f)) {
            sleep_countdown = length_;
            return;
        }
    }
    sleep_countdown -= count;
    if (sleep_countdown <= 0) {
        SetProcessRoutine(&ug_base::SleepWhenIdle);
        GetPlug(PN_OUT)->SetState(clock + count, ST_STATIC);
    }
}
