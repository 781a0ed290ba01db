/*
 * Watches audio inputs through two cooperating routines: AverageInputs updates a running average
 * per block, and OnUpdateTimer compares the averages with the last reported ones and queues its
 * own next run. OnPlugStateChange forwards new text, asks for a redraw on non-audio plugs and then
 * calls RecheckInputs, which restarts averaging and the timer. Open has to run first, as it fills
 * the watched list and the period. The flags timer_armed, all_static and stop_pending decide
 * whether another check is queued.
 */
#include "modules/control/ug_control_plugs.h"

#include <cmath>
#include <new>
#include <string>

#include "engine/TlAudioMaster.h"
#include "engine/UPlug.h"
#include "engine/interThreadQue.h"
#include "engine/my_output_stream.h"
#include "registry/pin_list_helpers.h"

namespace {

// The first character sits in the highest byte, giving 0x75706474.
constexpr int32_t kUpdtId = static_cast<int32_t>((uint32_t('u') << 24) | (uint32_t('p') << 16) |
                                                 (uint32_t('d') << 8) | uint32_t('t'));

}  // namespace

ug_base* ug_control_plugs::CreateInstance() {
    return new (std::nothrow) ug_control_plugs();
}

void ug_control_plugs::ListInterface(std::vector<InterfaceObject*>& d) {
    module_pins::audio(d, nullptr, u"", DR_OUT, u"", u"", 0x144);
}

void ug_control_plugs::SetupAudioBuffers() {
    SetupAllPlugStorage();
}

void ug_control_plugs::Open() {
    updates_per_second = kUpdatesPerSecond;
    // Whole samples between checks: 44100 Hz gives 4410.
    period = static_cast<int32_t>(GetSampleRate()) / updates_per_second;
    if (period < 1) period = 1;  // a rate below 10 Hz would re-queue the check at once forever
    ug_base::Open();
    SetProcessRoutine(&ug_control_plugs::AverageInputs);
    // Opening again rebuilds the list instead of adding each input a second time.
    watched.clear();
    for (int32_t i = 1; i < PlugCount(); ++i) {
        UPlug* p = GetPlug(i);
        // Inputs without a sample buffer are left out here, so AverageInputs can read each pointer
        // without a test.
        if (p->direction == UPlug::DR_IN && p->datatype == UPlug::DT_AUDIO && p->GetSamples() != nullptr)
            watched.push_back({p->GetSamples(), 0.0f, 0.0f, false, i});
    }
    AddCallEvent(0, static_cast<call_routine>(&ug_control_plugs::OnUpdateTimer));
    timer_armed = true;
}

void ug_control_plugs::OnPlugStateChange(int64_t, UPlug* plug, int32_t) {
    if (plug->datatype != UPlug::DT_AUDIO) {
        if (plug->datatype == UPlug::DT_TEXT) SendTextUpdate(plug);
        SendRefresh();
    }
    RecheckInputs();
}

void ug_control_plugs::SendTextUpdate(UPlug* plug) {
    if (master == nullptr || plug->value == nullptr) return;
    audio_master_host* host = master->Host();
    interThreadQue* queue = host != nullptr ? host->GetDspToGuiQueue() : nullptr;
    if (queue == nullptr) return;
    const std::u16string& text = plug->TextValue();
    const auto count = static_cast<int32_t>(text.size());
    my_msg_que_output_stream out(queue, handle, kUpdtId);
    // The length covers two 4-byte numbers and 2 bytes per UTF-16 unit: a text of 3 units gives
    // 14.
    out << static_cast<int32_t>(2 * count + 8) << plug->index << count;
    out.Write(text.data(), 2 * count);
    out.Send();
}

void ug_control_plugs::AverageInputs(int32_t start, int32_t count) {
    for (watched_input& w : watched) {
        const float* in = w.samples + start;
        float sum = 0.0f;
        for (int32_t i = 0; i < count; ++i) sum += in[i];
        // A block of 100 samples keeps 900/1000 of the old average and adds sum/1000, so a steady
        // input of 1.0 moves it from 0 to 0.1. The weights hold for blocks of up to 1000 samples.
        w.average = (static_cast<float>(1000 - count) * w.average + sum) * 0.001f;
    }
}

void ug_control_plugs::OnUpdateTimer() {
    bool moved = false;
    for (watched_input& w : watched) {
        if (!(std::fabs(w.last_reported - w.average) < kReportStep)) {
            w.last_reported = w.average;
            w.changed = true;
            moved = true;
        }
    }
    if (moved) SendRefresh();
    // Tested before the last line of this method can set it, so the check that first finds the
    // inputs static still queues one more, and that one puts the module to sleep.
    if (stop_pending) {
        timer_armed = false;
        SetProcessRoutine(&ug_base::SleepWhenIdle);
    } else {
        SetProcessRoutine(&ug_control_plugs::AverageInputs);
        AddCallEvent(clock + period, static_cast<call_routine>(&ug_control_plugs::OnUpdateTimer));
    }
    if (all_static) stop_pending = true;
}

void ug_control_plugs::RecheckInputs() {
    all_static = true;
    for (int32_t i = PlugCount() - 1; i >= 0; --i) {
        const UPlug* p = GetPlug(i);
        if (p->direction == UPlug::DR_IN && p->datatype == UPlug::DT_AUDIO && p->state == ST_RUN)
            all_static = false;
    }
    SetProcessRoutine(&ug_control_plugs::AverageInputs);
    // A timer that is already queued is left alone; a second one would double the rate of the
    // checks.
    if (!timer_armed) {
        timer_armed = true;
        AddCallEvent(clock + period, static_cast<call_routine>(&ug_control_plugs::OnUpdateTimer));
    }
    stop_pending = false;
}
