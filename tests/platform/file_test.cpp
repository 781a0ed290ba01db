/*
 * Exercises whole-file reads and writes, seekable disk files and in-memory files, on failing input
 * as much as on good input. The disk tests use a fixture that makes a fresh folder before the test
 * body and deletes it afterwards, so they start from an empty directory and can compare its whole
 * listing. The memory tests need no folder: they cover a buffer that grows, one attached to the
 * caller's writable array and one attached to constant bytes. Several checks depend on the
 * position or the bytes that the lines before them left, so their order matters.
 */
#include "platform/File.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>

#include "platform/MemFile.h"

namespace {

class TempFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the generated name over the X's, so this has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/tl_file_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + folder_ + "'").c_str()); }
    std::string folder_;
};

}  // namespace

TEST_F(TempFolder, WholeFileRoundTripAndErrors) {
    const std::string path = folder_ + "/a/b/data.bin";
    ASSERT_TRUE(platform::make_directories(folder_ + "/a/b"));
    EXPECT_TRUE(platform::directory_exists(folder_ + "/a"));
    // The zeros, one of them last, and 255 would expose a path that treats the content as text or
    // stops at a terminator.
    const std::vector<std::uint8_t> bytes = {0, 1, 2, 255, 0};
    std::string error;
    ASSERT_TRUE(platform::write_file(path, bytes, &error)) << error;
    std::vector<std::uint8_t> back;
    ASSERT_TRUE(platform::read_file(path, back, &error)) << error;
    EXPECT_EQ(back, bytes);
    EXPECT_TRUE(platform::file_exists(path));
    EXPECT_GT(platform::file_modification_time(path), 0);

    // `back` still holds the five bytes read above, so finding it empty afterwards shows that a
    // failed read clears its output.
    EXPECT_FALSE(platform::read_file(folder_ + "/missing", back, &error));
    EXPECT_NE(error.find("missing"), std::string::npos);
    EXPECT_TRUE(back.empty());
    EXPECT_FALSE(platform::file_exists(""));
    EXPECT_FALSE(platform::file_exists(folder_));  // a folder is not a file
    EXPECT_FALSE(platform::read_file(folder_, back));
    EXPECT_EQ(platform::file_modification_time(folder_ + "/missing"), -1);
    // The parent folders do not exist, and write_file does not make them; that is the job of
    // make_directories.
    EXPECT_FALSE(platform::write_file(folder_ + "/no/such/dir/x", bytes, &error));
    EXPECT_TRUE(platform::remove_file(path));
    EXPECT_FALSE(platform::file_exists(path));
}

// A whole-file write through a link replaces the file the link names (the link stays), keeps
// that file's permissions and leaves no temporary file beside it.
TEST_F(TempFolder, WholeFileWriteKeepsTheLinkAndThePermissions) {
    namespace fs = std::filesystem;
    const std::string real = folder_ + "/real.bin";
    const std::string link = folder_ + "/link.bin";
    // Four bytes, one more than the later write, so a stale tail would show up as an extra 9.
    ASSERT_TRUE(platform::write_file(real, std::vector<std::uint8_t>{9, 9, 9, 9}));
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write);
    // The target is relative, so it is resolved from the link's own folder and not from the
    // working directory.
    fs::create_symlink("real.bin", link);
    const std::vector<std::uint8_t> bytes = {1, 2, 3};
    ASSERT_TRUE(platform::write_file(link, bytes));
    EXPECT_TRUE(fs::is_symlink(link));
    std::vector<std::uint8_t> back;
    ASSERT_TRUE(platform::read_file(real, back));
    EXPECT_EQ(back, bytes);
    EXPECT_EQ(fs::status(real).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    std::vector<std::string> names;
    // Directory order is unspecified, hence the sort; a leftover temporary file would appear as a
    // third name.
    for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"link.bin", "real.bin"}));
}

// A file the user names and made read-only is never replaced, whoever runs the process
// (the superuser too), nor through a link; a writable one is.
TEST_F(TempFolder, AUserFileMadeReadOnlyIsRefused) {
    namespace fs = std::filesystem;
    const std::string locked = folder_ + "/locked.fxp";
    const std::string open = folder_ + "/open.fxp";
    const std::string link = folder_ + "/link.fxp";
    for (const std::string& path : {locked, open}) ASSERT_TRUE(platform::write_file(path, std::vector<std::uint8_t>{7}));
    fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::create_symlink("locked.fxp", link);
    const std::vector<std::uint8_t> bytes = {1, 2};
    const struct {
        const std::string& path;
        bool written;
    } cases[] = {{locked, false}, {link, false}, {open, true}};
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(platform::write_user_file(c.path, bytes, &error), c.written) << c.path;
        std::vector<std::uint8_t> back;
        ASSERT_TRUE(platform::read_file(c.path, back));
        EXPECT_EQ(back, c.written ? bytes : std::vector<std::uint8_t>{7}) << c.path;
        if (!c.written) {
            // The message quotes the path as the caller gave it, so the link's row names the link
            // and not the locked file behind it.
            EXPECT_EQ(error, "cannot replace \"" + c.path + "\": Permission denied");
        }
    }
    EXPECT_TRUE(platform::write_user_file(folder_ + "/new.fxp", bytes));
    EXPECT_EQ(fs::status(locked).permissions(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

TEST_F(TempFolder, DiskFileSeekReadWrite) {
    const std::string path = folder_ + "/f.bin";
    platform::DiskFile file;
    ASSERT_TRUE(file.open(path, platform::DiskFile::Mode::write));
    ASSERT_TRUE(file.write("hello world", 11));
    EXPECT_EQ(file.length(), 11);
    file.close();
    ASSERT_TRUE(file.open(path, platform::DiskFile::Mode::read));
    EXPECT_FALSE(file.write("x", 1));
    // Five back from the end of 11 bytes is offset 6, the "w". The read asks for 16 bytes, gets
    // the 5 that remain and leaves the position at 11, where the refused seek below must keep it.
    ASSERT_TRUE(file.seek(-5, platform::File::Seek::end));
    char buffer[16] = {};
    EXPECT_EQ(file.read(buffer, sizeof buffer), 5u);
    EXPECT_STREQ(buffer, "world");
    EXPECT_FALSE(file.seek(-1, platform::File::Seek::begin));
    EXPECT_EQ(file.position(), 11);
}

TEST(MemFile, GrowableWritesAndReads) {
    platform::MemFile file;
    ASSERT_TRUE(file.write("abc", 3));
    // Seeking past the end is allowed and does not change the length; the write at 5 then makes it
    // 6.
    ASSERT_TRUE(file.seek(5));
    ASSERT_TRUE(file.write("z", 1));  // the gap is zero-filled
    EXPECT_EQ(file.length(), 6);
    ASSERT_TRUE(file.seek(0));
    char buffer[8] = {};
    EXPECT_EQ(file.read(buffer, 8), 6u);
    // The gap holds zero bytes, at which a string comparison would stop, so all six bytes are
    // compared.
    EXPECT_EQ(std::memcmp(buffer, "abc\0\0z", 6), 0);
    EXPECT_EQ(file.read(buffer, 8), 0u);
    EXPECT_FALSE(file.seek(-7, platform::File::Seek::end));
    EXPECT_EQ(file.position(), 6);
    // A write at an absurd position fails instead of throwing.
    ASSERT_TRUE(file.seek(std::numeric_limits<std::int64_t>::max() - 1));
    // The end of this write, the largest int64 value, does not overflow, so an overflow check
    // alone would not refuse it. The six bytes taken next show that the failed write added
    // nothing.
    EXPECT_FALSE(file.write("q", 1));
    EXPECT_EQ(file.take_bytes().size(), 6u);
    EXPECT_EQ(file.length(), 0);
}

TEST(MemFile, AttachedNeverCopiesOrGrows) {
    std::uint8_t bytes[4] = {1, 2, 3, 4};
    platform::MemFile file(bytes, sizeof bytes);
    EXPECT_EQ(file.data(), bytes);
    ASSERT_TRUE(file.seek(2));
    EXPECT_TRUE(file.write("\x09", 1));
    EXPECT_EQ(bytes[2], 9);
    // The position is 3 after the one-byte write, so two bytes would end at 5 in an array of 4.
    // The write is all or nothing: the last byte stays 4 although one byte would have fitted.
    EXPECT_FALSE(file.write("\x07\x07", 2));  // would pass the end
    EXPECT_EQ(bytes[3], 4);
    EXPECT_EQ(file.length(), 4);
    ASSERT_TRUE(file.seek(100));
    EXPECT_FALSE(file.write("x", 1));
    std::uint8_t one = 0;
    EXPECT_EQ(file.read(&one, 1), 0u);
    EXPECT_TRUE(file.take_bytes().empty());  // never hands out bytes it does not own
    // Detaching hands back the caller's pointer and leaves an empty file that owns its storage, so
    // the next write can grow it.
    EXPECT_EQ(file.detach(), bytes);
    EXPECT_FALSE(file.is_attached());
    EXPECT_EQ(file.length(), 0);
    EXPECT_TRUE(file.write("x", 1));  // growable again

    const std::uint8_t constant[2] = {5, 6};
    platform::MemFile read_only(constant, 2);
    EXPECT_FALSE(read_only.write("x", 1));
    EXPECT_TRUE(read_only.read_exact(&one, 1));
    EXPECT_EQ(one, 5);
    EXPECT_FALSE(read_only.read_exact(bytes, 2));  // only one byte left

    // A null pointer counts as no bytes whatever size comes with it: the length is 0, not 10.
    platform::MemFile empty(static_cast<const std::uint8_t*>(nullptr), 10);
    EXPECT_EQ(empty.length(), 0);
}
