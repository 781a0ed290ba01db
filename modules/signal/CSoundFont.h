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
// out by GetSampleHeader are clamped to the sample data; the data is padded with silence on
// both sides, so the interpolator's taps around any position stay inside memory.
//
// What a file holds never changes once read, so it lives in an immutable part that banks read
// from the same file share: the records, the sample words, every instrument's zones resolved
// once at load, every preset's layers (instrument and ranges) and an index of the presets by
// bank and program. A program change then only copies resolved zones, and the work a load
// may do is bounded: a bank whose records refer to each other so often that resolving them
// would pass a budget (a hostile file) is refused. Banks are shared by file identity (device,
// inode, size and modification time) without reading the file again, and otherwise by equal
// content (records and sample words).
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
struct ReaderCache;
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
    // all within [0, sample count - 1]; the padding around the words keeps the interpolator's
    // taps inside memory.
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
    // Silent words before the first sample word and after the last one: the taps around the
    // first and last positions, and the 8-word vector load of the interpolator, read them.
    static constexpr int32_t kSamplePadding = 8;
    // Zones one channel keeps at most: a hostile bank can name the same large instrument from
    // thousands of preset bags; the zones past this many are dropped.
    static constexpr std::size_t kMaxZonesPerChannel = 2048;
    // Bags and generators a load visits at most while resolving instruments, and again while
    // resolving presets. A well-formed bank visits each record once (16-bit indices: at most
    // about 131,000 each); only records whose ranges overlap over and over come near this.
    static constexpr int64_t kResolveBudget = 1'000'000;
    // Resolved instrument zones and preset layers a bank keeps at most (a well-formed bank has
    // at most 65,535 of each).
    static constexpr std::size_t kMaxResolvedZones = 131'072;
    static constexpr std::size_t kMaxLayers = 262'144;

    // cant_open is the caller's, for a file it could not open; a file Load reads but that does
    // not begin as a SoundFont 2 bank is not_soundfont, one whose records are broken damaged.
    enum class load_result { ok, cant_open, not_soundfont, damaged, compressed, too_complex, no_presets };

    struct channel_entry {
        int8_t program = -1;   // -1 = none selected
        uint8_t bank = 0xFF;   // 0xFF = none selected
        uint8_t enabled = 1;
    };

    CSoundFont() = default;
    ~CSoundFont();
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
    // Copies the preset's resolved zones to the channel; never allocates on a loaded bank.
    bool BuildChannelZones(int channel, int bank, int program);

    // The zone that plays the key and velocity on the channel; null for none. No allocation.
    const Jzone* FindZone(int channel, int key, int velocity) const;
    const std::vector<Jzone>& Zones() const { return zones_; }

    // Index of the preset record, or -1 (a binary search over the load's index).
    int FindPreset(int bank, int program) const;
    std::string GetPresetName(int bank, int program) const;
    // 0 = has a RAM sample, 1 = missing or without sample zones, 2 = only ROM samples.
    int ClassifyPreset(int bank, int program) const;
    bool BankHasNoRamSample(int bank) const;
    // The checked header of a sample. A sample index out of range, or no sample data, answers
    // an empty sample (all positions and the rate 0).
    soundfont_sample GetSampleHeader(int index) const;
    // The sample words (16-bit signed) and their count; kSamplePadding zero words lie before
    // the first and after the last.
    const int16_t* SampleData() const { return sample_words_; }
    int32_t SampleCount() const { return sample_count_; }
    // True when this bank's sample words are the same memory as `other`'s (banks loaded from
    // the same file or the same bytes share them).
    bool SharesSamplesWith(const CSoundFont& other) const {
        return sample_words_ != nullptr && sample_words_ == other.sample_words_;
    }
    // True when this bank shares everything read from its file with `other`.
    bool SharesFileWith(const CSoundFont& other) const { return data_ != nullptr && data_ == other.data_; }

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
    int32_t PresetCount() const;
    // Zones the array holds without allocating (room for the largest preset on 16 channels).
    std::size_t ZoneCapacity() const { return zones_.capacity(); }

    // What a bank keeps from its file; immutable once loaded and shared between banks.
    struct file_data;

private:
    static void KeepInCache(platform::ReaderCache* cache, const std::shared_ptr<const file_data>& data);

    std::shared_ptr<const file_data> data_;
    const int16_t* sample_words_ = nullptr;  // data_'s words, for the players' reads
    int32_t sample_count_ = 0;
    channel_entry channels_[kChannels];
    std::atomic<int32_t> ref_count_{0};
    std::vector<Jzone> zones_;
    load_result last_error_ = load_result::ok;
};
