/*
 * Carries a module through its life in the graph: it owns the plugs, runs the process routine and
 * timed events in step with the clock, and moves values between modules. A value leaves through
 * SendPinValue, is queued on the receiver by QueuePinEvent, is copied into the plug by
 * ApplyPinValueEvent and is then announced through OnPlugStateChange. Open joins the run list,
 * while GoToSleep and Suspend leave it; wake_pending and the flags record which. A module that
 * throws a standard exception stays in the graph but is silenced. Polyphony marks and voice ids
 * are spread by walks over the plug connections.
 */
#include "engine/ug_base.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "engine/TlAudioMaster.h"
#include "engine/UPlug.h"
#include "engine/USampBlock.h"
#include "engine/midi_output.h"
#include "engine/my_output_stream.h"
#include "platform/vst2/AEffect.h"

namespace {

// Packs the first character highest: "noti" becomes 0x6E6F7469. The step through uint8_t keeps a
// negative char from spreading its sign bits over the other three bytes.
constexpr int32_t fourcc(const char (&id)[5]) {
    return static_cast<int32_t>((uint32_t(uint8_t(id[0])) << 24) | (uint32_t(uint8_t(id[1])) << 16) |
                                (uint32_t(uint8_t(id[2])) << 8) | uint32_t(uint8_t(id[3])));
}

constexpr int32_t kNotiId = fourcc("noti");
constexpr int32_t kRefrId = fourcc("refr");
constexpr int32_t kPlugTextId = fourcc("ptxt");

static_assert(sizeof(call_routine) <= TessaLoomEvent::kInlineBytes, "call routine must fit in an event");

}  // namespace

int32_t PlugTextMessageId() {
    return kPlugTextId;
}

bool CpuSupportsSse() {
    return __builtin_cpu_supports("sse");
}

void InitFpuControlWords() {}

// One set of hooks shared by the whole process, made at the first call. A hook may be unset, so
// the callers here test it for null before using it.
ug_base::services& ug_base::Services() {
    static services s;
    return s;
}

ug_base::ug_base() {
    SetRunsProcessRoutine(true);
}

// Plugs handed to AddPlug are owned by the module and die with it. The clones in the next_clone
// chain are not deleted here.
ug_base::~ug_base() {
    for (UPlug* p : plugs) delete p;
    plugs.clear();
}

// ---- Messages ----

void ug_base::OnMessage(int32_t id, my_input_stream* stream) {
    // GoToSleep sets wake_pending, so a sleeping module is put up for scheduling before its
    // message is handled. A suspended one is left out, since Resume settles that.
    if (wake_pending && !IsSuspended()) ScheduleIfPending();
    HandleGuiMessage(id, stream);
}

void ug_base::HandleGuiMessage(int32_t id, my_input_stream* stream) {
    if (stream == nullptr) return;
    if (id == kNotiId) {
        if (master != nullptr) master->HandleUiNotifyMessage(this, stream);
    } else if (id == kPlugTextId) {
        int32_t index = -1;
        std::u16string local;  // only without a master (tests); the master's buffer has room
        std::u16string& text = master != nullptr ? master->GuiTextScratch() : local;
        *stream >> index >> text;
        // Tested once for both reads: a payload that is too short or has a bad count changes no
        // plug. The index comes from the message, so it is held against the plug array as well.
        if (!stream->failed() && index >= 0 && index < PlugCount())
            plugs[index]->ApplyTextOnAudioThread(text);
    }
}

// ---- Run loop ----

// The common case, no event due in this stretch, is kept small so it saves few registers:
// one call of the routine, then the clock. Stretches with events take the out-of-line path.
// The master's run loop does the same test inline (TlAudioMaster::ProcessBlock) and comes
// here only when an event is due; keep the two in step.
void ug_base::RunBlock(int32_t start, int32_t count) {
    // The end is exclusive. With clock 1000 and count 64, an event at 1063 belongs to this call
    // and one at 1064 waits for the next.
    const int64_t end = clock + count;
    const TessaLoomEvent* first = FirstEvent();
    if (first != nullptr && first->time < end) [[unlikely]] {
        RunBlockWithEvents(start, count);
        return;
    }
    if (count > 0) process_function.Run(this, start, count);
    clock = end;
}

// Cuts the stretch at the event times. With clock 1000, start 0, count 64 and one event at 1010,
// the routine runs for (0, 10), the event is handled with the clock at 1010, and the routine runs
// again for (10, 54), ending at 1064. This relies on FirstEvent giving the earliest event.
__attribute__((noinline)) void ug_base::RunBlockWithEvents(int32_t start, int32_t count) {
    int64_t t = clock;
    const int64_t end = t + count;
    while (TessaLoomEvent* first = FirstEvent()) {
        if (first->time >= end) break;  // handled at the start of the next call
        if (first->time > t) {
            const int32_t n = static_cast<int32_t>(first->time - t);
            process_function.Run(this, start, n);
            t += n;
            // Handlers read the clock, as SendChangedOutputs does to time what it sends, so it
            // must stand at the event's instant before they run.
            clock = t;
            count -= n;
            start += n;
        }
        // Every input value of this instant is in place before any event of it is handled.
        // (An event timed before the clock is treated as due now.)
        for (TessaLoomEvent* e = FirstEvent(); e != nullptr && e->time <= t; e = e->next) {
            if (e->type == UET_EVENT_SETPIN && e->reserved == 0) {
                ApplyPinValueEvent(e);
                // Marks the value as copied. With two values queued for one pin at the same
                // instant, the later one must win; without the mark, popping the first event below
                // would copy the older value back over it.
                e->reserved = 1;
            }
        }
        // The head of the queue is read afresh on each pass, because a handler may queue more
        // events for this same instant and they are handled here too.
        while (FirstEvent() != nullptr && FirstEvent()->time <= t) {
            TessaLoomEvent* e = PopFirstEvent();
            // A pin value queued by a handler of this same instant.
            if (e->type == UET_EVENT_SETPIN && e->reserved == 0) ApplyPinValueEvent(e);
            // After a failure the events are still popped and destroyed, just not handled, so they
            // go on leaving the queue.
            if ((flags & kStartFailed) == 0) [[likely]] {
                try {
                    HandleEvent(e);
                } catch (const std::exception&) {
                    StopAfterError(std::current_exception());
                }
            }
            TessaLoomEvent::Destroy(e);
        }
    }
    // Nothing is left to run when the call itself was for 0 samples and came here just for events
    // timed before the clock.
    if (count > 0) process_function.Run(this, start, count);
    clock = end;
}

void ug_base::OnUiNotify(int32_t type, int32_t) {
    if (type == 1) SendChangedOutputs();
}

void ug_base::HandleEvent(TessaLoomEvent* e) {
    switch (e->type) {
        case UET_SUSPEND:
        case UET_DEACTIVATE_VOICE:
            if (Services().voice_event != nullptr) Services().voice_event(*this, *e);
            break;
        case UET_UI_NOTIFY:
            OnUiNotify(e->parm1, e->parm2);
            break;
        case UET_CALL_ROUTINE: {
            // The member pointer was stored as raw bytes by AddCallEvent, so it is copied out the
            // same way before the call.
            call_routine routine;
            std::memcpy(&routine, e->inline_data, sizeof routine);
            if (routine != nullptr) (this->*routine)();
            break;
        }
        case UET_EVENT_SETPIN:
        case UET_EVENT_STREAMING_START:
        case UET_EVENT_STREAMING_STOP: {
            // An index outside the plug array cannot come from plugs made by the build; it is
            // ignored rather than stopping the audio thread.
            if (e->parm1 < 0 || e->parm1 >= PlugCount()) break;
            UPlug* plug = plugs[e->parm1];
            const int32_t state = e->type == UET_EVENT_STREAMING_START ? ST_RUN : ST_STATIC;
            // Set before the callback, so that OnPlugStateChange finds the new state in the plug
            // as well as in its argument.
            plug->state = state;
            OnPlugStateChange(e->time, plug, state);
            // ST_STATIC lasts for the callback; afterwards the plug rests at ST_STOP. ST_RUN, in
            // contrast, stays until another event changes it.
            if (state == ST_STATIC) plug->state = ST_STOP;
            break;
        }
        default:
            break;
    }
}

// ---- Default virtual operations ----

ug_base* ug_base::CloneForVoice(CUGLookupList*) {
    // Create may give null, which is passed on to the caller with the clone chain unchanged.
    ug_base* clone = Create();
    if (clone != nullptr) AttachClone(clone);
    return clone;
}

void ug_base::ProgramChange(int64_t, int32_t) {}

void ug_base::Suspend() {
    if (flags & kNeverSuspend) return;
    if (master != nullptr) master->RemoveFromRunList(this);
    flags |= kSuspended;
}

void ug_base::Resume() {
    if (!IsSuspended()) return;
    flags &= ~kSuspended;
    // A module that was awake when suspended goes straight back into the run list. One that was
    // already asleep is scheduled just when events are waiting for it, and otherwise sleeps on.
    if (!wake_pending) {
        if (master != nullptr) master->InsertInRunList(this);
    } else if (HasEvents()) {
        ScheduleIfPending();
    }
    // A countdown that was under way starts again in full; one that had run out stays at its end.
    if (sleep_countdown > 0) ResetSleepCountdown();
}

void ug_base::OnPlugStateChange(int64_t, UPlug*, int32_t) {}
void ug_base::ListInterface(std::vector<InterfaceObject*>&) {}

void ug_base::Open() {
    ResetSleepCountdown();
    // The module's own address stands for "no output block known yet". The loop below, or
    // SettleOutputBlocks later, replaces it with the first audio output block found and then
    // leaves it alone.
    own_block = this;
    // The lines holding the sample pointers are the ones the process routine reads.
    const uintptr_t base = reinterpret_cast<uintptr_t>(this);
    uintptr_t first = UINTPTR_MAX, last = 0;
    for (UPlug* p : plugs) {
        if (p->buffer_member == nullptr) continue;
        const uintptr_t member = reinterpret_cast<uintptr_t>(p->buffer_member);
        if (member < base || member - base >= 0x10000 - 64) continue;  // not a member of this object
        first = std::min(first, (member - base) & ~uintptr_t{63});
        last = std::max(last, (member - base) & ~uintptr_t{63});
    }
    if (first != UINTPTR_MAX) hot_lines = static_cast<uint32_t>(first | (last << 16));
    bool awaits = false;
    for (UPlug* p : plugs) {
        if (p->buffer_member != nullptr) *p->buffer_member = p->GetSamples();
        if (own_block == this && p->direction == UPlug::DR_OUT && p->datatype == UPlug::DT_AUDIO) {
            if (const float* samples = p->GetSamples()) own_block = samples;
        }
        if (p->flags & UPlug::kAwaitsBlock) awaits = true;
    }
    // Outputs awaiting their blocks get them in the master's sharing pass, which follows the
    // opening of the graph; without a master they are made now.
    if (awaits) {
        if (master != nullptr)
            master->AwaitOutputBlocks(this);
        else
            SettleOutputBlocks();
    }
    // Joins the run list once its hints for the processors before it (block, lines) are known.
    if (master != nullptr) master->InsertInRunList(this);
    // OpenOrSilence reads this flag to tell whether an Open that threw had already done the base
    // work, which must not be done twice.
    flags |= kOpen;
    // Keeps a freshly opened module from sleeping before its first pass.
    AddEvent(clock, UET_OPEN_KEEPALIVE);
}

void ug_base::Close() {
    flags &= ~kOpen;
}

namespace {

// What an exception says, for a message to the user.
std::u16string ModuleErrorText(std::exception_ptr error) {
    // The exception is thrown again so that its type can pick the text. std::bad_alloc derives
    // from std::exception and therefore has to be caught first.
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return u"there was not enough memory";
    } catch (const std::exception& e) {
        const std::string what = e.what();
        return std::u16string(what.begin(), what.end());
    } catch (...) {
    }
    return u"an unknown error";
}

}  // namespace

// Calls the virtual Open and turns a standard exception into a silent module. If the override
// threw before reaching the base Open, that one is called by its qualified name, which passes by
// the override that has just failed. The routine is replaced after that, so the module stays
// scheduled and its events are drained, but its own processing does not run.
void ug_base::OpenOrSilence() {
    std::exception_ptr error;
    try {
        Open();
        return;
    } catch (const std::exception&) {
        error = std::current_exception();
    }
    flags |= kStartFailed;
    // Without the run list its events would pile up in the pool; its outputs keep the
    // silence its blocks were made with.
    if ((flags & kOpen) == 0) ug_base::Open();
    SetProcessRoutine(&ug_base::ProcessNothing);
    try {
        ShowMessage(u"This module could not start (" + ModuleErrorText(error) +
                    u") and stays silent; the sound's next start tries again.");
    } catch (...) {
        // No memory for the message either: the master still knows.
    }
    if (master != nullptr) master->NoteStartFailure();
}

// Here the blocks may already hold sound, so they have to be cleared on each run; OpenOrSilence
// can use ProcessNothing because its blocks are still silent.
void ug_base::StopAfterError(std::exception_ptr error) {
    // A second error, or one after a failed start, is not reported again.
    if (flags & kStartFailed) return;
    flags |= kStartFailed;
    // A module whose state is half changed must not run it: it stays in the run list writing
    // silence until the next start.
    SetProcessRoutine(&ug_base::ProcessSilence);
    try {
        ShowMessage(u"This module stopped after an error (" + ModuleErrorText(error) +
                    u") and stays silent; the sound's next start tries again.");
    } catch (...) {
    }
    if (master != nullptr) master->NoteStartFailure();
}

// A single pin must carry both flags. kPolyArrives is set by MarkPolyphonicDownstream, so the
// answer holds once that walk has been made.
bool ug_base::HasPolyphonicInput() {
    for (UPlug* p : plugs) {
        if (p->direction == UPlug::DR_IN && (p->flags & UPlug::kPolyArrives) &&
            (p->flags & UPlug::kPolyCounts))
            return true;
    }
    return false;
}

void ug_base::MarkPolyphonicDownstream() {
    if (flags & (kPolyDownstream | kPolyphonyBarrier)) return;
    // Set before the recursion, so a feedback loop in the connections ends at the test above when
    // it comes back here.
    flags |= kPolyDownstream;
    for (UPlug* p : plugs) {
        if (p->direction != UPlug::DR_OUT || p->datatype == UPlug::DT_MIDI) continue;
        for (UConnection* c : p->connections) {
            // The receiving pin is marked even if its module is a barrier or was visited before;
            // the call on the next line may return at once, but HasPolyphonicInput still needs to
            // know about this pin.
            c->to->flags |= UPlug::kPolyArrives;
            c->to->owner->MarkPolyphonicDownstream();
        }
    }
}

// Walks back against the connections through modules that already carry kPolyDownstream, so the
// downstream walk has to come first. What gets marked lies between a polyphonic source and the
// module where this walk began; anything unmarked ends it.
void ug_base::MarkPolyphonicUpstream() {
    if (!(flags & kPolyDownstream) || (flags & kPolyUpstream)) return;
    flags |= kPolyUpstream;
    for (UPlug* p : plugs) {
        if (p->direction != UPlug::DR_IN) continue;
        for (UConnection* c : p->connections) c->from->owner->MarkPolyphonicUpstream();
    }
}

// Merges the voice ids that reach a module: negative means none yet, 0 means more than one.
// Starting from -1, id 3 gives 3, and a later id 5 gives 0, after which further calls return at
// once. With positive ids a module changes at most twice, so loops end.
void ug_base::SetVoiceIdDownstream(int32_t id) {
    if (voice_id == 0 || voice_id == id || (flags & kPolyphonyBarrier)) return;
    voice_id = voice_id < 0 ? id : 0;
    for (UPlug* p : plugs) {
        if (p->direction != UPlug::DR_OUT) continue;
        for (UConnection* c : p->connections) {
            // The walk stays inside the container it started in; the upstream walk has no such
            // test.
            if (c->to->owner->container == container) c->to->owner->SetVoiceIdDownstream(id);
        }
    }
}

// The same merge as SetVoiceIdDownstream, carried against the connections and not through MIDI
// inputs.
void ug_base::SetVoiceIdUpstream(int32_t id) {
    if (voice_id == 0 || voice_id == id || (flags & kPolyphonyBarrier)) return;
    voice_id = voice_id < 0 ? id : 0;
    for (UPlug* p : plugs) {
        if (p->direction != UPlug::DR_IN || p->datatype == UPlug::DT_MIDI) continue;
        for (UConnection* c : p->connections) c->from->owner->SetVoiceIdUpstream(id);
    }
}

void ug_base::SetupAudioBuffers() {
    for (UPlug* p : plugs) {
        if (p->datatype == UPlug::DT_AUDIO) p->AllocateStorage();
    }
}

void ug_base::BindPinVariable(int32_t, UPlug*) {}
void ug_base::SelectChannelPreset(int32_t, int32_t) {}

dsp_patch_manager* ug_base::GetPatchManager() {
    return container_module != nullptr ? container_module->GetPatchManager() : nullptr;
}

bool ug_base::CanSleep() {
    return !HasEvents();
}

// ---- Plugs ----

void ug_base::AddPlug(UPlug* plug) {
    // Taken before the push, so it equals the plug's position in the array, which is how events
    // name a pin.
    plug->index = PlugCount();
    // -1 means no id was given, and the position serves as the id.
    if (plug->pin_id == -1) plug->pin_id = plug->index;
    plug->owner = this;
    plugs.push_back(plug);
}

// A bad index throws here, unlike in the event handlers, which ignore one quietly. GetPlug is
// therefore for callers that can take an exception.
UPlug* ug_base::GetPlug(int32_t index) const {
    if (index < 0 || index >= PlugCount())
        throw std::invalid_argument("ug_base::GetPlug: index out of range");
    return plugs[index];
}

// Searches from the end, so among plugs with the same id the one added last is found. Null when
// there is none.
UPlug* ug_base::FindPlugByPinId(int32_t pin_id) const {
    for (auto it = plugs.rbegin(); it != plugs.rend(); ++it) {
        if ((*it)->pin_id == pin_id) return *it;
    }
    return nullptr;
}

void ug_base::SetupAllPlugStorage() {
    for (UPlug* p : plugs) p->AllocateStorage();
}

void ug_base::AttachClone(ug_base* clone) {
    // Appended at the end of the chain, so a walk along next_clone meets the clones in the order
    // they were attached.
    ug_base* last = this;
    while (last->next_clone != nullptr) last = last->next_clone;
    last->next_clone = clone;
    clone->clone_master = this;
    clone->document_object = document_object;
    clone->handle = handle;
    clone->sort_order = sort_order;
    clone->container = container;
    clone->container_module = container_module;
    clone->patch_owner = patch_owner;
    clone->master = master;
    clone->CopyPlugsFrom(this);
    // Suspended and open describe what has happened to this module, not to the new clone, which
    // still has to be opened itself.
    clone->flags = flags & ~(kSuspended | kOpen);
}

void ug_base::SetPerVoice(bool on) {
    if (on) {
        flags |= kPerVoice;
    } else {
        flags &= ~kPerVoice;
    }
}

// ---- Values and events ----

void ug_base::QueuePinEvent(int64_t time, int32_t plug_index, int32_t datatype, const void* data1,
                            int32_t size1, const void* data2, int32_t size2) {
    const bool midi = datatype == UPlug::DT_MIDI;
    // A suspended module does not work through its queue, so values already waiting for this pin
    // are purged before the newer one is added. MIDI messages are exempt, as a later message does
    // not replace an earlier one.
    if (IsSuspended() && !midi) PurgeOlderPinEvents(plug_index);
    if (midi) {
        // Passes just where clone_master is the module itself, so the voice clones drop the
        // message and it is not handled once per voice.
        if ((flags & kMidiInCloneMasterOnly) != 0 && clone_master != this) return;
        // Past half the pool, only MIDI that ends something gets in (EventPool::HasRoomForNewMidi).
        EventPool* pool = PoolOf();
        if (pool != nullptr && !pool->HasRoomForNewMidi()) {
            uint8_t head[3] = {};
            const auto* p1 = static_cast<const uint8_t*>(data1);
            const auto* p2 = static_cast<const uint8_t*>(data2);
            const int32_t n1 = p1 != nullptr ? std::max(size1, 0) : 0;
            const int32_t n2 = p2 != nullptr ? std::max(size2, 0) : 0;
            const int32_t n = std::min(n1 + n2, 3);
            // Gathers the first three bytes across both pieces, which is as much as
            // IsReleaseMessage looks at. With n1 = 1 and n2 = 2, head is p1[0], p2[0], p2[1].
            for (int32_t i = 0; i < n; ++i) head[i] = i < n1 ? p1[i] : p2[i - n1];
            if (!midi_output::IsReleaseMessage(head, n)) {
                pool->CountRefused();
                if (master != nullptr) master->ReportMidiOverflow();
                return;
            }
        }
    }
    TessaLoomEvent* e = NewEvent(time, midi ? UET_EVENT_MIDI : UET_EVENT_SETPIN, plug_index);
    if (e == nullptr) return;
    // An event whose bytes could not be stored is given back instead of being queued with part of
    // its value.
    if (!e->SetValue(data1, size1, data2, size2)) {
        TessaLoomEvent::Destroy(e);
        return;
    }
    AddEvent(e);
}

// The event carries the receiving plug's datatype, not the output's: that type decides between a
// MIDI event and a pin value.
void SendValueToConnections(int64_t time, UPlug* output, int32_t size, const void* data) {
    for (UConnection* c : output->connections) {
        UPlug* to = c->to;
        to->owner->QueuePinEvent(time, to->index, to->datatype, data, size);
    }
}

void ug_base::SendPinValue(int64_t time, UPlug* output) {
    // An output without storage still sends an event of size 0, so the receivers are told of it.
    if (output->value == nullptr) {
        SendValueToConnections(time, output, 0, nullptr);
        return;
    }
    int32_t word = 0;
    switch (output->datatype) {
        case UPlug::DT_ENUM:
            // Widened to a full 32-bit word, so that four bytes can be sent whatever width the
            // plug stores.
            word = output->EnumValue();
            SendValueToConnections(time, output, 4, &word);
            break;
        case UPlug::DT_TEXT: {
            const std::u16string& text = output->TextValue();
            // The size is in bytes: "abc" sends 6, and ApplyPinValueEvent halves that to get 3
            // units back.
            SendValueToConnections(time, output, static_cast<int32_t>(text.size() * 2), text.data());
            break;
        }
        case UPlug::DT_DOUBLE:
            SendValueToConnections(time, output, 8, output->value);
            break;
        case UPlug::DT_BOOL:
            word = output->BoolValue() ? 1 : 0;
            SendValueToConnections(time, output, 4, &word);
            break;
        case UPlug::DT_FLOAT:
        case UPlug::DT_INT:
            SendValueToConnections(time, output, 4, output->value);
            break;
        case UPlug::DT_BLOB: {
            const auto& blob = output->BlobValue();
            SendValueToConnections(time, output, static_cast<int32_t>(blob.size()), blob.data());
            break;
        }
        default:
            SendValueToConnections(time, output, 0, nullptr);
            break;
    }
}

void ug_base::SendChangedOutputs() {
    for (UPlug* p : plugs) {
        if (p->direction != UPlug::DR_OUT || !(p->flags & UPlug::kChanged)) continue;
        if (p->datatype == UPlug::DT_AUDIO) {
            // Samples are already in the block that the receivers read, so for audio the state
            // alone is announced.
            p->SetState(clock, ST_STATIC);
        } else {
            SendPinValue(clock, p);
        }
        p->flags &= ~UPlug::kChanged;
    }
}

// Copies the value into the plug without telling the module; OnPlugStateChange follows from
// HandleEvent. RunBlockWithEvents depends on this split to have the inputs of one instant in place
// before the first handler runs.
void ug_base::ApplyPinValueEvent(const TessaLoomEvent* e) {
    if (e->parm1 < 0 || e->parm1 >= PlugCount()) return;
    UPlug* plug = plugs[e->parm1];
    if (plug->value == nullptr) return;
    const int32_t size = e->parm2;
    const void* data = e->Data();
    switch (plug->datatype) {
        case UPlug::DT_ENUM:
            plug->EnumValue() = static_cast<int16_t>(e->parm3);
            break;
        case UPlug::DT_TEXT:
            if (size <= 0 || data == nullptr) {
                plug->TextValue().clear();
            } else {
                plug->TextValue().assign(static_cast<const char16_t*>(data),
                                         static_cast<std::size_t>(size / 2));
            }
            break;
        case UPlug::DT_DOUBLE:
            // A payload shorter than 8 bytes is ignored and the plug keeps its old value.
            if (size >= 8 && data != nullptr) std::memcpy(plug->value, data, 8);
            break;
        case UPlug::DT_BOOL:
            plug->BoolValue() = static_cast<int32_t>(e->parm3) != 0;
            break;
        case UPlug::DT_FLOAT:
        case UPlug::DT_INT:
            // Copies the bits unconverted, so a float survives its trip through the event's
            // integer field: 1.0f arrives as 0x3F800000.
            std::memcpy(plug->value, &e->parm3, 4);
            break;
        case UPlug::DT_BLOB: {
            auto& blob = plug->BlobValue();
            const auto* bytes = static_cast<const unsigned char*>(data);
            if (size <= 0 || bytes == nullptr) {
                blob.clear();
            } else {
                blob.assign(bytes, bytes + size);
            }
            break;
        }
        default:
            break;
    }
}

// Schedules a member function to be called by HandleEvent at the given time. If no event can be
// had, the call is dropped without notice.
void ug_base::AddCallEvent(int64_t time, call_routine routine) {
    TessaLoomEvent* e = NewEvent(time, UET_CALL_ROUTINE);
    if (e == nullptr) return;
    std::memcpy(e->inline_data, &routine, sizeof routine);
    AddEvent(e);
}

// ---- Process routines and sleeping ----

void ug_base::ProcessNothing(int32_t, int32_t) {}

// Clears just the stretch asked for, because the run loop may split a sub-block at events and call
// this once per part.
void ug_base::ProcessSilence(int32_t start, int32_t count) {
    for (UPlug* p : plugs) {
        if (p->direction != UPlug::DR_OUT || p->datatype != UPlug::DT_AUDIO) continue;
        if (float* block = p->GetSamples()) std::memset(block + start, 0, sizeof(float) * static_cast<size_t>(count));
    }
}

void ug_base::SleepWhenIdle(int32_t, int32_t) {
    // CanSleep may be overridden without looking at the queue, so waiting events are tested here
    // again.
    if (CanSleep() && !HasEvents() && !wake_pending) GoToSleep();
}

void ug_base::GoToSleep() {
    if (wake_pending) return;
    if (master != nullptr) master->RemoveFromRunList(this);
    // Tells OnMessage and Resume that the module is out of the run list because it sleeps, not
    // because it is suspended.
    wake_pending = true;
}

void ug_base::ResetSleepCountdown() {
    sleep_countdown = SubBlockSize();
}

// Moves the outputs that have both blocks to the shared one or back to their own. Those already on
// the wanted side are skipped, so repeating a call changes nothing.
void ug_base::UseSharedOutputBlocks(bool on) {
    if (on) {
        flags |= kStreamsShared;
    } else {
        flags &= ~kStreamsShared;
    }
    for (UPlug* p : plugs) {
        // (An output with no block of its own, or none yet, stays where it is.)
        if (p->shared_block == nullptr || p->value == nullptr || ((p->flags & UPlug::kInSharedBlock) != 0) == on)
            continue;
        // The same call gives the old block before the flag is flipped and the new one after it,
        // so these three lines must keep their order.
        USampBlock* from = p->GetSampleBlock();
        p->flags ^= UPlug::kInSharedBlock;
        USampBlock* to = p->GetSampleBlock();
        // What this pass wrote before the move is read by the readers still to run.
        float* samples = to->GetBlock();
        const int32_t size = std::min(from->GetSize(), to->GetSize());
        std::memcpy(samples, from->GetBlock(), static_cast<std::size_t>(size) * sizeof(float));
        if (p->buffer_member != nullptr) *p->buffer_member = samples;
        // Connected inputs hold a pointer to the block, and perhaps a sample pointer in their
        // module; both must follow, or the readers would go on reading the old block.
        for (UConnection* c : p->connections) {
            UPlug* in = c->to;
            std::memcpy(in->storage, &to, sizeof to);
            if (in->buffer_member != nullptr) *in->buffer_member = samples;
        }
        if (own_block == from->GetBlock()) {
            own_block = samples;
            if (master != nullptr) master->NoteOwnBlock(this);
        }
    }
}

void ug_base::SettleOutputBlocks() {
    for (UPlug* p : plugs) {
        // Called before the test below, so the remaining outputs are settled too even after
        // own_block has been found.
        const float* samples = p->SettleOutputBlock(true);
        if (samples == nullptr || own_block != this) continue;
        own_block = samples;
        if (master != nullptr) master->NoteOwnBlock(this);
    }
}

// ---- Services ----

void ug_base::PostNotify(int32_t type, int32_t argument) {
    if (master != nullptr) master->PostUiNotify(this, type, argument);
}

void ug_base::SendRefresh() {
    if (master == nullptr || document_object == nullptr || Services().refresh_pending == nullptr) return;
    unsigned char* pending = Services().refresh_pending(document_object);
    if (pending == nullptr || __atomic_load_n(pending, __ATOMIC_ACQUIRE) != 0) return;
    audio_master_host* host = master->Host();
    interThreadQue* queue = host != nullptr ? host->GetDspToGuiQueue() : nullptr;
    // Checked before the flag is raised; otherwise a refresh that could not be sent would hold
    // back later ones.
    if (queue == nullptr) return;
    // Raised before Send, so whoever receives the frame finds it set. While it stays nonzero,
    // further calls return early and at most one refresh waits per flag.
    __atomic_store_n(pending, 1, __ATOMIC_RELEASE);
    my_msg_que_output_stream out(queue, handle, kRefrId);
    // This is the payload length the frame needs after handle and id: 0, as a refresh carries no
    // data.
    out << int32_t{0};
    out.Send();
}

std::u16string ug_base::GetDisplayName() const {
    if (document_object != nullptr && Services().document_name != nullptr)
        return Services().document_name(document_object);
    const char* mangled = typeid(*this).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = (status == 0 && demangled != nullptr) ? demangled : mangled;
    // The demangler allocates its result with malloc. The name has been copied by now, and freeing
    // null after a failed demangling does nothing.
    std::free(demangled);
    // Searching backwards from position 0 can match just at the start, so this is a prefix test.
    if (name.rfind("class ", 0) == 0) name.erase(0, 6);
    return std::u16string(name.begin(), name.end());
}

// Without a master there is nobody to show the text, and it is dropped.
void ug_base::ShowMessage(const std::u16string& text, uint32_t message_box_flags) {
    if (master == nullptr) return;
    master->PostMessageBox(GetDisplayName() + u" : " + text, message_box_flags);
}

namespace {

// Fetches a table by name and key and checks its type. The cast gives null for a table of another
// kind, which becomes an error instead of a wrong read. Both errors derive from std::exception, so
// when thrown during Open they end in OpenOrSilence.
template <class T>
void SharedTable(TlAudioMaster* master, std::u16string_view name, T*& table, int32_t key, bool integer) {
    if (master == nullptr) throw std::logic_error("shared lookup table asked before the module joined a graph");
    LookupTable* found = nullptr;
    master->LookupTables().GetLookupTable(name, found, key, integer);
    table = dynamic_cast<T*>(found);
    if (table == nullptr) throw std::logic_error("shared lookup table registered with another value type");
}

}  // namespace

void ug_base::GetSharedFloatTable(std::u16string_view name, ULookup*& table, int32_t key) {
    SharedTable(master, name, table, key, false);
}

void ug_base::GetSharedIntegerTable(std::u16string_view name, ULookup_Integer*& table, int32_t key) {
    SharedTable(master, name, table, key, true);
}

float ug_base::GetSampleRate() const {
    return master != nullptr ? master->SampleRate() : 44100.0f;
}

// The clock's offset from the master's grid start: clock 1010 with the grid at 1000 gives 10.
int32_t ug_base::GetBlockPosition() const {
    return master != nullptr ? static_cast<int32_t>(clock - master->GridStart()) : 0;
}

int32_t ug_base::SubBlockSize() const {
    return master != nullptr ? master->SubBlockSize() : 1;
}

bool ug_base::HostRendersOffline() const {
    audio_master_host* host = master != nullptr ? master->Host() : nullptr;
    // Without a host the level counts as 0, which is not the offline level, so the answer is
    // false.
    const intptr_t level =
        host != nullptr ? host->CallHost(audioMasterGetCurrentProcessLevel, 0, 0, nullptr, 0.0f) : 0;
    return level == kVstProcessLevelOffline;
}
