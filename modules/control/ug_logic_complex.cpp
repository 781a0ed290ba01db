/*
 * Drives a derived module's ClockStep by one of two routes: once per state notice while no input
 * streams, or from a scan of the samples while one does. ClockStep compares the inputs with levels
 * the member keeps itself and calls SetOutput, which hands the new value to a writer; the writers
 * then fill the buffers up to the next change. The module clock must stand on the sample concerned
 * before ClockStep runs, because outputs are set at that time.
 */
#include "modules/control/ug_logic_complex.h"

#include "engine/LogicLevel.h"
#include "engine/UPlug.h"

ug_logic_complex::ug_logic_complex() {
    SetProcessRoutine(&ug_logic_complex::ProcessStatic);
}

void ug_logic_complex::SetupAudioBuffers() {
    ug_base::SetupAudioBuffers();
    audio_inputs.clear();
    int32_t output_count = 0;
    for (UPlug* p : plugs) {
        if (p->direction == UPlug::DR_OUT) {
            ++output_count;
        } else if (p->datatype == UPlug::DT_AUDIO) {
            audio_inputs.push_back(p->index);
        }
    }
    input_levels.assign(audio_inputs.size(), 0);
    cursors.assign(audio_inputs.size(), nullptr);
    // The vector gets its final size before any writer is attached, so no writer moves in memory
    // afterwards.
    outputs.assign(static_cast<size_t>(output_count), smart_output{});
    size_t k = 0;
    for (UPlug* p : plugs) {
        if (p->direction != UPlug::DR_OUT) continue;
        smart_output& w = outputs[k++];
        w.Init(smart_output::kLinear, 4);
        w.Attach(p);
        w.curve = smart_output::kJump;
    }
}

void ug_logic_complex::OnPlugStateChange(int64_t, UPlug*, int32_t) {
    ScheduleIfPending();
    for (int32_t i = PlugCount() - 1; i >= 0; --i) {
        const UPlug* p = plugs[static_cast<size_t>(i)];
        if (p->direction == UPlug::DR_IN && p->state == ST_RUN) {
            streaming = true;
            SetProcessRoutine(&ug_logic_complex::ProcessStreaming);
            return;
        }
    }
    streaming = false;
    SetProcessRoutine(&ug_logic_complex::ProcessStatic);
    ClockStep();
}

bool ug_logic_complex::Rises(int32_t pin, bool& level) const {
    // A fall also updates `level` but answers false. A second call at the same sample answers
    // false too, so a step calls this once per pin.
    return FloatToBoolWithHysteresis(GetPlug(pin)->GetCurrentSample(), level) && level;
}

void ug_logic_complex::SetOutput(int32_t k, bool high) {
    if (k < 0 || k >= OutputCount()) return;
    outputs[static_cast<size_t>(k)].SetValue(clock, high ? kHigh : kLow);
}

void ug_logic_complex::ProcessOutputs(int32_t start, int32_t count, bool* may_sleep) {
    for (smart_output& w : outputs) w.Process(start, count, may_sleep);
}

void ug_logic_complex::ProcessStatic(int32_t start, int32_t count) {
    bool may_sleep = true;
    ProcessOutputs(start, count, &may_sleep);
    // ClockStep may have just set outputs, so the writers get to run first and sleep follows only
    // if none of them clears may_sleep.
    if (may_sleep && !streaming) SetProcessRoutine(&ug_base::SleepWhenIdle);
}

void ug_logic_complex::ProcessStreaming(int32_t start, int32_t count) {
    const size_t n_in = audio_inputs.size();
    for (size_t i = 0; i < n_in; ++i) {
        const float* s = GetPlug(audio_inputs[i])->GetSamples();
        cursors[i] = s != nullptr ? s + start : nullptr;
    }
    const int64_t first = clock;
    int32_t segment = start;
    for (int32_t j = 0; j < count; ++j) {
        bool changed = false;
        for (size_t i = 0; i < n_in; ++i) {
            if (cursors[i] == nullptr) continue;
            bool level = input_levels[i] != 0;
            // input_levels only decides when ClockStep is called; the edge itself is judged by
            // Rises against the member's own level.
            if (FloatToBoolWithHysteresis(cursors[i][j], level)) {
                input_levels[i] = level ? 1 : 0;
                changed = true;
            }
        }
        if (!changed) continue;
        // The samples before the change are written with the old levels first. With clock 1000,
        // count 64 and a change at j = 10, ten samples are written, the clock moves to 1010, and
        // 54 remain for the last call below.
        const int64_t t = first + j;
        const int32_t d = static_cast<int32_t>(t - clock);
        if (d > 0) {
            ProcessOutputs(segment, d, nullptr);
            segment += d;
        }
        clock = t;
        ClockStep();
    }
    const int32_t rest = static_cast<int32_t>(first + count - clock);
    if (rest > 0) ProcessOutputs(segment, rest, nullptr);
}
