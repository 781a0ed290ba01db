// The SoundFont 2 bank on banks built here: zone resolution (global zones, preset ranges,
// later zones first), the channel table, preset queries, hostile indices and sample positions,
// refused files; and the Debian GM bank when it is installed.

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "modules/signal/CSoundFont.h"
#include "platform/File.h"
#include "platform/MemFile.h"
#include "soundfont_image.h"
#include "support/PageFaults.h"
#include "support/TempDir.h"

namespace {

using namespace sf_image;

struct loaded {
    bytes image;
    CSoundFont bank;
    bool failed = true;
    explicit loaded(const sf_image::bank& b) : image(b.Build()) {
        platform::MemFile file(image.data(), image.size());
        failed = bank.Load(file);
    }
};

constexpr int kKeyRange = 43, kVelRange = 44, kSample = 53, kFine = 52;

TEST(SoundFont, ResolvesInstrumentZonesWithTheGlobalBagAsBase) {
    loaded f(SmallBank());
    ASSERT_FALSE(f.failed);
    ASSERT_TRUE(f.bank.BuildChannelZones(3, 0, 0));
    ASSERT_EQ(f.bank.Zones().size(), 2u);
    for (const Jzone& z : f.bank.Zones()) {
        EXPECT_EQ(z.Channel(), 3);
        EXPECT_EQ(z.GetGenerator(kFine), 7);      // from the global bag
        EXPECT_EQ(z.GetGenerator(8), 13500);      // defaults stay where nothing sets them
        EXPECT_EQ(z.GetGenerator(kVelRange), 0x7F00);
    }
    // Keys 60-64 lie in both zones: the later one wins.
    struct { int key; int sample; } cases[] = {{48, 0}, {59, 0}, {60, 1}, {64, 1}, {65, 1}, {127, 1}};
    for (auto c : cases) {
        const Jzone* z = f.bank.FindZone(3, c.key, 100);
        ASSERT_NE(z, nullptr) << c.key;
        EXPECT_EQ(z->GetGenerator(kSample), c.sample) << c.key;
    }
    EXPECT_EQ(f.bank.FindZone(3, 47, 100), nullptr);
    EXPECT_EQ(f.bank.FindZone(2, 60, 100), nullptr);  // another channel
}

TEST(SoundFont, PresetRangesNarrowOnlyTheirOwnZones) {
    loaded f(SmallBank());
    ASSERT_FALSE(f.failed);
    f.bank.BuildChannelZones(0, 0, 0);
    f.bank.BuildChannelZones(1, 0, 1);  // keys 60-72 over 48-64 and 60-127
    const auto& zones = f.bank.Zones();
    ASSERT_EQ(zones.size(), 4u);
    EXPECT_EQ(zones[2].RangeLow(kKeyRange), 60);
    EXPECT_EQ(zones[2].RangeHigh(kKeyRange), 64);
    EXPECT_EQ(zones[3].RangeLow(kKeyRange), 60);
    EXPECT_EQ(zones[3].RangeHigh(kKeyRange), 72);
    EXPECT_EQ(f.bank.FindZone(1, 59, 1), nullptr);
    EXPECT_EQ(f.bank.FindZone(1, 73, 1), nullptr);
    // Channel 0's zones keep their own ranges.
    EXPECT_EQ(zones[0].RangeLow(kKeyRange), 48);
    EXPECT_EQ(zones[1].RangeHigh(kKeyRange), 127);

    // A range that does not overlap leaves an empty range that is never found; a global
    // preset zone (ranges without an instrument) does not touch other channels' zones.
    bank b = SmallBank();
    b.presets = {{"Apart", 0, 0, 0}, {"EOP", 0, 0, 2}};
    b.pbags = {0, 1, 3};
    b.pgens = {{kKeyRange, Range(0, 10)}, {kKeyRange, Range(100, 110)}, {41, 0}};
    loaded g(b);
    ASSERT_FALSE(g.failed);
    g.bank.BuildChannelZones(5, 0, 0);
    g.bank.BuildChannelZones(6, 0, 0);
    for (int key = 0; key < 128; ++key) {
        const Jzone* z = g.bank.FindZone(6, key, 64);
        EXPECT_EQ(z != nullptr, key >= 100 && key <= 110) << key;
        if (z != nullptr) {
            EXPECT_EQ(z->GetGenerator(kSample), 1);
        }
    }
    EXPECT_NE(g.bank.FindZone(5, 105, 64), nullptr);
}

TEST(SoundFont, ChannelTableRebuildsOnlyOnChange) {
    loaded f(SmallBank());
    ASSERT_FALSE(f.failed);
    EXPECT_EQ(f.bank.Channel(4).program, -1);
    EXPECT_EQ(f.bank.Channel(4).bank, 0xFF);
    EXPECT_EQ(f.bank.Channel(4).enabled, 1);
    f.bank.SetChannelBank(4, 0);  // no program yet: stores the bank only
    EXPECT_TRUE(f.bank.Zones().empty());
    f.bank.SetChannelProgram(4, 1);
    ASSERT_EQ(f.bank.Zones().size(), 2u);
    const Jzone* before = f.bank.Zones().data();
    f.bank.SetChannelProgram(4, 1);  // unchanged: nothing rebuilt
    EXPECT_EQ(f.bank.Zones().data(), before);
    f.bank.SetChannelProgram(4, 9);  // missing preset: the channel has no zones
    EXPECT_TRUE(f.bank.Zones().empty());
    EXPECT_EQ(f.bank.FindZone(4, 60, 64), nullptr);
}

TEST(SoundFont, AnswersPresetQueries) {
    bank b = SmallBank();
    b.presets[1].name = "ExactlyTwentyCharsXY";
    b.samples[1].type = 0x8001;  // ROM
    loaded f(b);
    ASSERT_FALSE(f.failed);
    EXPECT_EQ(f.bank.FindPreset(0, 1), 1);
    EXPECT_EQ(f.bank.FindPreset(1, 0), -1);
    EXPECT_EQ(f.bank.FindPreset(0, 2), -1);  // the terminal record is not searched
    EXPECT_EQ(f.bank.GetPresetName(0, 0), "Piano");
    EXPECT_EQ(f.bank.GetPresetName(0, 1), "ExactlyTwentyCharsXY");
    EXPECT_EQ(f.bank.GetPresetName(3, 3), "");
    EXPECT_EQ(f.bank.ClassifyPreset(0, 0), 0);
    EXPECT_EQ(f.bank.ClassifyPreset(5, 5), 1);
    EXPECT_FALSE(f.bank.BankHasNoRamSample(0));
    EXPECT_TRUE(f.bank.BankHasNoRamSample(7));

    b.samples[0].type = 0x8001;
    loaded rom(b);
    EXPECT_EQ(rom.bank.ClassifyPreset(0, 0), 2);
    EXPECT_TRUE(rom.bank.BankHasNoRamSample(0));

    CSoundFont empty;
    EXPECT_FALSE(empty.BankHasNoRamSample(0));
    EXPECT_FALSE(empty.BuildChannelZones(0, 0, 0));
}

TEST(SoundFont, GeneratorsAbove59AreIgnored) {
    bank b = SmallBank();
    b.igens = {{52, 7}, {60, 1234}, {43, Range(48, 64)}, {53, 0}, {43, Range(60, 127)}, {53, 1}};
    b.ibags = {0, 2, 4, 6};
    loaded f(b);
    ASSERT_FALSE(f.failed);
    f.bank.BuildChannelZones(0, 0, 0);
    ASSERT_EQ(f.bank.Zones().size(), 2u);
    EXPECT_EQ(f.bank.Zones()[0].GetGenerator(kFine), 7);
}

// Indices from the file point anywhere; each one out of range finds nothing instead of reading
// past its chunk.
TEST(SoundFont, HostileIndicesFindNothing) {
    struct hostile {
        const char* what;
        void (*spoil)(bank&);
        std::size_t zones;  // zones preset 0 still gets
    };
    const hostile cases[] = {
        {"preset bag past the bags", [](bank& b) { b.presets[0].first_bag = 900; }, 0},
        {"next preset's bag past the bags", [](bank& b) { b.presets[1].first_bag = 900; b.presets[2].first_bag = 900; }, 4},
        {"preset generator past the generators", [](bank& b) { b.pbags = {40, 50, 60}; }, 0},
        {"instrument past the instruments", [](bank& b) { b.pgens[0].amount = 77; }, 0},
        {"instrument bag past the bags", [](bank& b) { b.instruments[0].first_bag = 500; }, 0},
        {"instrument generator past the generators", [](bank& b) { b.ibags = {0, 1, 3, 3000}; }, 2},
        {"sample past the samples", [](bank& b) { b.igens[2].amount = 300; }, 1},
        {"no terminal records", [](bank& b) { b.presets.pop_back(); b.instruments.pop_back(); }, 0},
    };
    for (const hostile& c : cases) {
        bank b = SmallBank();
        c.spoil(b);
        loaded f(b);
        if (f.failed) {
            // Nothing left to play in the whole bank: refused with its reason.
            EXPECT_EQ(c.zones, 0u) << c.what;
            EXPECT_EQ(f.bank.LastError(), CSoundFont::load_result::no_presets) << c.what;
            continue;
        }
        f.bank.BuildChannelZones(0, 0, 0);
        EXPECT_EQ(f.bank.Zones().size(), c.zones) << c.what;
        for (const Jzone& z : f.bank.Zones()) {
            const int sample = static_cast<uint16_t>(z.GetGenerator(kSample));
            EXPECT_LT(sample, 3) << c.what;
        }
        f.bank.ClassifyPreset(0, 0);
        f.bank.BankHasNoRamSample(0);
    }
}

// Positions are clamped to the sample words, the first and the last included: the padding
// around the words holds the interpolator's taps there.
TEST(SoundFont, SamplePositionsStayInsideTheData) {
    struct pos_case {
        const char* what;
        sample s;
        int32_t start, end, loop_start, loop_end;
        bool loop;
    };
    const int32_t hi = 200 - 1;
    const pos_case cases[] = {
        {"plain", {"a", 10, 90, 20, 80, 1, 60, 0, 0, 1}, 10, 90, 20, 80, true},
        {"from the first word", {"a", 0, 90, 0, 80, 1, 60, 0, 0, 1}, 0, 90, 0, 80, true},
        {"past the data", {"a", 150, 0xFFFFFFF0, 160, 0xFFFFFFFF, 1, 60, 0, 0, 1}, 150, hi, 160, hi, true},
        {"loop end before its start", {"a", 10, 90, 80, 20, 1, 60, 0, 0, 1}, 10, 90, 10, 10, false},
        {"empty loop", {"a", 10, 90, 50, 50, 1, 60, 0, 0, 1}, 10, 90, 10, 10, false},
        {"loop outside the sample", {"a", 10, 90, 95, 120, 1, 60, 0, 0, 1}, 10, 90, 10, 10, false},
        {"end before start", {"a", 90, 10, 20, 80, 1, 60, 0, 0, 1}, 90, 90, 90, 90, false},
    };
    for (const pos_case& c : cases) {
        bank b = SmallBank();
        b.samples[0] = c.s;
        b.samples[0].link = 55;
        loaded f(b);
        ASSERT_FALSE(f.failed) << c.what;
        const soundfont_sample s = f.bank.GetSampleHeader(0);
        EXPECT_EQ(s.start, c.start) << c.what;
        EXPECT_EQ(s.end, c.end) << c.what;
        EXPECT_EQ(s.loop_start, c.loop_start) << c.what;
        EXPECT_EQ(s.loop_end, c.loop_end) << c.what;
        EXPECT_EQ(s.has_loop, c.loop) << c.what;
        EXPECT_EQ(s.sample_link, -1) << c.what;
    }
    loaded f(SmallBank());
    const soundfont_sample b = f.bank.GetSampleHeader(1);
    EXPECT_EQ(b.recorded_key, 72);
    EXPECT_EQ(b.pitch_correction, -3);
    EXPECT_EQ(b.sample_rate, 44100u);
    EXPECT_EQ(b.sample_link, 0);
    EXPECT_EQ(f.bank.GetSampleHeader(3).end, 0);  // out of range: an empty sample
    EXPECT_EQ(f.bank.SampleData()[150], 15000);

    // Fewer samples than the taps reach: they play, the taps reading the padding's silence.
    bank tiny = SmallBank();
    tiny.data.assign(3, 5);
    loaded t(tiny);
    ASSERT_FALSE(t.failed);
    const soundfont_sample s = t.bank.GetSampleHeader(0);
    EXPECT_EQ(s.end, 2);
    EXPECT_EQ(s.sample_rate, 44100u);
    for (int32_t i = -CSoundFont::kSamplePadding; i < 0; ++i) EXPECT_EQ(t.bank.SampleData()[i], 0) << i;
    for (int32_t i = 3; i < 3 + CSoundFont::kSamplePadding; ++i) EXPECT_EQ(t.bank.SampleData()[i], 0) << i;

    // No sample words: nothing to play.
    bank none = SmallBank();
    none.data.clear();
    loaded n(none);
    ASSERT_FALSE(n.failed);
    EXPECT_EQ(n.bank.GetSampleHeader(0).end, 0);
    EXPECT_EQ(n.bank.GetSampleHeader(0).sample_rate, 0u);
}

TEST(SoundFont, RefusesOtherFilesWithAMessage) {
    bank sf3 = SmallBank();
    sf3.version_major = 3;
    bank ogg = SmallBank();
    ogg.samples[0].type = 0x11;
    bytes damaged = SmallBank().Build();
    damaged.resize(damaged.size() - 30);  // the last chunk runs past the end
    struct refusal {
        const char* what;
        bytes image;
        CSoundFont::load_result expected;
    };
    bank unreachable = SmallBank();
    for (gen& g : unreachable.pgens)
        if (g.number == 41) g.amount = 7;  // no such instrument: no preset plays anything
    const refusal cases[] = {
        {"not RIFF", bytes(40, 'x'), CSoundFont::load_result::not_soundfont},
        {"cut inside a list header", CutInsideListHeader(), CSoundFont::load_result::damaged},
        {"no preset reaches a sample", unreachable.Build(), CSoundFont::load_result::no_presets},
        {"a wave file", Riff("WAVE", {Chunk("data", bytes(4, 0))}), CSoundFont::load_result::not_soundfont},
        {"damaged", damaged, CSoundFont::load_result::damaged},
        {"version 3", sf3.Build(), CSoundFont::load_result::compressed},
        {"compressed sample", ogg.Build(), CSoundFont::load_result::compressed},
    };
    for (const refusal& c : cases) {
        // A bank that played before and then reads a refused file keeps no zones.
        CSoundFont bank;
        const bytes good = SmallBank().Build();
        platform::MemFile first(good.data(), good.size());
        ASSERT_FALSE(bank.Load(first));
        ASSERT_TRUE(bank.BuildChannelZones(0, 0, 0));
        platform::MemFile file(c.image.data(), c.image.size());
        EXPECT_TRUE(bank.Load(file)) << c.what;
        EXPECT_EQ(bank.LastError(), c.expected) << c.what;
        EXPECT_FALSE(CSoundFont::Message(bank.LastError()).empty()) << c.what;
        EXPECT_EQ(bank.FindZone(0, 60, 64), nullptr) << c.what;
        EXPECT_FALSE(bank.BuildChannelZones(0, 0, 0)) << c.what;
    }
    EXPECT_NE(CSoundFont::Message(CSoundFont::load_result::compressed).find("SF3"), std::string::npos);
}

TEST(SoundFont, LastReleaseDeletesTheBank) {
    auto* bank = new CSoundFont;
    bank->AddRef();
    bank->AddRef();
    bank->Release();
    EXPECT_EQ(bank->RefCount(), 1);
    bank->Release();  // deleted here; AddressSanitizer reports a leak otherwise
}

TEST(SoundFont, GeneralMidiBankFindsItsZones) {
    const char* path = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    if (!platform::file_exists(path)) GTEST_SKIP() << path << " is not installed";
    platform::DiskFile file;
    ASSERT_TRUE(file.open(path, platform::DiskFile::Mode::read));
    CSoundFont bank;
    ASSERT_FALSE(bank.Load(file)) << CSoundFont::Message(bank.LastError());
    EXPECT_GT(bank.PresetCount(), 128);
    EXPECT_EQ(bank.ClassifyPreset(0, 0), 0);
    EXPECT_FALSE(bank.GetPresetName(0, 0).empty());
    bank.SetChannelBank(0, 0);
    bank.SetChannelProgram(0, 0);
    const Jzone* z = bank.FindZone(0, 60, 100);
    ASSERT_NE(z, nullptr);
    const soundfont_sample s = bank.GetSampleHeader(static_cast<uint16_t>(z->GetGenerator(kSample)));
    EXPECT_GT(s.end, s.start);
    EXPECT_GT(s.sample_rate, 0u);
    EXPECT_FALSE(s.rom);
    // Drums sit in bank 128.
    bank.SetChannelBank(9, 128);
    bank.SetChannelProgram(9, 0);
    EXPECT_NE(bank.FindZone(9, 38, 100), nullptr);
}

}  // namespace

namespace {

std::unique_ptr<CSoundFont> LoadFrom(platform::File& file) {
    auto bank = std::make_unique<CSoundFont>();
    if (bank->Load(file)) return nullptr;
    return bank;
}

}  // namespace

// Banks read from equal bytes share one copy of their sample words, whether the bytes come
// from memory or from disk; a bank whose samples differ by one word keeps its own, and so does
// a bank loaded after every holder of the earlier words has gone.
TEST(SoundFont, BanksOfEqualSamplesShareOneCopy) {
    const bytes image = SmallBank().Build();
    bank other_bank = SmallBank();
    other_bank.data[150] = 1;
    const bytes other = other_bank.Build();
    const std::string path = tl_test::ProcessTempDir() + "/shared-samples.sf2";
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    platform::MemFile a_file(image.data(), image.size());
    platform::MemFile b_file(image.data(), image.size());
    platform::MemFile c_file(other.data(), other.size());
    platform::DiskFile d_file;
    ASSERT_TRUE(d_file.open(path, platform::DiskFile::Mode::read));
    auto a = LoadFrom(a_file);
    auto b = LoadFrom(b_file);
    auto c = LoadFrom(c_file);
    auto d = LoadFrom(d_file);
    ASSERT_TRUE(a && b && c && d);
    EXPECT_TRUE(a->SharesSamplesWith(*b));
    EXPECT_TRUE(a->SharesSamplesWith(*d));
    EXPECT_FALSE(a->SharesSamplesWith(*c));
    EXPECT_EQ(c->SampleData()[150], 1);
    EXPECT_EQ(a->SampleData()[150], 15000);
    ASSERT_EQ(a->SampleCount(), 200);
    for (int32_t i = 0; i < a->SampleCount(); ++i) ASSERT_EQ(a->SampleData()[i], static_cast<int16_t>(i * 100)) << i;

    // The shared words outlive the bank that read them.
    a.reset();
    EXPECT_EQ(b->SampleData()[199], static_cast<int16_t>(19900));
    b.reset();
    d.reset();
    platform::MemFile e_file(image.data(), image.size());
    auto e = LoadFrom(e_file);
    ASSERT_TRUE(e);
    EXPECT_FALSE(e->SharesSamplesWith(*c));
    EXPECT_EQ(e->SampleData()[199], static_cast<int16_t>(19900));
    std::remove(path.c_str());
}

namespace {

// One preset of 3000 bags, each naming one instrument of 1,200 bags, all but the last without
// a sample: 3.6 million bag visits for every program change if each bag resolved its
// instrument again.
bank ManyBagsOfOneBigInstrument() {
    constexpr int kBags = 3000;
    bank b = OverlappingInstruments();
    b.instruments = {{"I", 0}, {"EOI", kBags}};
    b.presets = {{"P", 0, 0, 0}, {"EOP", 0, 0, kBags}};
    b.pbags.clear();
    b.pgens.clear();
    for (int k = 0; k <= kBags; ++k) b.pbags.push_back(static_cast<uint16_t>(k));
    for (int k = 0; k < kBags; ++k) b.pgens.push_back({41, 0});
    return b;
}

}  // namespace

TEST(SoundFont, RecordsThatOverlapOverAndOverAreRefusedWithinTheBudget) {
    for (const auto& [what, b] : {std::pair{"instruments", OverlappingInstruments()},
                                  std::pair{"presets", OverlappingPresets()}}) {
        loaded f(b);
        EXPECT_TRUE(f.failed) << what;
        EXPECT_EQ(f.bank.LastError(), CSoundFont::load_result::too_complex) << what;
        EXPECT_FALSE(CSoundFont::Message(f.bank.LastError()).empty()) << what;
    }
    // Named many times but resolved once: it loads, and a channel keeps its zone limit.
    loaded f(ManyBagsOfOneBigInstrument());
    ASSERT_FALSE(f.failed) << CSoundFont::Message(f.bank.LastError());
    ASSERT_TRUE(f.bank.BuildChannelZones(0, 0, 0));
    EXPECT_EQ(f.bank.Zones().size(), CSoundFont::kMaxZonesPerChannel);
    EXPECT_NE(f.bank.FindZone(0, 60, 100), nullptr);
    EXPECT_GE(f.bank.ZoneCapacity(), CSoundFont::kMaxZonesPerChannel * CSoundFont::kChannels);
}

// The 16 channel players of a project name one bank file: the second and later loads of the
// same file read none of it and share what the first one read; a file rewritten since is read
// again, and so is a file whose banks have all gone.
TEST(SoundFont, OneFileLoadedTwiceIsSharedWithoutReadingIt) {
    const std::string path = tl_test::ProcessTempDir() + "/identity.sf2";
    auto write = [&](const bytes& image) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    };
    auto load = [&](std::size_t& reads) {
        platform::DiskFile file;
        EXPECT_TRUE(file.open(path, platform::DiskFile::Mode::read));
        platform::watch_thread_for_file_io(true);
        auto bank = LoadFrom(file);
        reads = platform::file_io_on_watched_thread();
        platform::watch_thread_for_file_io(false);
        return bank;
    };
    write(SmallBank().Build());
    std::size_t reads = 0;
    auto first = load(reads);
    ASSERT_TRUE(first);
    EXPECT_GT(reads, 0u);
    auto second = load(reads);
    ASSERT_TRUE(second);
    EXPECT_EQ(reads, 0u);
    EXPECT_TRUE(second->SharesFileWith(*first));
    EXPECT_EQ(second->SampleData()[150], 15000);
    // Each bank keeps its own channels.
    second->SetChannelBank(0, 0);
    second->SetChannelProgram(0, 1);
    EXPECT_TRUE(first->Zones().empty());

    bank changed = SmallBank();
    changed.data.push_back(1);
    changed.data[150] = 2;
    write(changed.Build());
    auto third = load(reads);
    ASSERT_TRUE(third);
    EXPECT_GT(reads, 0u);
    EXPECT_FALSE(third->SharesFileWith(*first));
    EXPECT_EQ(third->SampleData()[150], 2);

    first.reset();
    second.reset();
    third.reset();
    auto fourth = load(reads);
    ASSERT_TRUE(fourth);
    EXPECT_GT(reads, 0u);
    std::remove(path.c_str());
}

// A bank read from bytes whose owner keeps a reader cache (a project's embedded file) takes the
// memory of its samples once: its own padded copy is made and the owner's bytes under the sample
// words are given back (they read as zeros afterwards, the headers around them untouched); the
// bank stays in the cache, so a later load of the same bytes takes it and plays the real words.
// Bytes without a cache are never changed, and a bank the records refuse gives nothing back.
TEST(SoundFont, EmbeddedBytesGiveBackTheSamplesTheBankCopied) {
    bank big = SmallBank();
    big.data.resize(64 * 1024);  // 128 KB of words: many whole pages
    for (std::size_t i = 0; i < big.data.size(); ++i) big.data[i] = static_cast<int16_t>(i * 7 + 1);
    const bytes image = big.Build();
    bank refused_bank = big;
    refused_bank.presets = {{"EOP", 0, 0, 0}};  // no preset: refused after reading the records
    const bytes refused_image = refused_bank.Build();
    auto words_at = [](const bytes& b) {
        for (std::size_t i = 0; i + 8 <= b.size(); ++i)
            if (std::memcmp(b.data() + i, "smpl", 4) == 0) return i + 8;
        return std::size_t{0};
    };
    struct owner_case {
        const char* what;
        const bytes* image;
        bool cache;
        bool loads;
        bool gives_back;
    };
    const owner_case cases[] = {{"embedded file", &image, true, true, true},
                                {"bytes without a cache", &image, false, true, false},
                                {"refused bank", &refused_image, true, false, false}};
    for (const auto& c : cases) {
        bytes owned = *c.image;
        const std::size_t at = words_at(owned);
        ASSERT_GT(at, 0u);
        platform::ReaderCache cache;
        platform::MemFile file(owned.data(), owned.size());
        if (c.cache) file.set_reader_cache(&cache);
        auto first = LoadFrom(file);
        ASSERT_EQ(first != nullptr, c.loads) << c.what;
        // The words in the middle (whole pages whatever the buffer's alignment) and the records.
        const std::size_t middle = at + 2 * 32 * 1024;
        EXPECT_EQ(owned[middle] == 0 && owned[middle + 1] == 0, c.gives_back) << c.what;
        EXPECT_EQ(std::memcmp(owned.data(), c.image->data(), at), 0) << c.what;
        EXPECT_EQ(
            std::memcmp(owned.data() + at + big.data.size() * 2, c.image->data() + at + big.data.size() * 2,
                        owned.size() - at - big.data.size() * 2),
            0)
            << c.what;
        if (!c.loads) continue;
        for (std::size_t i = 0; i < big.data.size(); ++i)
            ASSERT_EQ(first->SampleData()[i], big.data[i]) << c.what << ", word " << i;
        // Loaded again after the first bank is gone: the cached bank, with its own words.
        first.reset();
        platform::MemFile again(owned.data(), owned.size());
        if (c.cache) again.set_reader_cache(&cache);
        auto second = LoadFrom(again);
        ASSERT_NE(second, nullptr) << c.what;
        for (std::size_t i = 0; i < big.data.size(); ++i)
            ASSERT_EQ(second->SampleData()[i], big.data[i]) << c.what << ", word " << i;
    }
}

namespace {

// Preset 0 plays one zone; preset 1 an instrument of `zones` zones (one sample each).
bank OneSmallAndOneLargePreset(int zones) {
    bank b = SmallBank();
    b.presets = {{"Small", 0, 0, 0}, {"Large", 1, 0, 1}, {"EOP", 0, 0, 2}};
    b.pbags = {0, 1, 2};
    b.pgens = {{41, 0}, {41, 1}};
    b.instruments = {{"One", 0}, {"Many", 1}, {"EOI", static_cast<uint16_t>(1 + zones)}};
    b.ibags.clear();
    b.igens.clear();
    for (int k = 0; k <= zones; ++k) {
        b.ibags.push_back(static_cast<uint16_t>(k));
        b.igens.push_back({53, static_cast<uint16_t>(k % 2)});
    }
    b.ibags.push_back(static_cast<uint16_t>(zones + 1));
    return b;
}

}  // namespace

// The zone array's room is made when the bank loads, off the audio thread; the audio thread's
// first program change to a larger preset then writes into it without a page fault (the room
// is written through at the load, not only reserved).
TEST(SoundFont, TheFirstProgramChangeToALargerPresetMeetsNoFreshPage) {
    if (!tl_test::WriteFaultsAreOurs()) GTEST_SKIP() << "the thread sanitizer's shadow memory faults too";
    // Room of this size comes fresh from the system (mapped for it), never from memory the
    // heap has had written before.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    constexpr int kZones = 1000;
    loaded f(OneSmallAndOneLargePreset(kZones));
    ASSERT_FALSE(f.failed) << CSoundFont::Message(f.bank.LastError());
    // As the panel starts a bank before it hands it to the voices: every channel on program 0.
    for (int c = 0; c < CSoundFont::kChannels; ++c) {
        f.bank.SetChannelBank(c, 0);
        f.bank.SetChannelProgram(c, 0);
    }
    ASSERT_GE(f.bank.ZoneCapacity(), std::size_t{kZones} * CSoundFont::kChannels);
    const long pages = static_cast<long>(kZones * CSoundFont::kChannels * sizeof(Jzone) / 4096);
    const long before = tl_test::ThreadMinorFaults();
    for (int c = 0; c < CSoundFont::kChannels; ++c) f.bank.SetChannelProgram(c, 1);
    const long faults = tl_test::ThreadMinorFaults() - before;
    ASSERT_EQ(f.bank.Zones().size(), std::size_t{kZones} * CSoundFont::kChannels);
    EXPECT_LT(faults, pages / 16) << "the zones written span " << pages << " pages";
}
