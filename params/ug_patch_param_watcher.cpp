/*
 * Hands values arriving from module outputs to the patch parameters that watch them.
 * AddWatchedParameter builds one input per parameter, Open notes which inputs are fed by per-voice
 * modules, and OnPlugStateChange passes each change on with a voice number. Input PN_FIRST_WATCHED
 * + i belongs to watched_[i], and all three methods rely on that pairing.
 */
#include "params/ug_patch_param_watcher.h"

#include <new>

#include "engine/UPlug.h"
#include "params/dsp_patch_host.h"
#include "params/dsp_patch_manager.h"
#include "params/dsp_patch_parameter_base.h"
#include "params/ug_patch_automator_out.h"
#include "registry/pin_list_helpers.h"

namespace {
unsigned char dummy_midi_in = 0;
unsigned char dummy_midi_out = 0;
}  // namespace

ug_patch_param_watcher::ug_patch_param_watcher() {
    flags |= kParameterWatcher | kNeverSuspend;
}

ug_base* ug_patch_param_watcher::CreateInstance() {
    return new (std::nothrow) ug_patch_param_watcher();
}

void ug_patch_param_watcher::ListInterface(std::vector<InterfaceObject*>& d) {
    module_pins::value(d, &dummy_midi_in, u"MIDI In", DR_IN, DT_MIDI, u"0", u"", 0x100);
    module_pins::value(d, &dummy_midi_out, u"MIDI Out", DR_OUT, DT_MIDI, u"", u"", 0x100);
    // OnPlugStateChange reads this variable as the voice number of values from per-voice modules.
    module_pins::value(d, &voice_id_value_, u"Voice/VirtualVoiceId", DR_IN, DT_INT, u"", u"", 0x600000);
}

void ug_patch_param_watcher::SetupAudioBuffers() {
    SetupAllPlugStorage();
}

// A parameter that is null or has no plug of its own is skipped before anything is added, which
// keeps inputs and list in step.
void ug_patch_param_watcher::AddWatchedParameter(dsp_patch_parameter_base* parameter) {
    if (parameter == nullptr || parameter->own_plug == nullptr) return;
    UPlug* source = parameter->own_plug;
    UPlug* input = UPlug::ConstructDynamic(this, UPlug::DR_IN, source->datatype);
    input->flags |= UPlug::kPolyCounts;
    AddPlug(input);
    input->AllocateStorage();
    // Has to stay paired with AddPlug: the first parameter has pin 3 and entry 0, the second pin 4
    // and entry 1.
    watched_.push_back(parameter);
    if (UPlug::connect_routine != nullptr) {
        UPlug::connect_routine(source, input);
    } else {
        UPlug::Connect(source, input);
    }
    // An ordering connection only: the watcher runs before the output module.
    if (PN_MIDI_OUT < PlugCount() && !plugs[PN_MIDI_OUT]->IsConnected() && parameter->manager != nullptr &&
        parameter->manager->GetHost() != nullptr) {
        // Made once, as later calls find the pin connected; while the container has no output
        // module, each further parameter tries again.
        if (ug_patch_automator_out* out = parameter->manager->GetHost()->GetPatchAutomatorOut()) {
            if (ug_patch_automator_out::PN_HIDDEN_IN < out->PlugCount())
                UPlug::Connect(plugs[PN_MIDI_OUT], out->GetPlug(ug_patch_automator_out::PN_HIDDEN_IN));
        }
    }
}

// Run after the inputs are joined, because the per-voice marks are read from their connections.
// Only the first connection of an input is looked at.
void ug_patch_param_watcher::Open() {
    const int32_t n = PlugCount() - PN_FIRST_WATCHED;
    per_voice_.assign(static_cast<std::size_t>(n > 0 ? n : 0), false);
    for (int32_t i = 0; i < n; ++i) {
        UPlug* in = plugs[PN_FIRST_WATCHED + i];
        // An input without a connection counts as fed by a module that is not per-voice.
        if (in->IsConnected() && in->connections.front()->from != nullptr &&
            in->connections.front()->from->owner != nullptr)
            per_voice_[static_cast<std::size_t>(i)] =
                (in->connections.front()->from->owner->flags & kPerVoice) != 0;
    }
    SetProcessRoutine(&ug_base::SleepWhenIdle);
    ug_base::Open();
}

// Changes on the fixed pins, the voice id included, give a negative i and report nothing.
void ug_patch_param_watcher::OnPlugStateChange(int64_t, UPlug* plug, int32_t) {
    const int32_t i = plug->index - PN_FIRST_WATCHED;
    if (i < 0) return;
    // The parameter list is taken from the clone master, while the per-voice marks and the voice
    // id are this instance's own.
    auto* master_watcher = static_cast<ug_patch_param_watcher*>(GetCloneMaster());
    if (i >= static_cast<int32_t>(master_watcher->watched_.size())) return;
    // Pin 5 is entry 2: with voice id 7 its value is stored for voice 7 if a per-voice module
    // feeds it, otherwise for voice 0.
    const int32_t voice = IsFromPerVoiceModule(i) ? voice_id_value_ : 0;
    master_watcher->watched_[static_cast<std::size_t>(i)]->TakeWatchedValue(voice, plug);
}
