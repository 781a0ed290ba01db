// The seed corpus of the SoundFont bank's fuzz target is made by the bank builder of these
// tests: this test rebuilds the seeds, checks that each loads as intended, and that the files in
// fuzz/corpus/soundfont_bank match. Run with TL_UPDATE_FUZZ_CORPUS=1 to rewrite them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "modules/signal/CSoundFont.h"
#include "platform/MemFile.h"
#include "soundfont_image.h"
#include "support/ToolRunner.h"

namespace {

using namespace sf_image;

struct seed {
    const char* file;
    bytes image;
    CSoundFont::load_result expected;
};

std::vector<seed> MakeSeeds() {
    using R = CSoundFont::load_result;
    std::vector<seed> seeds;
    seeds.push_back({"small.bin", SmallBank().Build(), R::ok});
    bank hostile = SmallBank();
    hostile.pgens[0].amount = 9;
    hostile.igens[2].amount = 300;
    hostile.ibags = {0, 1, 3, 3000};
    hostile.samples[1] = {"B", 180, 100, 170, 120, 0, 72, 0, 40, 1};
    seeds.push_back({"hostile.bin", hostile.Build(), R::ok});
    bank sf3 = SmallBank();
    sf3.version_major = 3;
    seeds.push_back({"sf3.bin", sf3.Build(), R::compressed});
    bytes cut = SmallBank().Build();
    cut.resize(cut.size() - 30);
    seeds.push_back({"cut.bin", cut, R::damaged});
    seeds.push_back({"cut_list_header.bin", CutInsideListHeader(), R::damaged});
    seeds.push_back({"overlapping_instruments.bin", OverlappingInstruments().Build(), R::too_complex});
    seeds.push_back({"overlapping_presets.bin", OverlappingPresets().Build(), R::too_complex});
    bank unreachable = SmallBank();
    unreachable.pgens[0].amount = 7;
    unreachable.pgens[2].amount = 7;
    seeds.push_back({"unreachable.bin", unreachable.Build(), R::no_presets});
    // Stereo samples that all link to sample 0, which is mono.
    bank links = SmallBank();
    links.samples[0].type = 2;
    links.samples[1].type = 4;
    links.samples[1].link = 0;
    links.samples.insert(links.samples.begin(), {"Gun", 0, 8, 0, 0, 44100, 60, 0, 0, 1});
    for (gen& g : links.igens)
        if (g.number == 53) ++g.amount;
    seeds.push_back({"broken_links.bin", links.Build(), R::ok});
    return seeds;
}

TEST(SoundFontCorpus, SeedsLoadAsIntendedAndMatchTheCorpus) {
    const char* source_dir = std::getenv("TL_SOURCE_DIR");
    ASSERT_NE(source_dir, nullptr);
    const std::filesystem::path dir = std::filesystem::path(source_dir) / "fuzz/corpus/soundfont_bank";
    const bool update = std::getenv("TL_UPDATE_FUZZ_CORPUS") != nullptr;
    if (update) std::filesystem::create_directories(dir);
    for (const seed& s : MakeSeeds()) {
        platform::MemFile file(s.image.data(), s.image.size());
        CSoundFont bank;
        bank.Load(file);
        EXPECT_EQ(bank.LastError(), s.expected) << s.file;
        if (update) tl_test::WriteFileBytes(dir / s.file, s.image);
        EXPECT_EQ(tl_test::ReadFileBytes(dir / s.file), s.image) << s.file;
    }
}

}  // namespace
