#include "modules/control/ug_vst_in.h"

#include <cstring>
#include <new>

#include "engine/UPlug.h"
#include "modules/control/ug_vst_out.h"
#include "modules/control/vst_io_host.h"
#include "registry/pin_list_helpers.h"

ug_base* ug_vst_in::CreateInstance() {
    return new (std::nothrow) ug_vst_in();
}

void ug_vst_in::ListInterface(std::vector<InterfaceObject*>& d) {
    module_pins::value(d, &midi_out_, u"MIDI Out", DR_OUT, DT_MIDI, u"0", u"", 0);
    module_pins::audio(d, nullptr, u"Audio", DR_OUT, u"", u"", pin_flags::autoDuplicate);
}

void ug_vst_in::Open() {
    // A "VST Input" placed in the project would take the host's buffers and MIDI from the
    // plug-in's own input and leave the main container without input: it stays silent instead
    // (no host buffers ever reach it, so every channel reads silence).
    if (extra_) {
        io_host_ = nullptr;
    } else {
        if (!io_host_given_) io_host_ = FindVstIoHost(master);
        if (io_host_ != nullptr) io_host_->RegisterVstInput(this);
    }
    ug_base::Open();
    if (extra_) ShowMessage(u"The plug-in's input is the main container's; this module stays silent.");
    audio_plugs_.clear();
    for (UPlug* p : plugs)
        if (p->datatype == UPlug::DT_AUDIO) audio_plugs_.push_back(p);
    channels_ = static_cast<int32_t>(audio_plugs_.size());
    host_inputs_.reset(new const float*[channels_ > 0 ? channels_ : 1]());
    // Until the host hands its buffers over, every channel reads nothing.
    for (UPlug* p : audio_plugs_) p->SetState(clock, ST_RUN);
    if (channels_ > 0)
        SetProcessRoutine(&ug_vst_in::CopyFromHost);
    else
        SetProcessRoutine(&ug_base::SleepWhenIdle);
}

void ug_vst_in::Close() {
    if (io_host_ != nullptr) io_host_->RegisterVstInput(nullptr);
    ug_base::Close();
}

void ug_vst_in::TakeHostBuffers(float** inputs, int32_t host_count) {
    if (inputs == nullptr || host_count < 0) host_count = 0;
    // Channels the host does not have read its first one (a stereo effect on a mono track hears
    // the track on both sides); with no host channel at all they read silence.
    for (int32_t c = 0; c < channels_; ++c)
        host_inputs_[c] = c < host_count ? inputs[c] : host_count > 0 ? inputs[0] : nullptr;
}

void ug_vst_in::CopyFromHost(int32_t start, int32_t count) {
    for (int32_t c = 0; c < channels_; ++c) {
        float* block = audio_plugs_[c]->GetSamples();
        if (block == nullptr) continue;
        const float* from = host_inputs_[c];
        if (from == nullptr) {
            // No host channel at all: silence.
            std::memset(block + start, 0, sizeof(float) * static_cast<size_t>(count));
            continue;
        }
        std::memcpy(block + start, from, sizeof(float) * static_cast<size_t>(count));
        host_inputs_[c] = from + count;
    }
}
