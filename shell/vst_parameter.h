#pragma once
// One entry of the plug-in's VST parameter list (owned by TlVst, in host index order). The
// parameter classes derive from it; this base keeps what the host threads share: the cached
// normalised value, the value waiting for the audio thread, and the waiting flag, all
// atomics because a host may call setParameter from any thread while the audio thread
// applies the previous value.
//
// Threads: Bind, SetFromHost and ReportChange on the GUI thread; Queue and StorePending on
// any host thread; ApplyOnAudioThread on the audio thread only (through the master's ring).

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/TlAudioMaster.h"

class TlVst;

class vst_parameter : public host_parameter_entry {
public:
    vst_parameter() = default;
    ~vst_parameter() override = default;
    vst_parameter(const vst_parameter&) = delete;
    vst_parameter& operator=(const vst_parameter&) = delete;

    virtual std::u16string GetName() = 0;
    virtual std::u16string GetDisplay() = 0;
    virtual std::u16string GetLabel() { return {}; }
    virtual bool IsAutomatable() = 0;
    virtual bool IsExcludedFromAutomation() { return false; }
    // The first ordering key (larger first in the host's list).
    virtual uint8_t FirstSortByte() { return 0; }

    // Stores the owner and index, caches the parameter's current value (CurrentValue) and
    // tells the parameter its index (OnBound).
    void Bind(TlVst* owner, int32_t index);
    // [gui] Caches the value and sets the parameter at once, marked as coming from the host.
    void SetFromHost(float value);
    // [any] Caches the value and pushes the entry into the master's ring unless it already
    // waits there. False when the ring is full (the value stays cached).
    bool Queue(float value, TlAudioMaster* master);
    // [any] No master yet: keeps the value until StartPending.
    void StorePending(float value);
    // [gui] The master has started: queues a value kept by StorePending. True when one was.
    bool StartPending(TlAudioMaster* master);
    // [gui] The parameter changed on the GUI side: tells the host (automate opcode) when the
    // value differs from the cached one. Not for changes that came from the host.
    virtual void ReportChange(int32_t index, float value);

    // [audio] Takes the waiting value (the flag is cleared before the value is read, so a
    // value queued meanwhile is applied by its own push) and applies it.
    void ApplyOnAudioThread(TlAudioMaster* master) final;

    float GetCachedValue() const { return cached_.load(std::memory_order_acquire); }
    bool IsWaiting() const { return waiting_.load(std::memory_order_acquire); }
    TlVst* Owner() const { return owner_; }
    int32_t Index() const { return index_; }

protected:
    // The parameter's current normalised value (for Bind).
    virtual float CurrentValue() { return 0.0f; }
    virtual void OnBound() {}
    // [gui] Sets the parameter from the host.
    virtual void ApplyFromHost(float value) = 0;
    // [audio] Sets the DSP side.
    virtual void ApplyOnDsp(TlAudioMaster* master, float value) = 0;

    void SetCached(float value) { cached_.store(value, std::memory_order_release); }

private:
    TlVst* owner_ = nullptr;
    int32_t index_ = -1;
    std::atomic<float> cached_{0.0f};
    std::atomic<float> queued_{0.0f};
    std::atomic<bool> waiting_{false};
    std::atomic<bool> pending_{false};
};
