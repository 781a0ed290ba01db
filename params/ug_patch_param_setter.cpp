/*
 * Delivers values to the modules of a single voice. The voice calls all end in send_to_voice,
 * which walks the connections of one output and queues an event on each receiver whose voice_id
 * matches. Parameter outputs are appended while the graph is built; Open then sizes the
 * VoiceActive cache and sends the starting values.
 */
#include "params/ug_patch_param_setter.h"

#include <new>

#include "engine/UPlug.h"
#include "params/dsp_patch_host.h"
#include "registry/pin_list_helpers.h"

namespace {
unsigned char dummy_midi_in = 0;
unsigned char dummy_midi_out = 0;
}  // namespace

ug_patch_param_setter::ug_patch_param_setter() {
    flags |= 0x40000 | kNeverSuspend;
}

ug_base* ug_patch_param_setter::CreateInstance() {
    return new (std::nothrow) ug_patch_param_setter();
}

void ug_patch_param_setter::ListInterface(std::vector<InterfaceObject*>& d) {
    module_pins::value(d, &dummy_midi_in, u"MIDI In", DR_IN, DT_MIDI, u"0", u"", 0);
    module_pins::value(d, &dummy_midi_out, u"MIDI Out", DR_OUT, DT_MIDI, u"", u"", 0);
    module_pins::value(d, &voice_active_, u"VoiceActive", DR_OUT, DT_FLOAT, u"", u"", 0);
    module_pins::value(d, &voice_id_value_, u"VoiceId", DR_OUT, DT_INT, u"", u"", 0);
    module_pins::value(d, &gate_, u"Gate", DR_OUT, DT_FLOAT, u"", u"", 0);
}

// Appends behind the pins already there, so the fixed pins have to exist first for parameter
// outputs to begin at PN_FIRST_PARAMETER.
UPlug* ug_patch_param_setter::AddParameterOutput(int32_t datatype) {
    UPlug* p = UPlug::ConstructDynamic(this, UPlug::DR_OUT, datatype);
    AddPlug(p);
    p->AllocateStorage();
    return p;
}

// The retry event ends here and is not passed to the base class, even when no host is set.
void ug_patch_param_setter::HandleEvent(TessaLoomEvent* e) {
    if (e->type == UET_RETRY_PENDING_NOTES) {
        // A voice became free: notes waiting for one may start.
        if (host_ != nullptr) host_->StartPendingNotes(e->time);
        return;
    }
    ug_base::HandleEvent(e);
}

void ug_patch_param_setter::Open() {
    for (int32_t i : {PN_VOICE_ACTIVE, PN_VOICE_ID, PN_GATE})
        if (i < PlugCount()) plugs[i]->flags |= UPlug::kChanged;
    // Build-time (graph start): the per-voice cache is sized here, never on the audio thread.
    last_active_.assign(static_cast<std::size_t>(host_ != nullptr ? host_->GetVoiceCount() : 0), 1.0f);
    SetProcessRoutine(&ug_base::SleepWhenIdle);
    ug_base::Open();
    SendChangedOutputs();
}

// Does nothing when the pin does not exist or no connected module belongs to the voice.
void ug_patch_param_setter::send_to_voice(int64_t time, int32_t plug_index, int32_t voice, int32_t datatype,
                                          const void* value) {
    if (plug_index >= PlugCount()) return;
    for (UConnection* c : plugs[plug_index]->connections) {
        UPlug* to = c->to;
        if (to == nullptr || to->owner == nullptr || to->owner->voice_id != voice) continue;
        to->owner->QueuePinEvent(time, to->index, datatype, value, 4);
    }
}

// Sends only changes, compared exactly: from the starting 1, the calls 1, 0, 0, 1 queue events for
// the first 0 and the last 1.
void ug_patch_param_setter::SetVoiceActive(int64_t time, int32_t voice, float value) {
    // Voices outside the cache (a caller's fault) are sent without caching.
    if (voice >= 0 && voice < static_cast<int32_t>(last_active_.size())) {
        float& last = last_active_[static_cast<std::size_t>(voice)];
        if (last == value) return;
        last = value;
    }
    send_to_voice(time, PN_VOICE_ACTIVE, voice, UPlug::DT_FLOAT, &value);
}

void ug_patch_param_setter::SetVoiceId(int64_t time, int32_t voice, int32_t value) {
    send_to_voice(time, PN_VOICE_ID, voice, UPlug::DT_INT, &value);
}

// Not cached, unlike VoiceActive: a repeated equal gate is queued again.
void ug_patch_param_setter::SetVoiceGate(int64_t time, int32_t voice, float value) {
    send_to_voice(time, PN_GATE, voice, UPlug::DT_FLOAT, &value);
}
