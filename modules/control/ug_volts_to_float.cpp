/*
 * Follows the input's level with a detector chosen by response, while a timer event turns that
 * level into volts or decibels and sends it when it has changed. The detectors carry level, and
 * ProcessRms also mean_square, from block to block for Update to read. Open prepares the detector
 * and the period before it queues the first Update, which then queues its own successors. When the
 * input no longer runs and the reading has settled, Update ends the chain and sleeps;
 * OnPlugStateChange restarts it.
 */
#include "modules/control/ug_volts_to_float.h"

#include <cmath>
#include <new>

#include "engine/UPlug.h"

namespace {

// Adds and removes 1e-18 in extended precision: magnitudes below about 1e-37 become 0, so
// a decaying level never turns denormal.
inline float Guard(long double y) {
    constexpr long double kFlush = 1e-18L;
    return static_cast<float>((y + kFlush) - kFlush);
}

// The per-sample factor of a follower with time constant `seconds` (a float time widened).
float Coefficient(float sample_rate, float seconds) {
    const double t = static_cast<double>(seconds);
    // This is the share of the distance to the input that remains after one sample: 0.1 s at 44100
    // Hz gives exp(-1 / 4410), about 0.99977.
    return static_cast<float>(std::exp(static_cast<float>(-1.0 / (static_cast<double>(sample_rate) * t))));
}

}  // namespace

ug_volts_to_float::ug_volts_to_float() {
    flags |= kTakesVoiceSignals | kPolyphonyBarrier;
}

ug_base* ug_volts_to_float::CreateInstance() {
    return new (std::nothrow) ug_volts_to_float();
}

// Enum and float pins share plug->value, so the datatype is checked before a member is bound; on a
// mismatch the plug is left as it was.
void ug_volts_to_float::BindPinVariable(int32_t pin_id, UPlug* plug) {
    if (plug == nullptr) return;
    switch (pin_id) {
        case PN_IN:
            if (plug->datatype == UPlug::DT_AUDIO) plug->buffer_member = &input;
            break;
        case PN_RESPONSE:
            if (plug->datatype == UPlug::DT_ENUM) plug->value = &response;
            break;
        case PN_RATE:
            if (plug->datatype == UPlug::DT_ENUM) plug->value = &update_rate;
            break;
        case PN_OUT:
            if (plug->datatype == UPlug::DT_FLOAT) plug->value = &output_value;
            break;
        default:
            break;
    }
}

void ug_volts_to_float::SetupResponse() {
    const float rate = GetSampleRate();
    switch (response) {
        case DB_VU:
        case VOLTS_DC_AVERAGE:
        case VOLTS_RMS:
            attack = release = Coefficient(rate, 0.1f);
            break;
        case DB_PPM:
            attack = Coefficient(rate, 0.017f);
            release = Coefficient(rate, 0.65f);
            break;
        default:
            // With a factor of 0 nothing of the old level remains, so a rise is followed within
            // one sample and only the fall is smoothed.
            attack = 0.0f;
            release = Coefficient(rate, 0.03f);
            break;
    }
    switch (response) {
        case DB_PEAK:
        case DB_HEADROOM:
            detector = static_cast<process_routine>(&ug_volts_to_float::ProcessPeak);
            break;
        case VOLTS_DC_FAST:
            // Needs no running level, because Update reads the input's current sample itself for
            // this response.
            detector = &ug_base::ProcessNothing;
            break;
        case VOLTS_DC_AVERAGE:
            detector = static_cast<process_routine>(&ug_volts_to_float::ProcessAverage);
            break;
        default:
            detector = static_cast<process_routine>(&ug_volts_to_float::ProcessRms);
            break;
    }
    process_function = detector;
}

void ug_volts_to_float::SetUpdatePeriod() {
    // A rate of 10 at 44100 Hz gives 44100 / 10.03, cut to 4396 samples. A negative period is
    // replaced by one second of samples.
    const float period =
        static_cast<float>(GetSampleRate() / static_cast<float>(update_rate + double{0.03f}));
    // At least one sample: a period of 0 would queue the update at the instant it runs, over
    // and over, and a rate of 0 or below gives no sensible period at all. Rates outside the
    // pin's list (1 to 40 Hz) come only from edited projects.
    if (!(period >= 1.0f))
        update_period = period < 0.0f || std::isnan(period) ? static_cast<int32_t>(GetSampleRate()) : 1;
    else
        update_period = period > 2.0e9f ? 2000000000 : static_cast<int32_t>(period);
}

void ug_volts_to_float::Open() {
    ug_base::Open();
    SetupResponse();
    SetUpdatePeriod();  // from the pin default until the first "Update Rate" value
    // Far from the initial level of 0, so the first Update sees a change and sends a value.
    last_reading = -1000.0f;
    AddCallEvent(clock, static_cast<call_routine>(&ug_volts_to_float::Update));
    timer_running = true;
    // One-pole factor with a corner at 100 Hz, about 0.986 at 44100 Hz. It does not depend on
    // response, so SetupResponse leaves it alone.
    square_coefficient =
        static_cast<float>(std::exp(static_cast<float>(-(6.2831855f * 100.0f) / GetSampleRate())));
}

void ug_volts_to_float::OnPlugStateChange(int64_t, UPlug* plug, int32_t state) {
    ScheduleIfPending();
    if (plug->index == PN_RESPONSE) SetupResponse();
    if (plug->index == PN_RATE) SetUpdatePeriod();
    if (plug->index == PN_IN && state > ST_STOP) {
        process_function = detector;
        // While the timer runs an Update is already queued, and another would begin a second
        // chain.
        if (!timer_running) {
            timer_running = true;
            AddCallEvent(clock + update_period, static_cast<call_routine>(&ug_volts_to_float::Update));
        }
        static_seen = false;
    }
}

void ug_volts_to_float::Update() {
    // NaN fails this comparison too, so it is cleared here instead of being fed back by the
    // detectors from block to block.
    if (!(level < 1000000.0f)) level = 0.0f;
    if (!(mean_square < 1000000.0f)) mean_square = 0.0f;
    const float a = response == VOLTS_DC_FAST ? GetPlug(PN_IN)->GetCurrentSample() : level;
    const float change = std::fabs(last_reading - a);
    if (!(change < 1e-8f)) {
        static_seen = false;
        last_reading = a;
        // Relies on the enum order: responses from VOLTS_DC_FAST up are sent in volts, those below
        // it in decibels.
        if (response >= VOLTS_DC_FAST) {
            output_value = a * 10.0f;
        } else {
            // The floor joins the curve, as 20 * log10(1e-8) is -160, and keeps log10 from zero.
            // With the 10 added below, a level of 0.1 is sent as -10, or as 10 for DB_HEADROOM.
            output_value = a < 1e-8f ? -160.0f : static_cast<float>(std::log10(a)) * 20.0f;
            output_value = output_value + 10.0f;
            if (response == DB_HEADROOM) output_value = -output_value;
        }
        SendPinValue(clock, GetPlug(PN_OUT));
    }
    // A changed reading has just cleared static_seen, so the chain ends only on a tick whose
    // reading held still.
    if (static_seen) {
        timer_running = false;
        SetProcessRoutine(&ug_base::SleepWhenIdle);
    } else {
        process_function = detector;
        AddCallEvent(clock + update_period, static_cast<call_routine>(&ug_volts_to_float::Update));
    }
    if (GetPlug(PN_IN)->state != ST_RUN) static_seen = true;
}

// Smooths the signed input, so opposite swings cancel. It uses release alone, which SetupResponse
// makes equal to attack for this response.
void ug_volts_to_float::ProcessAverage(int32_t start, int32_t count) {
    const float* in = input + start;
    float y = level;
    const float r = release;
    for (int32_t i = 0; i < count; ++i) {
        const float x = in[i];
        y = Guard(static_cast<long double>(x + static_cast<float>(r * (y - x))));
    }
    level = y;
}

void ug_volts_to_float::ProcessPeak(int32_t start, int32_t count) {
    const float* in = input + start;
    float y = level;
    const float at = attack, re = release;
    for (int32_t i = 0; i < count; ++i) {
        const float v = std::fabs(in[i]);
        const float d = y - v;
        // A negative d means the input is above the level. With attack 0, level 0.2 and a sample
        // of -0.5, d is -0.3 and the level becomes 0.5.
        const float c = d < 0.0f ? at : re;
        y = Guard(static_cast<long double>(v + static_cast<float>(d * c)));
    }
    level = y;
}

void ug_volts_to_float::ProcessRms(int32_t start, int32_t count) {
    const float* in = input + start;
    float y = level;
    float ms = mean_square;
    const float at = attack, re = release, sq = square_coefficient;
    for (int32_t i = 0; i < count; ++i) {
        const float s = in[i] * in[i];
        // Two stages: the square is smoothed first, then its root is followed with attack and
        // release. The smoothed square lies between two non-negative values, so sqrt gets no
        // negative input.
        ms = Guard(static_cast<long double>(s + (ms - s) * sq));
        const float r = std::sqrt(ms);
        const float d = y - r;
        const float c = d < 0.0f ? at : re;
        y = Guard(static_cast<long double>(r + static_cast<float>(d * c)));
    }
    mean_square = ms;
    level = y;
}
