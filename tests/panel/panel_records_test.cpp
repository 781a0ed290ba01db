// The panel classes' records written back: the self-drawing controls keep their module fields and
// panel rectangles, and a project's skin image keeps its PNG bytes (also once decoded for a
// panel) and its edited animation description.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "document/DocumentClasses.h"
#include "panel/CAnimBitmap.h"
#include "panel/Ctl_SelfDrawing.h"
#include "panel/PanelControlClasses.h"
#include "panel/SkinClasses.h"
#include "platform/archive/CArchive.h"
#include "support/RecordReadBack.h"
#include "platform/archive/CArchiveException.h"
#include "platform/gfx/PngWriter.h"

namespace {

// Built on the first call and never deleted, so the reference stays valid for every test in the
// run. Each load resolves class names against this registry, so a class whose registration is
// missing here cannot be created from its record.
const CClassRegistry& PanelRecordsRegistry() {
    static CClassRegistry* r = [] {
        auto* registry = new CClassRegistry;
        RegisterDocumentClasses(*registry);
        RegisterPanelControlClasses(*registry);
        RegisterSkinClasses(*registry);
        return registry;
    }();
    return *r;
}

// Starts a fresh archive for each call, so two results can be compared byte for byte. An exception
// thrown while writing passes through to the caller, which the last test depends on.
std::vector<std::uint8_t> StoredRecord(const CObject& object) {
    CArchive out;
    out.WriteObject(&object);
    return out.TakeStoredBytes();
}

// T may be a base of the stored class: the controls test asks for a CUG and still gets the class
// named in the record.
template <class T>
std::unique_ptr<T> LoadRecord(const std::vector<std::uint8_t>& bytes) {
    return tl_test::ReadOwnedRecord<T>(bytes, PanelRecordsRegistry());
}

DocRect RectOf(CDocOb& doc, int32_t kind) {
    DocRect r;
    doc.GetViewRect(r, kind);
    return r;
}

TEST(PanelRecords, SelfDrawingControlsKeepTheirModuleFieldsAndPanelRectangles) {
    struct Case {
        const char* class_name;
        // A plain function pointer is enough because the lambdas below capture nothing. Each case
        // makes a fresh module.
        std::unique_ptr<CUG> (*make)();
    };
    const Case cases[] = {
        {"Ctl_SelfDrawing", [] { return std::unique_ptr<CUG>(new Ctl_SelfDrawing); }},
        {"Ctl_SelfDrawing2", [] { return std::unique_ptr<CUG>(new Ctl_SelfDrawing2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.class_name);
        std::unique_ptr<CUG> module = c.make();
        CDocOb& doc = *module;
        // The two rectangles differ in every coordinate, so a record that swapped the panel and
        // structure places would fail below.
        doc.SetViewRect(view_kind::panel, DocRect{7, 8, 207, 108});
        doc.SetViewRect(view_kind::structure, DocRect{1, 1, 41, 31});
        module->SetSkipDspFlag(true);
        std::unique_ptr<CUG> back = LoadRecord<CUG>(StoredRecord(*module));
        ASSERT_NE(back, nullptr);
        // The static type is only CUG, so the runtime class name is what shows that the derived
        // class was recreated.
        EXPECT_STREQ(back->GetRuntimeClass()->m_lpszClassName, c.class_name);
        EXPECT_EQ(RectOf(*back, view_kind::panel), (DocRect{7, 8, 207, 108}));
        EXPECT_EQ(RectOf(*back, view_kind::structure), (DocRect{1, 1, 41, 31}));
        EXPECT_TRUE(back->GetSkipDspFlag());
    }
}

// ---- Skin images ----

std::vector<std::uint8_t> ImageRecord(const std::vector<std::uint8_t>& png, int width, int height, std::int32_t kind) {
    // Only a carrier for the name and the description fields. It never receives pixels; the size
    // and the image bytes go straight to WriteRecordFields, which is how a test can store bytes
    // that are no PNG.
    CAnimBitmap description(u"knob_sm", kind);
    description.segment_count = 3;
    description.mouse_response = 3;
    description.range_start = 1;
    description.range_end = 5;
    description.handle_rect = platform::gfx::RECT{0, 1, 2, 3};
    description.frame_width = 4;
    description.frame_height = 2;
    description.last_frame = 2;
    description.type = CAnimBitmap::kSlider;
    description.padding_left = 1;
    description.padding_bottom = 1;
    const std::int32_t v = CArchive::kCurrentFileVersion;
    CArchive out;
    // The order is header, bitmap fields, then description fields. It has to match what
    // WriteObject produces for a loaded image, since one test compares the two byte for byte.
    out.WriteNewObjectHeader("CAnimBitmap", 1);
    CSkinBitmap::WriteRecordFields(out, v, width, height, description.Name(), kind, png);
    description.WriteDescriptionFields(out, v);
    return out.TakeStoredBytes();
}

// The checks are EXPECTs, so one run reports every field that differs. The pixel loops take their
// bounds from a, even when b's size has already failed to match.
void ExpectSameImage(const CAnimBitmap& a, const CAnimBitmap& b) {
    EXPECT_EQ(b.Name(), a.Name());
    EXPECT_EQ(b.Kind(), a.Kind());
    EXPECT_EQ(b.Width(), a.Width());
    EXPECT_EQ(b.Height(), a.Height());
    EXPECT_EQ(b.segment_count, a.segment_count);
    EXPECT_EQ(b.mouse_response, a.mouse_response);
    EXPECT_EQ(b.range_start, a.range_start);
    EXPECT_EQ(b.range_end, a.range_end);
    EXPECT_EQ(b.handle_rect, a.handle_rect);
    EXPECT_EQ(b.frame_width, a.frame_width);
    EXPECT_EQ(b.frame_height, a.frame_height);
    EXPECT_EQ(b.last_frame, a.last_frame);
    EXPECT_EQ(b.type, a.type);
    EXPECT_EQ(b.padding_left, a.padding_left);
    EXPECT_EQ(b.padding_right, a.padding_right);
    EXPECT_EQ(b.padding_top, a.padding_top);
    EXPECT_EQ(b.padding_bottom, a.padding_bottom);
    EXPECT_EQ(b.HasPixels(), a.HasPixels());
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) {
            EXPECT_EQ(b.GetPixel(x, y), a.GetPixel(x, y)) << x << "," << y;
            EXPECT_EQ(b.GetMaskValue(x, y), a.GetMaskValue(x, y)) << x << "," << y;
        }
}

TEST(PanelRecords, ASkinImageKeepsItsPngBytesAndEditedDescriptionAlsoOnceDecoded) {
    std::vector<std::uint32_t> px(4 * 6);
    // Gives 24 different colours without a carry between the channels: the first is 0x010203, the
    // second 0x020406 and the last 0x183048. A shifted or swapped pixel therefore shows up.
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = 0x10203u * static_cast<std::uint32_t>(i + 1);
    std::vector<std::uint8_t> png;
    ASSERT_TRUE(platform::gfx::EncodePng(px.data(), 4, 6, 4, png));
    for (std::int32_t kind : {CSkinBitmap::kColour, CSkinBitmap::kMask}) {
        for (bool decoded : {false, true}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << (decoded ? ", decoded" : ", not decoded"));
            const std::vector<std::uint8_t> record = ImageRecord(png, 4, 6, kind);
            std::unique_ptr<CAnimBitmap> image = LoadRecord<CAnimBitmap>(record);
            ASSERT_NE(image, nullptr);
            // A panel drawing it decodes the pixels; the record still carries the PNG bytes.
            if (decoded) {
                // This call is the only difference between the two passes; the undecoded pass
                // writes its record before anything has asked for pixels.
                ASSERT_TRUE(image->HasPixels());
            }
            // Equality of the whole record covers the header, the size, the PNG bytes and the
            // description at once.
            EXPECT_EQ(StoredRecord(*image), record);

            // These edits differ from the loaded values 3 and 2 for the first two fields, so
            // writing back the description as it was read would fail.
            image->mouse_response = 1;
            image->last_frame = 1;
            image->padding_top = 2;
            std::unique_ptr<CAnimBitmap> back = LoadRecord<CAnimBitmap>(StoredRecord(*image));
            ASSERT_NE(back, nullptr);
            // Checked against the literal because the comparison below would also pass if both
            // images held the same wrong value.
            EXPECT_EQ(back->mouse_response, 1);
            ExpectSameImage(*image, *back);
        }
    }
}

TEST(PanelRecords, ASkinImageWithoutPngBytes) {
    // Bytes that are no PNG image load as an image without pixels, and are written back as one.
    const std::vector<std::uint8_t> not_png = {'n', 'o', 't', ' ', 'p', 'n', 'g'};
    // The record claims 4 x 6 pixels although its bytes cannot be decoded, so loading must succeed
    // without a usable image.
    std::unique_ptr<CAnimBitmap> empty = LoadRecord<CAnimBitmap>(ImageRecord(not_png, 4, 6, CSkinBitmap::kColour));
    ASSERT_NE(empty, nullptr);
    EXPECT_FALSE(empty->HasPixels());
    std::unique_ptr<CAnimBitmap> back = LoadRecord<CAnimBitmap>(StoredRecord(*empty));
    ASSERT_NE(back, nullptr);
    ExpectSameImage(*empty, *back);

    // Pixels from a file have no PNG bytes to write: refused with the archive's error, never a
    // record that would load as something else.
    CAnimBitmap from_file(u"drawn", CSkinBitmap::kColour);
    DecodedPixels pixels;
    pixels.colour.assign(4, 0x00FF00u);
    from_file.SetPixels(2, 2, std::move(pixels));
    // Makes sure the refusal below concerns an image that does have pixels, not an empty one like
    // the case above.
    ASSERT_TRUE(from_file.HasPixels());
    EXPECT_THROW(StoredRecord(from_file), CArchiveException);
}

}  // namespace
