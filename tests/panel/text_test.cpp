// Text on the canvas with DejaVu Sans (fonts-dejavu-core): extents, line breaks and a rendered
// label checked against a stored reference image.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "panel/PngDecode.h"
#include "panel/SkinInfo.h"
#include "panel/SkinFontSelection.h"
#include "panel/SkinList.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/PngWriter.h"
#include "platform/gfx/TextLayout.h"

using namespace platform::gfx;

namespace {

// Falls back to the working directory when TL_SOURCE_DIR is not set, so the reference image is
// then found only if the tests are started from the source root.
std::string source_path(const std::string& relative) {
    const char* root = std::getenv("TL_SOURCE_DIR");
    return std::string(root ? root : ".") + "/" + relative;
}

// Font::Create hands back a font even for an unknown family, so whether the face is installed is
// judged by the family it resolved to. Tests that rely on exact widths assert this first, because
// another face would give other numbers.
bool dejavu_installed() {
    return Font::Create(FontRequest{u"DejaVu Sans", 12})->resolved_family() == "DejaVu Sans";
}

}  // namespace

TEST(Text, ExtentsOfEightAndEmMatchTheStoredTable) {
    ASSERT_TRUE(dejavu_installed()) << "fonts-dejavu-core is needed";
    struct Row {
        int size, eight_w, eight_h, em_w, em_h;
    };
    // Each row holds the size, then width and height for "8" and for "M". The two heights in a row
    // are equal because the height comes from the font, not from the glyph: at size 12 both are 15
    // while the widths are 8 and 10.
    const Row table[] = {
        {8, 5, 10, 7, 10},    {9, 6, 12, 8, 12},    {10, 6, 13, 9, 13},   {11, 7, 14, 9, 14},   {12, 8, 15, 10, 15},
        {13, 8, 17, 11, 17},  {14, 9, 17, 12, 17},  {15, 10, 18, 13, 18}, {16, 10, 19, 14, 19}, {17, 11, 21, 15, 21},
        {18, 11, 22, 16, 22}, {19, 12, 23, 16, 23}, {20, 13, 24, 17, 24}, {21, 13, 25, 18, 25}, {22, 14, 27, 19, 27},
        {23, 15, 28, 20, 28}, {24, 15, 29, 21, 29},
    };
    for (const Row& r : table) {
        const auto font = Font::Create(FontRequest{u"DejaVu Sans", r.size});
        EXPECT_EQ(font->GetTextExtent(u"8"), (SIZE{r.eight_w, r.eight_h})) << r.size;
        EXPECT_EQ(font->GetTextExtent(u"M"), (SIZE{r.em_w, r.em_h})) << r.size;
    }
    // The skin's average character size is the mean of the two.
    const SkinFontInfo d(u"c", u"DejaVu Sans", 12, 0);
    EXPECT_EQ(d.GetCharSize(), std::make_pair((8 + 10) / 2, 15));
}

TEST(Text, FamiliesResolveThroughFontconfig) {
    ASSERT_TRUE(dejavu_installed());
    // A family nothing answers to falls back to the default sans-serif face.
    EXPECT_EQ(Font::Create(FontRequest{u"No Such Family Anywhere", 12})->resolved_family(), "DejaVu Sans");
    EXPECT_EQ(Font::Create(FontRequest{u"", 12})->resolved_family(), "DejaVu Sans");
    const std::vector<std::u16string> families = EnumerateFontFamilies();
    EXPECT_NE(std::find(families.begin(), families.end(), u"DejaVu Sans"), families.end());
    // Bold is wider than regular.
    FontRequest bold{u"DejaVu Sans", 16};
    bold.weight = FW_BOLD;
    EXPECT_GT(Font::Create(bold)->TextWidth(u"MMMM"), Font::Create(FontRequest{u"DejaVu Sans", 16})->TextWidth(u"MMMM"));
}

TEST(Text, DrawTextBreaksAFixedParagraph) {
    ASSERT_TRUE(dejavu_installed());
    const auto font = Font::Create(FontRequest{u"DejaVu Sans", 12});
    const std::u16string paragraph = u"The quick brown fox jumps over the lazy dog. Supercalifragilistic!\nEnd";
    // The limit is 60 and a line may fill it exactly: "brown fox" is 60 wide and stays whole. The
    // space at a break belongs to neither line. "Supercalifragilistic!" is wider than 60 by
    // itself, so it is split inside the word into parts of 60 and 55.
    const std::vector<TextLine> expected = {
        {u"The quick", 59}, {u"brown fox", 60}, {u"jumps", 37},      {u"over the", 50},
        {u"lazy dog.", 54}, {u"Supercalif", 60}, {u"ragilistic!", 55}, {u"End", 24},
    };
    EXPECT_EQ(layout_text_lines(*font, paragraph, 60, DT_WORDBREAK), expected);
    // Without word breaks only line ends break; single line drops them.
    EXPECT_EQ(layout_text_lines(*font, u"a b\r\nc", 1, 0).size(), 2u);
    // The CR LF pair is removed without a space in its place, which joins b and c.
    EXPECT_EQ(layout_text_lines(*font, u"a b\r\nc", 1, DT_SINGLELINE).at(0).text, u"a bc");
    EXPECT_EQ(layout_text_lines(*font, u"&File && more", 500, 0).at(0).text, u"File & more");
    EXPECT_EQ(layout_text_lines(*font, u"&File", 500, DT_NOPREFIX).at(0).text, u"&File");

    Canvas canvas(100, 200);
    canvas.SelectFont(font);
    // The height starts at zero since DT_CALCRECT fills it in: eight lines of 15 make 120, which
    // DrawText returns and stores as the bottom.
    RECT box{0, 0, 60, 0};
    EXPECT_EQ(canvas.DrawText(paragraph, box, DT_WORDBREAK | DT_CALCRECT), 8 * 15);
    EXPECT_EQ(box, (RECT{0, 0, 60, 120}));
}

TEST(Text, RenderedLabelMatchesItsReferenceImage) {
    ASSERT_TRUE(dejavu_installed());
    SkinList& list = SkinList::Instance();
    SkinInfo skin(&list, u"label-test");
    skin.ReadFontStyles("FONT_CATEGORY label\nfont-family 'DejaVu Sans'\nfont-size 13\nfont-color #602010\n"
                        "FONT_CATEGORY 'heading 1'\nfont-family 'DejaVu Sans'\nfont-size 11\nfont-weight bold\n"
                        "font-color 0\nbackground-color #E0E0FF\ntext-align center\n",
                        {u"DejaVu Sans"});
    Canvas canvas(96, 40);
    canvas.FillSolidRect(RECT{0, 0, 96, 40}, RGB(255, 255, 255));
    SkinFontSelection label(&skin, canvas, u"label", -1);
    canvas.TextOut(2, 2, u"Cutoff 1.5k");
    // Restored before the next selection so that the heading starts from the canvas's own state,
    // not from the label's.
    label.Restore();
    SkinFontSelection heading(&skin, canvas, 1, -1);
    EXPECT_EQ(canvas.GetTextAlign(), TA_CENTER);
    EXPECT_EQ(canvas.GetBkMode(), OPAQUE);
    RECT box{0, 20, 96, 40};
    canvas.DrawText(u"Filter", box, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    heading.Restore();
    EXPECT_EQ(canvas.GetBkMode(), OPAQUE);  // the canvas's own default
    EXPECT_EQ(canvas.GetTextAlign(), TA_LEFT);

    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x) pixels.push_back(canvas.DevicePixel(x, y));
    const std::string reference = source_path("tests/data/images/label_dejavu.png");
    // With the variable set the file is overwritten first and then read back, so such a run
    // compares the picture with itself and cannot detect a change in rendering.
    if (std::getenv("TL_UPDATE_REFERENCES") != nullptr) {
        ASSERT_TRUE(WritePngFile(reference, pixels.data(), canvas.width(), canvas.height(), canvas.width()));
    }
    int w = 0, h = 0;
    DecodedPixels stored;
    DecodePngFile(reference, w, h, stored, false);
    // The sizes must agree before the loop, which uses indexes from pixels to read stored.colour.
    ASSERT_EQ(w, canvas.width());
    ASSERT_EQ(h, canvas.height());
    int differing = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) differing += (pixels[i] != (stored.colour[i] & 0xFFFFFFu)) ? 1 : 0;
    EXPECT_EQ(differing, 0) << "the label differs from " << reference
                            << " (TL_UPDATE_REFERENCES=1 rewrites it after a deliberate change)";
    // Some ink in the label's colour range and the heading's background were drawn.
    EXPECT_EQ(canvas.DevicePixel(1, 30), 0xFFFFFFu);
    // The skin's #E0E0FF is read back as 0xFFE0E0, with the first and last bytes changed over.
    EXPECT_NE(std::count(pixels.begin(), pixels.end(), 0xFFE0E0u), 0);
}

namespace {

// A megabyte of text in one of the shapes a text field may hold.
std::u16string megabyte_of(const std::u16string& piece) {
    // Appends whole pieces until there are at least 2^20 code units, so the result may run past
    // that by less than one piece: 350 pieces of 3001 units make 1050350. The piece must not be
    // empty, or the loop would not end.
    std::u16string text;
    text.reserve(1 << 20);
    while (text.size() < (1u << 20)) text += piece;
    return text;
}

}  // namespace

// Drawing a long text into a small box lays out only what the box shows: the cost (code units
// measured) stays far below the text's size, and the picture is the one its start alone gives.
TEST(Text, DrawingAMegabyteMeasuresOnlyWhatTheBoxShows) {
    // The shapes differ in where layout could stop or break: the one word has no space to break
    // at, and the single line has no line end at all.
    const struct Case {
        const char* what;
        std::u16string text;
        unsigned flags;
    } kCases[] = {
        {"words in paragraphs", megabyte_of(u"Lorem ipsum dolor sit amet, consectetur adipiscing elit.\n"), DT_WORDBREAK},
        {"one long paragraph", megabyte_of(u"lorem ipsum dolor "), DT_WORDBREAK},
        {"one word", megabyte_of(u"w"), DT_WORDBREAK},
        {"long lines, no word breaks", megabyte_of(std::u16string(3000, u'x') + u"\n"), 0},
        {"one line", megabyte_of(u"single line "), DT_SINGLELINE | DT_VCENTER},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Canvas whole(240, 120), start(240, 120);
        const std::uint64_t before = Font::MeasuredOnThisThread();
        RECT box{10, 10, 210, 100};
        whole.DrawText(c.text, box, c.flags);
        const std::uint64_t measured = Font::MeasuredOnThisThread() - before;
        // The counter carries on from earlier calls, hence the difference. The limit is under a
        // tenth of the 2^20 or more units in the text.
        EXPECT_LT(measured, 100000u);
        RECT same_box{10, 10, 210, 100};
        // The first 30000 units are more than the 200 by 90 box can show, so leaving out the rest
        // must not change a pixel inside the box or outside it.
        start.DrawText(std::u16string_view(c.text).substr(0, 30000), same_box, c.flags);
        int differing = 0;
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 240; ++x) differing += whole.DevicePixel(x, y) != start.DevicePixel(x, y) ? 1 : 0;
        EXPECT_EQ(differing, 0);
    }
}
