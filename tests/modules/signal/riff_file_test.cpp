// The RIFF chunk reader on images built here: which chunks a walk finds, the counts and
// positions it reports, memory and disk reads agreeing, and damaged sizes.

#include <gtest/gtest.h>

#include <string>

#include "modules/signal/CRiffFile.h"
#include "platform/File.h"
#include "platform/MemFile.h"
#include "soundfont_image.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"

namespace {

using namespace sf_image;

struct walk_result {
    bool open_failed = false;
    uint32_t form = 0;
    bool damaged = false;
    std::vector<uint8_t> top, inner, wrong_list;
    int32_t top_count = -7, inner_count = -7, wrong_count = -7;
    int32_t inner_offset = -7;
};

walk_result Walk(platform::File& file) {
    walk_result r;
    CRiffFile riff;
    r.open_failed = riff.OpenFile(file, r.form);
    if (r.open_failed) return r;
    riff.AddMatch(CRiffFile::riff_match("top", "abcd", "topc", &r.top, &r.top_count, 4, nullptr));
    riff.AddMatch(CRiffFile::riff_match("inner", "want", "data", &r.inner, &r.inner_count, 3, &r.inner_offset));
    riff.AddMatch(CRiffFile::riff_match("other", "nope", "miss", &r.wrong_list, &r.wrong_count, 1, nullptr));
    r.damaged = riff.ReadChunks();
    return r;
}

bytes Image() {
    // "data" appears twice: inside a list of another type (skipped), and inside "want" nested in
    // another list. An empty list sits between them.
    return Riff("abcd", {Chunk("topc", bytes(10, 1)),
                         List("othr", {Chunk("data", bytes(5, 9))}),
                         List("empt", {}),
                         List("outr", {List("want", {Chunk("skip", bytes(3, 0)), Chunk("data", {1, 2, 3, 4, 5, 6, 7})})})});
}

TEST(RiffFile, FindsWantedChunksByTheirDirectParentOnly) {
    const bytes image = Image();
    platform::MemFile file(image.data(), image.size());
    const walk_result r = Walk(file);
    ASSERT_FALSE(r.open_failed);
    EXPECT_EQ(r.form, CRiffFile::FourCc("abcd"));
    EXPECT_FALSE(r.damaged);
    EXPECT_EQ(r.top, bytes(10, 1));  // top-level chunks match the form type
    EXPECT_EQ(r.top_count, 2);       // 10 bytes of 4-byte records: two whole records
    EXPECT_EQ(r.inner, (bytes{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(r.inner_count, 2);
    EXPECT_EQ(image[r.inner_offset], 1);
    EXPECT_EQ(image[r.inner_offset + 6], 7);
    EXPECT_TRUE(r.wrong_list.empty());  // a missing chunk leaves its outputs as they were
    EXPECT_EQ(r.wrong_count, -7);
}

TEST(RiffFile, MemoryAndDiskReadsAgree) {
    const bytes image = Image();
    const std::string path = tl_test::ProcessTempDir() + "riff_image.bin";
    tl_test::WriteFileBytes(path, image);
    platform::DiskFile disk;
    ASSERT_TRUE(disk.open(path, platform::DiskFile::Mode::read));
    platform::MemFile mem(image.data(), image.size());
    const walk_result a = Walk(mem);
    const walk_result b = Walk(disk);
    EXPECT_EQ(a.top, b.top);
    EXPECT_EQ(a.inner, b.inner);
    EXPECT_EQ(a.inner_count, b.inner_count);
    EXPECT_EQ(a.inner_offset, b.inner_offset);

    // Offsets are measured from the start of the RIFF image, wherever the image starts.
    bytes shifted(6, 0xEE);
    shifted.insert(shifted.end(), image.begin(), image.end());
    platform::MemFile later(shifted.data(), shifted.size());
    later.seek(6);
    const walk_result c = Walk(later);
    EXPECT_EQ(c.inner, a.inner);
    EXPECT_EQ(c.inner_offset, a.inner_offset);
}

TEST(RiffFile, RefusesOtherFilesAndReportsDamagedSizes) {
    const bytes not_riff = {'R', 'I', 'F', 'X', 4, 0, 0, 0, 'a', 'b', 'c', 'd'};
    platform::MemFile a(not_riff.data(), not_riff.size());
    walk_result r = Walk(a);
    EXPECT_TRUE(r.open_failed);
    EXPECT_EQ(r.form, 0u);

    // A chunk inside a list claims more than the list holds: the walk stops there, keeping
    // what came before, and reports the damage.
    bytes image = Riff("abcd", {Chunk("topc", bytes(8, 2)), List("want", {Chunk("data", bytes(6, 3))})});
    image[image.size() - 10] = 0x40;  // the inner chunk's size: 64 bytes
    platform::MemFile b(image.data(), image.size());
    r = Walk(b);
    EXPECT_FALSE(r.open_failed);
    EXPECT_TRUE(r.damaged);
    EXPECT_EQ(r.top, bytes(8, 2));
    EXPECT_TRUE(r.inner.empty());
    EXPECT_EQ(r.inner_count, -7);

    // A RIFF size past the file's end is cut to the file; the chunks inside still read.
    bytes long_riff = Riff("abcd", {Chunk("topc", bytes(4, 5))});
    long_riff[4] = 0xF0;
    long_riff[5] = 0xFF;
    platform::MemFile c(long_riff.data(), long_riff.size());
    r = Walk(c);
    EXPECT_FALSE(r.damaged);
    EXPECT_EQ(r.top, bytes(4, 5));
}

TEST(RiffFile, DeepNestingNeverOverrunsTheListStack) {
    bytes inner = Chunk("data", {9, 9, 9});
    for (int i = 0; i < 40; ++i) inner = List("want", {inner});
    const bytes image = Riff("abcd", {inner, Chunk("topc", bytes(4, 6))});
    platform::MemFile file(image.data(), image.size());
    const walk_result r = Walk(file);
    EXPECT_FALSE(r.damaged);
    EXPECT_TRUE(r.inner.empty());  // too deep: skipped as unmatched
    EXPECT_EQ(r.top, bytes(4, 6));
}

}  // namespace
