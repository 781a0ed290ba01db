#pragma once
// One SoundFont 2 bank in memory, shared by the SoundFont modules' panel and their DSP modules
// through a reference count. Answers which zone plays a key and velocity on a MIDI channel,
// which presets the bank has and whether a preset can be played.
//
// For each of the 16 MIDI channels the bank keeps the selected program and bank and the active
// zones built from them: every sample zone of the selected preset with its generators resolved,
// so that a note only scans the zones.
//
// Banks come from anywhere: every record index read from the file (bag, generator, instrument,
// sample and sample-link indices, and the ranges taken from the following record) is checked
// against its record count, and an index out of range finds nothing. Sample positions handed
// out by GetSampleHeader are clamped to the sample data with room for the interpolator's taps.
//
// Threads: loading runs on the GUI (or loader) thread, never on the audio thread; the
// reference count is atomic. A zone rebuild changes the zone array in place, so a lookup must
// not overlap a rebuild: both belong to one thread at a time (see soundfont_bank_holder). A
// loaded bank reserves room in its zone array for the largest preset on every channel, so a
// rebuild never allocates.

#include <atomic>
#include <memory>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {
class File;
}

// One active zone: word 0 is the MIDI channel, word 1 + g the value of generator g (0-59).
struct Jzone {
    static constexpr int kGenerators = 60;
    int16_t words[1 + kGenerators];

    void SetDefaults();
    int16_t GetGenerator(int generator) const { return words[1 + generator]; }
    void SetGenerator(int generator, int16_t value) { words[1 + generator] = value; }
    int Channel() const { return words[0]; }
    // Key (43) and velocity (44) ranges: low byte lower bound, high byte upper bound.
    int RangeLow(int generator) const { return static_cast<uint16_t>(GetGenerator(generator)) & 0xFF; }
    int RangeHigh(int generator) const { return static_cast<uint16_t>(GetGenerator(generator)) >> 8; }
};

// A sample header as the players use it, checked against the sample data.
struct soundfont_sample {
    // Positions in samples into the bank's sample words. start <= loop_start <= loop_end <= end,
    // all within [kInterpolationMargin, sample count - 1 - kInterpolationMargin], so that the
    // taps around any of them stay inside the data.
    int32_t start = 0;
    int32_t end = 0;
    int32_t loop_start = 0;
    int32_t loop_end = 0;
    bool has_loop = false;       // false when the loop is empty or reversed
    uint32_t sample_rate = 0;    // 0 plays nothing
    uint8_t recorded_key = 60;   // key of the recorded pitch
    int8_t pitch_correction = 0; // cents
    int32_t sample_link = -1;    // -1 when the link is out of range
    uint16_t sample_type = 0;
    bool rom = false;            // bit 15 of the type
};

class CSoundFont {
public:
    static constexpr int kChannels = 16;
    // The interpolator reads up to this many samples before and after the playing position
    // (its 8 taps reach 3 before and 4 after).
    static constexpr int32_t kInterpolationMargin = 4;
    // Zones one channel keeps at most: a hostile bank can name the same large instrument from
    // thousands of preset bags; the zones past this many are dropped.
    static constexpr std::size_t kMaxZonesPerChannel = 2048;

    enum class load_result { ok, cant_open, not_soundfont, damaged, compressed };

    struct channel_entry {
        int8_t program = -1;   // -1 = none selected
        uint8_t bank = 0xFF;   // 0xFF = none selected
        uint8_t enabled = 1;
    };

    CSoundFont() = default;
    CSoundFont(const CSoundFont&) = delete;
    CSoundFont& operator=(const CSoundFont&) = delete;

    // Reads the bank from the file's current position. Returns true on failure; LastError()
    // then tells why. Not on the audio thread.
    bool Load(platform::File& file);
    load_result LastError() const { return last_error_; }
    // The message shown for a refusal; empty for ok.
    static std::string Message(load_result r);

    void FreeChunks();

    void SetChannelProgram(int channel, int program);
    void SetChannelBank(int channel, int bank);
    const channel_entry& Channel(int channel) const { return channels_[channel & 15]; }
    void SetChannelEnabled(int channel, bool enabled) { channels_[channel & 15].enabled = enabled ? 1 : 0; }
    bool BuildChannelZones(int channel, int bank, int program);

    // The zone that plays the key and velocity on the channel; null for none. No allocation.
    const Jzone* FindZone(int channel, int key, int velocity) const;
    const std::vector<Jzone>& Zones() const { return zones_; }

    // Index of the preset record, or -1.
    int FindPreset(int bank, int program) const;
    std::string GetPresetName(int bank, int program) const;
    // 0 = has a RAM sample, 1 = missing or without sample zones, 2 = only ROM samples.
    int ClassifyPreset(int bank, int program) const;
    bool BankHasNoRamSample(int bank) const;
    // The checked header of a sample. A sample index out of range, or sample data shorter than
    // the interpolator's taps, answers an empty sample (all positions and the rate 0).
    soundfont_sample GetSampleHeader(int index) const;
    // The sample words (16-bit signed) and their count.
    const int16_t* SampleData() const { return samples_ != nullptr ? samples_->words.get() : nullptr; }
    int32_t SampleCount() const { return samples_ != nullptr ? samples_->count : 0; }
    // True when this bank's sample words are the same memory as `other`'s (banks loaded from
    // the same bytes share them).
    bool SharesSamplesWith(const CSoundFont& other) const {
        return samples_ != nullptr && samples_ == other.samples_;
    }

    // Sharing: whoever keeps a pointer adds a reference; the release that brings the count to
    // 0 deletes the bank (on the releasing thread, which must not be the audio thread).
    void AddRef() { ref_count_.fetch_add(1, std::memory_order_relaxed); }
    void Release();
    // Drops a reference without ever freeing the bank (the audio thread's side of a bank that
    // soundfont_bank_holder owns and frees on the GUI thread).
    void DropReference() { ref_count_.fetch_sub(1, std::memory_order_release); }
    int32_t InUse() const { return ref_count_.load(std::memory_order_acquire); }
    int32_t RefCount() const { return ref_count_.load(std::memory_order_relaxed); }

    // Counts of whole records, as read.
    int32_t PresetCount() const { return phdr_count_; }
    // Zones the array holds without allocating (room for the largest preset on 16 channels).
    std::size_t ZoneCapacity() const { return zones_.capacity(); }

private:
    void ReserveZoneCapacity();
    // Bounded record ranges: [first, last) of the child records of record `index`.
    bool PresetBags(int preset, int& first, int& last) const;
    bool PresetGens(int bag, int& first, int& last) const;
    bool InstrumentBags(int instrument, int& first, int& last) const;
    bool InstrumentGens(int bag, int& first, int& last) const;
    void AddInstrumentZones(int channel, int instrument, std::size_t limit);
    int PresetInstrument(int bag) const;  // -1 when the bag has no instrument generator
    // 0 when the instrument reaches a RAM sample, 2 when only ROM samples, 1 none.
    int ClassifyInstrument(int instrument) const;

    int32_t imod_count_ = 0, ibag_count_ = 0, inst_count_ = 0, pgen_count_ = 0, pbag_count_ = 0,
            pmod_count_ = 0, phdr_count_ = 0, shdr_count_ = 0, smpl_count_ = 0, igen_count_ = 0;
    std::vector<uint8_t> pmod_, ibag_, inst_, pgen_, imod_, pbag_, smpl_, shdr_, phdr_, igen_;
    channel_entry channels_[kChannels];
    std::atomic<int32_t> ref_count_{0};
    // The "smpl" chunk decoded from its little-endian bytes. They never change once read, so
    // banks loaded from the same bytes (the 16 channel players of one project naming one
    // bank) share one copy; see Load.
    struct sample_words {
        std::unique_ptr<int16_t[]> words;
        int32_t count = 0;
    };
    static std::shared_ptr<const sample_words> ReadSampleWords(platform::File& file, int64_t at, int32_t count);
    std::shared_ptr<const sample_words> samples_;
    std::vector<Jzone> zones_;
    int64_t generators_visited_ = 0;  // work counter of ReserveZoneCapacity
    load_result last_error_ = load_result::ok;
};
