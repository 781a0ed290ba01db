// Tests of the project writer: the header's fields appear or not by file version exactly as
// the loader's table reads them, embedded files are archive objects, and the scrambled
// output unscrambles to the plain one.

#include "document/ProjectWriter.h"

#include <gtest/gtest.h>

#include <vector>

#include "document/Scramble.h"

namespace {

// Stands in for the embedded-file class: name, uint32 length, bytes.
class FakeEmbeddedFile : public CObject {
public:
    // The archive calls this while reading, and the raw pointer it returns ends up in the list, so
    // the test has to delete it.
    static CObject* Create() { return new FakeEmbeddedFile; }
    static inline const CRuntimeClass classInfo{"imbedded_file", &CObject::classInfo, 1, false, &Create};
    const CRuntimeClass* GetRuntimeClass() const override { return &classInfo; }
    // Handles reading only, in the order name, length, bytes. A length of 0, as for m.so, leaves
    // the vector empty and reads nothing more.
    void Serialize(CArchive& ar) override {
        ar >> name;
        std::uint32_t length;
        ar >> length;
        bytes.resize(length);
        ar.ReadExact(bytes.data(), length);
    }
    std::u16string name;
    std::vector<std::uint8_t> bytes;
};

// The header as the loader reads it, written here from the field table.
struct ReadHeader {
    // The defaults are what the test expects for a field its version lacks, such as 16 programs or
    // accepts_mono being true.
    std::int32_t v = 0;
    std::vector<CObject*> files;
    std::u16string unique_id, about, vendor;
    bool option = false, accepts_mono = true;
    std::int32_t width = 0, height = 0, flags = 0, programs = 16, skins = 0;
    std::int32_t skin_data = 0;  // what the test's skin writer put there
};

// Fields carry no tags, so even unwanted ones must be consumed in order; one skipped read would
// shift everything after it. The caller owns the returned files.
ReadHeader ReadBack(CArchive& ar) {
    ReadHeader h;
    std::int32_t dropped;
    ar >> h.v;
    const std::int32_t v = h.v;
    if (v > 82) ar.ReadObjectList(h.files, &FakeEmbeddedFile::classInfo, true);
    if (v > 15 && v < 49) ar.ReadString();
    if (v > 20 && v < 48) ar.Skip(180);
    ar.ReadString();
    // How many integers are dropped depends on the version: none at 8, one at 12, two at 30, three
    // at 50, two again at 95000 and three at 111000.
    if (v > 8) ar >> dropped;
    if (v >= 111000) ar >> dropped;
    if (v > 19 && v < 94960) ar >> dropped;
    if (v > 44) ar >> dropped;
    // Thresholds inside the block differ by one: 56 has the id but no size, 57 adds width and
    // height, and only 58 and up have the option and about text.
    if (v > 55) {
        h.unique_id = ar.ReadString();
        if (v > 61) ar.ReadString();
        std::int32_t value;
        if (v > 57) {
            ar >> value;
            h.option = value != 0;
            h.about = ar.ReadString();
        }
        if (v > 63) {
            ar >> value;
            h.accepts_mono = value != 0;
        }
        if (v > 56) ar >> h.width >> h.height;
        if (v > 68) {
            ar >> h.flags >> h.programs;
            if (v > 70) h.vendor = ar.ReadString();
            if (v > 85) ar.ReadString();
            // The run of strings here varies: two at 69, three at 80, four at 90, and three again
            // at 94400, where this one stops.
            if (v < 94400) ar.ReadString();
            ar.ReadString();
        }
        ar >> h.skins;
        if (h.skins) ar >> h.skin_data;
    }
    if (v > 95272) {
        std::uint8_t b;
        ar >> b;
    }
    return h;
}

TEST(ProjectWriter, HeaderFieldsFollowTheFileVersion) {
    CClassRegistry registry;
    registry.Register(&FakeEmbeddedFile::classInfo);
    for (std::int32_t v :
         {8, 12, 30, 47, 50, 56, 57, 60, 64, 69, 80, 90, 94400, 95000, 110000, 111000, 115800}) {
        // Values differ from the defaults of ReadHeader, so a field that was lost on the way shows
        // up as a mismatch.
        ProjectHeader header;
        header.file_version = v;
        header.unique_id = u"AbCd";
        header.option = true;
        header.about_text = u"about";
        header.accepts_mono = false;
        header.panel_width = 640;
        header.panel_height = 480;
        header.flag_word = 3;
        header.program_count = 64;
        header.vendor_text = u"vendor";
        header.embedded_files = {{u"a.wav", {1, 2, 3}}, {u"m.so", {}}};
        ProjectWriter writer;
        writer.WriteHeader(header);
        // The marker follows the header directly, so a header that is too long or too short makes
        // it read back wrong.
        writer.Archive() << std::int32_t(0x600DF00D);  // stands in for the root container
        writer.WriteTrailer();
        const std::vector<std::uint8_t> bytes = writer.TakeBytes();

        CArchive ar(bytes.data(), bytes.size(), registry);
        // ReadBack treats the version as plain data and never hands it to the archive, so it is
        // set here first.
        ar.SetFileVersion(v);
        const ReadHeader h = ReadBack(ar);
        std::int32_t root;
        ar >> root;
        EXPECT_EQ(root, 0x600DF00D) << v;
        // Of the listed versions only 12 has this trailing string, and only 111000 and 115800 end
        // with a null object; 110000 has neither.
        if (v > 10 && v < 16) ar.ReadString();
        if (v > 110000) {
            EXPECT_EQ(ar.ReadObject(nullptr), nullptr) << v;
        }
        EXPECT_TRUE(ar.IsAtEnd()) << v;

        EXPECT_EQ(h.v, v);
        EXPECT_EQ(h.files.size(), v > 82 ? 2u : 0u) << v;
        // A failed EXPECT does not stop the test, so this guards the indexing below.
        if (h.files.size() == 2) {
            auto* f = static_cast<FakeEmbeddedFile*>(h.files[0]);
            EXPECT_EQ(f->name, u"a.wav");
            EXPECT_EQ(f->bytes, (std::vector<std::uint8_t>{1, 2, 3}));
            EXPECT_TRUE(static_cast<FakeEmbeddedFile*>(h.files[1])->bytes.empty());
        }
        EXPECT_EQ(h.unique_id, v > 55 ? u"AbCd" : u"") << v;
        EXPECT_EQ(h.about, v > 57 ? u"about" : u"") << v;
        EXPECT_EQ(h.accepts_mono, v <= 63) << v;
        EXPECT_EQ(h.width, v > 56 ? 640 : 0) << v;
        EXPECT_EQ(h.flags, v > 68 ? 3 : 0) << v;
        EXPECT_EQ(h.programs, v > 68 ? 64 : 16) << v;
        EXPECT_EQ(h.vendor, v > 70 ? u"vendor" : u"") << v;
        EXPECT_EQ(h.skins, 0);
        for (CObject* f : h.files) delete f;
    }
}

TEST(ProjectWriter, SkinsAndModuleDatabaseComeFromTheCallers) {
    ProjectHeader header;
    // Having this callback makes the skins count 1; without it the count is 0 and ReadBack reads
    // no skin data.
    header.write_skins = [](CArchive& ar) { ar << std::int32_t(0x5E1F); };
    ProjectWriter writer;
    writer.WriteHeader(header);
    EXPECT_EQ(writer.GetFileVersion(), CArchive::kCurrentFileVersion);
    // The module database comes before the closing null object, so it is read back first.
    writer.WriteTrailer([](CArchive& ar) { ar << std::int32_t(0xDB); });
    const std::vector<std::uint8_t> bytes = writer.TakeBytes();

    CClassRegistry registry;
    CArchive ar(bytes.data(), bytes.size(), registry);
    const ReadHeader h = ReadBack(ar);
    EXPECT_EQ(h.skins, 1);
    EXPECT_EQ(h.skin_data, 0x5E1F);
    std::int32_t db;
    ar >> db;
    EXPECT_EQ(db, 0xDB);
    EXPECT_EQ(ar.ReadObject(nullptr), nullptr);
    EXPECT_TRUE(ar.IsAtEnd());
}

TEST(ProjectWriter, ScrambledBytesUnscrambleToThePlainOnes) {
    ProjectHeader header;
    header.about_text = u"some text to scramble";
    // Two writers get the same header, since taking the bytes is done once from each.
    ProjectWriter plain, scrambled;
    plain.WriteHeader(header);
    scrambled.WriteHeader(header);
    const std::vector<std::uint8_t> expected = plain.TakeBytes();
    std::vector<std::uint8_t> bytes = scrambled.TakeScrambledBytes();
    // Without this check, a scramble and unscramble that both did nothing would pass.
    EXPECT_NE(bytes, expected);
    UnscrambleProjectData(bytes.data(), bytes.size());
    EXPECT_EQ(bytes, expected);
}

}  // namespace
