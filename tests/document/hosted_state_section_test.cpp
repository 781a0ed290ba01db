// The hosted plug-ins' section of the state chunk as bytes: records and sections read back as
// written; whatever a host hands over, cut short or with impossible counts, is refused as a
// damaged section without reading past the data or allocating for a count the bytes cannot
// hold; bytes that do not start a section are left alone. (Applying a section to the modules
// of a project: tests/tools/hosted_session_state_test.cpp.)

#include "document/hosted_state_section.h"

#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <vector>

#include "platform/archive/CArchive.h"
#include "platform/archive/CArchiveException.h"

namespace {

using state = hosted_state_section::plugin_state;

state ChunkState() {
    state s;
    s.file_name = u"amsynth_vst.so";
    s.unique_id = 0x616D7379;
    s.chunk_state = true;
    s.preset_chunk = true;
    s.program = 5;
    s.program_names = {{2, u"Mine"}, {5, u"Bright \u00e9"}};
    s.chunk = {'a', 'm', 0, 's', 'y'};
    s.controllers = {-1, 0x02000007};
    return s;
}

state ValueState() {
    state s;
    s.file_name = u"Nekobi-vst.so";
    s.unique_id = 0x444E656B;
    s.values = {0.0f, 0.5f, 1.0f};
    s.controllers = {-1, -1, 0x04000082};
    return s;
}

std::vector<uint8_t> Section(const std::vector<hosted_state_section::entry>& entries) {
    CArchive ar;
    hosted_state_section::WriteSection(ar, entries);
    return ar.TakeStoredBytes();
}

// ReadSection's outcome: 1 read, 0 no section, -1 damaged.
int Read(const std::vector<uint8_t>& bytes, std::vector<hosted_state_section::entry>& entries) {
    try {
        CArchive ar(std::span<const uint8_t>(bytes.data(), bytes.size()));
        return hosted_state_section::ReadSection(ar, entries) ? 1 : 0;
    } catch (const CArchiveException&) {
        return -1;
    }
}

void PutInt(std::vector<uint8_t>& bytes, std::size_t at, int32_t v) {
    std::memcpy(bytes.data() + at, &v, 4);
}

TEST(HostedStateSection, RecordsAndSectionsReadBackAsWritten) {
    for (const state& s : {ChunkState(), ValueState(), state{}}) {
        EXPECT_EQ(hosted_state_section::ReadRecord(hosted_state_section::WriteRecord(s)), s);
    }
    const std::vector<hosted_state_section::entry> entries = {
        {7, hosted_state_section::WriteRecord(ChunkState())}, {12, hosted_state_section::WriteRecord(ValueState())}};
    std::vector<hosted_state_section::entry> read;
    EXPECT_EQ(Read(Section(entries), read), 1);
    EXPECT_EQ(read, entries);
    EXPECT_EQ(Read(Section({}), read), 1);
    EXPECT_TRUE(read.empty());
}

TEST(HostedStateSection, CutShortAnywhereIsDamagedAndOtherBytesAreNoSection) {
    const std::vector<uint8_t> whole = Section({{7, hosted_state_section::WriteRecord(ChunkState())},
                                                {12, hosted_state_section::WriteRecord(ValueState())}});
    std::vector<hosted_state_section::entry> read;
    for (std::size_t size = 0; size < whole.size(); ++size) {
        const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_EQ(Read(cut, read), size < 8 ? 0 : -1) << size;
    }
    std::vector<uint8_t> other = whole;
    other[0] ^= 1;
    EXPECT_EQ(Read(other, read), 0);
}

// Offsets in a section of one value record: 8 the entry count, 16 the record's length; in the
// record (from 20): the file name takes 4 + 2 x 13 bytes, then id, flags, program, then the
// name count at 20 + 42, the value count at 20 + 46.
TEST(HostedStateSection, ImpossibleCountsAndUnknownFieldsAreDamaged) {
    const std::vector<uint8_t> whole = Section({{12, hosted_state_section::WriteRecord(ValueState())}});
    const std::size_t record = 20;
    const struct {
        const char* what;
        std::size_t at;
        int32_t value;
    } kCases[] = {
        {"a later version", 4, 2},
        {"a huge entry count", 8, 0x7FFFFFFF},
        {"a negative entry count", 8, -1},
        {"a record longer than the bytes", 16, 0x7FFFFF00},
        {"unknown flags", record + 34, 4},
        {"a huge name count", record + 42, 0x7FFFFFFF},
        {"a value count beyond the bytes", record + 46, 1000000},
        {"a negative value count", record + 46, -3},
        {"a huge controller count", record + 62, 0x40000000},
    };
    std::vector<hosted_state_section::entry> read;
    ASSERT_EQ(Read(whole, read), 1);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = whole;
        PutInt(bytes, c.at, c.value);
        EXPECT_EQ(Read(bytes, read), -1);
    }
    // A record with bytes after its last field is not one this build wrote.
    std::vector<uint8_t> longer = hosted_state_section::WriteRecord(ValueState());
    longer.push_back(0);
    EXPECT_THROW(hosted_state_section::ReadRecord(longer), CArchiveException);
}

// The second section (the other programs' values) reads back as written; cut short or with an
// impossible count it is damaged; a chunk without it has none.
TEST(HostedStateSection, ProgramValuesReadBackAndDamageIsRefused) {
    const std::vector<std::pair<int32_t, std::vector<float>>> programs = {{0, {0.9f, 0.5f}}, {4, {0.1f, 0.25f}}};
    const std::vector<uint8_t> record = hosted_state_section::WriteProgramsRecord(programs);
    EXPECT_EQ(hosted_state_section::ReadProgramsRecord(record), programs);
    for (std::size_t size = 0; size < record.size(); ++size)
        EXPECT_THROW(hosted_state_section::ReadProgramsRecord(
                         std::vector<uint8_t>(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(size))),
                     CArchiveException)
            << size;
    std::vector<uint8_t> huge = record;
    PutInt(huge, 8, 0x7FFFFFFF);  // the first program's value count
    EXPECT_THROW(hosted_state_section::ReadProgramsRecord(huge), CArchiveException);

    CArchive ar;
    hosted_state_section::WriteSection(ar, {{12, record}}, hosted_state_section::kProgramsTag,
                                       hosted_state_section::kProgramsVersion);
    const std::vector<uint8_t> section = ar.TakeStoredBytes();
    std::vector<hosted_state_section::entry> read;
    CArchive in(std::span<const uint8_t>(section.data(), section.size()));
    ASSERT_TRUE(hosted_state_section::ReadProgramsSection(in, read));
    EXPECT_EQ(read, (std::vector<hosted_state_section::entry>{{12, record}}));
    // The first section's reader does not take it for its own.
    EXPECT_EQ(Read(section, read), 0);
}

}  // namespace
