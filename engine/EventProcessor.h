#pragma once
// Timed events and their receivers.
//
// Every object that takes part in the audio master's run list is an EventProcessor: the
// master itself and every DSP module (ug_base). Events are kept in time order on the
// absolute 64-bit sample clock. Threads: the event list is touched on the audio thread
// while the engine runs, and on the GUI thread only during the graph build (audio stopped).
// There is no lock.
//
// Events come from the master's EventPool (pre-allocated, so queuing on the audio thread
// does not allocate); a processor without master falls back to the heap (build time only).
// Values too large for an event's inline bytes take a payload block from the same pool.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "platform/LargeBlock.h"

class TlAudioMaster;
class EventPool;
class my_input_stream;

// Event types (the numbers are part of the module contract; module-private types are
// defined by their modules and must avoid these).
enum : int32_t {
    UET_SUSPEND = 1,
    UET_RUN_FUNCTION = 3,
    UET_IO_FUNC = 4,
    UET_UI_NOTIFY = 5,
    UET_PROG_CHANGE = 6,
    UET_NOTE_ON = 7,
    UET_NOTE_OFF = 8,
    UET_PITCH_BEND = 10,
    UET_POLY_AFTERTOUCH = 11,
    UET_DRUM_TRIGGER = 14,
    UET_CONTROLLER = 15,
    UET_RETRY_PENDING_NOTES = 19,
    UET_CALL_ROUTINE = 21,
    UET_TIMER_TICK = 22,
    UET_DEACTIVATE_VOICE = 23,
    UET_TUNING_CHANGE = 24,
    UET_EVENT_SETPIN = 100,
    UET_EVENT_STREAMING_START = 101,
    UET_EVENT_STREAMING_STOP = 102,
    UET_EVENT_MIDI = 103,
    UET_OPEN_KEEPALIVE = 104,
};

// True for the pin events that replace each other per plug and time (100..102).
inline bool IsPinEventType(int32_t type) {
    return type >= UET_EVENT_SETPIN && type <= UET_EVENT_STREAMING_STOP;
}

// One timed event. The first fields are the public record every module reads; the rest is
// bookkeeping of the list and the pool.
//
// parm3 is 64 bits wide so that a pointer (a voice, for types 1 and 23) fits in it. A pin
// value of at most 4 bytes travels in parm3 (bytes in order from the lowest address); a larger
// value is reached through `extra`, which points either into the event's own inline bytes
// (values up to kInlineBytes, no allocation) or to a block the event owns: a payload block of
// its pool for a pooled event (no allocation), a heap block for a heap event.
struct TessaLoomEvent {
    static constexpr std::size_t kInlineBytes = 48;

    int64_t time = 0;  // absolute sample time at which the event is due
    int32_t type = 0;
    int32_t parm1 = 0;
    int32_t parm2 = 0;
    int32_t parm4 = 0;
    int64_t parm3 = 0;
    void* extra = nullptr;
    int32_t reserved = 0;

    // List links (owned by the EventProcessor that holds the event).
    TessaLoomEvent* prev = nullptr;
    TessaLoomEvent* next = nullptr;
    // The same events as a search tree (a treap: in-order is the list's order, each node's
    // priority at least its children's), so that an event due before the latest few finds its
    // place in log n steps. Kept by the EventProcessor with the list.
    TessaLoomEvent* tree_left = nullptr;
    TessaLoomEvent* tree_right = nullptr;
    TessaLoomEvent* tree_parent = nullptr;
    uint32_t tree_priority = 0;
    // Where the event goes back when deleted: its pool, or null for a heap event.
    EventPool* pool = nullptr;
    // True when `extra` is a block this event must give back: a payload block of `pool` of
    // size class `extra_class`, or a heap block when `extra_class` is -1.
    bool owns_extra = false;
    int8_t extra_class = -1;
    alignas(16) unsigned char inline_data[kInlineBytes] = {};

    // The value bytes of a pin or MIDI event: parm3's bytes when parm2 <= 4, else extra.
    const void* Data() const { return parm2 <= 4 ? static_cast<const void*>(&parm3) : extra; }

    // Stores `size1 + size2` bytes as the value (parm2 := size). Joins two pieces (a ring's
    // wrap gives two). A pooled event takes a value over kInlineBytes from its pool's payload
    // blocks and never allocates; a heap event allocates. Returns false, and leaves the event
    // as it was, when no block can be had (pool blocks all taken or none large enough, which
    // the pool counts; or the heap is out of memory).
    bool SetValue(const void* data1, int32_t size1, const void* data2 = nullptr, int32_t size2 = 0);

    // Gives back an owned payload block (to the pool or the heap); extra becomes null.
    void ClearPayload();

    // Allocates an event: from `pool` when given and not exhausted; from the heap when no
    // pool is given. Null when the pool is exhausted (the caller's AddEvent(nullptr) is then
    // a no-op: the event is dropped, which the pool counts).
    static TessaLoomEvent* Create(EventPool* pool, int64_t time, int32_t type, int32_t parm1 = 0,
                                  int32_t parm2 = 0, int64_t parm3 = 0, int32_t parm4 = 0);
    // Frees extra data and returns the event to where it came from. Null is ignored.
    static void Destroy(TessaLoomEvent* e);
};

// A fixed pool of events and of payload blocks for their large values, filled at construction
// (GUI thread), grown only while the graph is built (Reserve, and Take while the build lets
// it), and used by one thread at a time: the audio thread while the master runs, the GUI
// thread during the build. Nothing is allocated while the master runs.
//
// Payload blocks come in a few size classes (ascending block size). A value takes a block of
// the smallest class that fits and has one free; a value larger than the largest class, or
// arriving when every class that fits is used up, is refused and counted.
class EventPool {
public:
    struct PayloadClass {
        std::size_t block_bytes;
        std::size_t count;
    };
    static constexpr std::size_t kMaxPayloadClasses = 8;
    // The master's default: 128 x 256 B, 32 x 1 KB, 16 x 4 KB, 4 x 64 KB = 384 KB. Long texts
    // (file names) fit the 1 KB class, SysEx dumps up to 64 KB the largest one.
    static constexpr PayloadClass kDefaultPayloadClasses[] = {
        {256, 128},
        {1024, 32},
        {4096, 16},
        {65536, 4},
    };

    // Events with the default payload classes.
    explicit EventPool(std::size_t capacity);
    // Events with the given payload classes (block sizes are rounded up to 16 bytes; classes
    // beyond kMaxPayloadClasses and empty ones are ignored).
    EventPool(std::size_t capacity, std::span<const PayloadClass> classes);
    ~EventPool();
    EventPool(const EventPool&) = delete;
    EventPool& operator=(const EventPool&) = delete;

    // [build] Grows the pool to at least `capacity` events. The new events are in a block of
    // their own whose pages are touched only as its events are first taken (or by
    // TouchUnused); events taken before stay where they are.
    void Reserve(std::size_t capacity);
    // [build] Gives up events never handed out until the pool holds no more than `capacity`
    // (events taken, or taken and given back, stay): a reserve made for a guess larger than
    // what came costs neither memory nor a touch of its pages. Blocks of which no event was
    // handed out are freed, or made again at the size kept.
    void LimitTo(std::size_t capacity);
    // [build] Writes once to every page of the events and payload blocks never handed out,
    // so that the thread that takes them later (the audio thread) meets no fresh page.
    void TouchUnused();

    // Null when exhausted (counted in DroppedCount and LostCount), unless the build lets the
    // pool grow: it then doubles.
    TessaLoomEvent* Take();
    // [build] While on, an exhausted pool grows instead of refusing an event. Never on while
    // the master runs.
    void SetGrowsWhenEmpty(bool on) { grows_when_empty_ = on; }
    void Give(TessaLoomEvent* e);
    // True while more than half the pool is free (the events an opening graph holds left out
    // of both: see SetHeldByOpening). MIDI that starts or changes something is queued only
    // then, while a message that ends something (a note-off, the pedal let go, all notes off)
    // may take the rest: a burst of notes then leaves some out, and the release of every note
    // let in still finds its events.
    bool HasRoomForNewMidi() const { return available_ > (capacity_ - held_by_opening_) / 2; }
    // [build] The events the opening graph has queued (its modules' first values), which the
    // pool was grown by and which are still taken when the first block's MIDI arrives: the
    // half new MIDI may fill is the half of the rest, so the first block lets in what later
    // ones do. (Once those events are handled, new MIDI may fill that much more.)
    void SetHeldByOpening(std::size_t events) { held_by_opening_ = std::min(events, capacity_); }
    // Counts a message refused for want of room, as a dropped event.
    void CountRefused() { ++dropped_; }

    std::size_t Capacity() const { return capacity_; }
    std::size_t Available() const { return available_; }
    // Number of events that could not be queued because the pool was empty, or (MIDI) was
    // refused for want of room.
    uint64_t DroppedCount() const { return dropped_; }
    // [any thread] Number of events lost because the pool was empty (the refused MIDI of
    // CountRefused left out: that has a report of its own).
    uint64_t LostCount() const { return lost_.load(std::memory_order_relaxed); }

    // A free block of at least `bytes`, or null (counted in RefusedPayloadCount). `*class_index`
    // receives the block's class, to be passed back to GivePayload.
    void* TakePayload(std::size_t bytes, int8_t* class_index);
    void GivePayload(void* block, int8_t class_index);

    std::size_t PayloadClassCount() const { return class_count_; }
    std::size_t PayloadBlockBytes(std::size_t c) const { return classes_[c].block_bytes; }
    std::size_t PayloadCapacity(std::size_t c) const { return classes_[c].count; }
    std::size_t PayloadAvailable(std::size_t c) const { return classes_[c].available; }
    // Largest value a pooled event can hold (0 without payload classes).
    std::size_t LargestPayload() const;
    // Bytes held by the payload blocks.
    std::size_t PayloadMemoryBytes() const;
    // Number of values that could not be stored because no payload block was free or large
    // enough.
    uint64_t RefusedPayloadCount() const { return refused_payloads_; }

private:
    struct payload_class {
        std::size_t block_bytes = 0;
        std::size_t count = 0;
        std::size_t available = 0;
        unsigned char* storage = nullptr;
        unsigned char* free = nullptr;  // free list linked through each block's first bytes
        unsigned char* fresh = nullptr;  // blocks from here on were never handed out
    };

    // The next event never taken yet (null when there is none).
    TessaLoomEvent* TakeFresh();

    // Every payload class's blocks and the events, in one block made with the pool.
    platform::LargeBlock memory_;
    // Blocks added by Reserve. The events never handed out: fresh_..fresh_end_ (in the pool's
    // block, then in each reserved one), then extra_[next_extra_] and the later blocks whole.
    std::vector<platform::LargeBlock> extra_;
    std::vector<std::size_t> extra_counts_;
    std::size_t next_extra_ = 0;
    TessaLoomEvent* fresh_ = nullptr;
    TessaLoomEvent* fresh_end_ = nullptr;
    TessaLoomEvent* storage_ = nullptr;
    TessaLoomEvent* free_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t available_ = 0;
    std::size_t held_by_opening_ = 0;
    uint64_t dropped_ = 0;
    // Written by the thread that uses the pool, read by another that reports the losses.
    std::atomic<uint64_t> lost_{0};
    bool grows_when_empty_ = false;
    payload_class classes_[kMaxPayloadClasses];
    std::size_t class_count_ = 0;
    uint64_t refused_payloads_ = 0;
};

// Receiver of GUI-to-DSP messages. The base ignores the message (the queue then skips
// its payload by length).
class dsp_msg_target {
public:
    virtual ~dsp_msg_target() = default;
    virtual void OnMessage(int32_t id, my_input_stream* stream);
};

class EventProcessor : public dsp_msg_target {
public:
    explicit EventProcessor(TlAudioMaster* master = nullptr);
    ~EventProcessor() override;
    EventProcessor(const EventProcessor&) = delete;
    EventProcessor& operator=(const EventProcessor&) = delete;

    // Virtual operations in slot order (after the destructor and OnMessage).
    virtual void ScheduleIfPending();
    virtual void RunBlock(int32_t start, int32_t count);
    virtual void OnUiNotify(int32_t type, int32_t argument);
    virtual void HandleEvent(TessaLoomEvent* e);

    // Inserts an event; ownership passes to the list. Null is ignored. Wakes a sleeping
    // (not suspended) processor first.
    void AddEvent(TessaLoomEvent* e);
    // Makes an event from the master's pool (heap when there is no master) and queues it.
    // Returns the queued event, or null when it was dropped.
    TessaLoomEvent* AddEvent(int64_t time, int32_t type, int32_t parm1 = 0, int32_t parm2 = 0,
                             int64_t parm3 = 0, int32_t parm4 = 0);
    // An unqueued event from the same source as AddEvent uses (for callers that fill in a
    // value before queuing).
    TessaLoomEvent* NewEvent(int64_t time, int32_t type, int32_t parm1 = 0, int32_t parm2 = 0,
                             int64_t parm3 = 0, int32_t parm4 = 0);

    void SetClock(int64_t time);
    void PurgeOlderPinEvents(int32_t plug_index);
    void DiscardOlderDueEvents(int32_t type);
    void DeleteAllEvents();

    // Removes the head event from the list and returns it (caller owns it), or null.
    TessaLoomEvent* PopFirstEvent();
    // The list in time order (events of one time in the order AddEvent gives them).
    TessaLoomEvent* FirstEvent() const { return events_head_; }
    TessaLoomEvent* LastEvent() const { return events_tail_; }
    bool HasEvents() const { return events_head_ != nullptr; }
    std::size_t EventCount() const;

    // Grid start of the master, or 0 without master: the "due" line of the trimming operations.
    int64_t DueLine() const;

    // Fields (public: the run list, the master and the module base all work on them). Those the
    // run loop touches on every pass come last: in a module (64-byte aligned) they fill the
    // object's second cache line, with the module base's first field, its process routine's
    // function.
    int32_t handle = -1;
    uint32_t flags = 0;
    bool wake_pending = false;
    // Set by the module base (ug_base) for its objects, through SetRunsProcessRoutine: the
    // master may then run a stretch with no event due by calling the module's process routine
    // itself, without RunBlock. Other processors in the run list always get RunBlock.
    bool RunsProcessRoutine() const { return runs_process_routine_; }
    void SetRunsProcessRoutine(bool on) {
        runs_process_routine_ = on;
        UpdateDirectRunLimit();
    }

private:
    bool runs_process_routine_ = false;

public:
    int32_t sort_order = -1;

private:
    TessaLoomEvent* events_head_ = nullptr;
    TessaLoomEvent* events_tail_ = nullptr;
    TessaLoomEvent* events_root_ = nullptr;

public:
    EventProcessor* run_prev = nullptr;
    TlAudioMaster* master = nullptr;
    int64_t clock = 0;
    // The master runs a stretch ending at `end` by a direct call of the process routine when
    // end <= direct_run_limit: one comparison for both conditions. It is the time of the first
    // queued event (no event due before it), the largest time when none is queued, and the
    // smallest time for a processor that does not run a process routine. Kept by every change
    // of the event list's head and of the flag; read only.
    int64_t direct_run_limit = std::numeric_limits<int64_t>::min();
    EventProcessor* run_next = nullptr;
    // The processor a few places further down the run list at the last pass: only a hint for
    // fetching memory early. It may be stale (the list changed since) or name a processor
    // that is gone, so it is never read through, only prefetched. Never null (at first the
    // processor itself), so the run loop needs no test.
    const void* run_ahead = this;
    // The block that processor writes (its own_block at the last pass), a hint in the same way.
    const void* block_ahead = this;
    // The memory this processor's run writes first (a module's first audio output block, else
    // the processor itself); read only to fill the hints above.
    const void* own_block = this;
    // Where this processor's run reads besides the cache line of these fields: two offsets
    // from the object's start (low and high 16 bits), fetched early as run_ahead is. A module
    // sets them at Open to the lines of its sample pointers (see ug_base::Open).
    uint32_t hot_lines = 128u | (192u << 16);
    // hot_lines of the processor run_ahead names, a hint in the same way.
    uint32_t lines_ahead = 128u | (192u << 16);

    static constexpr uint32_t kFlagSuspended = 0x80;
    // Set by the master when the processor is registered under a second handle, so that
    // unregistering it looks beyond its own handle (TlAudioMaster::UnregisterObject).
    static constexpr uint32_t kFlagMoreHandles = 0x80000000u;

protected:
    EventPool* PoolOf() const;
    void Unlink(TessaLoomEvent* e);
    void InsertAfter(TessaLoomEvent* at, TessaLoomEvent* e);  // at == null: new head

private:
    // An event due before the latest few is placed through the tree rather than by walking
    // further back: a host burst in no time order, or a module answering each of thousands of
    // notes with an event a few samples on, costs log n per event, not n.
    static constexpr int kTailWalkSteps = 16;

    // The last event whose time is <= t, or null when there is none (or every one is later).
    TessaLoomEvent* LastAtOrBefore(int64_t t) const;
    // Tree work behind InsertAfter and Unlink: e, already linked in the list, joins the tree
    // in its list position; e leaves the tree.
    void TreeInsert(TessaLoomEvent* at, TessaLoomEvent* e);
    void TreeRemove(TessaLoomEvent* e);
    void RotateUp(TessaLoomEvent* e);
    // A treap's priorities need only be independent of the events' order: a hash of the
    // event's address serves, and needs no state.
    static uint32_t PriorityOf(const TessaLoomEvent* e) {
        return static_cast<uint32_t>((reinterpret_cast<uintptr_t>(e) >> 4) * 0x9E3779B97F4A7C15ull >> 32);
    }

    void UpdateDirectRunLimit() {
        direct_run_limit = !runs_process_routine_       ? std::numeric_limits<int64_t>::min()
                           : events_head_ != nullptr ? events_head_->time
                                                     : std::numeric_limits<int64_t>::max();
    }
};
