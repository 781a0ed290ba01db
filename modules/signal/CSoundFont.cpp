#include "modules/signal/CSoundFont.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "modules/signal/CRiffFile.h"
#include "modules/signal/little_endian.h"
#include "platform/File.h"
#include "platform/MemFile.h"

namespace {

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
        case load_result::too_complex:
            return "The SoundFont file is damaged: its presets and instruments refer to the same records "
                   "over and over.";
        case load_result::no_presets:
            return "The SoundFont has no preset that plays a sample.";
    }
    return {};
}

// Everything a bank keeps from its file. Built once by a load, then only read (by any
// number of banks on their own threads), so it needs no lock.
struct CSoundFont::file_data {
    int32_t ibag_count = 0, inst_count = 0, pgen_count = 0, pbag_count = 0, phdr_count = 0, shdr_count = 0,
            igen_count = 0;
    std::vector<uint8_t> pmod, ibag, inst, pgen, imod, pbag, shdr, phdr, igen;
    // The "smpl" words with kSamplePadding zero words on each side; `words` is the first one.
    std::unique_ptr<int16_t[]> storage;
    const int16_t* words = nullptr;
    int32_t word_count = 0;

    // Where the bytes came from: a disk file's identity and the bank's position in it.
    bool has_identity = false;
    platform::file_identity identity;
    int64_t origin = 0;

    // Every instrument's zones, resolved (defaults, global bag, own generators) with channel 0;
    // instrument i owns zones [inst_begin[i], inst_end[i]).
    std::vector<Jzone> inst_zones;
    std::vector<uint32_t> inst_begin, inst_end;
    std::vector<uint8_t> inst_class;  // ClassifyInstrument's answer
    // Every preset's layers: an instrument with the key and velocity ranges that the preset's
    // generators leave it; preset p owns layers [preset_begin[p], preset_end[p]). Layers of
    // instruments without zones are left out.
    struct layer {
        uint16_t instrument;
        uint8_t key_lo, key_hi, vel_lo, vel_hi;
    };
    std::vector<layer> layers;
    std::vector<uint32_t> preset_begin, preset_end;
    // (bank << 16 | program, record) of every preset, sorted; the first record wins.
    std::vector<std::pair<uint32_t, int32_t>> preset_index;
    std::size_t largest_preset = 0;  // zones of the largest preset, at most kMaxZonesPerChannel

    // Bounded record ranges: [first, last) of the child records of record `index`. Every range
    // comes from a record and the record after it; both must exist, and the range is cut to
    // the child records that exist. A range whose end lies before its start is empty.
    bool PresetBags(int preset, int& first, int& last) const {
        if (preset < 0 || preset + 1 >= phdr_count) return false;
        first = little_endian::u16(phdr.data() + preset * kPhdr + 24);
        last = std::min<int>(little_endian::u16(phdr.data() + (preset + 1) * kPhdr + 24), pbag_count - 1);
        return first < last;
    }
    bool PresetGens(int bag, int& first, int& last) const {
        if (bag < 0 || bag + 1 >= pbag_count) return false;
        first = little_endian::u16(pbag.data() + bag * kBag);
        last = std::min<int>(little_endian::u16(pbag.data() + (bag + 1) * kBag), pgen_count);
        return first < last;
    }
    bool InstrumentBags(int instrument, int& first, int& last) const {
        if (instrument < 0 || instrument + 1 >= inst_count) return false;
        first = little_endian::u16(inst.data() + instrument * kInst + 20);
        last = std::min<int>(little_endian::u16(inst.data() + (instrument + 1) * kInst + 20), ibag_count - 1);
        return first < last;
    }
    bool InstrumentGens(int bag, int& first, int& last) const {
        if (bag < 0 || bag + 1 >= ibag_count) return false;
        first = little_endian::u16(ibag.data() + bag * kBag);
        last = std::min<int>(little_endian::u16(ibag.data() + (bag + 1) * kBag), igen_count);
        return first < last;
    }
    // The last instrument generator of a preset bag, or -1.
    int PresetInstrument(int bag) const {
        int first = 0, last = 0;
        int instrument = -1;
        if (!PresetGens(bag, first, last)) return -1;
        for (int g = first; g < last; ++g) {
            const uint8_t* r = pgen.data() + g * kGen;
            if (little_endian::u16(r) == kGenInstrument) instrument = little_endian::u16(r + 2);
        }
        return instrument;
    }
    int ClassifyInstrument(int instrument) const {
        if (instrument < 0 || instrument + 1 >= inst_count) return 1;
        return inst_class[static_cast<std::size_t>(instrument)];
    }
    uint32_t InstrumentZones(int instrument) const {
        if (instrument < 0 || instrument + 1 >= inst_count) return 0;
        return inst_end[static_cast<std::size_t>(instrument)] -
               inst_begin[static_cast<std::size_t>(instrument)];
    }

    bool ResolveInstruments();
    bool ResolvePresets();
    // True when both hold the same records (the sample words are compared apart).
    bool SameRecords(const file_data& o) const {
        return phdr == o.phdr && pbag == o.pbag && pgen == o.pgen && inst == o.inst && ibag == o.ibag &&
               igen == o.igen && shdr == o.shdr && pmod == o.pmod && imod == o.imod;
    }
};

// Each instrument once: its bags in order, a bag without a sample becoming the base of the
// bags after it (SoundFont's global zone). Overlapping bag ranges make instruments share bags,
// which a well-formed bank never does: the budget stops a file that uses that to multiply the
// work.
bool CSoundFont::file_data::ResolveInstruments() {
    const std::size_t n = static_cast<std::size_t>(std::max(inst_count, 0));
    inst_begin.assign(n, 0);
    inst_end.assign(n, 0);
    inst_class.assign(n, 1);
    int64_t work = 0;
    for (int i = 0; i + 1 < inst_count; ++i) {
        const auto at = static_cast<std::size_t>(i);
        inst_begin[at] = inst_end[at] = static_cast<uint32_t>(inst_zones.size());
        int bag_first = 0, bag_last = 0;
        if (!InstrumentBags(i, bag_first, bag_last)) continue;
        Jzone base;
        base.SetDefaults();
        bool ram = false, rom = false;
        for (int bag = bag_first; bag < bag_last; ++bag) {
            Jzone zone = base;
            int gen_first = 0, gen_last = 0;
            const bool has_gens = InstrumentGens(bag, gen_first, gen_last);
            work += 1 + (has_gens ? gen_last - gen_first : 0);
            if (work > kResolveBudget) return false;
            int last_number = -1;
            for (int g = gen_first; has_gens && g < gen_last; ++g) {
                const uint8_t* r = igen.data() + g * kGen;
                last_number = little_endian::u16(r);
                const uint16_t amount = little_endian::u16(r + 2);
                if (last_number < Jzone::kGenerators)
                    zone.SetGenerator(last_number, static_cast<int16_t>(amount));
                if (last_number == kGenSample && amount < shdr_count) {
                    if ((little_endian::u16(shdr.data() + amount * kShdr + 44) & kRomSample) == 0)
                        ram = true;
                    else
                        rom = true;
                }
            }
            if (has_gens && last_number == kGenSample) {
                // A zone naming a sample that does not exist is no zone.
                if (static_cast<uint16_t>(zone.GetGenerator(kGenSample)) >= shdr_count) continue;
                if (inst_zones.size() >= kMaxResolvedZones) return false;
                inst_zones.push_back(zone);
            } else {
                base = zone;
            }
        }
        inst_end[at] = static_cast<uint32_t>(inst_zones.size());
        inst_class[at] = ram ? 0 : rom ? 2 : 1;
    }
    return true;
}

// Each preset once. Its bags in order, each bag's generators from the last to the first (the
// instrument generator comes last in a well-formed zone): an instrument adds a layer, and a
// key or velocity range narrows the layer its bag added last, or, before the bag has added
// one, every layer the preset added before (a global zone's ranges reach no other preset).
bool CSoundFont::file_data::ResolvePresets() {
    const std::size_t n = static_cast<std::size_t>(std::max(phdr_count, 0));
    preset_begin.assign(n, 0);
    preset_end.assign(n, 0);
    struct narrowing {
        std::size_t before;  // applies to the layers below this index
        int number, lo, hi;
    };
    std::vector<narrowing> narrowings;
    auto narrow = [](layer& l, int number, int lo, int hi) {
        uint8_t& l_lo = number == kGenKeyRange ? l.key_lo : l.vel_lo;
        uint8_t& l_hi = number == kGenKeyRange ? l.key_hi : l.vel_hi;
        l_lo = static_cast<uint8_t>(std::max<int>(l_lo, lo));
        l_hi = static_cast<uint8_t>(std::min<int>(l_hi, hi));
    };
    int64_t work = 0;
    for (int p = 0; p + 1 < phdr_count; ++p) {
        const auto at = static_cast<std::size_t>(p);
        const std::size_t first_layer = layers.size();
        preset_begin[at] = preset_end[at] = static_cast<uint32_t>(first_layer);
        int bag_first = 0, bag_last = 0;
        if (!PresetBags(p, bag_first, bag_last)) continue;
        narrowings.clear();
        for (int bag = bag_first; bag < bag_last; ++bag) {
            int gen_first = 0, gen_last = 0;
            const bool has_gens = PresetGens(bag, gen_first, gen_last);
            work += 1 + (has_gens ? gen_last - gen_first : 0);
            if (work > kResolveBudget) return false;
            if (!has_gens) continue;
            std::size_t current = SIZE_MAX;  // the layer this bag added last
            for (int g = gen_last - 1; g >= gen_first; --g) {
                const uint8_t* r = pgen.data() + g * kGen;
                const int number = little_endian::u16(r);
                if (number == kGenInstrument) {
                    if (layers.size() >= kMaxLayers) return false;
                    layers.push_back({little_endian::u16(r + 2), 0, 255, 0, 255});
                    current = layers.size() - 1;
                } else if (number == kGenKeyRange || number == kGenVelocityRange) {
                    if (current != SIZE_MAX)
                        narrow(layers[current], number, r[2], r[3]);
                    else
                        narrowings.push_back({layers.size(), number, r[2], r[3]});
                }
            }
        }
        // A global narrowing reaches the layers added before it: walk back from the last
        // layer, gathering the narrowings that lie after each.
        layer later{0, 0, 255, 0, 255};
        std::size_t next = narrowings.size();
        for (std::size_t l = layers.size(); l-- > first_layer;) {
            while (next > 0 && narrowings[next - 1].before > l) {
                --next;
                narrow(later, narrowings[next].number, narrowings[next].lo, narrowings[next].hi);
            }
            narrow(layers[l], kGenKeyRange, later.key_lo, later.key_hi);
            narrow(layers[l], kGenVelocityRange, later.vel_lo, later.vel_hi);
        }
        // Layers that add no zone change nothing.
        std::size_t zones = 0;
        std::size_t kept = first_layer;
        for (std::size_t l = first_layer; l < layers.size(); ++l) {
            const uint32_t count = InstrumentZones(layers[l].instrument);
            if (count == 0) continue;
            zones += count;
            layers[kept++] = layers[l];
        }
        layers.resize(kept);
        preset_end[at] = static_cast<uint32_t>(kept);
        largest_preset = std::max(largest_preset, std::min(zones, kMaxZonesPerChannel));
    }
    preset_index.clear();
    preset_index.reserve(n);
    for (int p = 0; p + 1 < phdr_count; ++p) {
        const uint8_t* r = phdr.data() + p * kPhdr;
        preset_index.emplace_back(static_cast<uint32_t>(little_endian::u16(r + 22)) << 16 | little_endian::u16(r + 20), p);
    }
    std::stable_sort(preset_index.begin(), preset_index.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return true;
}

namespace {

// Banks read by earlier loads that some bank still holds. Loads run on GUI and loader threads
// (never the audio thread), possibly more than one at a time, hence the lock.
std::mutex g_loaded_lock;
std::vector<std::weak_ptr<const CSoundFont::file_data>> g_loaded;

// Tells a bank kept in a reader cache from anything another reader keeps there.
const char kBankCacheKind = 0;

}  // namespace

// A bank made from bytes whose owner keeps a reader cache: the bank's immutable part is kept
// there, so every later load of those bytes takes it without reading them (their sample words
// are given back once the bank has its own copy). Called with g_loaded_lock held.
void CSoundFont::KeepInCache(platform::ReaderCache* cache, const std::shared_ptr<const file_data>& data) {
    if (cache == nullptr) return;
    cache->kind = &kBankCacheKind;
    cache->value = data;
}

CSoundFont::~CSoundFont() = default;

bool CSoundFont::Load(platform::File& file) {
    // Zones resolved from an earlier bank would name samples this one may not have.
    zones_.clear();
    FreeChunks();
    const int64_t origin = file.position();
    auto fresh = std::make_shared<file_data>();
    fresh->origin = origin;
    if (auto* disk = dynamic_cast<platform::DiskFile*>(&file))
        fresh->has_identity = disk->identity(fresh->identity);

    auto take = [&](std::shared_ptr<const file_data> d) {
        data_ = std::move(d);
        sample_words_ = data_->words;
        sample_count_ = data_->word_count;
        // Room for every channel's largest preset, so that a program change on the audio
        // thread never allocates; it is written through once here (a value for every place,
        // then emptied) so that it meets no fresh page there either.
        zones_.reserve(data_->largest_preset * kChannels);
        zones_.resize(zones_.capacity());
        zones_.clear();
        last_error_ = load_result::ok;
        return false;
    };
    auto refuse = [&](load_result why) {
        FreeChunks();
        last_error_ = why;
        return true;
    };
    // Bytes whose owner keeps what was made of them (a project's embedded file): a bank made
    // from them before is taken again, without reading them (their sample words may already
    // have been given back, see below).
    auto* mem_file = dynamic_cast<platform::MemFile*>(&file);
    platform::ReaderCache* cache = mem_file != nullptr ? mem_file->reader_cache() : nullptr;
    if (cache != nullptr) {
        std::lock_guard<std::mutex> lock(g_loaded_lock);
        if (cache->kind == &kBankCacheKind && cache->value != nullptr) {
            auto held = std::static_pointer_cast<const file_data>(cache->value);
            if (held->origin == origin) return take(std::move(held));
        }
    }
    // The same file as a bank that is loaded: nothing to read.
    if (fresh->has_identity) {
        std::lock_guard<std::mutex> lock(g_loaded_lock);
        for (const auto& w : g_loaded) {
            auto held = w.lock();
            if (held != nullptr && held->has_identity && held->identity == fresh->identity &&
                held->origin == origin)
                return take(std::move(held));
        }
    }

    file_data& d = *fresh;
    int32_t smpl_offset = -1, smpl_count = 0, unused_count = 0;
    CRiffFile riff;
    uint32_t form = 0;
    // The file is open: bytes that do not start a RIFF image are no SoundFont (a text file
    // named .sf2, say), which is not the same as a file that could not be opened.
    if (riff.OpenFile(file, form)) return refuse(load_result::not_soundfont);
    if (form != CRiffFile::FourCc("sfbk")) return refuse(load_result::not_soundfont);
    std::vector<uint8_t> version;
    int32_t version_count = 0;
    using M = CRiffFile::riff_match;
    riff.AddMatch(M("Version", "INFO", "ifil", &version, &version_count, 4, nullptr));
    // The sample words are read afterwards, straight into their final place.
    riff.AddMatch(M("Sample Data", "sdta", "smpl", nullptr, &smpl_count, 2, &smpl_offset));
    riff.AddMatch(M("Preset Headers", "pdta", "phdr", &d.phdr, &d.phdr_count, kPhdr, nullptr));
    riff.AddMatch(M("Preset Bag Headers", "pdta", "pbag", &d.pbag, &d.pbag_count, kBag, nullptr));
    riff.AddMatch(M("Preset Layer Modulators", "pdta", "pmod", &d.pmod, &unused_count, kMod, nullptr));
    riff.AddMatch(M("Preset Layers", "pdta", "pgen", &d.pgen, &d.pgen_count, kGen, nullptr));
    riff.AddMatch(M("Instruments", "pdta", "inst", &d.inst, &d.inst_count, kInst, nullptr));
    riff.AddMatch(M("Inst Splits", "pdta", "ibag", &d.ibag, &d.ibag_count, kBag, nullptr));
    riff.AddMatch(M("Inst Split Modulators", "pdta", "imod", &d.imod, &unused_count, kMod, nullptr));
    riff.AddMatch(M("Inst Split Split Gens", "pdta", "igen", &d.igen, &d.igen_count, kGen, nullptr));
    riff.AddMatch(M("Sample Headers", "pdta", "shdr", &d.shdr, &d.shdr_count, kShdr, nullptr));
    if (riff.ReadChunks()) return refuse(load_result::damaged);
    // Version 3 banks hold compressed samples in "smpl", which would play as noise.
    bool compressed = version_count > 0 && little_endian::u16(version.data()) >= 3;
    for (int32_t i = 0; i < d.shdr_count && !compressed; ++i)
        compressed = (little_endian::u16(d.shdr.data() + i * kShdr + 44) & kCompressedSample) != 0;
    if (compressed) return refuse(load_result::compressed);
    if (smpl_offset < 0) smpl_count = 0;
    const std::size_t bytes = static_cast<std::size_t>(smpl_count) * 2;
    const int64_t at = origin + smpl_offset;

    // The sample bytes: in place for a memory file, read for any other.
    const uint8_t* source = nullptr;
    std::unique_ptr<int16_t[]> read_words;
    if (auto* mem = dynamic_cast<platform::MemFile*>(&file);
        mem != nullptr && at >= 0 && at <= mem->length() &&
        bytes <= static_cast<uint64_t>(mem->length() - at)) {
        source = mem->data() + at;
    } else if (smpl_count > 0) {
        // Not value-initialised: every word between the paddings is read over at once.
        read_words.reset(new int16_t[bytes / 2 + 2 * kSamplePadding]);
        if (!file.seek(at) || !file.read_exact(read_words.get() + kSamplePadding, bytes))
            return refuse(load_result::damaged);
        source = reinterpret_cast<const uint8_t*>(read_words.get() + kSamplePadding);
    }

    // A loaded bank with the same records and words: share it.
    {
        std::lock_guard<std::mutex> lock(g_loaded_lock);
        for (const auto& w : g_loaded) {
            auto held = w.lock();
            if (held == nullptr || held->word_count != smpl_count || !held->SameRecords(d)) continue;
            if constexpr (std::endian::native == std::endian::little) {
                if (bytes > 0 && std::memcmp(held->words, source, bytes) != 0) continue;
            } else {
                continue;
            }
            // Found by content: a later load of this file finds it by identity too only when
            // it was read from that file, so it is not relabelled here.
            KeepInCache(cache, held);
            if (cache != nullptr && read_words == nullptr && bytes > 0)
                mem_file->DropCopiedPages(static_cast<std::size_t>(at),
                                          bytes);  // the held bank has the words
            return take(std::move(held));
        }
    }

    // The records first: a bank they refuse copies no sample word.
    d.word_count = smpl_count;
    if (!d.ResolveInstruments() || !d.ResolvePresets()) return refuse(load_result::too_complex);
    if (d.largest_preset == 0) return refuse(load_result::no_presets);
    // Bytes read in place from an owner that keeps a reader cache: the words are copied in
    // pieces and each piece's pages are given back from the owner's bytes once copied, so the
    // samples never take their memory twice; the bank goes into the cache under the same lock,
    // so no other load reads the given-back words meanwhile.
    const bool give_back = read_words == nullptr && cache != nullptr;
    std::unique_lock<std::mutex> cache_lock(g_loaded_lock, std::defer_lock);
    if (give_back) cache_lock.lock();
    if (read_words == nullptr) {
        read_words.reset(new int16_t[bytes / 2 + 2 * kSamplePadding]);
        auto* to = reinterpret_cast<uint8_t*>(read_words.get() + kSamplePadding);
        constexpr std::size_t kPiece = std::size_t{1} << 20;
        for (std::size_t done = 0; done < bytes; done += kPiece) {
            const std::size_t n = std::min(kPiece, bytes - done);
            std::memcpy(to + done, source + done, n);
            if (give_back) mem_file->DropCopiedPages(static_cast<std::size_t>(at) + done, n);
        }
        if (give_back) mem_file->DropCopiedPages(static_cast<std::size_t>(at), bytes);  // pages across pieces
    }
    std::fill(read_words.get(), read_words.get() + kSamplePadding, int16_t{0});
    std::fill(read_words.get() + kSamplePadding + smpl_count,
              read_words.get() + 2 * kSamplePadding + smpl_count, int16_t{0});
    d.storage = std::move(read_words);
    d.words = d.storage.get() + kSamplePadding;
    if constexpr (std::endian::native != std::endian::little) {
        auto* w = reinterpret_cast<uint8_t*>(d.storage.get() + kSamplePadding);
        for (int32_t i = 0; i < smpl_count; ++i)
            d.storage[kSamplePadding + i] = static_cast<int16_t>(little_endian::u16(w + 2 * i));
    }
    {
        if (!give_back) cache_lock.lock();
        std::erase_if(g_loaded, [](const std::weak_ptr<const file_data>& w) { return w.expired(); });
        g_loaded.push_back(fresh);
        KeepInCache(cache, fresh);
        cache_lock.unlock();
    }
    return take(std::move(fresh));
}

void CSoundFont::FreeChunks() {
    data_.reset();
    sample_words_ = nullptr;
    sample_count_ = 0;
}

int32_t CSoundFont::PresetCount() const {
    return data_ != nullptr ? data_->phdr_count : 0;
}

void CSoundFont::Release() {
    if (ref_count_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

int CSoundFont::FindPreset(int bank, int program) const {
    if (data_ == nullptr || bank < 0 || bank > 0xFFFF || program < 0 || program > 0xFFFF) return -1;
    const uint32_t key = static_cast<uint32_t>(bank) << 16 | static_cast<uint32_t>(program);
    const auto& index = data_->preset_index;
    auto it = std::lower_bound(index.begin(), index.end(), key,
                               [](const std::pair<uint32_t, int32_t>& e, uint32_t k) { return e.first < k; });
    return it != index.end() && it->first == key ? it->second : -1;
}

std::string CSoundFont::GetPresetName(int bank, int program) const {
    const int preset = FindPreset(bank, program);
    if (preset < 0) return {};
    const char* name = reinterpret_cast<const char*>(data_->phdr.data() + preset * kPhdr);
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

bool CSoundFont::BuildChannelZones(int channel, int bank, int program) {
    std::erase_if(zones_, [channel](const Jzone& z) { return z.Channel() == channel; });
    if (data_ == nullptr || data_->phdr_count == 0) return false;
    const int preset = FindPreset(bank, program);
    if (preset < 0) return false;
    const file_data& d = *data_;
    const std::size_t limit = zones_.size() + kMaxZonesPerChannel;
    for (uint32_t l = d.preset_begin[static_cast<std::size_t>(preset)];
         l < d.preset_end[static_cast<std::size_t>(preset)] && zones_.size() < limit; ++l) {
        const file_data::layer& layer = d.layers[l];
        const auto instrument = static_cast<std::size_t>(layer.instrument);
        for (uint32_t z = d.inst_begin[instrument]; z < d.inst_end[instrument] && zones_.size() < limit;
             ++z) {
            Jzone zone = d.inst_zones[z];
            zone.words[0] = static_cast<int16_t>(channel);
            const int key_lo = std::max<int>(zone.RangeLow(kGenKeyRange), layer.key_lo);
            const int key_hi = std::min<int>(zone.RangeHigh(kGenKeyRange), layer.key_hi);
            const int vel_lo = std::max<int>(zone.RangeLow(kGenVelocityRange), layer.vel_lo);
            const int vel_hi = std::min<int>(zone.RangeHigh(kGenVelocityRange), layer.vel_hi);
            zone.SetGenerator(kGenKeyRange, static_cast<int16_t>(key_lo | key_hi << 8));
            zone.SetGenerator(kGenVelocityRange, static_cast<int16_t>(vel_lo | vel_hi << 8));
            zones_.push_back(zone);
        }
    }
    return true;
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

int CSoundFont::ClassifyPreset(int bank, int program) const {
    const int preset = FindPreset(bank, program);
    int bag_first = 0, bag_last = 0;
    if (preset < 0 || !data_->PresetBags(preset, bag_first, bag_last)) return 1;
    int instrument = -1;
    for (int bag = bag_first; bag < bag_last; ++bag) {
        const int i = data_->PresetInstrument(bag);
        if (i >= 0) instrument = i;
    }
    return instrument < 0 ? 1 : data_->ClassifyInstrument(instrument);
}

bool CSoundFont::BankHasNoRamSample(int bank) const {
    if (data_ == nullptr || data_->phdr_count == 0) return false;
    const file_data& d = *data_;
    for (int preset = 0; preset + 1 < d.phdr_count; ++preset) {
        if (little_endian::u16(d.phdr.data() + preset * kPhdr + 22) != bank) continue;
        int bag_first = 0, bag_last = 0;
        if (!d.PresetBags(preset, bag_first, bag_last)) continue;
        for (int bag = bag_first; bag < bag_last; ++bag) {
            const int instrument = d.PresetInstrument(bag);
            if (instrument >= 0 && d.ClassifyInstrument(instrument) == 0) return false;
        }
    }
    return true;
}

soundfont_sample CSoundFont::GetSampleHeader(int index) const {
    soundfont_sample s;
    if (data_ == nullptr || index < 0 || index >= data_->shdr_count) return s;
    const uint8_t* r = data_->shdr.data() + index * kShdr;
    const int64_t count = SampleCount();
    // Every position the player may reach stays inside the data (the padding holds the taps
    // around the first and last words); no data leaves the sample empty (rate 0 plays nothing).
    if (count < 1) return s;
    const int64_t lo = 0;
    const int64_t hi = count - 1;
    auto clamp = [](int64_t v, int64_t a, int64_t b) { return std::clamp(v, a, b); };
    const int64_t start = clamp(little_endian::u32(r + 20), lo, hi);
    const int64_t end = clamp(little_endian::u32(r + 24), start, hi);
    int64_t loop_start = clamp(little_endian::u32(r + 28), start, end);
    int64_t loop_end = clamp(little_endian::u32(r + 32), start, end);
    s.has_loop = loop_end > loop_start;
    if (!s.has_loop) loop_start = loop_end = start;
    s.start = static_cast<int32_t>(start);
    s.end = static_cast<int32_t>(end);
    s.loop_start = static_cast<int32_t>(loop_start);
    s.loop_end = static_cast<int32_t>(loop_end);
    s.sample_rate = little_endian::u32(r + 36);
    s.recorded_key = r[40];
    s.pitch_correction = static_cast<int8_t>(r[41]);
    const int link = little_endian::u16(r + 42);
    s.sample_link = link < data_->shdr_count ? link : -1;
    s.sample_type = little_endian::u16(r + 44);
    s.rom = (s.sample_type & kRomSample) != 0;
    return s;
}
