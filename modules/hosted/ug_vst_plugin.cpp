#include "modules/hosted/ug_vst_plugin.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/ConnectPlugs.h"
#include "engine/TlAudioMaster.h"
#include "engine/UPlug.h"
#include "hosting/HostedVstPlugin.h"
#include "hosting/hosted_vst_programs.h"
#include "hosting/parameter_vst.h"
#include "registry/pin_list_helpers.h"

namespace {

constexpr int32_t kDataEntryMsb = 6;
constexpr int32_t kDataEntryLsb = 38;
constexpr int32_t kNrpnLsb = 98;
constexpr int32_t kNrpnMsb = 99;
constexpr int32_t kRpnLsb = 100;
constexpr int32_t kRpnMsb = 101;
// A 14-bit controller value of MSB 127 and LSB 0 is full scale.
constexpr float kFullScale14 = 16256.0f;

void set_lsb(int16_t& value, int32_t data) {
    value = static_cast<int16_t>((value & 0x3F80) | (data & 0x7F));
}
void set_msb(int16_t& value, int32_t data) {
    value = static_cast<int16_t>((value & 0x7F) | ((data & 0x7F) << 7));
}

}  // namespace

ug_vst_plugin::ug_vst_plugin() = default;

ug_vst_plugin::~ug_vst_plugin() = default;

ug_base* ug_vst_plugin::CreateInstance() {
    return new (std::nothrow) ug_vst_plugin();
}

void ug_vst_plugin::ListInterface(std::vector<InterfaceObject*>& d) {
    using module_pins::audio;
    using module_pins::value;
    value(d, &midi_in_, u"MIDI In", DR_IN, DT_MIDI, u"", u"", 0, u"MIDI Input Plug");
    value(d, &channel_, u"Channel", DR_IN, DT_ENUM, u"-1", u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16", 0x3,
          u"MIDI Channel");
    value(d, &midi_out_, u"MIDI Out", DR_OUT, DT_MIDI, u"", u"", 0, u"MIDI Output Plug");
    audio(d, nullptr, u"Signal in", DR_IN, u"0", u"", 0x41);
    audio(d, nullptr, u"Signal Out", DR_OUT, u"", u"", 0x40);
    value(d, &replacing_fix_, u"ProcessReplacing Fix", DR_IN, DT_BOOL, u"0", u"", 0x40000,
          u"Some Plugins malfunction in 'ProcessReplacing' mode. This works around the 'bug'");
    value(d, &alignment_fix_, u"Data Alignment Fix", DR_IN, DT_BOOL, u"0", u"", 0x40000,
          u"Some Plugins expect audio aligned in memory. This fixes the problem (with some performance overhead)");
    value(d, &midi_automation_, u"MIDI Automation", DR_IN, DT_BOOL, u"0", u"", 0x40000,
          u"Enables Automation of incoming MIDI to plugin's paramters");
    value(d, &controls_on_panel_, u"Controls On Panel", DR_IN, DT_BOOL, u"0", u"", 0x40000);
}

void ug_vst_plugin::AttachPlugin(HostedVstPlugin* plugin, const std::vector<parameter_vst*>* parameters) {
    plugin_ = plugin;
    parameters_ = parameters;
    // The audio inputs are made from the document (as many as the plug-in has) without their
    // template's facts; like the template, none of them is linear, so a polyphonic signal
    // arriving there gives the module a clone per voice instead of the voices' sum.
    const int32_t last = PlugCount() - kTrailingPlugs;
    for (int32_t i = kLeadingPlugs; i < last; ++i) {
        UPlug* p = plugs[static_cast<std::size_t>(i)];
        if (p->datatype == DT_AUDIO && p->direction == DR_IN) p->flags |= UPlug::kPolyCounts;
    }
}

ug_base* ug_vst_plugin::CloneForVoice(CUGLookupList*) {
    auto* voice = new (std::nothrow) ug_vst_plugin();
    if (voice == nullptr) return nullptr;
    AttachClone(voice);
    voice->CopyPlugLayoutOf(*this);
    // Without a source (or when no instance can be made) the clone stays silent rather than
    // calling this module's instance a second time in a block.
    voice->SetVoiceSource(voices_);
    voice->SetProgramSource(programs_);
    if (voices_ != nullptr && plugin_ != nullptr) {
        voice->plugin_ = voices_->MakeVoiceInstance(voice);
        voice->parameters_ = parameters_;
    }
    return voice;
}

// A clone made from the pin list alone would have its audio plugs after the option plugs (the
// pin list holds one template of each); the clone takes this module's layout instead: plugs
// of fixed pins made from their descriptions (bound to the clone's own members), the audio
// plugs copied.
void ug_vst_plugin::CopyPlugLayoutOf(const ug_vst_plugin& source) {
    for (UPlug* p : plugs) delete p;
    plugs.clear();
    std::vector<InterfaceObject*> descriptions;
    ListInterface(descriptions);
    for (const UPlug* from : source.plugs) {
        UPlug* plug = nullptr;
        const int32_t pin = from->pin_id;
        if (from->datatype != DT_AUDIO && pin >= 0 && pin < static_cast<int32_t>(descriptions.size()) &&
            !IsPlugLessDescription(*descriptions[static_cast<std::size_t>(pin)]))
            plug = MakePlugFromDescription(this, *descriptions[static_cast<std::size_t>(pin)], pin, true);
        if (plug == nullptr) {
            plug = UPlug::ConstructCopy(this, *from);
            plug->AllocateStorage();
        }
        AddPlug(plug);
    }
    for (InterfaceObject* d : descriptions) delete d;
    SetupAudioBuffers();
}

void ug_vst_plugin::Open() {
    ug_base::Open();

    inputs_.clear();
    outputs_.clear();
    const int32_t last = PlugCount() - kTrailingPlugs;
    for (int32_t i = kLeadingPlugs; i < last; ++i) {
        UPlug* p = plugs[i];
        if (p->datatype != DT_AUDIO) continue;
        (p->direction == DR_IN ? inputs_ : outputs_).push_back(p);
    }
    // The plug-in's channels and the module's plugs may differ in number (the project keeps
    // the plugs it was made with, whatever build of the plug-in this machine has): every
    // channel of the plug-in gets a pointer, a plug beyond its channels stays silent.
    const bool loaded = plugin_ != nullptr && plugin_->IsLoaded();
    const std::size_t plugin_inputs = loaded ? static_cast<std::size_t>(std::max(plugin_->GetNumInputs(), 0)) : 0;
    const std::size_t plugin_outputs = loaded ? static_cast<std::size_t>(std::max(plugin_->GetNumOutputs(), 0)) : 0;
    const std::size_t block = static_cast<std::size_t>(std::max(SubBlockSize(), kFixedBlock) + 8);
    silence_ = std::make_unique<float[]>(block);
    unheard_ = std::make_unique<float[]>(block);
    input_blocks_.resize(inputs_.size());
    output_blocks_.resize(outputs_.size());
    for (std::size_t i = 0; i < inputs_.size(); ++i) {
        float* samples = inputs_[i]->GetSamples();
        input_blocks_[i] = samples != nullptr ? samples : silence_.get();
    }
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
        output_blocks_[i] = outputs_[i]->GetSamples();
        if (i >= plugin_outputs && output_blocks_[i] != nullptr)
            std::fill_n(output_blocks_[i], std::max(SubBlockSize(), 1), 0.0f);
    }
    // The plug-in always gets at least one pointer per side, so a plug-in that reads one
    // channel more than it declared stays inside our memory.
    input_pointers_.assign(std::max({inputs_.size(), plugin_inputs, std::size_t{1}}), silence_.get());
    output_pointers_.assign(std::max({outputs_.size(), plugin_outputs, std::size_t{1}}), unheard_.get());

    // Per channel two rows of 32 floats (collected input, last output), 64-byte aligned.
    const std::size_t rows = 2 * (inputs_.size() + outputs_.size()) + 2;
    fixed_buffers_ = std::make_unique<float[]>(rows * kFixedBlock + 16);
    fixed_base_ = fixed_buffers_.get();
    while (reinterpret_cast<uintptr_t>(fixed_base_) % 64 != 0) ++fixed_base_;
    collected_ = 0;

    ring_.Init(kRingBytes);
    staging_ = std::make_unique<uint8_t[]>(kRingBytes);
    // Every record in the ring takes at least 16 bytes, so this many events are the most one
    // call can carry.
    events_.Reserve(kRingBytes / TimedMessageRing::RecordLength(0) + 1);
    gathered_count_ = 0;

    plugin_parameters_ = loaded ? plugin_->GetNumParams() : 0;
    pending_program_ = -1;
    if (loaded) {
        const float rate = GetSampleRate();
        const int32_t block_size = SubBlockSize();
        plugin_->SetSampleRate(rate);
        plugin_->SetBlockSize(block_size);
        plugin_->Resume();
        plugin_->SetSampleRate(rate);
        plugin_->SetBlockSize(block_size);
        for (UPlug* out : outputs_) out->SetState(clock, ST_RUN);
        ChooseProcessRoutine();
    }

    const std::size_t parameter_count = parameters_ != nullptr ? parameters_->size() : 0;
    map_entries_.clear();
    map_entries_.reserve(parameter_count * 4);
    BuildControllerMap();
}

void ug_vst_plugin::Close() {
    if (plugin_ != nullptr && plugin_->IsLoaded()) plugin_->Suspend();
    ug_base::Close();
}

void ug_vst_plugin::ChooseProcessRoutine() {
    if (plugin_ == nullptr || !plugin_->IsLoaded()) {
        SetProcessRoutine(&ug_base::ProcessNothing);
        return;
    }
    if (alignment_fix_) {
        const std::size_t in = inputs_.size();
        for (std::size_t i = 0; i < in; ++i) input_pointers_[i] = fixed_base_ + i * kFixedBlock;
        for (std::size_t o = 0; o < outputs_.size(); ++o) output_pointers_[o] = fixed_base_ + (in + o) * kFixedBlock;
        // A mode switch starts again on a fresh window: no stale samples, the delay primed.
        std::memset(fixed_base_, 0, sizeof(float) * kFixedBlock * (in + outputs_.size()));
        collected_ = 0;
        SetProcessRoutine(&ug_vst_plugin::ProcessFixed);
    } else {
        FlushGathered();
        SetProcessRoutine(&ug_vst_plugin::ProcessDirect);
    }
}

void ug_vst_plugin::OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) {
    const int32_t count = PlugCount();
    if (plug->index == count - 3 || plug->index == count - 2) {
        // The gathered pieces belong to the routine that was running.
        if (process_function == static_cast<process_routine>(&ug_vst_plugin::ProcessDirect)) FlushGathered();
        ChooseProcessRoutine();
    }
    ug_base::OnPlugStateChange(time, plug, state);
}

void ug_vst_plugin::OnUiNotify(int32_t type, int32_t argument) {
    if (type == kNotifyControllersChanged) BuildControllerMap();
    ug_base::OnUiNotify(type, argument);
}

// ---- Controller map ----

void ug_vst_plugin::BuildControllerMap() {
    map_entries_.clear();
    if (parameters_ != nullptr) {
        const std::size_t room = map_entries_.capacity();
        auto add = [&](int32_t number, parameter_vst* p) {
            if (map_entries_.size() < room) map_entries_.push_back({number, p});
        };
        for (auto it = parameters_->rbegin(); it != parameters_->rend(); ++it) {
            parameter_vst* p = *it;
            if (p == nullptr) continue;
            const int32_t id = p->GetControllerId();
            switch (p->ControllerKind()) {
                case parameter_vst::kKindController: {
                    const int32_t number = id & 0x7F;
                    add(number, p);
                    if (number < 32) add(number + 32, p);
                    break;
                }
                // Both halves of the parameter number are tracked, so both must be taken.
                case parameter_vst::kKindRpn:
                    add(kRpnMsb, p);
                    add(kRpnLsb, p);
                    add(kDataEntryMsb, p);
                    add(kDataEntryLsb, p);
                    break;
                case parameter_vst::kKindNrpn:
                    add(kNrpnMsb, p);
                    add(kNrpnLsb, p);
                    add(kDataEntryMsb, p);
                    add(kDataEntryLsb, p);
                    break;
                default:
                    break;
            }
        }
    }
    std::stable_sort(map_entries_.begin(), map_entries_.end(),
                     [](const map_entry& a, const map_entry& b) { return a.number < b.number; });
    std::size_t e = 0;
    for (int32_t c = 0; c <= 128; ++c) {
        while (e < map_entries_.size() && map_entries_[e].number < c) ++e;
        map_start_[c] = static_cast<int32_t>(e);
    }
}

// ---- MIDI in ----

bool ug_vst_plugin::PassesChannel(const uint8_t* bytes, int32_t size) const {
    if (size > 4 || size <= 0) return true;
    const uint8_t status = bytes[0];
    if (status >= 0xF0) return true;
    return channel_ == -1 || (status & 0x0F) == channel_;
}

bool ug_vst_plugin::TryAutomation(const uint8_t* bytes, int32_t size) {
    if (!midi_automation_ || size > 4 || size < 3) return false;
    if ((bytes[0] & 0xF0) != 0xB0 || !PassesChannel(bytes, size)) return false;
    const int32_t number = bytes[1] & 0x7F;
    // The (N)RPN number controllers pass only while some parameter listens for them.
    if (map_start_[number] == map_start_[number + 1]) return false;
    ApplyController(number, bytes[2] & 0x7F);
    return true;
}

void ug_vst_plugin::ApplyController(int32_t c, int32_t v) {
    switch (c) {
        case kNrpnLsb:
        case kNrpnMsb:
            if (nrpn_ < 0) nrpn_ = 0;
            (c == kNrpnLsb ? set_lsb : set_msb)(nrpn_, v);
            rpn_ = -1;
            return;
        case kRpnLsb:
        case kRpnMsb:
            if (rpn_ < 0) rpn_ = 0;
            (c == kRpnLsb ? set_lsb : set_msb)(rpn_, v);
            nrpn_ = -1;
            return;
        default:
            break;
    }
    for (int32_t i = map_start_[c]; i < map_start_[c + 1]; ++i) {
        parameter_vst* p = map_entries_[i].parameter;
        const int32_t id = p->GetControllerId();
        int32_t b = -1;
        switch (p->ControllerKind()) {
            case parameter_vst::kKindController:
                b = id & 0xFF;
                break;
            case parameter_vst::kKindRpn:
                if ((id & 0xFFFF) == rpn_) b = kDataEntryMsb;
                break;
            case parameter_vst::kKindNrpn:
                if ((id & 0xFFFF) == nrpn_) b = kDataEntryMsb;
                break;
            default:
                break;
        }
        if (b < 0) continue;
        if (c == b)
            set_msb(p->value14, v);
        else if (b <= 31 && c == b + 32)
            set_lsb(p->value14, v);
        else
            continue;
        // Full scale is MSB 127 with LSB 0; a larger LSB must not drive the plug-in past 1.0.
        const float value = std::min(static_cast<float>(p->value14) / kFullScale14, 1.0f);
        if (plugin_ != nullptr) {
            const HostedVstPlugin::audio_call scope(*plugin_);
            plugin_->SetParameter(p->GetIndex(), value);
        }
        p->changed.store(true, std::memory_order_release);
        SendRefresh();
    }
}

bool ug_vst_plugin::SelectProgram(int32_t program) {
    if (plugin_ == nullptr || !plugin_->IsLoaded()) return false;
    const int32_t programs = plugin_->GetNumPrograms();
    if (programs <= 1 || program >= programs) return false;
    const HostedVstPlugin::audio_call scope(*plugin_);
    // Never while another thread reads or writes the plug-in's program or state (a saved state
    // would mix two programs): the change waits for the next block instead.
    const HostedVstPlugin::audio_program_change change(*plugin_);
    if (!change.Entered()) {
        pending_program_ = program;
        return true;
    }
    pending_program_ = -1;
    plugin_->SetProgram(program);
    uint64_t generation = 0;
    if (programs_ != nullptr) {
        const hosted_program_values* kept = programs_->Acquire();
        if (kept != nullptr) {
            generation = kept->generation;
            const float* values = kept->Of(program);
            if (values != nullptr && plugin_->GetProgram() == program && kept->parameter_count == plugin_parameters_)
                for (int32_t k = 0; k < kept->parameter_count; ++k)
                    if (plugin_->GetParameter(k) != values[k]) plugin_->SetParameter(k, values[k]);
        }
        programs_->Release(kept);
        programs_->NoteMidiProgram(program, generation);
    }
    SendRefresh();
    return true;
}

void ug_vst_plugin::SelectPendingProgram() {
    if (pending_program_ < 0) return;
    // The plug-in first runs up to here on the program it has.
    if (process_function == static_cast<process_routine>(&ug_vst_plugin::ProcessDirect)) FlushGathered();
    SelectProgram(pending_program_);
}

void ug_vst_plugin::WriteToRing(int64_t time, const uint8_t* bytes, int32_t size) {
    // A message that does not fit is dropped whole; what is queued is never overwritten.
    if (!ring_.Write(time, bytes, size)) ++dropped_messages_;
}

void ug_vst_plugin::HandleEvent(TessaLoomEvent* e) {
    if (e->type != UET_EVENT_MIDI) {
        ug_base::HandleEvent(e);
        return;
    }
    const int32_t size = e->parm2;
    const auto* bytes = static_cast<const uint8_t*>(e->Data());
    if (size <= 0 || bytes == nullptr) return;
    if (size <= 4 && (bytes[0] & 0xF0) == 0xB0 && midi_automation_) {
        // A parameter change lands on its own sample: in direct mode the plug-in first runs
        // up to here; in fixed mode the call that covers this sample has not run yet.
        if (process_function == static_cast<process_routine>(&ug_vst_plugin::ProcessDirect)) {
            const int32_t number = bytes[1] & 0x7F;
            const bool selects_number = number >= kNrpnLsb && number <= kRpnMsb;
            if (!selects_number && PassesChannel(bytes, size) && map_start_[number] != map_start_[number + 1])
                FlushGathered();
        }
        if (TryAutomation(bytes, size)) return;
    }
    const bool long_message = size > 4 || bytes[0] == 0xF0;
    if (!long_message && !PassesChannel(bytes, size)) return;
    if (!long_message && size >= 2 && (bytes[0] & 0xF0) == 0xC0) {
        // The plug-in runs up to the change first (in fixed mode the call covering this sample
        // has not run yet), so the notes before it keep the program they began with.
        const bool direct = process_function == static_cast<process_routine>(&ug_vst_plugin::ProcessDirect);
        if (direct) FlushGathered();
        if (SelectProgram(bytes[1] & 0x7F)) return;
    }
    WriteToRing(e->time < clock ? clock : e->time, bytes, size);
}

// ---- Plug-in calls ----

void ug_vst_plugin::BuildEvents(int64_t from, int32_t count) {
    events_.DeleteAll();
    call_clock_ = from;
    const int64_t end = from + count;
    while (!ring_.IsEmpty() && ring_.PeekTime() < end) {
        timed_message_view m;
        const int32_t advance = ring_.ReadMessage(m);
        const int64_t offset = m.time - from;
        const int32_t delta = offset < 0 ? 0 : static_cast<int32_t>(offset);
        const uint8_t* bytes = m.data1;
        if (m.size2 > 0) {
            // Wrapped round the ring: joined whole in the staging buffer (as large as the ring).
            std::memcpy(staging_.get(), m.data1, static_cast<std::size_t>(m.size1));
            std::memcpy(staging_.get() + m.size1, m.data2, static_cast<std::size_t>(m.size2));
            bytes = staging_.get();
        }
        bool added = false;
        if (m.size > 0) {
            if (bytes[0] == 0xF0)
                added = events_.AddSysex(delta, bytes, m.size) != nullptr;
            else
                added = events_.AddMidi(delta, bytes, std::min(m.size, 4)) != nullptr;
        }
        if (!added && m.size > 0) ++dropped_messages_;
        ring_.Advance(advance);
    }
    if (!events_.IsEmpty()) plugin_->ProcessEvents(events_.Events());
}

void ug_vst_plugin::CallPlugin(float** inputs, float** outputs, int32_t count) {
    if (plugin_->CanReplacing() && !replacing_fix_) {
        plugin_->ProcessReplacing(inputs, outputs, count);
        return;
    }
    for (std::size_t o = 0; o < output_pointers_.size(); ++o)
        std::memset(outputs[o], 0, sizeof(float) * static_cast<std::size_t>(count));
    plugin_->ProcessAccumulating(inputs, outputs, count);
}

void ug_vst_plugin::FlushGathered() {
    if (gathered_count_ <= 0 || plugin_ == nullptr) {
        gathered_count_ = 0;
        return;
    }
    const int32_t start = gathered_start_;
    const int32_t count = gathered_count_;
    gathered_count_ = 0;
    for (std::size_t i = 0; i < inputs_.size(); ++i) input_pointers_[i] = input_blocks_[i] + start;
    for (std::size_t o = 0; o < outputs_.size(); ++o) output_pointers_[o] = output_blocks_[o] + start;
    BuildEvents(gathered_clock_, count);
    CallPlugin(input_pointers_.data(), output_pointers_.data(), count);
}

void ug_vst_plugin::ProcessDirect(int32_t start, int32_t count) {
    if (pending_program_ >= 0) SelectPendingProgram();
    if (gathered_count_ > 0 && gathered_start_ + gathered_count_ != start) FlushGathered();
    if (gathered_count_ == 0) {
        gathered_start_ = start;
        gathered_clock_ = clock;
    }
    gathered_count_ += count;
    // The last piece of the sub-block runs the plug-in on everything gathered.
    const int64_t end = clock + count;
    if (master == nullptr || end >= master->SubBlockEnd() || start + count >= SubBlockSize()) FlushGathered();
}

void ug_vst_plugin::ProcessFixed(int32_t start, int32_t count) {
    if (pending_program_ >= 0) SelectPendingProgram();
    const std::size_t in = inputs_.size();
    const std::size_t out = outputs_.size();
    int32_t done = 0;
    while (done < count) {
        const int32_t n = std::min(count - done, kFixedBlock - collected_);
        const std::size_t bytes = sizeof(float) * static_cast<std::size_t>(n);
        for (std::size_t i = 0; i < in; ++i)
            std::memcpy(fixed_base_ + i * kFixedBlock + collected_, input_blocks_[i] + start + done, bytes);
        // The previous call's output, one window behind the input.
        for (std::size_t o = 0; o < out; ++o)
            std::memcpy(output_blocks_[o] + start + done, fixed_base_ + (in + o) * kFixedBlock + collected_, bytes);
        collected_ += n;
        done += n;
        if (collected_ == kFixedBlock) {
            collected_ = 0;
            BuildEvents(clock + done - kFixedBlock, kFixedBlock);
            CallPlugin(input_pointers_.data(), output_pointers_.data(), kFixedBlock);
        }
    }
}

// ---- MIDI out ----

void ug_vst_plugin::OnPluginEvents(VstEvents* events) {
    if (events == nullptr) return;
    for (int32_t i = 0; i < events->numEvents; ++i) {
        const VstEvent* e = events->events[i];
        if (e == nullptr) continue;
        // In fixed mode the call's output is heard one window later, and so is its MIDI.
        const int64_t time = call_clock_ + (alignment_fix_ ? kFixedBlock : 0) + std::max(e->deltaFrames, 0);
        if (e->type == kVstMidiType) {
            const auto* midi = reinterpret_cast<const VstMidiEvent*>(e);
            const uint32_t message = static_cast<uint8_t>(midi->midiData[0]) |
                                     static_cast<uint32_t>(static_cast<uint8_t>(midi->midiData[1])) << 8 |
                                     static_cast<uint32_t>(static_cast<uint8_t>(midi->midiData[2])) << 16;
            midi_out_.SendShortMessage(time, message);
        } else if (e->type == kVstSysExType) {
            const auto* sysex = reinterpret_cast<const VstMidiSysexEvent*>(e);
            if (sysex->sysexDump != nullptr && sysex->dumpBytes > 0)
                midi_out_.SendLongMessage(time, sysex->sysexDump, sysex->dumpBytes);
        }
    }
}
