/*
 * Builds embedded-file records in memory, reads them back with Serialize, and writes the loaded
 * files into a scratch folder. A record is a name string, a 32-bit length and then that many
 * bytes. The record tests cover parsing and damaged input and use no disk. The folder tests run in
 * a fixture that makes a new temporary directory for each test, plant files with chosen times
 * where needed, and check both the path WriteToFolder answers and what is then on disk.
 */
#include "document/imbedded_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/File.h"
#include "platform/Text.h"
#include "platform/archive/CArchive.h"

namespace fs = std::filesystem;

namespace {

// The length is a separate argument from the bytes, so a test can store a length that the data
// does not match.
std::vector<std::uint8_t> Record(std::u16string_view name, std::uint32_t stored_length,
                                 const std::vector<std::uint8_t>& bytes) {
    CArchive ar;
    ar.WriteString(name);
    ar << stored_length;
    ar.Write(bytes.data(), bytes.size());
    return ar.TakeStoredBytes();
}

// The end check shows that Serialize took exactly one record, leaving no bytes behind. It is
// non-fatal, so the file is still returned.
std::unique_ptr<imbedded_file> Load(const std::vector<std::uint8_t>& record) {
    CArchive ar(record.data(), record.size());
    auto file = std::make_unique<imbedded_file>();
    file->Serialize(ar);
    EXPECT_TRUE(ar.IsAtEnd());
    return file;
}

std::unique_ptr<imbedded_file> Make(std::u16string_view name, const std::vector<std::uint8_t>& bytes) {
    return Load(Record(name, static_cast<std::uint32_t>(bytes.size()), bytes));
}

class EmbeddedFileFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so the pattern must be a writable
        // string; afterwards it holds the real path.
        std::string pattern = (fs::temp_directory_path() / "tl_embedded_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        // The target folder sits one level below the root, so a write that climbs out of it lands
        // where the tests can see it and TearDown removes it.
        folder_ = root_ / "Plugin";
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(root_); }

    std::u16string Folder() const { return platform::utf8_to_utf16(folder_.string() + "/"); }
    std::vector<std::uint8_t> DiskBytes(const std::string& name) const {
        std::vector<std::uint8_t> bytes;
        EXPECT_TRUE(platform::read_file((folder_ / name).string(), bytes));
        return bytes;
    }
    void Plant(const std::string& name, const std::vector<std::uint8_t>& bytes, std::int64_t mtime) {
        ASSERT_TRUE(platform::write_file((folder_ / name).string(), bytes));
        fs::last_write_time(folder_ / name, fs::file_time_type::clock::now());
        SetTime(name, mtime);
    }
    // The file clock may have another epoch than the system clock, so the time is carried over as
    // a distance from now. The system clock is read first: the small delay before the second
    // reading can then only push the result slightly later, and 5000 still reads as 5000 in whole
    // seconds, not 4999.
    void SetTime(const std::string& name, std::int64_t seconds) {
        const auto now_sys = std::chrono::system_clock::now();
        const auto now_file = fs::file_time_type::clock::now();
        const auto target = std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
        fs::last_write_time(
            folder_ / name,
            now_file + std::chrono::duration_cast<fs::file_time_type::duration>(target - now_sys));
    }

    fs::path root_;
    fs::path folder_;
};

}  // namespace

TEST(ImbeddedFileRecord, ReadsNameLengthAndBytes) {
    const std::vector<std::uint8_t> bytes = {1, 2, 3, 0, 255};
    auto file = Make(u"C:\\samples\\kick.wav", bytes);
    EXPECT_EQ(file->GetName(), u"C:\\samples\\kick.wav");
    EXPECT_EQ(file->GetFileName(), u"kick.wav");
    // Fatal on purpose, because the next check reads five bytes through the pointer.
    ASSERT_EQ(file->GetLength(), 5u);
    EXPECT_EQ(std::vector<std::uint8_t>(file->GetBytes(), file->GetBytes() + 5), bytes);

    auto empty = Make(u"empty.mid", {});
    EXPECT_EQ(empty->GetLength(), 0u);
    EXPECT_EQ(empty->GetBytes(), nullptr);
}

TEST(ImbeddedFileRecord, HostileAndShortRecordsThrowEndOfFile) {
    const std::vector<std::uint8_t> three = {1, 2, 3};
    struct Case {
        const char* what;
        std::vector<std::uint8_t> record;
    } cases[] = {
        {"length beyond the data", Record(u"a.wav", 4, three)},
        {"huge length", Record(u"a.wav", 0xFFFFFFFFu, three)},
        {"name only",
         [] {
             CArchive ar;
             ar.WriteString(u"a.wav");
             // Two bytes where the length needs four, so the data ends inside the length field.
             ar << std::uint16_t{0};
             return ar.TakeStoredBytes();
         }()},
        {"nothing", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CArchive ar(c.record.data(), c.record.size());
        // Declared outside the try block so its state can be examined after the exception: a
        // failed read must leave the length at 0, not the length the record claimed.
        imbedded_file file;
        try {
            file.Serialize(ar);
            ADD_FAILURE() << "no exception";
        } catch (const CArchiveException& e) {
            EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
        }
        EXPECT_EQ(file.GetLength(), 0u);
    }
}

TEST(ImbeddedFileRecord, StoringArchiveFailsAtFirstRead) {
    // A default-constructed archive is a storing one, and Serialize only reads.
    CArchive ar;
    imbedded_file file;
    EXPECT_THROW(file.Serialize(ar), CArchiveException);
}

// Both slash and backslash separate components, so "..\sub/dir\mod.so" is reduced to "mod.so" and
// no subfolder is made.
TEST_F(EmbeddedFileFolder, WritesUnderLastComponentOnly) {
    auto file = Make(u"..\\sub/dir\\mod.so", {7, 8, 9});
    const std::u16string path = file->WriteToFolder(Folder(), 1000);
    EXPECT_EQ(path, Folder() + u"mod.so");
    EXPECT_EQ(DiskBytes("mod.so"), (std::vector<std::uint8_t>{7, 8, 9}));
    EXPECT_FALSE(fs::exists(folder_ / "sub"));
}

TEST_F(EmbeddedFileFolder, FolderWithoutSeparatorStillWritesInside) {
    auto file = Make(u"mod.so", {1});
    const std::u16string folder = platform::utf8_to_utf16(folder_.string());
    EXPECT_EQ(file->WriteToFolder(folder, 1000), folder + u"/mod.so");
    EXPECT_TRUE(fs::exists(folder_ / "mod.so"));
    // This is where plain joining of folder and name would have put the file.
    EXPECT_FALSE(fs::exists(root_ / "Pluginmod.so"));
}

TEST_F(EmbeddedFileFolder, UnsafeNamesAreRefused) {
    // The refused names have an empty last component, a dot or double-dot component, or a colon.
    // An empty answer means nothing was written.
    for (const char16_t* name : {u"", u"dir\\", u"..", u"a/.", u"C:evil.so", u"/"}) {
        SCOPED_TRACE(platform::utf16_to_utf8(name));
        auto file = Make(name, {1, 2});
        EXPECT_TRUE(file->WriteToFolder(Folder(), 1000).empty());
    }
    EXPECT_TRUE(fs::is_empty(folder_));
    // The root's single entry is the Plugin folder itself, so nothing was written beside it
    // either.
    EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1);
}

TEST_F(EmbeddedFileFolder, EmptyFileIsWrittenEmpty) {
    auto file = Make(u"empty.sf2", {});
    EXPECT_FALSE(file->WriteToFolder(Folder(), 1000).empty());
    EXPECT_TRUE(fs::exists(folder_ / "empty.sf2"));
    EXPECT_EQ(fs::file_size(folder_ / "empty.sf2"), 0u);
}

// A file is written when the given time is later than the one on disk, or when length or contents
// differ, whatever the times. A missing file acts as if its time were 0: given 5000 it is written,
// given 0 it is not.
TEST_F(EmbeddedFileFolder, RewriteDependsOnTimeAndContents) {
    const std::vector<std::uint8_t> embedded = {1, 2, 3, 4};
    struct Case {
        const char* what;
        bool on_disk;
        std::vector<std::uint8_t> disk_bytes;
        std::int64_t disk_time;
        std::int64_t given_time;
        bool expect_written;
    } cases[] = {
        {"missing, time above 0", false, {}, 0, 5000, true},
        {"missing, time 0", false, {}, 0, 0, false},
        {"older on disk", true, {9, 9, 9, 9}, 4000, 5000, true},
        {"same time, same bytes", true, embedded, 5000, 5000, false},
        {"newer, same bytes", true, embedded, 6000, 5000, false},
        {"same time, other bytes", true, {9, 9, 9, 9}, 5000, 5000, true},
        {"newer, other length", true, {1, 2, 3}, 6000, 5000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(folder_ / "mod.so");
        if (c.on_disk) Plant("mod.so", c.disk_bytes, c.disk_time);
        auto file = Make(u"mod.so", embedded);
        // The path is answered even when the write is skipped, so a non-empty answer alone does
        // not prove that the file exists.
        EXPECT_EQ(file->WriteToFolder(Folder(), c.given_time), Folder() + u"mod.so");
        if (c.expect_written) {
            EXPECT_EQ(DiskBytes("mod.so"), embedded);
        } else if (c.on_disk) {
            EXPECT_EQ(DiskBytes("mod.so"), c.disk_bytes);
            // When the bytes are equal, only the unchanged time can show that the file was not
            // rewritten.
            EXPECT_EQ(platform::file_modification_time((folder_ / "mod.so").string()), c.disk_time);
        } else {
            EXPECT_FALSE(fs::exists(folder_ / "mod.so"));
        }
    }
}

// The missing folder is not created; the failure is reported as an empty path.
TEST_F(EmbeddedFileFolder, MissingFolderAnswersEmpty) {
    auto file = Make(u"mod.so", {1});
    EXPECT_TRUE(file->WriteToFolder(Folder() + u"nowhere/", 1000).empty());
}
