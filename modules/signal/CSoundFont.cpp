#include "modules/signal/CSoundFont.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>

#include "modules/signal/CRiffFile.h"
#include "platform/File.h"
#include "platform/MemFile.h"

namespace {

uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Record sizes in bytes.
constexpr int kPhdr = 38, kBag = 4, kMod = 10, kGen = 4, kInst = 22, kShdr = 46;

constexpr int kGenInstrument = 41;
constexpr int kGenKeyRange = 43;
constexpr int kGenVelocityRange = 44;
constexpr int kGenSample = 53;

constexpr uint16_t kRomSample = 0x8000;
constexpr uint16_t kCompressedSample = 0x0010;

}  // namespace

void Jzone::SetDefaults() {
    std::fill(std::begin(words), std::end(words), int16_t{0});
    SetGenerator(8, 13500);
    for (int g : {21, 23, 25, 26, 27, 28, 30, 33, 34, 35, 36, 38}) SetGenerator(g, -12000);
    SetGenerator(kGenKeyRange, 0x7F00);
    SetGenerator(kGenVelocityRange, 0x7F00);
    for (int g : {46, 47, 58}) SetGenerator(g, -1);
    SetGenerator(56, 100);
}

std::string CSoundFont::Message(load_result r) {
    switch (r) {
        case load_result::ok: return {};
        case load_result::cant_open: return "Can't open the SoundFont file.";
        case load_result::not_soundfont: return "The file is not a SoundFont 2 bank.";
        case load_result::damaged: return "The SoundFont file is damaged.";
        case load_result::compressed:
            return "The SoundFont is compressed (SF3); only uncompressed SoundFont 2 banks can be played.";
    }
    return {};
}

namespace {

// Sample words read by earlier loads that some bank still holds. Loads run on GUI threads
// (never the audio thread), possibly more than one, hence the lock.
std::mutex g_shared_samples_lock;
std::vector<std::weak_ptr<const void>> g_shared_samples;

}  // namespace

// Reads `count` sample words at `at` in the file. When a bank already loaded holds the same
// words (compared in full, so only equal bytes are ever shared), its copy is used instead.
// A memory file (an embedded bank) is compared in place without copying first. Null when the
// file is short.
std::shared_ptr<const CSoundFont::sample_words> CSoundFont::ReadSampleWords(platform::File& file, int64_t at,
                                                                           int32_t count) {
    const std::size_t bytes = static_cast<std::size_t>(count) * 2;
    std::shared_ptr<sample_words> fresh;
    const uint8_t* source = nullptr;
    if (auto* mem = dynamic_cast<platform::MemFile*>(&file);
        mem != nullptr && at >= 0 && at <= mem->length() && bytes <= static_cast<uint64_t>(mem->length() - at)) {
        source = mem->data() + at;
    } else {
        fresh = std::make_shared<sample_words>();
        // Not value-initialised: every word is read over at once.
        fresh->words.reset(new int16_t[bytes / 2 + 1]);
        fresh->count = count;
        if (!file.seek(at) || (bytes > 0 && !file.read_exact(fresh->words.get(), bytes))) return nullptr;
        source = reinterpret_cast<const uint8_t*>(fresh->words.get());
    }
    std::lock_guard<std::mutex> lock(g_shared_samples_lock);
    if constexpr (std::endian::native == std::endian::little) {
        for (const std::weak_ptr<const void>& w : g_shared_samples) {
            auto held = std::static_pointer_cast<const sample_words>(w.lock());
            if (held != nullptr && held->count == count && std::memcmp(held->words.get(), source, bytes) == 0)
                return held;
        }
    }
    if (fresh == nullptr) {
        fresh = std::make_shared<sample_words>();
        fresh->words.reset(new int16_t[bytes / 2 + 1]);
        fresh->count = count;
        std::memcpy(fresh->words.get(), source, bytes);
    }
    if constexpr (std::endian::native != std::endian::little) {
        auto* w = reinterpret_cast<uint8_t*>(fresh->words.get());
        for (int32_t i = 0; i < count; ++i) fresh->words[i] = static_cast<int16_t>(le16(w + 2 * i));
    }
    std::erase_if(g_shared_samples, [](const std::weak_ptr<const void>& w) { return w.expired(); });
    g_shared_samples.push_back(std::static_pointer_cast<const void>(std::shared_ptr<const sample_words>(fresh)));
    return fresh;
}

bool CSoundFont::Load(platform::File& file) {
    // Zones resolved from an earlier bank would name samples this one may not have.
    zones_.clear();
    FreeChunks();
    const int64_t origin = file.position();
    int32_t smpl_offset = -1;
    CRiffFile riff;
    uint32_t form = 0;
    if (riff.OpenFile(file, form)) {
        last_error_ = load_result::cant_open;
        return true;
    }
    if (form != CRiffFile::FourCc("sfbk")) {
        last_error_ = load_result::not_soundfont;
        return true;
    }
    std::vector<uint8_t> version;
    int32_t version_count = 0;
    using M = CRiffFile::riff_match;
    riff.AddMatch(M("Version", "INFO", "ifil", &version, &version_count, 4, nullptr));
    // The sample words are read afterwards, straight into their final place.
    riff.AddMatch(M("Sample Data", "sdta", "smpl", nullptr, &smpl_count_, 2, &smpl_offset));
    riff.AddMatch(M("Preset Headers", "pdta", "phdr", &phdr_, &phdr_count_, kPhdr, nullptr));
    riff.AddMatch(M("Preset Bag Headers", "pdta", "pbag", &pbag_, &pbag_count_, kBag, nullptr));
    riff.AddMatch(M("Preset Layer Modulators", "pdta", "pmod", &pmod_, &pmod_count_, kMod, nullptr));
    riff.AddMatch(M("Preset Layers", "pdta", "pgen", &pgen_, &pgen_count_, kGen, nullptr));
    riff.AddMatch(M("Instruments", "pdta", "inst", &inst_, &inst_count_, kInst, nullptr));
    riff.AddMatch(M("Inst Splits", "pdta", "ibag", &ibag_, &ibag_count_, kBag, nullptr));
    riff.AddMatch(M("Inst Split Modulators", "pdta", "imod", &imod_, &imod_count_, kMod, nullptr));
    riff.AddMatch(M("Inst Split Split Gens", "pdta", "igen", &igen_, &igen_count_, kGen, nullptr));
    riff.AddMatch(M("Sample Headers", "pdta", "shdr", &shdr_, &shdr_count_, kShdr, nullptr));
    if (riff.ReadChunks()) {
        FreeChunks();
        last_error_ = load_result::damaged;
        return true;
    }
    // Version 3 banks hold compressed samples in "smpl", which would play as noise.
    bool compressed = version_count > 0 && le16(version.data()) >= 3;
    for (int32_t i = 0; i < shdr_count_ && !compressed; ++i)
        compressed = (le16(shdr_.data() + i * kShdr + 44) & kCompressedSample) != 0;
    if (compressed) {
        FreeChunks();
        last_error_ = load_result::compressed;
        return true;
    }
    if (smpl_offset >= 0 && smpl_count_ > 0) {
        samples_ = ReadSampleWords(file, origin + smpl_offset, smpl_count_);
        if (samples_ == nullptr) {
            FreeChunks();
            last_error_ = load_result::damaged;
            return true;
        }
    } else {
        smpl_count_ = 0;
    }
    ReserveZoneCapacity();
    last_error_ = load_result::ok;
    return false;
}

// Builds every preset once to find the largest, then reserves room for it on every channel,
// so that program and bank changes on the audio thread rebuild zones without allocating.
// A hostile bank whose records all overlap could make this take very long: past a budget of
// visited generators the room for the largest possible preset is reserved instead.
void CSoundFont::ReserveZoneCapacity() {
    constexpr int64_t kBudget = 4'000'000;
    std::size_t largest = 0;
    generators_visited_ = 0;
    for (int preset = 0; preset + 1 < phdr_count_; ++preset) {
        if (generators_visited_ > kBudget) {
            largest = kMaxZonesPerChannel;
            break;
        }
        const uint8_t* r = phdr_.data() + preset * kPhdr;
        zones_.clear();
        BuildChannelZones(0, le16(r + 22), le16(r + 20));
        largest = std::max(largest, zones_.size());
    }
    zones_.clear();
    zones_.shrink_to_fit();
    zones_.reserve(largest * kChannels);
}

void CSoundFont::FreeChunks() {
    for (std::vector<uint8_t>* v : {&pmod_, &ibag_, &inst_, &pgen_, &imod_, &pbag_, &smpl_, &shdr_, &phdr_, &igen_}) {
        v->clear();
        v->shrink_to_fit();
    }
    imod_count_ = ibag_count_ = inst_count_ = pgen_count_ = pbag_count_ = pmod_count_ = phdr_count_ =
        shdr_count_ = smpl_count_ = igen_count_ = 0;
    samples_.reset();
}

void CSoundFont::Release() {
    if (ref_count_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

// Every range below comes from a record and the record after it; both must exist, and the
// range is cut to the child records that exist. A range whose end lies before its start is
// empty.
bool CSoundFont::PresetBags(int preset, int& first, int& last) const {
    if (preset < 0 || preset + 1 >= phdr_count_) return false;
    first = le16(phdr_.data() + preset * kPhdr + 24);
    last = std::min<int>(le16(phdr_.data() + (preset + 1) * kPhdr + 24), pbag_count_ - 1);
    return first < last;
}

bool CSoundFont::PresetGens(int bag, int& first, int& last) const {
    if (bag < 0 || bag + 1 >= pbag_count_) return false;
    first = le16(pbag_.data() + bag * kBag);
    last = std::min<int>(le16(pbag_.data() + (bag + 1) * kBag), pgen_count_);
    return first < last;
}

bool CSoundFont::InstrumentBags(int instrument, int& first, int& last) const {
    if (instrument < 0 || instrument + 1 >= inst_count_) return false;
    first = le16(inst_.data() + instrument * kInst + 20);
    last = std::min<int>(le16(inst_.data() + (instrument + 1) * kInst + 20), ibag_count_ - 1);
    return first < last;
}

bool CSoundFont::InstrumentGens(int bag, int& first, int& last) const {
    if (bag < 0 || bag + 1 >= ibag_count_) return false;
    first = le16(ibag_.data() + bag * kBag);
    last = std::min<int>(le16(ibag_.data() + (bag + 1) * kBag), igen_count_);
    return first < last;
}

int CSoundFont::FindPreset(int bank, int program) const {
    for (int i = 0; i + 1 < phdr_count_; ++i) {
        const uint8_t* r = phdr_.data() + i * kPhdr;
        if (le16(r + 22) == bank && le16(r + 20) == program) return i;
    }
    return -1;
}

std::string CSoundFont::GetPresetName(int bank, int program) const {
    const int preset = FindPreset(bank, program);
    if (preset < 0) return {};
    const char* name = reinterpret_cast<const char*>(phdr_.data() + preset * kPhdr);
    return std::string(name, std::find(name, name + 20, '\0'));
}

void CSoundFont::SetChannelProgram(int channel, int program) {
    channel_entry& c = channels_[channel & 15];
    if (c.program == program) return;
    c.program = static_cast<int8_t>(program);
    BuildChannelZones(channel & 15, c.bank, c.program);
}

void CSoundFont::SetChannelBank(int channel, int bank) {
    channel_entry& c = channels_[channel & 15];
    if (c.bank == bank) return;
    c.bank = static_cast<uint8_t>(bank);
    if (c.program >= 0) BuildChannelZones(channel & 15, c.bank, c.program);
}

int CSoundFont::PresetInstrument(int bag) const {
    int first = 0, last = 0;
    int instrument = -1;
    if (!PresetGens(bag, first, last)) return -1;
    for (int g = first; g < last; ++g) {
        const uint8_t* r = pgen_.data() + g * kGen;
        if (le16(r) == kGenInstrument) instrument = le16(r + 2);
    }
    return instrument;
}

bool CSoundFont::BuildChannelZones(int channel, int bank, int program) {
    std::erase_if(zones_, [channel](const Jzone& z) { return z.Channel() == channel; });
    if (phdr_count_ == 0) return false;
    const int preset = FindPreset(bank, program);
    if (preset < 0) return false;
    // Ranges of a preset zone narrow only the zones this preset adds on this channel: a global
    // preset zone (one without an instrument) must not reach other channels' zones.
    const std::size_t preset_first = zones_.size();
    const std::size_t limit = preset_first + kMaxZonesPerChannel;
    int bag_first = 0, bag_last = 0;
    if (!PresetBags(preset, bag_first, bag_last)) return true;
    for (int bag = bag_first; bag < bag_last && zones_.size() < limit; ++bag) {
        std::size_t first_new = preset_first;
        int gen_first = 0, gen_last = 0;
        if (!PresetGens(bag, gen_first, gen_last)) continue;
        generators_visited_ += gen_last - gen_first;
        for (int g = gen_last - 1; g >= gen_first; --g) {
            const uint8_t* r = pgen_.data() + g * kGen;
            const int number = le16(r);
            if (number == kGenInstrument) {
                first_new = zones_.size();
                AddInstrumentZones(channel, le16(r + 2), limit);
            } else if (number == kGenKeyRange || number == kGenVelocityRange) {
                const int lo = r[2], hi = r[3];
                for (std::size_t z = first_new; z < zones_.size(); ++z) {
                    Jzone& zone = zones_[z];
                    const int new_lo = std::max(zone.RangeLow(number), lo);
                    const int new_hi = std::min(zone.RangeHigh(number), hi);
                    zone.SetGenerator(number, static_cast<int16_t>(new_lo | new_hi << 8));
                }
            }
        }
    }
    return true;
}

void CSoundFont::AddInstrumentZones(int channel, int instrument, std::size_t limit) {
    int bag_first = 0, bag_last = 0;
    if (!InstrumentBags(instrument, bag_first, bag_last)) return;
    Jzone base;
    base.SetDefaults();
    for (int bag = bag_first; bag < bag_last && zones_.size() < limit; ++bag) {
        Jzone zone = base;
        int gen_first = 0, gen_last = 0;
        const bool has_gens = InstrumentGens(bag, gen_first, gen_last);
        int last_number = -1;
        if (has_gens) generators_visited_ += gen_last - gen_first;
        for (int g = gen_first; has_gens && g < gen_last; ++g) {
            const uint8_t* r = igen_.data() + g * kGen;
            last_number = le16(r);
            if (last_number < Jzone::kGenerators) zone.SetGenerator(last_number, static_cast<int16_t>(le16(r + 2)));
        }
        if (has_gens && last_number == kGenSample) {
            // A zone naming a sample that does not exist is no zone.
            const int sample = static_cast<uint16_t>(zone.GetGenerator(kGenSample));
            if (sample >= shdr_count_) continue;
            zone.words[0] = static_cast<int16_t>(channel);
            zones_.push_back(zone);
        } else {
            base = zone;
        }
    }
}

const Jzone* CSoundFont::FindZone(int channel, int key, int velocity) const {
    for (auto it = zones_.rbegin(); it != zones_.rend(); ++it) {
        const Jzone& z = *it;
        if (z.Channel() == channel && z.RangeLow(kGenKeyRange) <= key && key <= z.RangeHigh(kGenKeyRange) &&
            z.RangeLow(kGenVelocityRange) <= velocity && velocity <= z.RangeHigh(kGenVelocityRange))
            return &z;
    }
    return nullptr;
}

int CSoundFont::ClassifyInstrument(int instrument) const {
    int bag_first = 0, bag_last = 0;
    if (!InstrumentBags(instrument, bag_first, bag_last)) return 1;
    bool rom = false;
    for (int bag = bag_first; bag < bag_last; ++bag) {
        int gen_first = 0, gen_last = 0;
        if (!InstrumentGens(bag, gen_first, gen_last)) continue;
        for (int g = gen_first; g < gen_last; ++g) {
            const uint8_t* r = igen_.data() + g * kGen;
            if (le16(r) != kGenSample) continue;
            const int sample = le16(r + 2);
            if (sample >= shdr_count_) continue;
            if ((le16(shdr_.data() + sample * kShdr + 44) & kRomSample) == 0) return 0;
            rom = true;
        }
    }
    return rom ? 2 : 1;
}

int CSoundFont::ClassifyPreset(int bank, int program) const {
    const int preset = FindPreset(bank, program);
    int bag_first = 0, bag_last = 0;
    if (preset < 0 || !PresetBags(preset, bag_first, bag_last)) return 1;
    int instrument = -1;
    for (int bag = bag_first; bag < bag_last; ++bag) {
        const int i = PresetInstrument(bag);
        if (i >= 0) instrument = i;
    }
    return instrument < 0 ? 1 : ClassifyInstrument(instrument);
}

bool CSoundFont::BankHasNoRamSample(int bank) const {
    if (phdr_count_ == 0) return false;
    for (int preset = 0; preset + 1 < phdr_count_; ++preset) {
        if (le16(phdr_.data() + preset * kPhdr + 22) != bank) continue;
        int bag_first = 0, bag_last = 0;
        if (!PresetBags(preset, bag_first, bag_last)) continue;
        for (int bag = bag_first; bag < bag_last; ++bag) {
            const int instrument = PresetInstrument(bag);
            if (instrument >= 0 && ClassifyInstrument(instrument) == 0) return false;
        }
    }
    return true;
}

soundfont_sample CSoundFont::GetSampleHeader(int index) const {
    soundfont_sample s;
    if (index < 0 || index >= shdr_count_) return s;
    const uint8_t* r = shdr_.data() + index * kShdr;
    const int64_t count = SampleCount();
    // Every position the player may reach, plus the taps around it, stays inside the data;
    // data too short for the taps leaves the sample empty (rate 0 plays nothing).
    if (count < 2 * kInterpolationMargin + 1) return s;
    const int64_t lo = kInterpolationMargin;
    const int64_t hi = count - 1 - kInterpolationMargin;
    auto clamp = [](int64_t v, int64_t a, int64_t b) { return std::clamp(v, a, b); };
    const int64_t start = clamp(le32(r + 20), lo, hi);
    const int64_t end = clamp(le32(r + 24), start, hi);
    int64_t loop_start = clamp(le32(r + 28), start, end);
    int64_t loop_end = clamp(le32(r + 32), start, end);
    s.has_loop = loop_end > loop_start;
    if (!s.has_loop) loop_start = loop_end = start;
    s.start = static_cast<int32_t>(start);
    s.end = static_cast<int32_t>(end);
    s.loop_start = static_cast<int32_t>(loop_start);
    s.loop_end = static_cast<int32_t>(loop_end);
    s.sample_rate = le32(r + 36);
    s.recorded_key = r[40];
    s.pitch_correction = static_cast<int8_t>(r[41]);
    const int link = le16(r + 42);
    s.sample_link = link < shdr_count_ ? link : -1;
    s.sample_type = le16(r + 44);
    s.rom = (s.sample_type & kRomSample) != 0;
    return s;
}
