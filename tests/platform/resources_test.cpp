/*
 * Checks resources that are appended to a shared object as one block and looked up by type and id.
 * The block holds the data first, then the entry table, then a fixed-size trailer, and a reader
 * finds it from the end of the file. The tests build blocks, append them to a real library, load
 * them back, and then cut or damage them to see that a bad block counts as no table. The last test
 * covers the process-wide lookup and the hook that replaces its contents.
 */
#include "platform/Resources.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/File.h"

namespace {

// The length comes from the view, so no terminator is stored: "v2" gives two bytes.
std::vector<uint8_t> bytes_of(std::string_view text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The samples cover the lookup's edge cases: two entries share id 165 and differ in type, and
// EMPTY has no data, which must be found as an empty entry and not reported as absent.
const std::vector<platform::ResourceEntry>& sample_entries() {
    static const std::vector<platform::ResourceEntry> entries = {
        {"TL1", 165, bytes_of("project bytes")},
        {"STRING", 1, bytes_of("About")},
        {"PNG", 165, bytes_of("\x89PNG")},  // same id, other type
        {"EMPTY", 7, {}},
    };
    return entries;
}

// A real shared object to append to; any ELF file on the system serves.
std::string some_shared_object() {
    for (const char* path : {"/lib/x86_64-linux-gnu/libz.so.1", "/usr/lib/x86_64-linux-gnu/libz.so.1",
                             "/lib/x86_64-linux-gnu/libc.so.6"}) {
        if (platform::file_exists(path)) return path;
    }
    // The test's own binary is the fallback when none of the listed libraries exists.
    return platform::own_binary_path();
}

// A failed ASSERT in here returns from this helper alone; the calling test carries on after it.
void expect_sample_entries(const platform::ResourceTable& table) {
    for (const auto& e : sample_entries()) {
        const auto found = table.find(e.type, e.id);
        ASSERT_TRUE(found.has_value()) << e.type << " " << e.id;
        EXPECT_EQ(std::vector<uint8_t>(found->begin(), found->end()), e.data);
    }
    EXPECT_FALSE(table.find("TL1", 166).has_value());
    EXPECT_FALSE(table.find("tl1", 165).has_value());  // types are case-sensitive
    EXPECT_FALSE(table.find("", 165).has_value());
}

class ResourceFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so the pattern has to be a
        // writable array and is copied to folder_ after the call.
        char pattern[] = "/tmp/tl_resources_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + folder_ + "'").c_str()); }
    std::string folder_;
};

}  // namespace

TEST_F(ResourceFiles, RoundTripThroughACopyOfASharedObject) {
    const std::string source = some_shared_object();
    const std::string plugin = folder_ + "/Pad.so";
    std::string error;
    ASSERT_TRUE(platform::append_resources(source, plugin, sample_entries(), &error)) << error;

    std::vector<uint8_t> original, made;
    ASSERT_TRUE(platform::read_file(source, original));
    ASSERT_TRUE(platform::read_file(plugin, made));
    // This also guards the comparison below, which reads original.size() bytes from made.
    ASSERT_GT(made.size(), original.size());
    EXPECT_TRUE(std::equal(original.begin(), original.end(), made.begin()));  // the ELF image is untouched
    struct stat a {
    }, b{};
    ASSERT_EQ(stat(source.c_str(), &a), 0);
    ASSERT_EQ(stat(plugin.c_str(), &b), 0);
    // The copy keeps the permission bits of its source; the mask leaves out the file type bits.
    EXPECT_EQ(a.st_mode & 0777, b.st_mode & 0777);

    const auto table = platform::ResourceTable::load(plugin, &error);
    ASSERT_TRUE(table.has_value()) << error;
    EXPECT_EQ(table->size(), sample_entries().size());
    expect_sample_entries(*table);
    // The same bytes must give the same entries whether they are loaded by path or parsed from
    // memory.
    const auto parsed = platform::ResourceTable::parse(made);
    ASSERT_TRUE(parsed.has_value());
    expect_sample_entries(*parsed);

    // Appending again replaces the table instead of stacking a second one.
    const std::string again = folder_ + "/Again.so";
    ASSERT_TRUE(platform::append_resources(plugin, again, {{"TL1", 165, bytes_of("v2")}}, &error)) << error;
    std::vector<uint8_t> second;
    ASSERT_TRUE(platform::read_file(again, second));
    // The expected size is the plain library plus one new block. If the first block had stayed in
    // place, the file would be longer by its size.
    EXPECT_EQ(second.size(),
              original.size() + platform::build_resource_block({{"TL1", 165, bytes_of("v2")}}).size());
    const auto replaced = platform::ResourceTable::load(again);
    ASSERT_TRUE(replaced.has_value());
    EXPECT_EQ(replaced->size(), 1u);
    const auto v2 = replaced->find("TL1", 165);
    ASSERT_TRUE(v2.has_value());
    EXPECT_EQ(std::string(v2->begin(), v2->end()), "v2");
}

TEST_F(ResourceFiles, PlainFilesAndBadInputsHaveNoTable) {
    std::string why;
    EXPECT_FALSE(platform::ResourceTable::load(some_shared_object(), &why).has_value());
    EXPECT_FALSE(why.empty());
    // The error argument may be left out; the failure still shows as an empty optional.
    EXPECT_FALSE(platform::ResourceTable::load(folder_ + "/missing.so").has_value());
    std::string error;
    EXPECT_FALSE(
        platform::append_resources(folder_ + "/missing.so", folder_ + "/out.so", sample_entries(), &error));
    EXPECT_FALSE(error.empty());
    // An empty type name is refused, and so is the one of 256 characters below, although the
    // source file is good in both cases.
    EXPECT_FALSE(platform::append_resources(some_shared_object(), folder_ + "/out.so",
                                            {{"", 1, bytes_of("x")}}, &error));
    EXPECT_FALSE(platform::append_resources(some_shared_object(), folder_ + "/out.so",
                                            {{std::string(256, 't'), 1, bytes_of("x")}}, &error));
}

TEST(ResourceTable, EmptyTableRoundTrips) {
    const auto block = platform::build_resource_block({});
    // With no entries there is neither data nor table, so the block is the trailer alone. It still
    // parses, which keeps an empty table distinct from a missing one.
    EXPECT_EQ(block.size(), platform::ResourceTable::kTrailerSize);
    const auto table = platform::ResourceTable::parse(block);
    ASSERT_TRUE(table.has_value());
    EXPECT_EQ(table->size(), 0u);
    EXPECT_FALSE(table->find("TL1", 165).has_value());
}

TEST(ResourceTable, EveryTruncationIsAbsentNeverAnOverread) {
    // Each prefix of a valid image is handed over in a buffer of exactly its size, so the
    // sanitizers catch any read past it. Only the whole image parses.
    std::vector<uint8_t> image = bytes_of(
        "\x7f"
        "ELF some image bytes");
    const auto block = platform::build_resource_block(sample_entries());
    image.insert(image.end(), block.begin(), block.end());
    // The loop stops one byte before the full size. The trailer comes last, so even the longest
    // prefix has lost its final byte.
    for (std::size_t cut = 0; cut < image.size(); ++cut) {
        const std::vector<uint8_t> prefix(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_FALSE(platform::ResourceTable::parse(prefix).has_value()) << cut;
    }
    // Only the block itself (without the image in front) still parses.
    const auto alone = platform::ResourceTable::parse(block);
    ASSERT_TRUE(alone.has_value());
    expect_sample_entries(*alone);
}

TEST(ResourceTable, CorruptTrailerOrTableIsAbsent) {
    const auto block = platform::build_resource_block(sample_entries());
    const std::size_t trailer = block.size() - platform::ResourceTable::kTrailerSize;
    // The sum is 13 bytes of "project bytes", 5 of "About" and 4 of the PNG sample, 22 in all;
    // EMPTY adds nothing. Changing the samples means changing this sum.
    const std::size_t first_entry = 13 + 5 + 4;  // the entry table follows the sample data
    // Each case overwrites one little-endian field of `width` bytes.
    struct Case {
        const char* what;
        std::size_t at;
        int width;
        uint64_t value;
    };
    // Offsets from trailer address the trailer's fields, and those from first_entry the first
    // table entry. Values near the 64-bit maximum would wrap if a reader added offset and size
    // before comparing. The small errors matter as well: a count of 5 is one more than the four
    // samples, and a block size of block.size() + 1 is one byte too long.
    const Case cases[] = {
        {"magic", trailer + 32, 4, 0x52534C54 ^ 1},
        {"version", trailer + 28, 4, 2},
        {"block size past the file", trailer, 8, block.size() + 1},
        {"block size huge", trailer, 8, ~0ull},
        {"block size below the trailer", trailer, 8, 39},
        {"table offset huge", trailer + 8, 8, ~0ull - 3},
        {"table size", trailer + 16, 8, 7},
        {"entry count huge", trailer + 24, 4, 0xFFFFFFFF},
        {"entry count one too many", trailer + 24, 4, 5},
        {"type length", first_entry, 4, 0xFFFFFFF0},
        {"data offset", first_entry + 8, 8, 20},
        {"data size", first_entry + 16, 8, ~0ull},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bad = block;
        // The lowest byte goes first: the value 5 in a 4-byte field is written as 05 00 00 00.
        for (int i = 0; i < c.width; ++i) bad[c.at + i] = static_cast<uint8_t>(c.value >> (8 * i));
        std::string why;
        EXPECT_FALSE(platform::ResourceTable::parse(bad, &why).has_value()) << c.what;
        // A refusal has to come with a reason, as a caller sees nothing else to tell the cases
        // apart.
        EXPECT_FALSE(why.empty()) << c.what;
    }
}

TEST(Resources, TestHookAndOwnBinary) {
    const std::string own = platform::own_binary_path();
    EXPECT_FALSE(own.empty());
    EXPECT_TRUE(platform::file_exists(own));
    EXPECT_FALSE(platform::find_resource("TL1", 165).has_value());  // the test binary carries none

    platform::install_test_resources(sample_entries());
    const auto project = platform::find_resource("TL1", 165);
    ASSERT_TRUE(project.has_value());
    EXPECT_EQ(*project, bytes_of("project bytes"));
    EXPECT_FALSE(platform::find_resource("TL1", 1).has_value());
    platform::install_test_resources({{"TL1", 165, bytes_of("other")}});  // replaces
    EXPECT_EQ(*platform::find_resource("TL1", 165), bytes_of("other"));
    // Installing replaces the whole set and does not merge, so the earlier STRING entry is gone as
    // well.
    EXPECT_FALSE(platform::find_resource("STRING", 1).has_value());
    // The installed entries outlive the test that set them, so they are cleared here, and the
    // lookup finds nothing again.
    platform::clear_test_resources();
    EXPECT_FALSE(platform::find_resource("TL1", 165).has_value());
}
