/*
 * Runs a plug-in module inside the engine. Calls to the plug-in go out through Dispatch, and its
 * own calls come back through the two static callbacks into OnHostCall. ug_plugin drives the older
 * form, feeding events and samples itself in ProcessOlder, while ug_plugin2 passes both to
 * functions taken from the descriptor. Pin values are shared by address: plugs are bound to the
 * plug-in's variables, and texts pass through holders that keep a narrow copy. A wrapper has to be
 * attached to a descriptor first; until then, and again after Close, Dispatch answers 0.
 */
#include "modules/plugins/ug_plugin.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/LookupTable.h"
#include "engine/TlAudioMaster.h"
#include "engine/UPlug.h"
#include "engine/midi_output.h"
#include "engine/my_output_stream.h"
#include "modules/plugins/Module_Info_Plugin.h"
#include "modules/plugins/plugin_text.h"
#include "platform/PluginFolders.h"
#include "platform/Text.h"
#include "platform/conversion.h"
#include "registry/InterfaceObject.h"

// Set only while an older plug-in's main runs, under OlderEntryLock; null at all other times.
ug_plugin* ug_plugin::CreatingWrapper = nullptr;

namespace {

using plugin_text::copy_terminated;
using plugin_text::kMaxGuiMessageBytes;

// The text in code page 1252 (the ANSI code page of this port too, so the plug's code-page
// flag changes nothing) into `out`, in place: one unit at a time, each conversion small
// enough for the string's inline buffer, so a text within the reserved size allocates
// nothing on the audio thread.
void narrow_into(const std::u16string& text, std::string& out) {
    // clear() keeps the string's capacity, which is what lets the reserved size be used again on
    // each update.
    out.clear();
    for (char16_t c : text) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        // Each unit gives exactly one byte, with a question mark where the conversion answers
        // nothing, so the narrow text has as many characters as the wide one has units.
        const std::string one = platform::utf16_to_cp1252(std::u16string_view(&c, 1));
        out.push_back(one.empty() ? '?' : one.front());
    }
}

// The text in code page 1252 into a buffer of `size` bytes, cut to fit and always
// NUL-terminated, without allocating (a host callback may come from the audio thread).
void narrow_into_buffer(std::u16string_view text, char* buffer, std::size_t size) {
    if (buffer == nullptr || size == 0) return;
    std::size_t n = 0;
    for (char16_t c : text) {
        // Keeps one byte back for the NUL: a size of 50 takes at most 49 characters and ends with
        // the NUL at index 49.
        if (n + 1 >= size) break;
        if (c < 0x80) {
            buffer[n++] = static_cast<char>(c);
            continue;
        }
        const std::string one = platform::utf16_to_cp1252(std::u16string_view(&c, 1));
        buffer[n++] = one.empty() ? '?' : one.front();
    }
    buffer[n] = '\0';
}

}  // namespace

// ---- ug_plugin ----

ug_plugin::ug_plugin(Module_Info_Plugin* type) : type_(type) {}

ug_plugin::~ug_plugin() {
    // The plug-in's variables point into the holders' strings, which are freed with this object,
    // so they are set to null before the plug-in gets its last call. After Close the holders are
    // already gone and this does nothing.
    for (auto& holder : text_holders_)
        if (holder->variable != nullptr) *holder->variable = nullptr;
    // A wrapper that was never opened (the type's temporary one, or a graph that failed to
    // build) still gives the plug-in its last call, so the module is not left behind.
    if (!closed_ && dispatcher_ != nullptr) Dispatch(tl_sdk2_close);
}

// The one way out to the plug-in. With no descriptor attached, or once closed, the answer is 0,
// which the callers here take as "no" or "nothing more".
intptr_t ug_plugin::Dispatch(int32_t opcode, intptr_t index, intptr_t value, void* ptr, float opt) {
    if (dispatcher_ == nullptr || closed_) return 0;
    return dispatcher_(descriptor_, opcode, index, value, ptr, opt);
}

void ug_plugin::AttachLegacy(tl_sdk2_legacy_descriptor* descriptor) {
    // HostCallbackLegacy reads this word to find its wrapper; it must hold a ug_plugin*, as that
    // is the type it is cast back to.
    descriptor->host_word = this;
    descriptor_ = descriptor;
    dispatcher_ = descriptor->dispatcher;
    sub_process_ = descriptor->sub_process;
    SetProcessRoutine(&ug_plugin::ProcessOlder);
}

void ug_plugin::ScheduleIfPending() {
    ug_base::ScheduleIfPending();
    // Index 0 here and index 1 in Resume let the plug-in tell the two kinds of waking apart.
    Dispatch(tl_sdk2_wake, 0);
}

ug_base* ug_plugin::Create() {
    return new ug_plugin(nullptr);
}

// Each voice gets a plug-in module of its own, newly made by the type. The answer is null for a
// wrapper without a type, and when the plug-in throws or makes nothing.
ug_base* ug_plugin::CloneForVoice(CUGLookupList*) {
    ug_plugin* clone = type_ != nullptr ? type_->MakeSdk2DspObject() : nullptr;
    if (clone == nullptr) return nullptr;
    // Only the per-voice bits are carried over here; the clone's other flags stay as it was made
    // with them.
    clone->flags |= flags & kPerVoice;
    AttachClone(clone);
    return clone;
}

void ug_plugin::ProgramChange(int64_t time, int32_t program) {
    DiscardOlderDueEvents(UET_PROG_CHANGE);
    AddEvent(time, UET_PROG_CHANGE, program);
}

void ug_plugin::Resume() {
    ug_base::Resume();
    // The plug-in is told only if the base class really resumed: not while the module is still
    // suspended, nor while its process function is the one that waits to fall asleep.
    if (!(flags & kSuspended) && process_function != &ug_base::SleepWhenIdle) Dispatch(tl_sdk2_wake, 1);
}

// Asks the plug-in once for the variable behind each pin and keeps the list; the position in it is
// the pin id. Without a dispatcher the list is not marked as known, so a call after attaching
// still asks.
const std::vector<void*>& ug_plugin::PinVariables() {
    if (pin_variables_known_ || dispatcher_ == nullptr) return pin_variables_;
    // Marked before asking, so a plug-in without pins is not asked again on each call.
    pin_variables_known_ = true;
    // The bound ends the loop for a plug-in that never answers 0.
    for (int32_t i = 0; i < 4096; ++i) {
        tl_sdk2_pin_properties record{};
        if (Dispatch(tl_sdk2_get_pin, i, 0, &record) == 0) break;
        pin_variables_.push_back(record.variable);
    }
    return pin_variables_;
}

// Asks for the pins one after the other until the plug-in answers 0, and adds a description for
// each to the list. The descriptions are made with new and reach the caller as plain pointers.
// Text pins of the audio side also get their holder here.
void ug_plugin::ListInterface(std::vector<InterfaceObject*>& descriptions) {
    if (descriptor_ == nullptr) return;
    const std::u16string type_id = type_ != nullptr ? type_->GetId() : std::u16string();
    // Counts the pins that exist on the audio side, which is the plug numbering the text holders
    // are found by. Pins of the GUI side alone do not advance it: with pins audio, GUI only, text,
    // the text pin has index 1.
    int32_t audio_side_index = 0;
    int32_t counter_a = 0, counter_b = 0;
    for (int32_t i = 0; i < 4096; ++i) {
        tl_sdk2_pin_properties record{};
        if (Dispatch(tl_sdk2_get_pin, i, 0, &record) == 0) break;
        uint32_t f = static_cast<uint32_t>(record.flags);
        // Text pins of a patch store exchanged in code page 1252 on the GUI side.
        if (record.datatype == DT_TEXT && (f & 0x8000) && (f & 0x100) && type_id.find(u"QZ") != std::u16string::npos)
            f |= pin_flags::pinFlag4000000;
        // The plug-in's direction value reads the opposite way on the two sides: 1 is an input for
        // a GUI pin but an output for an audio-side pin. On the audio side 3 is an input that also
        // gets noAutomation; a GUI pin with a value other than 0 or 1 is an output with that flag.
        int32_t direction;
        if (f & pin_flags::guiPin) {
            direction = record.direction == 1 ? DR_IN : DR_OUT;
            if (record.direction != 1 && record.direction != 0) f |= pin_flags::noAutomation;
        } else if (record.direction == 3) {
            direction = DR_IN;
            f |= pin_flags::noAutomation;
        } else {
            direction = record.direction == 1 ? DR_OUT : DR_IN;
        }
        if (record.datatype == DT_AUDIO && !(f & pin_flags::linearInput)) f |= pin_flags::pinFlag1;

        // A GUI pin that also has 0x8000 exists on both sides and so counts as an audio-side pin
        // too.
        const bool audio_side = (f & 0x8000) || !(f & pin_flags::guiPin);
        void* variable = record.variable;
        if (audio_side) {
            if (record.datatype == DT_TEXT) {
                // A second listing finds the holder of the first and just renews its variable, so
                // there is never more than one holder for a plug.
                sdk2_text_holder* holder = FindTextHolder(audio_side_index);
                if (holder == nullptr) {
                    text_holders_.push_back(std::make_unique<sdk2_text_holder>());
                    holder = text_holders_.back().get();
                    holder->plug_index = audio_side_index;
                    // Reserved here, ahead of processing, so that narrow_into can later fill the
                    // string on the audio thread without allocating.
                    holder->narrow.reserve(UPlug::kReservedTextChars);
                }
                holder->variable = static_cast<const char**>(record.variable);
                // The plug-in expects a narrow C string at this address, while the plug holds
                // UTF-16 text. The description therefore carries no variable, and UpdateTextHolder
                // does the writing.
                variable = nullptr;
            }
            ++audio_side_index;
        }
        auto* d = new InterfaceObject(nullptr, 0, platform::ansi_to_utf16(plugin_text::bounded(record.name)), direction,
                                      record.datatype, platform::ansi_to_utf16(plugin_text::bounded(record.default_value)),
                                      platform::ansi_to_utf16(plugin_text::bounded(record.metadata)), f, u"", variable);
        // Parameter ids are given by position, with counter_b for the audio side and counter_a for
        // the GUI side. A pin takes the number before it is raised, and the value pin closes the
        // group: range, value, range, value get 0, 0, 1, 1.
        if (f & pin_flags::parameterMask) {
            if (!(f & pin_flags::guiPin)) {
                d->SetParameterIdDirect(counter_b);
                if (d->GetParameterField() == FT_VALUE) ++counter_b;
            } else {
                d->SetParameterIdDirect(counter_a);
                if (d->GetParameterField() == FT_VALUE) ++counter_a;
                // A GUI pin that also exists on the audio side moves that side's numbering on as
                // well, so a later audio-only parameter pin does not take the same number.
                if ((f & 0x8000) && (f & pin_flags::guiPin)) ++counter_b;
            }
        }
        descriptions.push_back(d);
    }
}

// Connects a plug with the plug-in's own variable for that pin. Pin ids outside the list, and pins
// for which the plug-in named no variable, are left alone.
void ug_plugin::BindPinVariable(int32_t pin_id, UPlug* plug) {
    const std::vector<void*>& vars = PinVariables();
    if (plug == nullptr || pin_id < 0 || pin_id >= static_cast<int32_t>(vars.size())) return;
    void* variable = vars[static_cast<std::size_t>(pin_id)];
    if (variable == nullptr) return;
    switch (plug->datatype) {
        case DT_AUDIO:
            // For audio the plug-in's variable is itself a pointer to samples, so the plug
            // remembers where that pointer lives instead of taking it as its value.
            plug->buffer_member = static_cast<float**>(variable);
            break;
        case DT_FLOAT:
        case DT_INT:
        case DT_BOOL:
        case DT_ENUM:
        case DT_DOUBLE:
            // The plug-in's variable becomes the plug's storage, so a value written to the plug is
            // at once seen by the plug-in. A plug that owns its storage keeps it.
            if (!(plug->flags & UPlug::kOwnsStorage)) plug->value = variable;
            break;
        case DT_TEXT:
            // The holder is looked up by the plug's index once it has one, and by the pin id
            // before that. If there is no holder yet, the variable is not recorded here.
            if (sdk2_text_holder* holder = FindTextHolder(plug->index >= 0 ? plug->index : pin_id))
                holder->variable = static_cast<const char**>(variable);
            break;
        default:
            break;
    }
}

sdk2_text_holder* ug_plugin::FindTextHolder(int32_t plug_index) {
    for (auto& holder : text_holders_)
        if (holder->plug_index == plug_index) return holder.get();
    return nullptr;
}

// Gives the plugs other than audio their storage and makes sure each text plug has a holder,
// whether or not ListInterface was called on this wrapper before.
void ug_plugin::SetupAudioBuffers() {
    ug_base::SetupAudioBuffers();
    for (int32_t i = PlugCount() - 1; i >= 0; --i) {
        UPlug* plug = plugs[static_cast<std::size_t>(i)];
        if (plug->datatype != DT_AUDIO) plug->AllocateStorage();
        if (plug->datatype != DT_TEXT) continue;
        sdk2_text_holder* holder = FindTextHolder(i);
        if (holder == nullptr) {
            text_holders_.push_back(std::make_unique<sdk2_text_holder>());
            holder = text_holders_.back().get();
            holder->plug_index = i;
            holder->narrow.reserve(UPlug::kReservedTextChars);
        }
        // A holder without a plug-in variable is pointed at its own one, so UpdateTextHolder has
        // somewhere to put the pointer.
        if (holder->variable == nullptr) holder->variable = &holder->own;
    }
}

void ug_plugin::UpdateTextHolder(UPlug* plug) {
    sdk2_text_holder* holder = FindTextHolder(plug->index);
    if (holder == nullptr || plug->value == nullptr) return;
    narrow_into(plug->TextValue(), holder->narrow);
    // The pointer is written anew on each update, because a text longer than the reserved size
    // makes the string move to other memory.
    if (holder->variable != nullptr) *holder->variable = holder->narrow.c_str();
}

// The order counts: sample rate, block size, texts and the first output values are all in place
// before the plug-in gets the open call, so it can rely on them there.
void ug_plugin::Open() {
    ug_base::Open();
    Dispatch(tl_sdk2_set_sample_rate, 0, 0, nullptr, GetSampleRate());
    Dispatch(tl_sdk2_set_block_size, 0, SubBlockSize());
    for (int32_t i = PlugCount() - 1; i >= 0; --i) {
        UPlug* plug = plugs[static_cast<std::size_t>(i)];
        if (plug->datatype == DT_TEXT) UpdateTextHolder(plug);
        // What follows announces the starting state of outputs at time 0. Inputs get theirs from
        // elsewhere, and MIDI has no standing value to send.
        if (plug->direction != DR_OUT || plug->datatype == DT_MIDI) continue;
        if (plug->datatype == DT_AUDIO)
            plug->SetState(0, ST_STATIC);
        else
            SendPinValue(0, plug);
    }
    Dispatch(tl_sdk2_open, 0, 1);
}

// The plug-in's text pointers are cleared before the strings behind them are freed, so it finds
// null and no dangling pointer when the close call arrives.
void ug_plugin::Close() {
    for (auto& holder : text_holders_)
        if (holder->variable != nullptr) *holder->variable = nullptr;
    text_holders_.clear();
    if (descriptor_ != nullptr) Dispatch(tl_sdk2_close);
    // Set after the close call, since Dispatch would otherwise drop it. From here on calls to the
    // plug-in answer 0, and the destructor does not close a second time.
    closed_ = true;
    ug_base::Close();
}

void ug_plugin::HandleGuiMessage(int32_t id, my_input_stream* stream) {
    ug_base::HandleGuiMessage(id, stream);
    // Only messages tagged "sdk" are passed on to the plug-in; after the tag come the plug-in's
    // own message id, the byte count and the bytes.
    if (id != MakeFourCC("sdk") || stream == nullptr) return;
    int32_t message_id = 0, n = 0;
    *stream >> message_id >> n;
    // Read into the stack: the audio thread never allocates. A longer message (the GUI side
    // sends none) is dropped; the queue skips what is left of it.
    if (n < 0 || n > kMaxGuiMessageBytes) return;
    std::array<uint8_t, kMaxGuiMessageBytes> bytes;
    if (n > 0) stream->Read(bytes.data(), n);
    // The byte count goes as index and the message id as value. The array is not cleared, so only
    // the first n bytes mean anything.
    Dispatch(tl_sdk2_gui_message, n, message_id, bytes.data());
}

bool ug_plugin::CanSleep() {
    // Only an answer of exactly 1 allows sleep, so a plug-in that is closed or not attached does
    // not.
    return dispatcher_ != nullptr && Dispatch(tl_sdk2_can_sleep) == 1;
}

// Rewrites an engine event in the plug-in's form, which differs between the older and the SDK2
// kind. False means that the event must not be passed on. It also changes the plug's state for pin
// events, so it has to be called when the event is due, and once.
bool ug_plugin::TranslateEvent(const TessaLoomEvent& e, tl_sdk2_event& out, bool sdk2) {
    // A plain copy to start from, with the time cut to 32 bits; event types not handled below go
    // out just like this.
    out = tl_sdk2_event{static_cast<int32_t>(e.time), e.type, e.parm1, e.parm2, static_cast<int32_t>(e.parm3), 0};
    switch (e.type) {
        case UET_EVENT_SETPIN:
        case UET_EVENT_STREAMING_START:
        case UET_EVENT_STREAMING_STOP: {
            if (e.parm1 < 0 || e.parm1 >= PlugCount()) return false;
            // A streaming start gives ST_RUN; a stop and a single new value both give ST_STATIC,
            // as the signal does not go on changing after them.
            const int32_t state = e.type == UET_EVENT_STREAMING_START ? ST_RUN : ST_STATIC;
            plugs[static_cast<std::size_t>(e.parm1)]->state = state;
            out.type = 0;
            out.parm1 = state;
            // The pin index always travels in parm3. The older form also gets the engine's third
            // parameter, in parm2, where SDK2 gets 0.
            out.parm2 = sdk2 ? 0 : static_cast<int32_t>(e.parm3);
            out.parm3 = e.parm1;
            return true;
        }
        case UET_EVENT_MIDI: {
            if (e.parm1 < 0 || e.parm1 >= PlugCount()) return false;
            int32_t bytes = 0;
            // At most four bytes are copied, and those not covered stay 0. On a little-endian
            // machine the note-on 90 3C 64 becomes 0x00643C90, with the status in the lowest byte.
            std::memcpy(&bytes, e.Data(), static_cast<std::size_t>(std::clamp(e.parm2, 0, 4)));
            out.type = 2;
            // The older form takes length, plug index and bytes in this order, so it can be told
            // of a message longer than the four bytes carried.
            if (!sdk2) {
                out.parm1 = e.parm2;
                out.parm2 = e.parm1;
                out.parm3 = bytes;
                return true;
            }
            // The SDK2 form has no field for a length, so only messages of up to three bytes are
            // passed on.
            if (e.parm2 > 3) return false;
            int32_t midi_inputs_before = 0;
            // SDK2 numbers MIDI inputs among themselves, not among all plugs. With the plugs audio
            // in, MIDI in, float in, MIDI in, an event for plug 3 goes out with number 1.
            for (int32_t i = 0; i < e.parm1; ++i) {
                const UPlug* p = plugs[static_cast<std::size_t>(i)];
                if (p->datatype == DT_MIDI && p->direction == DR_IN) ++midi_inputs_before;
            }
            out.parm1 = bytes;
            out.parm2 = midi_inputs_before;
            out.parm3 = 0;
            return true;
        }
        default:
            return true;
    }
}

void ug_plugin::HandleEvent(TessaLoomEvent* e) {
    // Events reach the older form here when they are due at the start of a stretch; those of
    // the rest of the stretch are taken by ProcessOlder.
    if (e->type == UET_OPEN_KEEPALIVE) return;
    tl_sdk2_event record;
    if (!TranslateEvent(*e, record, false)) return;
    Dispatch(tl_sdk2_event_older, 0, 0, &record);
}

// Runs the whole stretch up to the sub-block end in the first call: first all events due in it go
// to the plug-in, each with its own time, then the samples are made in one piece.
void ug_plugin::ProcessOlder(int32_t start, int32_t count) {
    // The engine may ask for the stretch in several pieces. The first call has already done all of
    // it, so calls are ignored until the clock reaches processed_until_.
    if (clock < processed_until_) return;
    // The stretch the engine runs ends at the master's sub-block end; without a master (a
    // module driven on its own) it is the piece asked for.
    int64_t end = clock + count;
    // With the clock at 1000, a count of 16 and a sub-block end of 1064, the plug-in is run for 64
    // samples instead of 16.
    if (master != nullptr && master->SubBlockEnd() > end) end = master->SubBlockEnd();
    while (TessaLoomEvent* e = FirstEvent()) {
        // The list is in time order, so the first event at or past the end finishes the loop and
        // stays queued for the next stretch.
        if (e->time >= end) break;
        e = PopFirstEvent();
        // The plug takes its new value before the plug-in is told, so the plug-in reads the new
        // value when the event arrives.
        if (e->type == UET_EVENT_SETPIN) ApplyPinValueEvent(e);
        if (e->type != UET_OPEN_KEEPALIVE) {
            tl_sdk2_event record;
            if (TranslateEvent(*e, record, false)) Dispatch(tl_sdk2_event_older, 0, 0, &record);
        }
        // An event taken off the list belongs to this loop and has to be destroyed here, including
        // one that was not passed on.
        TessaLoomEvent::Destroy(e);
    }
    if (sub_process_ != nullptr) sub_process_(descriptor_, start, static_cast<int32_t>(end - clock));
    processed_until_ = end;
}

// ---- Host callback ----

intptr_t ug_plugin::HostCallbackSdk2(void* descriptor, int32_t opcode, intptr_t index, intptr_t value, void* ptr,
                                     float opt) {
    if (descriptor == nullptr) return 0;
    // Reads back the wrapper that CreateSdk2DspObject handed to makeModule. There is no other way
    // to find it, so a call made before the descriptor carries it is answered with 0.
    auto* target = static_cast<ug_plugin*>(static_cast<tl_sdk2_dsp_descriptor*>(descriptor)->host_object);
    if (target == nullptr) return 0;
    return target->OnHostCall(opcode, index, value, ptr, opt);
}

intptr_t ug_plugin::HostCallbackLegacy(void* descriptor, int32_t opcode, intptr_t index, intptr_t value, void* ptr,
                                       float opt) {
    ug_plugin* target = nullptr;
    if (descriptor != nullptr) target = static_cast<ug_plugin*>(static_cast<tl_sdk2_legacy_descriptor*>(descriptor)->host_word);
    // While main is still running, the plug-in has no descriptor, or one whose host word is not
    // set yet, and the wrapper being made is taken instead.
    if (target == nullptr) target = CreatingWrapper;
    if (target == nullptr) return 0;
    return target->OnHostCall(opcode, index, value, ptr, opt);
}

// Answers the plug-in's requests. The arguments change meaning with the opcode: index is a pin, a
// byte count or even an address, and ptr may carry a time. Unknown opcodes answer 0.
intptr_t ug_plugin::OnHostCall(int32_t opcode, intptr_t index, intptr_t value, void* ptr, float opt) {
    // A pin index outside the plugs is ignored with -1.
    auto plug_at = [this](intptr_t i) -> UPlug* {
        return i >= 0 && i < PlugCount() ? plugs[static_cast<std::size_t>(i)] : nullptr;
    };
    // For the opcodes that take a time it arrives in the pointer argument; the others do not use
    // this value.
    const auto time_arg = static_cast<int64_t>(reinterpret_cast<intptr_t>(ptr));
    switch (opcode) {
        case tl_sdk2_host_set_pin_state: {
            UPlug* plug = plug_at(index);
            if (plug == nullptr) return -1;
            // A time already past, or a pin that is no output, is ignored and still answered with
            // 0; -1 is kept for a bad index.
            if (time_arg < clock || plug->direction != DR_OUT) return 0;
            if (plug->datatype == DT_AUDIO)
                plug->SetState(time_arg, static_cast<int32_t>(value));
            else
                SendPinValue(time_arg, plug);
            return 0;
        }
        case tl_sdk2_host_is_connected: {
            UPlug* plug = plug_at(index);
            if (plug == nullptr) return -1;
            return plug->HasLiveConnection() ? 1 : 0;
        }
        case tl_sdk2_host_set_text: {
            UPlug* plug = plug_at(index);
            if (plug == nullptr || plug->datatype != DT_TEXT || plug->value == nullptr) return -1;
            // The host's text type on this port: a NUL-terminated UTF-16 text.
            plug->TextValue().assign(plugin_text::bounded(reinterpret_cast<const char16_t*>(value)));
            // The plug-in reads its text through the holder, so the narrow copy has to follow each
            // change of the plug's text.
            UpdateTextHolder(plug);
            return 0;
        }
        case tl_sdk2_host_get_clock:
            return static_cast<intptr_t>(clock);
        case tl_sdk2_host_send_midi: {
            UPlug* plug = plug_at(index);
            if (plug == nullptr || plug->datatype != DT_MIDI) return -1;
            // A time before the module's clock is taken as now: the event list cannot go back.
            const int64_t when = std::max(time_arg, clock);
            const auto message = static_cast<uint32_t>(value);
            // From an output the message goes to whatever is connected; for an input it is queued
            // as an event for this module itself, as if it had arrived there.
            if (plug->direction == DR_OUT) {
                midi_output out;
                out.plug = plug;
                out.SendShortMessage(when, message);
            } else {
                // The status byte is the lowest byte of the value and decides how many of its four
                // bytes go into the event.
                const int32_t length = midi_output::ShortMessageLength(static_cast<uint8_t>(message & 0xFF));
                QueuePinEvent(when, plug->index, DT_MIDI, &message, length);
            }
            return 0;
        }
        case tl_sdk2_host_input_count:
        case tl_sdk2_host_output_count: {
            const int32_t wanted = opcode == tl_sdk2_host_input_count ? DR_IN : DR_OUT;
            return std::count_if(plugs.begin(), plugs.end(), [wanted](const UPlug* p) { return p->direction == wanted; });
        }
        case tl_sdk2_host_pin_storage: {
            UPlug* plug = plug_at(index);
            if (plug == nullptr) return 0;
            // Audio plugs answer with their sample buffer, the others with the address of their
            // value.
            return reinterpret_cast<intptr_t>(plug->datatype == DT_AUDIO ? static_cast<void*>(plug->GetSamples())
                                                                          : plug->value);
        }
        case tl_sdk2_host_block_start:
            return master != nullptr ? static_cast<intptr_t>(master->Clock()) : static_cast<intptr_t>(clock);
        case tl_sdk2_host_time_info:
            return master != nullptr ? reinterpret_cast<intptr_t>(master->GetTimeInfo(static_cast<int32_t>(value)))
                                     : 0;
        case tl_sdk2_host_sleep:
            GoToSleep();
            return 1;
        case tl_sdk2_host_owner_text: {
            // The plug-in's buffer holds 50 bytes; the text goes in narrow, cut to fit.
            const std::u16string_view owner =
                master != nullptr && master->Host() != nullptr ? master->Host()->GetProjectOwnerText()
                                                               : std::u16string_view();
            narrow_into_buffer(owner, static_cast<char*>(ptr), 50);
            return 1;
        }
        case tl_sdk2_host_clone_master:
        case tl_sdk2_host_next_clone: {
            if (ptr == nullptr) return 0;
            ug_base* other = opcode == tl_sdk2_host_clone_master ? GetCloneMaster() : next_clone;
            // The plug-in is given the other module's descriptor, not the wrapper. It is null at
            // the end of the clone chain and for a module that is no ug_plugin; the answer is 1
            // either way, so the plug-in must test the pointer.
            auto* wrapper = dynamic_cast<ug_plugin*>(other);
            *static_cast<void**>(ptr) = wrapper != nullptr ? wrapper->descriptor_ : nullptr;
            return 1;
        }
        case tl_sdk2_host_plug_count:
            return PlugCount();
        case tl_sdk2_host_call_vst_host: {
            const auto* call = static_cast<const tl_sdk2_vst_call*>(ptr);
            if (call == nullptr || master == nullptr) return 0;
            return master->CallHost(call->opcode, call->index, call->value, call->ptr, call->opt);
        }
        case tl_sdk2_host_resolve_pin_file: {
            UPlug* plug = plug_at(index);
            if (plug == nullptr || plug->datatype != DT_TEXT || plug->value == nullptr) {
                // The buffer is made an empty text even on failure, so a plug-in that ignores the
                // -1 does not read what was in it before.
                copy_terminated(std::string_view(), static_cast<char*>(ptr), value);
                return -1;
            }
            const std::string path = platform::utf16_to_ansi(ResolveDataFilePath(plug->TextValue(), u""));
            copy_terminated(std::string_view(path), static_cast<char*>(ptr), value);
            return 0;
        }
        case tl_sdk2_host_send_to_gui: {
            // Index is the number of bytes, at most 65536.
            if (index < 0 || index > (1 << 16) || (index > 0 && value == 0 && ptr == nullptr)) return -1;
            interThreadQue* queue = master != nullptr && master->Host() != nullptr ? master->Host()->GetDspToGuiQueue()
                                                                                  : nullptr;
            if (queue == nullptr) return 0;
            my_msg_que_output_stream out(queue, handle, MakeFourCC("sdk"));
            const auto n = static_cast<int32_t>(index);
            const auto id = static_cast<int32_t>(value);
            // The leading size counts what follows it: the id and the byte count, four bytes each,
            // and the data. A message of 12 bytes is announced as 20.
            out << static_cast<int32_t>(n + 8) << id << n;
            if (n > 0 && ptr != nullptr) out.Write(ptr, n);
            out.Send();
            return 0;
        }
        case tl_sdk2_host_handle:
            return handle;
        case tl_sdk2_host_queue_event: {
            const auto* record = static_cast<const tl_sdk2_queued_event*>(ptr);
            if (record == nullptr) return -1;
            // Times are the low 32 bits of the clock; one before the clock is taken as now.
            int64_t when = (clock & ~int64_t{0xFFFFFFFF}) | static_cast<uint32_t>(record->time);
            if (when < clock) when = clock;
            AddEvent(when, record->type, record->parm1, record->parm2, record->parm3);
            return 0;
        }
        case tl_sdk2_host_shared_table: {
            // Here index carries the address at which the plug-in wants the table pointer, value
            // is the number of entries, and ptr the name under which modules share the table.
            auto** values = reinterpret_cast<float**>(index);
            if (values == nullptr || value <= 0 || value >= 0x40000000) return 0;
            const std::u16string name = platform::ansi_to_utf16(plugin_text::bounded(static_cast<const char*>(ptr)));
            ULookup* table = nullptr;
            GetSharedFloatTable(name, table, static_cast<int32_t>(opt));
            if (table == nullptr) return 0;
            // The answer is 1 when this call gave the table its size, and 0 when it had been built
            // earlier or could not be had, so a plug-in can tell whether the entries still need
            // filling.
            int32_t answer = 0;
            if (!table->built) {
                table->SetSize(static_cast<int32_t>(value));
                table->built = true;
                answer = 1;
            }
            *values = table->values.get();
            return answer;
        }
        case tl_sdk2_host_set_narrow_text: {
            UPlug* plug = plug_at(index);
            if (plug == nullptr || plug->datatype != DT_TEXT || plug->value == nullptr) return -1;
            plug->TextValue() = platform::cp1252_to_utf16(plugin_text::bounded(static_cast<const char*>(ptr)));
            UpdateTextHolder(plug);
            // Unlike the UTF-16 request above, this one also sends an output's new text on at
            // once, at the present clock.
            if (plug->direction == DR_OUT) SendPinValue(clock, plug);
            return 0;
        }
        case tl_sdk2_host_reread_process:
            // Only the SDK2 wrapper keeps a process function that can be read again; for the older
            // form the request does nothing.
            if (auto* sdk2 = dynamic_cast<ug_plugin2*>(this)) sdk2->RereadProcessFunction();
            return 0;
        case tl_sdk2_host_resolve_file: {
            const std::u16string_view name = plugin_text::bounded(reinterpret_cast<const char16_t*>(index));
            std::u16string ext;
            const std::size_t dot = name.rfind(u'.');
            // The extension is what follows the last dot, without the dot: "kick.wav" gives "wav".
            // A name without a dot gives an empty one.
            if (dot != std::u16string_view::npos) ext = std::u16string(name.substr(dot + 1));
            const std::u16string path = ResolveDataFilePath(name, ext);
            copy_terminated(std::u16string_view(path), static_cast<char16_t*>(ptr), value);
            return 0;
        }
        case tl_sdk2_host_version:
            return TL_SDK2_HOST_VERSION;
        default:
            return 0;
    }
}

// ---- ug_plugin2 ----

ug_plugin2::ug_plugin2(Module_Info_Plugin* type) : ug_plugin(type) {}

// Copies the descriptor's functions into the wrapper, so that processing does not go through the
// descriptor. A plug-in that changes `process` later must ask for it to be read again through the
// host call.
void ug_plugin2::AttachDescriptor(tl_sdk2_dsp_descriptor* descriptor) {
    descriptor_ = descriptor;
    dispatcher_ = descriptor->dispatcher;
    instance_ = descriptor->instance;
    process_ = descriptor->process;
    event_ = descriptor->event;
    SetProcessRoutine(&ug_plugin2::ProcessSdk2);
}

void ug_plugin2::RereadProcessFunction() {
    if (descriptor_ != nullptr) process_ = static_cast<tl_sdk2_dsp_descriptor*>(descriptor_)->process;
}

// No events are taken from the list here, unlike in ProcessOlder: they reach the plug-in through
// HandleEvent.
void ug_plugin2::ProcessSdk2(int32_t start, int32_t count) {
    if (process_ != nullptr) process_(instance_, start, count);
}

void ug_plugin2::HandleEvent(TessaLoomEvent* e) {
    if (e->type == UET_OPEN_KEEPALIVE) return;
    if (e->type == UET_EVENT_SETPIN && e->parm1 >= 0 && e->parm1 < PlugCount()) {
        UPlug* plug = plugs[static_cast<std::size_t>(e->parm1)];
        // The narrow text is renewed before the event goes out, so the plug-in already reads the
        // new text while handling it.
        if (plug->datatype == DT_TEXT) UpdateTextHolder(plug);
    }
    tl_sdk2_event record;
    // Translation comes first even when the plug-in has no event function, because it also brings
    // the plug's state up to date.
    if (!TranslateEvent(*e, record, true) || event_ == nullptr) return;
    event_(instance_, &record);
}

ug_base* ug_plugin2::CloneForVoice(CUGLookupList* clones) {
    // A clone of another kind, or none, gives null here.
    auto* clone = dynamic_cast<ug_plugin2*>(ug_plugin::CloneForVoice(clones));
    if (clone != nullptr) {
        // The voice takes over the functions in use on this wrapper instead of those from its own
        // descriptor, so a process function that was read again later also applies to new voices.
        clone->process_ = process_;
        clone->event_ = event_;
    }
    return clone;
}
