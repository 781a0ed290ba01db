#pragma once
// The ring of host parameter changes made away from the GUI thread: any number of writers
// (the host's threads) push entries, one reader (the audio thread, inside the master's block)
// applies them in push order.
//
// The ring belongs to the plug-in object, not to the audio master: a writer that pushes while
// the graph is being torn down and built again pushes into memory that stays, and whatever it
// pushed is applied by the next master that runs. An entry is in the ring at most once (its
// own queued flag sees to that), so a ring as large as the entry count never fills.
//
// Threads:
//   [any]   Push, HasWaiting
//   [audio] Drain (one reader at a time: the thread inside the master's block)

#include <atomic>
#include <cstdint>
#include <memory>

class TlAudioMaster;

// The entry of the host-parameter ring: the one operation the reader calls on it.
// (vst_parameter implements it; the ring stores the interface so the engine does not depend
// on the parameter classes.)
class host_parameter_entry {
public:
    virtual ~host_parameter_entry() = default;
    // [audio] Applies the entry's stored value on the DSP side of `master`.
    virtual void ApplyOnAudioThread(TlAudioMaster* master) = 0;
};

class HostParameterRing {
public:
    static constexpr int32_t kSize = 1024;

    HostParameterRing();
    HostParameterRing(const HostParameterRing&) = delete;
    HostParameterRing& operator=(const HostParameterRing&) = delete;

    // [any] Appends `entry`. False when the ring is full (the push is dropped rather than
    // overwrite an unread slot) or the entry is null.
    bool Push(host_parameter_entry* entry);
    // [any] True when the oldest slot holds an unread entry.
    bool HasWaiting() const;
    // [audio] Applies every waiting entry in push order against `master`.
    void Drain(TlAudioMaster* master);

    // [any] The next number of the host's calls through this ring, in call order (1 first).
    // An entry keeps the number of its latest value, so the audio side can tell which of two
    // changes the host made last even when the ring holds them in another order.
    uint64_t NextStamp() { return next_stamp_.fetch_add(1, std::memory_order_acq_rel) + 1; }
    // [audio] The number of the latest program change or state applied; a value numbered
    // before it that names no program of its own is superseded by it.
    uint64_t ProgramStamp() const { return program_stamp_.load(std::memory_order_acquire); }
    void SetProgramStamp(uint64_t stamp) { program_stamp_.store(stamp, std::memory_order_release); }

private:
    std::unique_ptr<std::atomic<host_parameter_entry*>[]> slots_;
    std::atomic<int32_t> read_{0};
    std::atomic<int32_t> write_{0};
    std::atomic<uint64_t> next_stamp_{0};
    std::atomic<uint64_t> program_stamp_{0};
};
