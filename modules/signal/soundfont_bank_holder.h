#pragma once
// The SoundFont bank of a SoundFont module, handed from the GUI thread (which loads banks) to
// the module's voices on the audio thread (which play them).
//
// The GUI thread loads a bank completely, sets its channel programs and then publishes it;
// from then on only the audio thread touches the bank (zone lookups and the zone rebuilds of
// program and bank changes, which never allocate nor meet a fresh page: the zone array's room
// is reserved and written through when the bank loads). Nothing locks or waits:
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
    // apply to their bank when told (the panel never changes a published bank itself). Each
    // request the panel posts to the voices carries the number NextRequest gave it.
    void SetChannelPreset(int32_t channel, int32_t bank, int32_t program, bool on = true) {
        presets_[channel & 15].store(Pack(bank, program), std::memory_order_relaxed);
        on_[channel & 15].store(on, std::memory_order_relaxed);
    }
    int32_t ChannelBank(int32_t channel) const { return BankOf(presets_[channel & 15].load(std::memory_order_relaxed)); }
    int32_t ChannelProgram(int32_t channel) const {
        return ProgramOf(presets_[channel & 15].load(std::memory_order_relaxed));
    }
    bool ChannelOn(int32_t channel) const { return on_[channel & 15].load(std::memory_order_relaxed); }
    // GUI thread: the number of a new request (1..2^26-1, wrapping past 0), to be carried in
    // the request's message (see RequestNumber).
    int32_t NextRequest() {
        requested_ = requested_ % kRequestMask + 1;
        return requested_;
    }

    // What the voices play: the bank and program each channel has in the published bank,
    // after MIDI program changes, bank selects, the module's "Bank" and "Patch" pins and the
    // panel's requests, and the status of the last note (0, or 1: it needs a ROM sample).
    // The clone master writes them before it sends its refresh; the panel reads them when it
    // handles the refresh and before a touch, so that it shows what plays and never sends a
    // preset the music has changed since.
    // Audio thread (the clone master): `request` is the last panel request applied (0: none).
    void PublishPlaying(const CSoundFont& bank, int32_t status, int32_t request = 0) {
        for (int32_t c = 0; c < CSoundFont::kChannels; ++c)
            playing_[c].store(Pack(bank.Channel(c).bank, bank.Channel(c).program), std::memory_order_relaxed);
        status_.store(status, std::memory_order_relaxed);
        if (request != 0) applied_.store(request, std::memory_order_relaxed);
        published_.store(true, std::memory_order_release);
    }
    // Audio thread: false for a request older than one already applied (a voice that was
    // asleep while a newer request and a MIDI program change came must not bring it back).
    bool IsNewRequest(int32_t request) const {
        const int32_t ahead = (request - applied_.load(std::memory_order_relaxed)) & kRequestMask;
        return request == 0 || (ahead != 0 && ahead < kRequestMask / 2);
    }
    // GUI thread: true when the voices have published their table and applied every request
    // the panel posted (before that the table may still hold what a request replaces).
    bool PlayingIsCurrent() const {
        return published_.load(std::memory_order_acquire) && applied_.load(std::memory_order_relaxed) == requested_;
    }
    // GUI thread, while no voice runs (a new graph): the old graph's requests are gone, and
    // nothing is published for the new one yet.
    void ForgetPlaying() {
        applied_.store(requested_, std::memory_order_relaxed);
        published_.store(false, std::memory_order_relaxed);
    }
    int32_t PlayingBank(int32_t channel) const { return BankOf(playing_[channel & 15].load(std::memory_order_relaxed)); }
    int32_t PlayingProgram(int32_t channel) const {
        return ProgramOf(playing_[channel & 15].load(std::memory_order_relaxed));
    }
    int32_t PlayingStatus() const { return status_.load(std::memory_order_relaxed); }

    // A notification's argument that carries a request number and a channel (-1: all).
    static int32_t RequestArgument(int32_t request, int32_t channel) {
        return (request & kRequestMask) << 5 | ((channel + 1) & 31);
    }
    static int32_t RequestNumber(int32_t argument) { return (argument >> 5) & kRequestMask; }
    static int32_t RequestChannel(int32_t argument) { return (argument & 31) - 1; }

private:
    static constexpr int32_t kRequestMask = (1 << 26) - 1;
    static uint32_t Pack(int32_t bank, int32_t program) {
        return static_cast<uint32_t>((bank & 0xFF) << 8 | (program & 0xFF));
    }
    static int32_t BankOf(uint32_t packed) { return static_cast<int32_t>(packed >> 8 & 0xFF); }
    static int32_t ProgramOf(uint32_t packed) { return static_cast<int8_t>(packed & 0xFF); }

    std::atomic<CSoundFont*> newest_{nullptr};
    std::atomic<uint32_t> presets_[CSoundFont::kChannels] = {};
    std::atomic<bool> on_[CSoundFont::kChannels] = {true, true, true, true, true, true, true, true,
                                                    true, true, true, true, true, true, true, true};
    std::atomic<uint32_t> playing_[CSoundFont::kChannels] = {};
    std::atomic<int32_t> status_{0};
    std::atomic<bool> published_{false};
    std::atomic<int32_t> applied_{0};
    int32_t requested_ = 0;  // GUI thread only
    std::atomic<int32_t> takers_{0};
    std::atomic<int32_t> current_channel_{0};
    // GUI thread only: banks replaced by a newer one, oldest first.
    std::vector<std::unique_ptr<CSoundFont>> retired_;
};
