#include "engine/UPlug.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "engine/TlAudioMaster.h"
#include "engine/USampBlock.h"
#include "engine/my_output_stream.h"
#include "engine/ug_base.h"
#include "platform/ObjectArena.h"
#include "platform/Text.h"

void (*UPlug::connect_routine)(UPlug* from, UPlug* to) = nullptr;
ug_base* (*UPlug::hidden_source_owner)(UPlug* input, bool parameter_pin) = nullptr;

const char* GetStatString(int32_t state) {
    switch (state) {
        case ST_STOP:
            return "ST_STOP";
        case ST_STATIC:
            return "ST_STATIC";
        case ST_RUN:
            return "ST_RUN";
        default:
            return "GetStatString ERROR";
    }
}

void* UConnection::operator new(std::size_t bytes) {
    return ObjectArena::Allocate(bytes, alignof(UConnection));
}

void UConnection::operator delete(void* p) noexcept {
    ObjectArena::Free(p);
}

UPlug::UPlug(ug_base* o, const plug_description& d)
    : owner(o),
      value(d.bound_value),
      buffer_member(d.buffer_member),
      direction(d.direction),
      datatype(d.datatype),
      pin_id(d.pin_id) {
    if (!(d.pin_flags & 0x200)) flags |= kPolyCounts;
    if (d.pin_flags & 0x80) flags |= kMultiInput;
    if (d.pin_flags & 0x18000) flags |= kParameter;
    if (d.pin_flags & 0x200000) flags |= kHostConnect;
    if (d.pin_flags & 0x4000000) flags |= kCodePage1252;
    // A module's text member gets the same room as a plug's own text (see AllocateStorage).
    if (datatype == DT_TEXT && value != nullptr)
        static_cast<std::u16string*>(value)->reserve(kReservedTextChars);
}

UPlug* UPlug::ConstructDynamic(ug_base* o, int32_t dir, int32_t type) {
    UPlug* p = new UPlug();
    p->owner = o;
    p->direction = dir;
    p->datatype = type;
    return p;
}

UPlug* UPlug::ConstructCopy(ug_base* o, const UPlug& other) {
    UPlug* p = new UPlug();
    p->owner = o;
    p->direction = other.direction;
    p->datatype = other.datatype;
    p->flags = other.flags & ~(kOwnsStorage | kInSharedBlock | kAwaitsBlock);
    p->pin_id = other.pin_id;
    return p;
}

UPlug::~UPlug() {
    DisconnectAll();
    FreeStorage();
}

void UPlug::FreeStorage() {
    if (!(flags & kOwnsStorage) || value == nullptr) return;
    switch (datatype) {
        case DT_AUDIO:
            delete static_cast<USampBlock*>(value);
            break;
        case DT_TEXT:
            delete static_cast<std::u16string*>(value);
            break;
        case DT_MIDI:
            delete[] static_cast<unsigned char*>(value);
            break;
        case DT_DOUBLE:
            delete static_cast<double*>(value);
            break;
        case DT_BLOB:
            delete static_cast<std::vector<unsigned char>*>(value);
            break;
        default:
            break;
    }
    value = nullptr;
    flags &= ~kOwnsStorage;
}

void UPlug::AllocateStorage() {
    if (datatype == DT_AUDIO) {
        if (direction == DR_OUT) {
            if ((flags & kOwnsStorage) && value != nullptr) return;  // already has its block
            if (flags & (kAwaitsBlock | kInSharedBlock)) return;
            // An output that may stream through a shared block waits for the sharing pass:
            // most such outputs get a shared block there and never need one of their own.
            if (owner != nullptr && (owner->flags & ug_base::kSharesOutputBlocks) && owner->master != nullptr &&
                owner->master->SharesOutputBlocks() &&
                std::all_of(connections.begin(), connections.end(),
                            [](const UConnection* c) { return ReadsBlockLate(c->to); })) {
                flags |= kAwaitsBlock;
                return;
            }
            value = new USampBlock(owner != nullptr ? owner->SubBlockSize() : 1);
            flags |= kOwnsStorage;
        } else {
            value = storage;
        }
        return;
    }
    if (value != nullptr) return;
    switch (datatype) {
        case DT_ENUM:
        case DT_BOOL:
        case DT_FLOAT:
        case DT_INT:
            value = storage;
            break;
        case DT_TEXT: {
            // Room for a full path up front, so a new value (a file name, say) arriving while
            // the graph runs is copied in on the audio thread without growing the string.
            auto* text = new std::u16string();
            text->reserve(kReservedTextChars);
            value = text;
            flags |= kOwnsStorage;
            break;
        }
        case DT_MIDI:
            // An output's cell holds a pointer (its own plug once connected); an input's a byte.
            value = new unsigned char[sizeof(void*)]();
            flags |= kOwnsStorage;
            break;
        case DT_DOUBLE:
            value = new double(0.0);
            flags |= kOwnsStorage;
            break;
        case DT_BLOB:
            value = new std::vector<unsigned char>();
            flags |= kOwnsStorage;
            break;
        default:
            break;
    }
}

float* UPlug::SettleOutputBlock(bool shared) {
    if (!(flags & kAwaitsBlock) || direction != DR_OUT || datatype != DT_AUDIO) return nullptr;
    flags &= ~kAwaitsBlock;
    if (shared && shared_block != nullptr) {
        flags |= kInSharedBlock;
    } else {
        value = new USampBlock(owner != nullptr ? owner->SubBlockSize() : 1);
        flags |= kOwnsStorage;
    }
    USampBlock* block = GetSampleBlock();
    float* samples = block->GetBlock();
    if (buffer_member != nullptr) *buffer_member = samples;
    for (UConnection* c : connections) {
        UPlug* in = c->to;
        if (in->datatype != DT_AUDIO || in->direction != DR_IN) continue;
        std::memcpy(in->storage, &block, sizeof block);
        if (in->buffer_member != nullptr) *in->buffer_member = samples;
    }
    return samples;
}

USampBlock* UPlug::GetSampleBlock() const {
    if (datatype != DT_AUDIO) return nullptr;
    if (direction == DR_OUT)
        return (flags & kInSharedBlock) ? shared_block : static_cast<USampBlock*>(value);
    if (value == nullptr) return nullptr;
    USampBlock* block;
    std::memcpy(&block, storage, sizeof block);
    return block;
}

float* UPlug::GetSamples() const {
    USampBlock* b = GetSampleBlock();
    return b != nullptr ? b->GetBlock() : nullptr;
}

float UPlug::GetCurrentSample() const {
    const float* s = GetSamples();
    return s != nullptr && owner != nullptr ? s[owner->GetBlockPosition()] : 0.0f;
}

bool UPlug::HasLiveConnection() const {
    if (connections.empty()) return false;
    if (direction == DR_OUT) return true;
    const UPlug* from = connections.front()->from;
    return !(from->owner != nullptr && (from->owner->flags & ug_base::kIoModule));
}

bool UPlug::ReadsBlockLate(const UPlug* input) {
    return input->direction == DR_IN && input->datatype == DT_AUDIO && input->owner != nullptr &&
           (input->owner->flags & ug_base::kReadsInputsInRun) != 0;
}

UConnection* UPlug::Connect(UPlug* from, UPlug* to) {
    // A reader that may take the samples' address as it opens needs the block now.
    if ((from->flags & kAwaitsBlock) && !ReadsBlockLate(to)) from->SettleOutputBlock(false);
    auto* c = new UConnection{from, to};
    c->from_slot = from->connections.push_back(c);
    c->to_slot = to->connections.push_back(c);
    if (from->datatype == DT_MIDI && from->value != nullptr) std::memcpy(from->value, &from, sizeof from);
    if (from->value != nullptr && to->value != nullptr) {
        switch (to->datatype) {
            case DT_ENUM:
                to->EnumValue() = from->EnumValue();
                break;
            case DT_TEXT:
                to->TextValue() = from->TextValue();
                break;
            case DT_DOUBLE:
                to->DoubleValue() = from->DoubleValue();
                break;
            case DT_BOOL:
                to->BoolValue() = from->BoolValue();
                break;
            case DT_FLOAT:
            case DT_INT:
                std::memcpy(to->value, from->value, 4);
                break;
            case DT_AUDIO:
                if (from->direction == DR_OUT) {
                    USampBlock* block = from->GetSampleBlock();
                    std::memcpy(to->storage, &block, sizeof block);
                }
                break;
            default:
                break;
        }
    }
    return c;
}

void UPlug::Disconnect(UConnection* c) {
    // Constant time in both lists: a plug feeding thousands of inputs is torn down in linear
    // time whichever end goes first.
    c->from->connections.remove(c->from_slot);
    c->to->connections.remove(c->to_slot);
    // An audio input must not keep reading a block whose owner may go away.
    if (c->to->datatype == DT_AUDIO && c->to->direction == DR_IN &&
        c->to->GetSampleBlock() == c->from->GetSampleBlock()) {
        std::memset(c->to->storage, 0, sizeof c->to->storage);
    }
    delete c;
}

void UPlug::DisconnectAll() {
    while (!connections.empty()) Disconnect(connections.back());
}

void UPlug::BypassPin() {
    if (twin == nullptr) return;
    auto connect = connect_routine != nullptr ? connect_routine : [](UPlug* f, UPlug* t) { Connect(f, t); };
    // Every pass removes one line of this plug. A line into it, or one leading back into it or
    // its twin, is only dropped: re-made, it would come back here and the walk never ends.
    while (!connections.empty()) {
        UConnection* c = connections.back();
        UPlug* destination = c->from == this ? c->to : nullptr;
        Disconnect(c);
        if (destination == nullptr || destination == this || destination == twin) continue;
        // Copy: connecting may change the twin's list.
        std::vector<UPlug*> sources;
        for (UConnection* tc : twin->connections)
            if (tc->to == twin && tc->from != this) sources.push_back(tc->from);
        for (UPlug* s : sources) connect(s, destination);
    }
    twin->DisconnectAll();
}

void UPlug::ParseValueText(const std::u16string& text) {
    if (value == nullptr) return;
    switch (datatype) {
        case DT_ENUM:
            EnumValue() = static_cast<int16_t>(platform::parse_long(text, 10));
            break;
        case DT_INT:
            IntValue() = static_cast<int32_t>(platform::parse_long(text, 10));
            break;
        case DT_BOOL:
            BoolValue() = platform::parse_long(text, 10) != 0;
            break;
        case DT_DOUBLE:
            DoubleValue() = platform::parse_double(text);
            break;
        case DT_FLOAT:
            FloatValue() = static_cast<float>(platform::parse_double(text));
            break;
        case DT_TEXT:
            TextValue() = text;
            break;
        case DT_AUDIO:
            if (direction == DR_OUT) {
                // A value written from outside the run would land in a block other outputs
                // stream through in the same pass: the owner goes back to its own first.
                // An output still waiting for its block (the graph being built) takes one of
                // its own to hold the value.
                SettleOutputBlock(false);
                if (flags & kInSharedBlock) owner->UseSharedOutputBlocks(false);
                // An output with no block of its own has nowhere to keep a value between
                // passes: its owner writes every sample it holds itself.
                if (value == nullptr) break;
                // Volts to sample value (1.0 = 10 V).
                USampBlock* b = GetSampleBlock();
                b->Fill(static_cast<float>(platform::parse_double(text) / 10.0), b->GetSize());
            }
            break;
        default:
            break;
    }
}

namespace {

// GUI thread, running graph: the text travels to the owner on the audio thread.
void SendTextMessage(UPlug* plug, const std::u16string& text) {
    TlAudioMaster* m = plug->owner->master;
    my_msg_que_output_stream out(&m->GuiToDspQueue(), plug->owner->handle, PlugTextMessageId());
    const int32_t length = 4 + 4 + static_cast<int32_t>(text.size() * 2);
    out << length << plug->index << text;
    out.Send();
}

// Audio thread: a changed source output reports to its receivers at once.
void ReportChangedSource(UPlug* source) {
    ug_base* o = source->owner;
    if (o->wake_pending && !o->IsSuspended()) o->ScheduleIfPending();  // bring its clock up to date
    o->SendChangedOutputs();
}

}  // namespace

namespace {

// The value an audio source's block holds for a text (volts to sample value, 1.0 = 10 V), as
// ParseValueText writes it.
float AudioValueOfText(const std::u16string& text) {
    return static_cast<float>(platform::parse_double(text) / 10.0);
}

// One of the holder's latest plugs that is a shared audio value source holding `value` (the
// same bits) in a block of `size` samples, or null.
UPlug* FindSharedAudioSource(const ug_base* holder, float value, int32_t size) {
    const int32_t count = holder->PlugCount();
    for (int32_t i = count - 1; i >= 0 && i >= count - UPlug::kSharedSourceSearch; --i) {
        UPlug* p = holder->plugs[static_cast<std::size_t>(i)];
        if (!(p->flags & UPlug::kSharedValueSource) || p->direction != UPlug::DR_OUT ||
            p->datatype != UPlug::DT_AUDIO || p->connections.size() >= UPlug::kSharedSourceReaders)
            continue;
        const USampBlock* b = p->GetSampleBlock();
        if (b == nullptr || b->GetSize() != size) continue;
        if (std::memcmp(b->GetBlock(), &value, sizeof value) == 0) return p;
    }
    return nullptr;
}

}  // namespace

void UPlug::SetValueFromText(const std::u16string& text) {
    if (datatype == DT_MIDI || (flags & kHostConnect) || owner == nullptr) return;
    TlAudioMaster* m = owner->master;
    if (m != nullptr && m->IsRunning()) {
        // Plug storage belongs to the audio thread now; never touch it from here.
        SendTextMessage(this, text);
        return;
    }
    if (direction == DR_OUT) {
        ParseValueText(text);
        flags |= kChanged;
        owner->PostNotify(1, 0);
        return;
    }
    if (twin != nullptr && twin->redirect != nullptr && twin->redirect->direction == DR_OUT) {
        twin->redirect->SetValueFromText(text);
        return;
    }
    if (IsConnected()) {
        UConnection* first = connections.front();
        UPlug* source = first->from;
        if (!(source->flags & kSharedValueSource) || source->connections.size() == 1) {
            source->ParseValueText(text);
            source->flags |= kChanged;
            source->owner->PostNotify(1, 0);
            return;
        }
        // Its source holds the value of other inputs too: this one takes a source of its own.
        Disconnect(first);
    }
    // Unconnected input: a hidden value source is made (graph not running).
    const bool parameter_pin = (flags & kParameter) != 0;
    ug_base* holder = hidden_source_owner != nullptr ? hidden_source_owner(this, parameter_pin) : nullptr;
    if (holder == nullptr) return;
    const bool shares = datatype == DT_AUDIO && !parameter_pin && twin == nullptr && redirect == nullptr;
    UPlug* source = nullptr;
    if (shares) source = FindSharedAudioSource(holder, AudioValueOfText(text), holder->SubBlockSize());
    if (source == nullptr) {
        source = ConstructDynamic(holder, DR_OUT, datatype);
        holder->AddPlug(source);
        source->AllocateStorage();
        source->ParseValueText(text);
        if (shares) source->flags |= kSharedValueSource;
    }
    if (connect_routine != nullptr) {
        connect_routine(source, this);
    } else {
        Connect(source, this);
    }
    if (!parameter_pin) source->flags |= kChanged;
    if (twin != nullptr) twin->redirect = source;
}

void UPlug::ApplyTextOnAudioThread(const std::u16string& text) {
    if (datatype == DT_MIDI || (flags & kHostConnect)) return;
    UPlug* source = nullptr;
    if (direction == DR_OUT) {
        source = this;
    } else if (twin != nullptr && twin->redirect != nullptr && twin->redirect->direction == DR_OUT) {
        source = twin->redirect;
    } else if (IsConnected()) {
        source = connections.front()->from;
        // A source shared with other inputs cannot take one input's value, and no source of its
        // own can be made here: the text is dropped, as for an unconnected audio input.
        if ((source->flags & kSharedValueSource) && source->connections.size() > 1) return;
    }
    if (source != nullptr) {
        // An output with no block of its own holds no value between passes: its module alone
        // writes it.
        if (source->datatype == DT_MIDI || source->HasNoOwnBlock()) return;
        source->ParseValueText(text);
        source->flags |= kChanged;
        ReportChangedSource(source);
        return;
    }
    // Unconnected input of a running graph: no plug may be made here. A value plug takes the
    // value as a pin event at the module's clock; an audio input has no block to write and the
    // text is dropped.
    if (datatype == DT_AUDIO || datatype == DT_BLOB || value == nullptr) return;
    if (owner->wake_pending && !owner->IsSuspended()) owner->ScheduleIfPending();
    if (datatype == DT_TEXT) {
        // The text is the value: sent as it is, with no copy (a long one would allocate here).
        owner->QueuePinEvent(owner->clock, index, datatype, text.data(),
                             static_cast<int32_t>(text.size() * sizeof(char16_t)));
        return;
    }
    UPlug temp;
    temp.datatype = datatype;
    temp.owner = owner;
    temp.direction = DR_OUT;
    double d = 0.0;
    alignas(8) unsigned char word[8] = {};
    switch (datatype) {
        case DT_DOUBLE:
            temp.value = &d;
            break;
        default:
            temp.value = word;
            break;
    }
    temp.ParseValueText(text);
    int32_t out_word = 0;
    const void* data = word;
    int32_t size = 4;
    switch (datatype) {
        case DT_ENUM:
            out_word = temp.EnumValue();
            data = &out_word;
            break;
        case DT_BOOL:
            out_word = temp.BoolValue() ? 1 : 0;
            data = &out_word;
            break;
        case DT_DOUBLE:
            data = &d;
            size = 8;
            break;
        default:
            break;
    }
    temp.value = nullptr;
    owner->QueuePinEvent(owner->clock, index, datatype, data, size);
}

void UPlug::SetState(int64_t time, int32_t s) {
    if (s == state && s != ST_STATIC) return;
    if (s == ST_STATIC && time == last_static_time && state < ST_RUN) return;
    state = s;
    const int32_t type = s == ST_RUN ? UET_EVENT_STREAMING_START : UET_EVENT_STREAMING_STOP;
    for (UConnection* c : connections) {
        ug_base* receiver = c->to->owner;
        if (receiver->IsSuspended()) receiver->PurgeOlderPinEvents(c->to->index);
        receiver->AddEvent(time, type, c->to->index);
    }
    if (s == ST_STATIC) {
        last_static_time = time;
        state = ST_STOP;
    } else {
        last_static_time = -1;  // no time (0 is a real sample time on this clock)
    }
}
