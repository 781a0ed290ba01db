#include "shell/TlVst.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "document/CContainer.h"
#include "shell/ContainerProjectModel.h"
#include "platform/conversion.h"
#include "engine/ScopedFlushDenormals.h"
#include "engine/TimedMessageRing.h"
#include "engine/midi_output.h"
#include "modules/control/ug_vst_in.h"
#include "modules/control/ug_vst_out.h"
#include "params/CPatchManager.h"
#include "params/dsp_patch_manager.h"
#include "params/PatchParameter_base.h"
#include "params/ug_patch_automator.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "shell/CTessaLoomDocBase.h"
#include "shell/EditorDialogs.h"
#include "shell/ContainerProjectModel.h"
#include "shell/PluginInstanceList.h"
#include "shell/project_model.h"
#include "shell/tl_vst_editor.h"

namespace {

// Serialises construction of instances across the process (the project load and the
// registry's set-up are not re-entrant).
std::atomic<int32_t> g_construction_lock{0};

void take_construction_lock() {
    for (;;) {
        while (g_construction_lock.load(std::memory_order_acquire) != 0) platform::sleep_ms(20);
        int32_t expected = 0;
        if (g_construction_lock.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) return;
    }
}

void release_construction_lock() {
    g_construction_lock.store(0, std::memory_order_release);
}

// Host texts: ANSI, cut to `chars` characters, NUL-terminated within `bytes`.
void to_host(const std::u16string& text, char* buffer, std::size_t chars, std::size_t bytes) {
    if (buffer == nullptr) return;
    platform::copy_to_host_buffer(std::u16string_view(text).substr(0, std::min(text.size(), chars)), buffer,
                                  bytes);
}

}  // namespace

// ---- vst_event_block ----

vst_event_block::vst_event_block()
    : midi_(new VstMidiEvent[kCapacity]()), sysex_(new VstMidiSysexEvent[kCapacity]()) {
    const std::size_t bytes = offsetof(VstEvents, events) + sizeof(VstEvent*) * static_cast<std::size_t>(kCapacity);
    const std::size_t words = (std::max(bytes, sizeof(VstEvents)) + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
    list_.reset(new std::max_align_t[words]());
}

VstEvent* vst_event_block::Append(VstEvent* event) {
    VstEvents* list = Events();
    list->events[list->numEvents++] = event;
    return event;
}

VstMidiEvent* vst_event_block::AddMidi() {
    if (IsFull()) return nullptr;
    VstMidiEvent* e = &midi_[static_cast<std::size_t>(midi_used_++)];
    *e = VstMidiEvent{};
    Append(reinterpret_cast<VstEvent*>(e));
    return e;
}

VstMidiSysexEvent* vst_event_block::AddSysex() {
    if (IsFull()) return nullptr;
    VstMidiSysexEvent* e = &sysex_[static_cast<std::size_t>(sysex_used_++)];
    *e = VstMidiSysexEvent{};
    Append(reinterpret_cast<VstEvent*>(e));
    return e;
}

void vst_event_block::Clear() {
    VstEvents* list = Events();
    for (int32_t i = 0; i < list->numEvents; ++i) list->events[i] = nullptr;
    list->numEvents = 0;
    midi_used_ = 0;
    sysex_used_ = 0;
}

// ---- Entry and construction ----

AEffect* TlVst::CreateEffect(audioMasterCallback host) {
    if (host == nullptr) return nullptr;
    try {
        if (host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
        bool failed = false;
        auto* vst = new (std::nothrow) TlVst(host, &failed);
        if (vst == nullptr) return nullptr;
        if (failed) {
            delete vst;
            return nullptr;
        }
        return vst->getAeffect();
    } catch (...) {
        return nullptr;
    }
}

TlVst::TlVst(audioMasterCallback host, bool* failed) : AudioEffectX(host, 16, 0) {
    take_construction_lock();
    CTessaLoomAppBase::gui_scope scope(&app_);
    try {
        construct(failed);
    } catch (...) {
        *failed = true;
    }
    release_construction_lock();
}

void TlVst::construct(bool* failed) {
    app_.SetEffect(this);
    programsAreChunks(true);
    if (!app_.InitInstance()) {
        *failed = true;
        return;
    }
    CTessaLoomDocBase* doc = app_.GetDocument();
    main_container_ = doc->FindMainContainer();
    if (main_container_ == nullptr) {
        *failed = true;
        return;
    }
    // The main container's patch manager reports to this plug-in (current program, host
    // automation) and hands it to the audio side it builds (program number, time information).
    if (auto* container = dynamic_cast<ContainerMainContainer*>(main_container_)) {
        patch_manager_ = container->Container()->GetPatchManager();
        if (patch_manager_ != nullptr) patch_manager_->SetPluginLink(this);
    }
    main_container_->SetCurrentProgram(0);
    numPrograms = main_container_->PatchAutomatorInScope() ? std::max(1, doc->ProgramCount()) : 1;
    cEffect.numPrograms = numPrograms;

    app_.HookUpHostIo();

    std::vector<vst_parameter*> collected;
    main_container_->CollectVstParameters(collected);
    for (vst_parameter* p : collected) parameters_.emplace_back(p);
    order_and_attach_vst_parameters(parameters_, this);
    numParams = static_cast<int32_t>(parameters_.size());
    cEffect.numParams = numParams;
    // What the host reads starts as the project's values, in every program.
    record_ = std::make_unique<HostValueRecord>(numParams);
    for (int32_t i = 0; i < numParams; ++i) {
        vst_parameter* p = parameters_[static_cast<std::size_t>(i)].get();
        record_->SetSingleProgram(i, p->IgnoresPrograms());
        for (int32_t program = 0; program < (p->IgnoresPrograms() ? 1 : HostValueRecord::kPrograms); ++program)
            record_->Store(i, program, p->GetNormalizedAt(program));
    }
    record_->SetProgram(patch_manager_ != nullptr ? patch_manager_->GetProgram() : 0);

    const int32_t inputs = main_container_->CountAudioPlugs(0);
    const int32_t outputs = main_container_->CountAudioPlugs(1);
    setNumInputs(inputs);
    setNumOutputs(outputs);
    canMono(doc->AcceptsMono());
    canProcessReplacing(true);
    hasVu(false);
    hasClip(false);
    isSynth((doc->FlagWord() & CTessaLoomDocBase::kFlagSynth) != 0);

    allocateArrangement(&input_arrangement_, inputs);
    SetArrangementTypeForChannels(inputs, input_arrangement_);
    allocateArrangement(&output_arrangement_, outputs);
    SetArrangementTypeForChannels(outputs, output_arrangement_);

    // Large enough for the whole outgoing ring, so that a wrapped SysEx is never cut.
    sysex_gather_size_ = ug_vst_out::kMidiRingBytes;
    sysex_gather_.reset(new uint8_t[sysex_gather_size_]);

    setEditor(new tl_vst_editor(this));
    PluginInstanceList::Add(this);
    setUniqueID(TextToFourCC(doc->UniqueIdText()));
}

TlVst::~TlVst() {
    PluginInstanceList::Remove(this);
    std::lock_guard<std::recursive_mutex> lock(gui_lock_);
    CTessaLoomAppBase::gui_scope scope(&app_);
    try {
        suspend();
        // The graph, the master and this object are freed below: after a timed-out suspend
        // the audio thread may still be inside them, so wait for it to leave, however long.
        while (in_process_.load(std::memory_order_acquire)) platform::sleep_ms(kSuspendSleepMs);
        app_.StopDspIfBuilt();
    } catch (...) {
    }
    setEditor(nullptr);
    app_.DeleteDocument();
    // The master is gone by now: no block plays an entry's value any more.
    while (!parameters_.empty()) parameters_.pop_back();
    deallocateArrangement(&input_arrangement_);
    deallocateArrangement(&output_arrangement_);
}

bool TlVst::on_gui_thread() const {
    return platform::current_thread_id() == app_.GuiThreadId();
}

vst_parameter* TlVst::ParameterAt(int32_t index) const {
    if (index < 0 || index >= static_cast<int32_t>(parameters_.size())) return nullptr;
    return parameters_[index].get();
}

dsp_patch_manager* TlVst::GetMainDspPatchManager() {
    return main_container_ != nullptr ? main_container_->GetDspPatchManager() : nullptr;
}

bool TlVst::IsAudioThreadOpcode(int32_t opcode) {
    switch (opcode) {
        case effProcessEvents:
        case effSetProgram:
        case effGetProgram:
        case effCanDo:
        case effGetTailSize:
        case effGetVstVersion:
        case effGetPlugCategory:
        case effGetNumMidiInputChannels:
        case effGetNumMidiOutputChannels:
        case effCanBeAutomated:
        case effStartProcess:
        case effStopProcess:
            return true;
        default:
            return false;
    }
}

intptr_t TlVst::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    // What hosts call on their audio thread never waits for the GUI lock (the idle pump may
    // hold it for a while): these answer from fixed state, or write the host-value record
    // when they change something (setProgram away from the GUI thread).
    if (IsAudioThreadOpcode(opcode)) return AudioEffectX::dispatcher(opcode, index, value, ptr, opt);
    std::lock_guard<std::recursive_mutex> lock(gui_lock_);
    CTessaLoomAppBase::gui_scope scope(&app_);
    return AudioEffectX::dispatcher(opcode, index, value, ptr, opt);
}

namespace {

// Marks a host call's change as the host's for the scope's life (see EnterHostChange).
struct host_change_scope {
    patch_plugin_link* plugin;
    explicit host_change_scope(patch_plugin_link* p) : plugin(p) { plugin->EnterHostChange(); }
    ~host_change_scope() { plugin->LeaveHostChange(); }
};

}  // namespace

// ---- Parameters and programs ----

void TlVst::setParameter(int32_t index, float value) {
    // A NaN carries no value; values outside 0..1 are brought into range.
    if (record_ == nullptr || index < 0 || index >= record_->Entries() || std::isnan(value)) return;
    const float x = std::fmin(std::fmax(value, 0.0f), 1.0f);
    // The value is for the program selected now, whichever thread selected it.
    const int32_t program = record_->Program();
    if (x == record_->Get(index, program)) return;
    record_->SetFromHost(index, program, x);
    if (!on_gui_thread()) return;
    // On the GUI thread the GUI side takes it at once (the panel shows it); the audio side
    // plays it at its next block, as it does a value from any other thread.
    std::lock_guard<std::recursive_mutex> lock(gui_lock_);
    CTessaLoomAppBase::gui_scope scope(&app_);
    TakeHostValues();
}

float TlVst::getParameter(int32_t index) {
    if (record_ == nullptr || index < 0 || index >= record_->Entries()) return 0.0f;
    return record_->GetCurrent(index);
}

void TlVst::setProgram(int32_t program) {
    if (record_ == nullptr || program < 0 || program >= numPrograms || program == getProgram()) return;
    record_->SetProgram(program);
    if (!on_gui_thread()) return;
    std::lock_guard<std::recursive_mutex> lock(gui_lock_);
    CTessaLoomAppBase::gui_scope scope(&app_);
    take_host_program();
}

void TlVst::take_host_program() {
    if (record_ == nullptr) return;
    const int32_t program = record_->Program();
    curProgram = program;
    if (patch_manager_ == nullptr || program == patch_manager_->GetProgram()) return;
    // The audio side plays the program at its next block: nothing is sent to it.
    patch_manager_->SetProgramFromAudio(program);
}

void TlVst::TakeHostValues() {
    if (record_ == nullptr) return;
    take_host_program();
    record_->TakeForGui([this](int32_t index, int32_t program, float x) {
        if (vst_parameter* p = ParameterAt(index)) p->TakeHostValue(x, program);
    });
}

void TlVst::sync_gui_with_record() {
    if (record_ == nullptr) return;
    TakeHostValues();
    for (int32_t i = 0; i < record_->Entries(); ++i) {
        vst_parameter* p = parameters_[static_cast<std::size_t>(i)].get();
        const int32_t programs = p->IgnoresPrograms() ? 1 : HostValueRecord::kPrograms;
        for (int32_t program = 0; program < programs; ++program) {
            const float x = record_->Get(i, program);
            if (p->GetNormalizedAt(program) != x) p->TakeHostValue(x, program);
        }
    }
}

void TlVst::take_record_value(int32_t index) {
    if (record_ == nullptr || index < 0 || index >= record_->Entries()) return;
    TakeHostValues();
    // A value the audio side played of its own (a MIDI controller) is in the record, unmarked.
    vst_parameter* p = parameters_[static_cast<std::size_t>(index)].get();
    const int32_t program = p->IgnoresPrograms() ? 0 : record_->Program();
    const float x = record_->Get(index, program);
    if (p->GetNormalizedAt(program) != x) p->TakeHostValue(x, program);
}

void TlVst::ValuesLoaded() {
    if (record_ == nullptr) return;
    for (int32_t i = 0; i < record_->Entries(); ++i) {
        vst_parameter* p = parameters_[static_cast<std::size_t>(i)].get();
        const int32_t programs = p->IgnoresPrograms() ? 1 : HostValueRecord::kPrograms;
        for (int32_t program = 0; program < programs; ++program) record_->Refresh(i, program, p->GetNormalizedAt(program));
    }
}

void TlVst::GuiValueChanged(int32_t index, float value) {
    if (record_ != nullptr && patch_manager_ != nullptr) record_->Refresh(index, patch_manager_->GetProgram(), value);
}

void TlVst::play_host_values(TlAudioMaster* master) {
    if (record_ == nullptr) return;
    if (dsp_patch_manager* manager = GetMainDspPatchManager()) manager->PlayPluginProgram();
    record_->TakeForAudio([this, master](int32_t index, int32_t program, float x) {
        parameters_[static_cast<std::size_t>(index)]->PlayHostValue(x, program, master);
    });
}

void TlVst::SetCurrentProgram(int32_t program) {
    curProgram = program;
    // The panel's choice (or a program command's) is the host's selected program from now
    // on; a program the GUI side takes from the record is there already.
    if (record_ != nullptr && (patch_manager_ == nullptr || !patch_manager_->IsTakingProgramFromAudio()))
        record_->SetProgram(program);
}

void TlVst::setProgramName(char* name) {
    main_container_->SetProgramName(platform::ansi_to_utf16(name));
}

void TlVst::getProgramName(char* name) {
    getProgramNameIndexed(0, getProgram(), name);
}

void TlVst::getParameterLabel(int32_t index, char* text) {
    vst_parameter* p = ParameterAt(index);
    to_host(p != nullptr ? p->GetLabel() : std::u16string(), text, 31, 32);
}

void TlVst::getParameterDisplay(int32_t index, char* text) {
    // The text of the value getParameter answers.
    take_record_value(index);
    vst_parameter* p = ParameterAt(index);
    to_host(p != nullptr ? p->GetDisplay() : std::u16string(), text, 31, 32);
}

void TlVst::getParameterName(int32_t index, char* text) {
    vst_parameter* p = ParameterAt(index);
    to_host(p != nullptr ? p->GetName() : std::u16string(), text, 31, 32);
}

bool TlVst::canParameterBeAutomated(int32_t index) {
    vst_parameter* p = ParameterAt(index);
    return p != nullptr && p->IsAutomatable() && !p->IsAutomationDisabled();
}

bool TlVst::getProgramNameIndexed(int32_t, int32_t index, char* text) {
    to_host(main_container_->GetProgramName(index), text, 23, 24);
    return true;
}

bool TlVst::copyProgram(int32_t destination) {
    // The copy is of what the record holds: the program selected on any thread, the values
    // set there on any thread and those the audio side played of its own (MIDI controllers).
    // The copied values then go back into the record for every program (ValuesLoaded), so
    // none may be older than the record's.
    sync_gui_with_record();
    main_container_->CopyProgram(destination);
    return true;
}

int32_t TlVst::fxIdle() {
    return app_.PumpHostThreadClients() ? 1 : 0;
}

void TlVst::OpenAssignControllerDialog(PatchParameter_base* parameter) {
    if (parameter == nullptr || parameter->GetManager() == nullptr) return;
    editor_dialogs::ShowAssignController(app_.GetDocument(), *parameter->GetManager(), parameter->GetHandle());
}

void TlVst::ReportAutomation(int32_t index, float value) {
    if (host_change_depth_ > 0) {
        // The host's own change (its chunk, its program): no gesture of the user's, so that a
        // host in Touch mode does not record it as one.
        callHost(audioMasterAutomate, index, 0, nullptr, value);
        return;
    }
    auto* panel = dynamic_cast<tl_vst_editor*>(getEditor());
    auto short_edit = std::find_if(short_edits_.begin(), short_edits_.end(),
                                   [index](const short_gesture& g) { return g.index == index; });
    const bool held_open = std::find(held_edits_.begin(), held_edits_.end(), index) != held_edits_.end();
    if (panel == nullptr || !panel->IsOpen()) {
        // No editor idles to end a gesture later: this change is a gesture of its own.
        if (held_open || short_edit != short_edits_.end()) {
            callHost(audioMasterAutomate, index, 0, nullptr, value);
            return;
        }
        callHost(audioMasterBeginEdit, index);
        callHost(audioMasterAutomate, index, 0, nullptr, value);
        callHost(audioMasterEndEdit, index);
        return;
    }
    if (!panel->MouseHeld()) {
        if (held_open) {
            callHost(audioMasterAutomate, index, 0, nullptr, value);
        } else if (short_edit != short_edits_.end()) {
            short_edit->changed_ms = platform::monotonic_ms();
            short_edit->idles = 0;
            callHost(audioMasterAutomate, index, 0, nullptr, value);
        } else {
            short_edits_.push_back({index, platform::monotonic_ms(), 0});
            callHost(audioMasterBeginEdit, index);
            callHost(audioMasterAutomate, index, 0, nullptr, value);
        }
        return;
    }
    if (!held_open) {
        held_edits_.push_back(index);
        // A drag of a parameter whose single change is still open goes on in that gesture.
        if (short_edit != short_edits_.end())
            short_edits_.erase(short_edit);
        else
            callHost(audioMasterBeginEdit, index);
    }
    callHost(audioMasterAutomate, index, 0, nullptr, value);
}

void TlVst::EndHeldEdits(bool mouse_held, bool flush) {
    std::vector<int32_t> ending;
    if (!short_edits_.empty()) {
        const int64_t now = platform::monotonic_ms();
        auto done = [&](const short_gesture& g) {
            return flush || (g.idles >= 2 && now - g.changed_ms >= kShortGestureMs);
        };
        for (short_gesture& g : short_edits_) {
            ++g.idles;
            if (done(g)) ending.push_back(g.index);
        }
        short_edits_.erase(std::remove_if(short_edits_.begin(), short_edits_.end(), done), short_edits_.end());
    }
    if ((flush || !mouse_held) && !held_edits_.empty()) {
        ending.insert(ending.end(), held_edits_.begin(), held_edits_.end());
        held_edits_.clear();
    }
    // The host's answer may call back into the plug-in: the lists are settled before.
    for (int32_t index : ending) callHost(audioMasterEndEdit, index);
}

void TlVst::OnStateEdited() {
    // Edits made while a host call or a host change runs are the host's.
    if (host_change_depth_ > 0) return;
    ++state_edits_;
}

void TlVst::ReportStateEdits(bool mouse_held, bool flush) {
    if (state_edits_ == 0) return;
    if (!flush && (mouse_held || state_edits_ != state_edits_seen_)) {
        state_edits_seen_ = state_edits_;
        return;
    }
    state_edits_ = 0;
    state_edits_seen_ = 0;
    callHost(audioMasterUpdateDisplay);
}

void TlVst::NotifyHostParameterChange(int32_t index, float value) {
    if (vst_parameter* p = ParameterAt(index)) p->ReportChange(value);
}

// ---- Chunk ----

int32_t TlVst::getChunk(void** data, bool isPreset) {
    try {
        // The chunk holds what getParameter reports: the program and every value the host
        // set, whichever thread set them and whether or not audio runs.
        sync_gui_with_record();
        chunk_ = main_container_->GetChunk(isPreset);
    } catch (...) {
        chunk_.clear();
    }
    *data = chunk_.empty() ? nullptr : chunk_.data();
    return static_cast<int32_t>(chunk_.size());
}

int32_t TlVst::setChunk(void* data, int32_t size, bool isPreset) {
    if (data == nullptr || size <= 0) return 0;
    // A preset is for the program the host has selected, and goes over the values set before.
    // Every program's values go back into the record after the load (ValuesLoaded): the GUI
    // side first takes all the record holds, also the values the audio side played of its own
    // (MIDI controllers), so that none of them is undone by an older value.
    sync_gui_with_record();
    // 1 for a chunk taken, 0 for one refused: hosts ignore the answer, a host that wants to
    // tell the user reads it (tessaloom-host).
    int32_t taken = 1;
    try {
        host_change_scope host_change(this);
        main_container_->SetChunk(std::span<const uint8_t>(static_cast<const uint8_t*>(data), size),
                                  isPreset);
    } catch (...) {
        // Bad chunk data: the container keeps its previous state (and what it took of this).
        taken = 0;
    }
    ValuesLoaded();
    return taken;
}

// ---- Settings, suspend, resume ----

void TlVst::setSampleRate(float rate) {
    // A rate that is no usable number is ignored and the last usable one stays (44.1 kHz
    // before any): modules derive periods and line lengths from it, and a rate below one
    // sample per second makes periods of 0, whose timers would re-queue themselves at the
    // same instant for ever; NaN, infinite and absurdly high rates overflow those counts.
    if (!(rate >= kMinSampleRate && rate <= kMaxSampleRate)) return;
    if (rate != sampleRate) {
        sampleRate = rate;
        settings_changed_ = true;
    }
}

void TlVst::setBlockSize(int32_t size) {
    if (size != blockSize) {
        blockSize = size;
        settings_changed_ = true;
    }
}

bool TlVst::wait_for_audio_thread(int sleep_ms) {
    if (!in_process_.load(std::memory_order_acquire)) return true;
    for (int look = 0; look < kWaitLooks; ++look) {
        if (sleep_ms > 0)
            platform::sleep_ms(sleep_ms);
        else
            platform::yield_thread();
        if (!in_process_.load(std::memory_order_acquire)) return true;
    }
    return false;
}

void TlVst::suspend() {
    processing_on_.store(false, std::memory_order_seq_cst);
    const bool audio_left = wait_for_audio_thread(kSuspendSleepMs);
    if (!audio_left) platform::message_box(u"Timeout during suspend()", platform::MB_ICONERROR);
    app_.SetNotRunning();
    // A host that renders and closes may never give the idle timer a turn: what the modules
    // said reaches the user when the sound stops.
    if (audio_left) app_.DeliverPendingMessages();
}

void TlVst::resume() {
    processing_on_.store(false, std::memory_order_seq_cst);
    // 400 yields are over in well under a millisecond, shorter than one block of a busy graph:
    // a resume racing with a block would give up, leave processing off and the plug-in silent.
    // After the yields it waits as long as suspend does.
    const bool audio_left = wait_for_audio_thread(0) || wait_for_audio_thread(kSuspendSleepMs);
    if (!audio_left) platform::message_box(u"Timeout during resume()", platform::MB_ICONERROR);

    // The audio thread may still be inside the graph: never tear it down or build it now.
    // The settings change stays marked and the next resume tries again.
    // A module that could not start at the last build gets its next try in a new graph.
    const bool start_failed = app_.Master() != nullptr && app_.Master()->StartFailures() > 0;
    if ((settings_changed_ || start_failed) && audio_left) {
        app_.StopDspIfBuilt();
        settings_changed_ = false;
        time_info_consumers_.clear();
        time_info_wanted_ = false;
    }
    app_.SetSampleRate(sampleRate);
    pending_events_ = nullptr;
    if (main_container_->HasMidiInputPlug()) wantEvents(1);

    // A graph built now takes its values from the GUI side: every host value first.
    if (app_.Master() == nullptr)
        sync_gui_with_record();
    else
        TakeHostValues();
    if (audio_left || app_.Master() != nullptr) app_.StartAudio(app_.GetDocument()->Root());

    ug_vst_in* in = vst_in_.load(std::memory_order_acquire);
    ug_vst_out* out = vst_out_.load(std::memory_order_acquire);
    if (in != nullptr && out != nullptr && audio_left) {
        // Ours, not the host's: a recorder does not take it for a musician's MIDI.
        if (app_.Master() != nullptr) app_.Master()->MarkOwnMidi(out->clock, 0x7BB0);
        in->MidiOutput().SendShortMessage(out->clock, 0x7BB0);
    }

    replacing_.store(true, std::memory_order_release);
    if (audio_left) processing_on_.store(true, std::memory_order_seq_cst);
}

int32_t TlVst::processEvents(VstEvents* events) {
    pending_events_ = events;
    return 1;
}

// ---- Audio ----

void TlVst::process(float** inputs, float** outputs, int32_t frames) {
    run_host_block(inputs, outputs, frames, false);
}

void TlVst::processReplacing(float** inputs, float** outputs, int32_t frames) {
    run_host_block(inputs, outputs, frames, true);
}

void TlVst::run_host_block(float** inputs, float** outputs, int32_t frames, bool replacing) {
    // Each entry does what its name says: this block replaces or adds to the host's buffers,
    // whichever entry the host called last time.
    replacing_.store(replacing, std::memory_order_release);
    in_process_.store(true, std::memory_order_seq_cst);
    // Cleared on every way out, so that suspend and resume never wait for a block that ended.
    struct leave_process {
        std::atomic<bool>& flag;
        ~leave_process() { flag.store(false, std::memory_order_seq_cst); }
    } leave{in_process_};
    CTessaLoomAppBase::audio_scope scope(&app_);
    try {
        process_block(inputs, outputs, frames);
    } catch (...) {
        // The block is lost: the host hears silence rather than half a block (an adding call
        // adds nothing). Reported once, through the queue the audio thread writes anyway.
        pending_events_ = nullptr;
        if (replacing) silence(outputs, frames);
        if (!audio_fault_reported_.exchange(true, std::memory_order_acq_rel)) {
            try {
                if (TlAudioMaster* m = app_.Master())
                    m->PostMessageBox(u"An error on the audio thread silenced a block of audio.",
                                      platform::MB_ICONERROR);
            } catch (...) {
                // Nothing more to do on this thread: the block is silent either way.
            }
        }
    }
}

void TlVst::silence(float** outputs, int32_t frames) {
    if (outputs == nullptr || frames <= 0) return;
    const int32_t channels = cEffect.numOutputs;
    for (int32_t c = 0; c < channels; ++c)
        if (outputs[c] != nullptr) std::memset(outputs[c], 0, sizeof(float) * static_cast<std::size_t>(frames));
}

void TlVst::process_block(float** inputs, float** outputs, int32_t frames) {
    ScopedFlushDenormals no_denormals;
    TlAudioMaster* master = app_.Master();
    ug_vst_in* in = vst_in_.load(std::memory_order_acquire);
    ug_vst_out* out = vst_out_.load(std::memory_order_acquire);
    if (processing_on_.load(std::memory_order_seq_cst) && master != nullptr && in != nullptr &&
        out != nullptr) {
        if (time_info_wanted_) {
            if (VstTimeInfo* info = getTimeInfo(0x603)) {
                for (const time_info_consumer& c : time_info_consumers_) c.on_time_info(c.module, info);
            }
        }
        out->TakeHostBuffers(outputs, output_arrangement_ != nullptr ? output_arrangement_->numChannels : 0);
        in->TakeHostBuffers(inputs, input_arrangement_ != nullptr ? input_arrangement_->numChannels : 0);
        // In time order, whatever order the host sends them in: every module the MIDI input
        // feeds then appends each event rather than searching for its place.
        host_event_order_.Deliver(pending_events_, [&](const VstEvent* e, int32_t delta) {
            const int64_t time = out->clock + delta;
            if (e->type == kVstMidiType) {
                const auto* m = reinterpret_cast<const VstMidiEvent*>(e);
                // The host's bytes are not trusted: a channel message with a data byte of
                // 0x80 or above (or no status byte) never reaches the modules.
                if (!midi_output::IsWellFormedChannelMessage(reinterpret_cast<const uint8_t*>(m->midiData), 3))
                    return;
                const uint32_t msg = static_cast<uint8_t>(m->midiData[0]) |
                                     (static_cast<uint32_t>(static_cast<uint8_t>(m->midiData[1])) << 8) |
                                     (static_cast<uint32_t>(static_cast<uint8_t>(m->midiData[2])) << 16);
                in->MidiOutput().SendShortMessage(time, msg);
            } else if (e->type == kVstSysExType) {
                const auto* s = reinterpret_cast<const VstMidiSysexEvent*>(e);
                if (s->sysexDump != nullptr && s->dumpBytes > 0)
                    in->MidiOutput().SendLongMessage(time, s->sysexDump, s->dumpBytes);
            }
        });
        play_host_values(master);
        master->ProcessBlock(frames);
        pending_events_ = nullptr;
        // The output module sent NaN or infinite samples as silence: said once per instance,
        // through the queue the audio thread writes anyway.
        if (out->TakeNonFiniteReport() && !non_finite_reported_) {
            non_finite_reported_ = true;
            master->PostMessageBox(
                u"The sound held values that are not numbers (NaN) or are infinite: they were "
                u"replaced by silence. A module fed such a value, such as a Divide by 0 V, is the "
                u"likely cause.",
                platform::MB_ICONWARNING);
        }
        TimedMessageRing& ring = out->OutgoingMidi();
        if (!ring.IsEmpty()) {
            SendOutgoingMidi(ring, out->clock - frames, frames);
            sendVstEventsToHost(outgoing_.Events());
        }
    } else if (outputs != nullptr && replacing_.load(std::memory_order_acquire)) {
        // Nothing runs: the host hears silence, not whatever its buffers held.
        silence(outputs, frames);
    }
}

void TlVst::SendOutgoingMidi(TimedMessageRing& ring, int64_t block_start, int32_t frames) {
    outgoing_.Clear();
    // What does not fit in this block's events stays in the ring, in order, and goes out at
    // the start of the next block.
    while (!ring.IsEmpty() && !outgoing_.IsFull()) {
        const int64_t t = ring.PeekTime() - block_start;
        if (t >= frames) break;  // due in a later block
        const int32_t delta = t < 0 ? 0 : static_cast<int32_t>(t);
        timed_message_view view;
        const int32_t padded = ring.ReadMessage(view);
        const uint8_t* bytes = view.data1;
        int32_t size = view.size;
        if (view.size2 > 0) {
            // Both pieces fit: the buffer is as large as the ring. The read position passes
            // the ring's end at most once per call, so one buffer serves every message.
            const int32_t first = std::min(view.size1, sysex_gather_size_);
            const int32_t second = std::min(view.size2, sysex_gather_size_ - first);
            std::memcpy(sysex_gather_.get(), view.data1, first);
            std::memcpy(sysex_gather_.get() + first, view.data2, second);
            bytes = sysex_gather_.get();
            size = first + second;
        }
        ring.Advance(padded);
        if (size <= 0 || bytes == nullptr) continue;
        if (bytes[0] == 0xF0) {
            VstMidiSysexEvent* e = outgoing_.AddSysex();
            e->type = kVstSysExType;
            e->byteSize = 24;
            e->deltaFrames = delta;
            e->dumpBytes = size;
            e->sysexDump = reinterpret_cast<char*>(const_cast<uint8_t*>(bytes));
        } else {
            VstMidiEvent* e = outgoing_.AddMidi();
            e->type = kVstMidiType;
            e->byteSize = 24;
            e->deltaFrames = delta;
            e->midiData[1] = static_cast<char>(0xFF);
            e->midiData[2] = static_cast<char>(0xFF);
            std::memcpy(e->midiData, bytes, static_cast<std::size_t>(std::min(size, 3)));
        }
    }
}

void TlVst::AddTimeInfoConsumer(ug_patch_automator* automator) {
    if (automator == nullptr) return;
    AddTimeInfoConsumer(automator, [](ug_base* module, const VstTimeInfo* info) {
        static_cast<ug_patch_automator*>(module)->OnTimeInfo(info);
    });
}

void TlVst::AddTimeInfoConsumer(ug_base* module, void (*on_time_info)(ug_base*, const VstTimeInfo*)) {
    time_info_consumers_.push_back({module, on_time_info});
    time_info_wanted_ = true;
}

// ---- Arrangements, pins, names ----

void TlVst::SetArrangementTypeForChannels(int32_t channels, VstSpeakerArrangement* arrangement) {
    if (arrangement == nullptr) return;
    arrangement->type = platform::vst2::arrangement_type_for_channels(channels);
}

bool TlVst::setSpeakerArrangement(VstSpeakerArrangement* input, VstSpeakerArrangement* output) {
    if (input == nullptr || output == nullptr) return false;
    CTessaLoomDocBase* doc = app_.GetDocument();
    const int32_t inputs = cEffect.numInputs, outputs = cEffect.numOutputs;
    const bool flexible = doc->AcceptsMono() && inputs < 3;
    auto side = [&](VstSpeakerArrangement*& stored, VstSpeakerArrangement* host, int32_t own) {
        if ((own == host->numChannels || flexible) && matchArrangement(&stored, host)) return true;
        allocateArrangement(&stored, own);
        SetArrangementTypeForChannels(own, stored);
        return false;
    };
    const bool in_ok = side(input_arrangement_, input, inputs);
    const bool out_ok = side(output_arrangement_, output, outputs);
    return in_ok && out_ok;
}

bool TlVst::getSpeakerArrangement(VstSpeakerArrangement** input, VstSpeakerArrangement** output) {
    *input = input_arrangement_;
    *output = output_arrangement_;
    return true;
}

bool TlVst::getOutputProperties(int32_t index, VstPinProperties* properties) {
    std::memset(properties, 0, sizeof *properties);
    std::u16string name;
    if (!main_container_->GetAudioOutputName(index, name)) return false;
    const bool pairs = (app_.GetDocument()->FlagWord() & CTessaLoomDocBase::kFlagStereoPairs) != 0;
    properties->flags = (cEffect.numOutputs >= 2 && index % 2 == 0 && pairs)
                            ? (kVstPinIsActive | kVstPinIsStereo)
                            : kVstPinIsActive;
    to_host(name, properties->label, 63, sizeof properties->label);
    to_host(name, properties->shortLabel, 7, sizeof properties->shortLabel);
    return true;
}

VstPlugCategory TlVst::getPlugCategory() {
    if ((app_.GetDocument()->FlagWord() & CTessaLoomDocBase::kFlagSynth) != 0) return kPlugCategSynth;
    if (cEffect.numOutputs > 2 || cEffect.numInputs > 2) return kPlugSurroundFx;
    return kPlugCategEffect;
}

bool TlVst::getEffectName(char* name) {
    to_host(main_container_->GetName(), name, 19, 20);
    return true;
}

bool TlVst::getVendorString(char* text) {
    to_host(app_.GetVendorString(), text, 31, 32);
    return true;
}

bool TlVst::getProductString(char* text) {
    to_host(app_.GetDocument()->ProductText(), text, 31, 32);
    return true;
}

int32_t TlVst::canDo(char* text) {
    const std::string_view t(text);
    if (t == "receiveVstMidiEvent") return main_container_->HasMidiInputPlug() ? 1 : -1;
    if (t == "sendVstMidiEvent") return main_container_->HasMidiOutputPlug() ? 1 : -1;
    if (t == "sendVstTimeInfo")
        return (app_.GetDocument()->FlagWord() & CTessaLoomDocBase::kFlagSendTimeInfo) != 0 ? 1 : -1;
    return 0;
}
