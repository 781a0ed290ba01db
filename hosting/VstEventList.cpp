/*
 * Gathers the MIDI events for one plug-in call in a block of pointers backed by a parallel array
 * of records. Reserve allocates both, AddMidi and AddSysex fill the slot that Next hands out, and
 * DeleteAll starts again at slot 0. The count is kept only in the block's numEvents, so Count and
 * the plug-in read the same number.
 */
#include "hosting/VstEventList.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

VstEventList::VstEventList() {
    Reserve(kDefaultCapacity);
}

VstEventList::~VstEventList() {
    std::free(events_);
}

void VstEventList::Reserve(int32_t capacity) {
    capacity = std::max(capacity, 1);
    const std::size_t bytes = offsetof(VstEvents, events) + sizeof(VstEvent*) * static_cast<std::size_t>(capacity) + 8;
    auto* block = static_cast<VstEvents*>(std::calloc(1, bytes));
    // When allocation fails, the old block, records and capacity stay in use.
    if (block == nullptr) return;
    auto records = std::make_unique<record[]>(static_cast<std::size_t>(capacity));
    const int32_t kept = std::min(Count(), capacity);
    for (int32_t i = 0; i < kept; ++i) {
        std::memcpy(&records[i], &records_[i], sizeof(record));
        // The pointers must aim at the new array, because replacing records_ frees the old one.
        block->events[i] = &records[i].any;
    }
    block->numEvents = kept;
    std::free(events_);
    events_ = block;
    records_ = std::move(records);
    capacity_ = capacity;
}

// Null when full or when there is no block. Zeroing wipes a reused slot's earlier event, so fields
// the callers leave unset read 0.
VstEventList::record* VstEventList::Next() {
    if (events_ == nullptr || events_->numEvents >= capacity_) return nullptr;
    record* r = &records_[events_->numEvents];
    std::memset(r, 0, sizeof(record));
    events_->events[events_->numEvents++] = &r->any;
    return r;
}

VstMidiEvent* VstEventList::AddMidi(int32_t delta, const uint8_t* bytes, int32_t size) {
    record* r = Next();
    if (r == nullptr) return nullptr;
    VstMidiEvent& e = r->midi;
    e.type = kVstMidiType;
    e.byteSize = 24;
    e.deltaFrames = delta;
    // Only a short message's bytes fit; the data bytes it lacks read 0.
    const int32_t n = std::clamp(size, 0, 3);
    for (int32_t i = 0; i < n; ++i) e.midiData[i] = static_cast<char>(bytes[i]);
    return &e;
}

VstMidiSysexEvent* VstEventList::AddSysex(int32_t delta, const uint8_t* bytes, int32_t size) {
    record* r = Next();
    if (r == nullptr) return nullptr;
    VstMidiSysexEvent& e = r->sysex;
    e.type = kVstSysExType;
    e.byteSize = 24;
    e.deltaFrames = delta;
    e.dumpBytes = size;
    e.sysexDump = reinterpret_cast<char*>(const_cast<uint8_t*>(bytes));
    return &e;
}

void VstEventList::DeleteAll() {
    if (events_ != nullptr) events_->numEvents = 0;
}
