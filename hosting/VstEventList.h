#pragma once
// VstEventList: a VstEvents block together with the event records it points to, for the
// MIDI a host hands to a plug-in in one call. The list owns the records. Storage is made
// up front (Reserve, not on the audio thread); adding, clearing and reading never allocate,
// so a full list refuses further events instead of growing.

#include <cstdint>
#include <memory>

#include "platform/vst2/VstEvents.h"

class VstEventList {
public:
    static constexpr int32_t kDefaultCapacity = 10;

    VstEventList();
    ~VstEventList();
    VstEventList(const VstEventList&) = delete;
    VstEventList& operator=(const VstEventList&) = delete;

    // Room for `capacity` events; the held events are kept (those beyond a smaller capacity
    // are dropped). Allocates: call while audio is stopped.
    void Reserve(int32_t capacity);
    int32_t Capacity() const { return capacity_; }

    // A new short MIDI event (type 1) at `delta` frames: the first `size` bytes of `bytes`
    // (at most 3; the unused data bytes 0), or null when the list is full.
    VstMidiEvent* AddMidi(int32_t delta, const uint8_t* bytes, int32_t size);
    // A new system-exclusive event (type 6) referring to `bytes` (not copied; they must
    // stay valid until the plug-in has processed the list), or null when the list is full.
    VstMidiSysexEvent* AddSysex(int32_t delta, const uint8_t* bytes, int32_t size);

    void DeleteAll();
    int32_t Count() const { return events_ != nullptr ? events_->numEvents : 0; }
    bool IsEmpty() const { return Count() == 0; }
    VstEvents* Events() { return events_; }

private:
    // Room for either kind of event.
    union record {
        VstEvent any;
        VstMidiEvent midi;
        VstMidiSysexEvent sysex;
    };

    record* Next();

    int32_t capacity_ = 0;
    std::unique_ptr<record[]> records_;
    VstEvents* events_ = nullptr;  // malloc'ed: header + capacity pointers + 8 spare bytes
};
