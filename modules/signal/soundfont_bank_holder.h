#pragma once
// The SoundFont bank of a SoundFont module, handed from the GUI thread (which loads banks) to
// the module's voices on the audio thread (which play them).
//
// The GUI thread loads a bank completely, sets its channel programs and then publishes it;
// from then on only the audio thread touches the bank (zone lookups and the zone rebuilds of
// program and bank changes, which never allocate: the zone array's room is reserved when the
// bank loads). Nothing locks or waits:
//   - the newest bank is an atomic pointer, stored with release and loaded with acquire;
//   - each voice that takes the bank adds a reference (CSoundFont::AddRef) and drops it when
//     it lets go (CSoundFont::DropReference), which never frees anything;
//   - a voice marks itself as taking a bank (an atomic count of takers) from before it loads
//     the pointer until its reference is added, so the GUI never frees a bank that a voice has
//     loaded but not yet counted;
//   - banks that are no longer the newest are freed on the GUI thread only, once nobody holds
//     a reference while no voice is taking one. Otherwise they wait for the next collection.
// A bank is therefore never loaded or freed on the audio thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "modules/signal/CSoundFont.h"

class soundfont_bank_holder {
public:
    soundfont_bank_holder() = default;
    // Frees every bank; the voices that used them are gone by then (the engine graph is torn
    // down before the document).
    ~soundfont_bank_holder();
    soundfont_bank_holder(const soundfont_bank_holder&) = delete;
    soundfont_bank_holder& operator=(const soundfont_bank_holder&) = delete;

    // ---- GUI thread ----
    // Publishes a loaded bank (null: no bank), then frees the older banks no longer used.
    void Publish(std::unique_ptr<CSoundFont> bank);
    // Frees banks that are neither the newest nor in use. Returns how many remain retired.
    std::size_t CollectReleased();
    std::size_t RetiredCount() const { return retired_.size(); }

    // ---- Audio thread ----
    // The newest bank with a reference added, or null when none is published.
    CSoundFont* Acquire();
    // Lets go of a bank taken with Acquire (null is ignored).
    static void Release(CSoundFont* bank);

    // Any thread: the newest bank, without taking it (tests, the document's panel before the
    // engine runs).
    const CSoundFont* Newest() const { return newest_.load(std::memory_order_acquire); }

    // The MIDI channel the module's panel edits (0-15); the "Bank" and "Patch" pins act on it.
    void SetCurrentChannel(int32_t channel) { current_channel_.store(channel & 15, std::memory_order_relaxed); }
    int32_t CurrentChannel() const { return current_channel_.load(std::memory_order_relaxed); }

    // The panel's bank, program (-1: none) and on switch of each channel, which the voices
    // apply to their bank when told (the panel never changes a published bank itself).
    void SetChannelPreset(int32_t channel, int32_t bank, int32_t program, bool on = true) {
        presets_[channel & 15].store(
            static_cast<uint32_t>((on ? 0 : kOff) | (bank & 0xFF) << 8 | (program & 0xFF)),
            std::memory_order_relaxed);
    }
    int32_t ChannelBank(int32_t channel) const {
        return static_cast<int32_t>(presets_[channel & 15].load(std::memory_order_relaxed) >> 8 & 0xFF);
    }
    int32_t ChannelProgram(int32_t channel) const {
        return static_cast<int8_t>(presets_[channel & 15].load(std::memory_order_relaxed) & 0xFF);
    }
    bool ChannelOn(int32_t channel) const {
        return (presets_[channel & 15].load(std::memory_order_relaxed) & kOff) == 0;
    }

private:
    std::atomic<CSoundFont*> newest_{nullptr};
    static constexpr uint32_t kOff = 1u << 16;
    std::atomic<uint32_t> presets_[CSoundFont::kChannels] = {};
    std::atomic<int32_t> takers_{0};
    std::atomic<int32_t> current_channel_{0};
    // GUI thread only: banks replaced by a newer one, oldest first.
    std::vector<std::unique_ptr<CSoundFont>> retired_;
};
