/*
 * Carries audio across a break in the module graph in two halves linked by partner pointers, at
 * the cost of one sub-block of delay. The input half copies its input straight into the output
 * half's block and sends state changes after it as events, so the output half processes no audio
 * itself and sleeps once its delay readout is written. JoinFeedbackDelayHalves must link the
 * halves first; until then the input half discards its audio. Voice cloning rebuilds the link
 * between clones, and polyphony marks and voice ids are handed across it in both directions.
 */
#include "modules/signal/ug_feedback_delay.h"

#include <new>

#include "engine/UPlug.h"
#include "engine/VoiceList.h"
#include "registry/pin_list_helpers.h"

// ---- Input half ----

ug_base* ug_feedback_delay::CreateInstance() {
    return new (std::nothrow) ug_feedback_delay();
}

void ug_feedback_delay::ListInterface(std::vector<InterfaceObject*>& d) {
    using module_pins::audio;
    audio(d, &in_, u"Audio In", DR_IN, u"0", u"", 0x200);
    audio(d, &out_, u"Audio Out", DR_OUT, u"5", u"", 0x0);
    audio(d, &delay_time_, u"Delay Time Out", DR_OUT, u"5", u"", 0x0,
          u"The delay in milliseconds that this module adds to the signal (OUTPUT ONLY).");
}

void ug_feedback_delay::Open() {
    ug_midi_device::Open();
    SetProcessRoutine(&ug_feedback_delay::ProcessCopy);
    GetPlug(PN_OUT)->SetState(0, ST_STATIC);
    GetPlug(PN_DELAY_TIME)->SetState(0, ST_STATIC);
}

void ug_feedback_delay::OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) {
    // State news travels one sub-block late, like the samples it describes: with 96-sample
    // sub-blocks, a change at 960 reaches the output half at 1056.
    const int64_t t = time + SubBlockSize();
    if (state == ST_STATIC) {
        const float v = plug->GetCurrentSample();
        // A repeated static state with an unchanged value is not sent again, though the copy and
        // sleep countdown below still restart.
        if (last_state_ != ST_STATIC || v != last_static_value_) {
            if (partner != nullptr) partner->AddEvent(t, kStateEvent, ST_STATIC);
        }
        last_static_value_ = v;
    } else if (partner != nullptr) {
        partner->AddEvent(t, kStateEvent, state);
    }
    last_state_ = state;
    if (state == ST_RUN) {
        SetProcessRoutine(&ug_feedback_delay::ProcessCopy);
    } else {
        // One more sub-block of copying fills the output half's whole block with the static
        // value before the modules downstream hear that it is static.
        ResetSleepCountdown();
        SetProcessRoutine(&ug_feedback_delay::ProcessCopyThenSleep);
    }
}

void ug_feedback_delay::ProcessCopy(int32_t start, int32_t count) {
    // Without a partner or its block the samples are dropped, but ProcessCopyThenSleep still
    // counts down and sleeps.
    if (partner == nullptr || partner->OutputBlock() == nullptr) return;
    const float* __restrict in = in_ + start;
    float* __restrict out = partner->OutputBlock() + start;
    for (int32_t i = 0; i < count; ++i) out[i] = in[i];
}

void ug_feedback_delay::ProcessCopyThenSleep(int32_t start, int32_t count) {
    ProcessCopy(start, count);
    // Counted after the copy, so the piece that ends the countdown is still written. The count may
    // step past zero, hence the test for zero or less.
    sleep_countdown -= count;
    if (sleep_countdown <= 0) SetProcessRoutine(&ug_base::SleepWhenIdle);
}

ug_base* ug_feedback_delay::CloneForVoice(CUGLookupList* clones) {
    ug_base* made = ug_base::CloneForVoice(clones);
    auto* clone = static_cast<ug_feedback_delay*>(made);
    if (clone != nullptr && clones != nullptr && partner != nullptr) {
        // A partner cloned before this half: join the two clones. (A partner that is shared
        // by all voices keeps its own link.)
        ug_base* found = clones->FindClone(partner);
        // Whichever half is cloned second finds the other's clone and sets both pointers, so the
        // cloning order does not matter.
        if (found != nullptr && found != partner) {
            auto* other = static_cast<ug_feedback_delay_out*>(found);
            clone->partner = other;
            other->partner = clone;
        }
    }
    return made;
}

void ug_feedback_delay::MarkPolyphonicDownstream() {
    ug_base::MarkPolyphonicDownstream();
    // Continues the downstream walk from the output half. The qualified call bypasses virtual
    // dispatch and runs the base version directly.
    if (partner != nullptr) partner->ug_base::MarkPolyphonicDownstream();
}

void ug_feedback_delay::SetVoiceIdDownstream(int32_t id) {
    ug_base::SetVoiceIdDownstream(id);
    if (partner != nullptr) partner->ug_base::SetVoiceIdDownstream(id);
}

// ---- Output half ----

ug_feedback_delay_out::ug_feedback_delay_out() {
    SetProcessRoutine(&ug_feedback_delay_out::ProcessDelayTime);
}

ug_base* ug_feedback_delay_out::CreateInstance() {
    return new (std::nothrow) ug_feedback_delay_out();
}

void ug_feedback_delay_out::ListInterface(std::vector<InterfaceObject*>& d) {
    using module_pins::audio;
    // Takes index 0, so that both outputs have the same pin numbers as on the input half;
    // JoinFeedbackDelayHalves relies on that match.
    module_pins::value(d, &placeholder_, u"", DR_IN, DT_ENUM, u"0", u"", 0x0);
    audio(d, &out_, u"Audio Out", DR_OUT, u"5", u"", 0x0);
    audio(d, &delay_time_, u"Delay Time Out", DR_OUT, u"5", u"", 0x0);
}

void ug_feedback_delay_out::Open() {
    ug_base::Open();
    GetPlug(PN_OUT)->SetState(0, ST_STATIC);
    GetPlug(PN_DELAY_TIME)->SetState(0, ST_STATIC);
}

void ug_feedback_delay_out::HandleEvent(TessaLoomEvent* e) {
    if (e->type == ug_feedback_delay::kStateEvent) {
        // The sender has already added the sub-block of delay to the event time, so it is used
        // unchanged.
        GetPlug(PN_OUT)->SetState(e->time, e->parm1);
        return;
    }
    ug_base::HandleEvent(e);
}

void ug_feedback_delay_out::ProcessDelayTime(int32_t start, int32_t count) {
    // The sub-block in milliseconds / 10: read in volts it is the delay in milliseconds.
    const float v = static_cast<float>(SubBlockSize()) * 100.0f / GetSampleRate();
    float* __restrict out = delay_time_ + start;
    for (int32_t i = 0; i < count; ++i) out[i] = v;
    sleep_countdown -= count;
    if (sleep_countdown <= 0) SetProcessRoutine(&ug_base::SleepWhenIdle);
}

ug_base* ug_feedback_delay_out::CloneForVoice(CUGLookupList* clones) {
    ug_base* made = ug_base::CloneForVoice(clones);
    auto* clone = static_cast<ug_feedback_delay_out*>(made);
    if (clone != nullptr && clones != nullptr && partner != nullptr) {
        ug_base* found = clones->FindClone(partner);
        if (found != nullptr && found != partner) {
            auto* other = static_cast<ug_feedback_delay*>(found);
            clone->partner = other;
            other->partner = clone;
        }
    }
    return made;
}

void ug_feedback_delay_out::MarkPolyphonicUpstream() {
    ug_base::MarkPolyphonicUpstream();
    // The mirror of the downstream case: a walk going upstream arrives at the output half and
    // continues from the input half.
    if (partner != nullptr) partner->ug_base::MarkPolyphonicUpstream();
}

void ug_feedback_delay_out::SetVoiceIdUpstream(int32_t id) {
    ug_base::SetVoiceIdUpstream(id);
    if (partner != nullptr) partner->ug_base::SetVoiceIdUpstream(id);
}

void JoinFeedbackDelayHalves(ug_base* input_half, ug_base* output_half) {
    auto* in = dynamic_cast<ug_feedback_delay*>(input_half);
    auto* out = dynamic_cast<ug_feedback_delay_out*>(output_half);
    // If either module is missing or of the wrong type, neither is changed.
    if (in == nullptr || out == nullptr) return;
    in->partner = out;
    out->partner = in;
    for (const int32_t pin : {ug_feedback_delay::PN_OUT, ug_feedback_delay::PN_DELAY_TIME}) {
        // Points each output pin of the input half at its namesake on the output half. Pins that
        // do not exist yet are skipped, so both plug lists must be built before joining.
        if (pin < in->PlugCount() && pin < out->PlugCount()) in->GetPlug(pin)->redirect = out->GetPlug(pin);
    }
}
