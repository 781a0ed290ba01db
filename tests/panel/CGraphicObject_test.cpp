// An old window-backed panel object in a project's archive is read (and kept out of sight), and
// written back as it was read.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "panel/CGraphicObject.h"
#include "panel/SkinClasses.h"
#include "platform/archive/CArchive.h"
#include "platform/archive/CArchiveException.h"
#include "platform/archive/CObject.h"

namespace {

// Assembles the record by hand, so the reader is checked against fixed bytes and not against the
// class's own writer. The caller must pair with_value with version, since nothing here derives one
// from the other. rect_bytes may be at most 16, the size of rect; 12 leaves out the last
// coordinate.
std::vector<std::uint8_t> Record(std::int32_t version, bool with_value, int rect_bytes) {
    CArchive out;
    out.SetFileVersion(version);
    out.WriteNewObjectHeader("CGraphicObject", 1);
    if (with_value) out << std::int32_t(42);
    out.WriteObject(nullptr);  // the container
    const std::int32_t rect[4] = {10, 20, 110, 70};
    out.Write(rect, static_cast<std::size_t>(rect_bytes));
    return out.TakeStoredBytes();
}

TEST(GraphicObjectRecord, IsReadWithItsValueFromVersionEightAndItsRectangle) {
    CClassRegistry registry;
    RegisterSkinClasses(registry);
    struct Case {
        std::int32_t version;
        bool with_value;
        std::int32_t value;
    };
    // 8 is the lowest version carrying the value and 7 the highest without it; with no 42 in the
    // stream, Value() has to come out as -1.
    for (const Case& c : {Case{8, true, 42}, Case{115800, true, 42}, Case{7, false, -1}}) {
        SCOPED_TRACE(c.version);
        const std::vector<std::uint8_t> bytes = Record(c.version, c.with_value, 16);
        CArchive in(bytes.data(), bytes.size(), registry);
        in.SetFileVersion(c.version);
        std::unique_ptr<CObject> object(in.ReadOwnedObject(nullptr));
        auto* graphic = dynamic_cast<CGraphicObject*>(object.get());
        ASSERT_NE(graphic, nullptr);
        EXPECT_EQ(graphic->Value(), c.value);
        EXPECT_EQ(graphic->CVisualOb::GetRect(), (RECT{10, 20, 110, 70}));
        // Catches a reader that leaves part of the record unread.
        EXPECT_TRUE(in.IsAtEnd());
    }
}

TEST(GraphicObjectRecord, AShortRectangleEndsTheReadAtTheEndOfTheFile) {
    CClassRegistry registry;
    RegisterSkinClasses(registry);
    // Only 10, 20 and 110 are stored, so the data runs out inside the rectangle, after the value
    // and container.
    const std::vector<std::uint8_t> bytes = Record(115800, true, 12);
    CArchive in(bytes.data(), bytes.size(), registry);
    in.SetFileVersion(115800);
    try {
        std::unique_ptr<CObject> object(in.ReadOwnedObject(nullptr));
        ADD_FAILURE() << "read a short record";
    } catch (const CArchiveException& e) {
        EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
    }
    // The throw comes before the unique_ptr receives a pointer, so the test holds nothing to
    // delete and leaves that to the archive.
    in.ReleaseUnclaimedObjects();
}

TEST(GraphicObjectRecord, IsWrittenBackAsItWasRead) {
    CClassRegistry registry;
    RegisterSkinClasses(registry);
    // Neither archive below is given a version, so the bytes are built for the current one.
    const std::vector<std::uint8_t> bytes = Record(CArchive::kCurrentFileVersion, true, 16);
    CArchive in(bytes.data(), bytes.size(), registry);
    std::unique_ptr<CObject> object(in.ReadOwnedObject(nullptr));
    ASSERT_NE(object, nullptr);
    CArchive out;
    out.WriteObject(object.get());
    EXPECT_EQ(out.TakeStoredBytes(), bytes);
}

}  // namespace
