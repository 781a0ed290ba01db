// Skins: the "global.txt" and image description formats, finding skins, images and fonts.

#include <gtest/gtest.h>

#include <filesystem>
#include <zlib.h>

#include <memory>
#include <string>
#include <vector>

#include "panel/CAnimBitmap.h"
#include "panel/SkinClasses.h"
#include "panel/SkinFontInfo.h"
#include "panel/SkinInfo.h"
#include "panel/SkinList.h"
#include "panel/SkinTextTokens.h"
#include "platform/File.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "platform/archive/CArchive.h"
#include "platform/gfx/PngWriter.h"
#include "support/AllocationCounter.h"
#include "support/TempDir.h"

namespace {

using Tokens = std::vector<std::u16string>;

// Ends in a slash, which the tests rely on when they append "skin/file" directly.
std::string skins_root() {
    return tl_test::ProcessTempDir() + "skins/";
}

// Creates the parent folder first, so `path` must contain a slash. A failed ASSERT in a helper
// returns from the helper alone; the calling test runs on with the failure recorded.
void write_text(const std::string& path, const std::string& text) {
    platform::make_directories(path.substr(0, path.rfind('/')));
    ASSERT_TRUE(platform::write_file(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
}

void write_png(const std::string& path, int w, int h, std::uint32_t colour) {
    platform::make_directories(path.substr(0, path.rfind('/')));
    std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * h, colour);
    ASSERT_TRUE(platform::gfx::WritePngFile(path, px.data(), w, h, w));
}

// A legal PNG of one-bit grey pixels, all black, `w` x `h`: a few kilobytes however large it
// claims to be.
std::vector<std::uint8_t> big_grey_png(std::uint32_t w, std::uint32_t h) {
    // The fixed PNG signature, followed by the chunks IHDR, IDAT and IEND in the order the format
    // requires.
    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto be32 = [](std::vector<std::uint8_t>& b, std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<std::uint8_t>(v >> shift));
    };
    // A chunk's length counts the data alone, while its CRC covers the four type letters as well.
    // That is why `body` joins type and data but the length comes from `data`.
    auto chunk = [&](const char* type, const std::vector<std::uint8_t>& data) {
        be32(out, static_cast<std::uint32_t>(data.size()));
        std::vector<std::uint8_t> body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        out.insert(out.end(), body.begin(), body.end());
        be32(out, static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
    };
    std::vector<std::uint8_t> header;
    be32(header, w);
    be32(header, h);
    header.insert(header.end(), {1, 0, 0, 0, 0});  // depth 1, grey, deflate, no filter, not interlaced
    chunk("IHDR", header);
    // Each row is one filter byte and the bits rounded up to whole bytes. For 8192 x 8192 that is
    // (1 + 1024) * 8192 = 8396800 zero bytes, which deflate packs very tightly.
    const std::vector<std::uint8_t> raw(static_cast<std::size_t>(1 + (w + 7) / 8) * h, 0);  // filter byte + bits
    // `size` goes in as the buffer's capacity and comes out as the packed length, so the vector
    // must be cut to it before it becomes a chunk.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> packed(size);
    EXPECT_EQ(compress2(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9), Z_OK);
    packed.resize(size);
    chunk("IDAT", packed);
    chunk("IEND", {});
    return out;
}

// SkinList is one object for the whole process, so it is emptied before and after each test, and
// message boxes are recorded without echo. Files on disk are not removed here: tests that need
// their own content use their own subfolder or rewrite the file.
class Skins : public ::testing::Test {
protected:
    void SetUp() override {
        SkinList::Instance().ClearForTests();
        SkinList::Instance().SetSkinsFolder(skins_root());
        platform::set_message_box_echo(false);
        platform::clear_message_boxes();
    }
    void TearDown() override {
        SkinList::Instance().ClearForTests();
        platform::set_message_box_echo(true);
    }
};

}  // namespace

// Blanks and commas separate tokens and runs of them count once, so "x ,, y" has two tokens.
// Quotes of either kind keep blanks inside a token, an empty pair still makes a token, and an
// unclosed quote runs to the end of the line.
TEST(SkinText, FontStyleTokens) {
    const std::pair<std::u16string, Tokens> cases[] = {
        {u"font-size 12", {u"font-size", u"12"}},
        {u"font-family \"Not There\", arial", {u"font-family", u"Not There", u"arial"}},
        {u"font-family 'A b',\"C\"", {u"font-family", u"A b", u"C"}},
        {u"  font-size   14 ; comment", {u"font-size", u"14"}},
        {u"; only a comment", {}},
        {u"x \"unclosed quote", {u"x", u"unclosed quote"}},
        {u"x ,, y", {u"x", u"y"}},
        {u"\"\"", {u""}},
    };
    for (const auto& [line, expected] : cases) EXPECT_EQ(TokenizeFontStyleLine(line), expected);
}

// These rules differ from those for font styles: a token starting with ";" ends the line just when
// another token follows it, and leading blanks are not skipped. The two tokenizers cannot replace
// each other.
TEST(SkinText, DescriptionTokens) {
    const std::pair<std::u16string, Tokens> cases[] = {
        {u"frame_size 20 20", {u"frame_size", u"20", u"20"}},
        {u"padding 1,2, 3 4", {u"padding", u"1", u"2", u"3", u"4"}},
        {u"type knob ; a comment", {u"type", u"knob"}},
        {u" type knob", {u" type knob"}},  // a leading space makes one token
        {u"frame_size 20 ;x", {u"frame_size", u"20", u";x"}},  // a last token keeps its ";"
        {u"frame_size 20 ;x y", {u"frame_size", u"20"}},
        {u";whole", {u";whole"}},
    };
    for (const auto& [line, expected] : cases) EXPECT_EQ(TokenizeImageDescriptionLine(line), expected);
    EXPECT_EQ(ParseSkinNumber(u"#FF0000", true), 0xFF0000);
    EXPECT_EQ(ParseSkinNumber(u"-12px", false), -12);
    EXPECT_EQ(ParseSkinNumber(u"px", false), 0);
    // A number with too many digits comes out as 2^32 - 1, not as a negative or wrapped value, so
    // code that uses it must still limit it to a sensible range.
    EXPECT_EQ(ParseSkinNumber(u"99999999999999999999", false), 4294967295L);
}

TEST_F(Skins, GlobalTextKeywords) {
    SkinInfo skin(&SkinList::Instance(), u"none-such");
    const std::vector<std::u16string> families = {u"Liberation Sans", u"DejaVu Sans"};
    // In the first category, "font-size" without a value and the commented line change nothing, so
    // 15 stands. The family is the first one in the line that is installed, compared without case
    // and stored in the installed spelling: 'dejavu sans' becomes "DejaVu Sans", although
    // Liberation Sans comes first in `families`.
    skin.ReadFontStyles("font-size 99\n"  // before any category: a scratch description
                        "FONT_CATEGORY Control_Label\n"
                        "font-color #FF0000\n"
                        "font-family \"Not Installed\", 'dejavu sans', \"liberation sans\"\n"
                        "font-size\n"
                        "; font-size 40\n"
                        "font-size 15\n"
                        "font-weight 300\n"
                        "text-align Right\n"
                        "FONT_CATEGORY b\n"
                        "font-weight 0\n"
                        "background-color 255\n"
                        "text-decoration underline\n"
                        "font-style italic\n"
                        "FONT_CATEGORY c\n"
                        "font-weight bold\r\n"
                        "font-family Unknown\r\n"
                        "text-align centre\n"
                        "FONT_CATEGORY d\n"
                        "font-weight 600\n"
                        "font-weight 400\n",
                        families);
    // Four categories, so the size given before the first FONT_CATEGORY made no entry. The lookups
    // below need the list to be right, hence the ASSERT.
    ASSERT_EQ(skin.Fonts().size(), 4u);
    const SkinFontInfo& a = skin.FindFont(u"control_label");
    EXPECT_EQ(a.colour, 0xFF0000);  // a COLORREF: drawn blue
    EXPECT_EQ(a.face, u"DejaVu Sans");
    EXPECT_EQ(a.size, 15);
    EXPECT_EQ(a.flags, SkinFontInfo::kTransparent | SkinFontInfo::kLight | SkinFontInfo::kRightAligned);
    const SkinFontInfo& b = skin.FindFont(u"b");
    EXPECT_EQ(b.background, 255);
    // Setting a background colour removed kTransparent, which the other three fonts keep. Weight 0
    // counts as neither light nor bold.
    EXPECT_EQ(b.flags, SkinFontInfo::kUnderline | SkinFontInfo::kItalic);
    const SkinFontInfo& c = skin.FindFont(u"c");
    // With no installed family in the line the face is Arial, even though Arial is not in
    // `families` either. The CRLF line ends must not become part of a value, or "bold\r" would
    // miss its flag.
    EXPECT_EQ(c.face, u"Arial");
    EXPECT_EQ(c.colour, 0xFFFFFF);
    EXPECT_EQ(c.flags, SkinFontInfo::kTransparent | SkinFontInfo::kBold | SkinFontInfo::kCentred);
    // Weight 600 sets bold and the later 400 does not take it away: a normal weight leaves the
    // flags as they are.
    EXPECT_EQ(skin.FindFont(u"d").flags, SkinFontInfo::kTransparent | SkinFontInfo::kBold);
    // Lookups are exact: capitals find nothing and give the default (Arial 12, black).
    const SkinFontInfo& missing = skin.FindFont(u"Control_Label");
    EXPECT_EQ(missing.category, u"");
    EXPECT_EQ(missing.face, u"Arial");
    EXPECT_EQ(missing.size, 12);
    EXPECT_EQ(missing.colour, 0);
    // An index past the end and an unknown category give the same default object, as the equal
    // addresses show, so a caller gets a usable font without a check.
    EXPECT_EQ(&skin.FindFontByIndex(9), &skin.FindFont(u"normal"));
}

TEST_F(Skins, GlobalTextComesFromTheSkinFolderOrDefault) {
    write_text(skins_root() + "alpha/global.txt", "FONT_CATEGORY from_alpha\n");
    write_text(skins_root() + "default/global.txt", "FONT_CATEGORY from_default\n");
    // "alpha" has a folder of its own, "beta" has none, and the third name contains a path. The
    // last two must both end up with the text of the "default" folder.
    SkinInfo alpha(&SkinList::Instance(), u"alpha");
    SkinInfo beta(&SkinList::Instance(), u"beta");
    SkinInfo hostile(&SkinList::Instance(), u"../alpha");
    EXPECT_EQ(alpha.Fonts().at(0)->category, u"from_alpha");
    EXPECT_EQ(beta.Fonts().at(0)->category, u"from_default");
    EXPECT_EQ(hostile.Fonts().at(0)->category, u"from_default");

    // Without a skins folder nothing is read, also not from the working folder.
    const std::filesystem::path was = std::filesystem::current_path();
    // From here the relative path "alpha/global.txt" exists, so a lookup that fell through to the
    // working folder would find fonts. The working folder belongs to the whole process and is put
    // back before the check, so a failure cannot leave it changed.
    std::filesystem::current_path(skins_root());
    SkinList::Instance().SetSkinsFolder("");
    SkinInfo unplaced(&SkinList::Instance(), u"alpha");
    std::filesystem::current_path(was);
    EXPECT_TRUE(unplaced.Fonts().empty());
}

// The search ignores case, then falls back to the skin called "default", and to the first skin
// added when there is no such skin. That is why "zzz" gives "a" at first and "default" later.
TEST_F(Skins, FindSkinFallsBack) {
    SkinList& list = SkinList::Instance();
    list.AddSkin(std::make_unique<SkinInfo>(&list, u"a"));
    list.AddSkin(std::make_unique<SkinInfo>(&list, u"b"));
    EXPECT_EQ(list.FindSkin(u"B")->Name(), u"b");
    EXPECT_EQ(list.FindSkin(u"zzz")->Name(), u"a");
    list.AddSkin(std::make_unique<SkinInfo>(&list, u"default"));
    EXPECT_EQ(list.FindSkin(u"zzz")->Name(), u"default");
    EXPECT_EQ(list.FindSkin(u"DEFAULT")->Name(), u"default");
    list.AddSkin(std::make_unique<SkinInfo>(&list, u"A"));  // same name ignoring case: dropped
    // Four skins were passed in and "A" matched "a", so three remain.
    EXPECT_EQ(list.SkinCount(), 3u);
}

// The strip is 20 x 200, so frames of 20 x 20 give ten, and the last index is 9. Cells add the
// paddings, the first two to the height and the last two to the width: 1 2 3 4 gives 20 + 3 + 4 =
// 27 by 200 + 1 + 2 = 203. Oversized paddings are cut to the image's own sides, giving 3 * 20 = 60
// by 3 * 200 = 600.
TEST_F(Skins, ImageDescriptions) {
    write_png(skins_root() + "desc/strip.png", 20, 200, 0x808080);
    struct Case {
        const char* text;
        // A response of -1 means that the description set none. "tiled" writes to the same field:
        // true gives 0 and false gives 1.
        int last_frame, cell_w, cell_h, type, response;
    };
    const Case cases[] = {
        {"", 0, 20, 200, 1, -1},
        {"frame_size 20 20\n", 9, 20, 20, 1, -1},
        {"frame_size 20 20\npadding 2 2 2 2\n", 9, 24, 24, 1, -1},
        {"frame_size 20\n", 0, 20, 200, 1, -1},  // one value: ignored
        {"frame_size 20 0\n", 0, 20, 0, 1, -1},
        {"type slider\nmouse_response vertical\n", 0, 20, 200, 0, 0},
        {"type bargraph\nmouse_response rotary\n", 0, 20, 200, 3, 3},
        {"type Knob\nmouse_response step\n", 0, 20, 200, 1, 4},
        {"mouse_response click\n", 0, 20, 200, 1, 2},
        {"orientation Horizontal\n", 0, 20, 200, 1, -1},
        {"tiled true\n", 0, 20, 200, 1, 0},
        {"tiled false\n", 0, 20, 200, 1, 1},
        {"padding 1 2 3 4\n", 0, 27, 203, 1, -1},
        // Frames and paddings beyond the image are cut to it (their sums once overflowed).
        {"frame_size 30 300\n", 0, 20, 200, 1, -1},
        {"padding 2000000000 2000000000 2000000000 2000000000\n", 0, 60, 600, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The loader picks up the .txt beside the image, so the same file is rewritten for each
        // case. A new CAnimBitmap each time keeps one case's values out of the next.
        write_text(skins_root() + "desc/strip.txt", c.text);
        CAnimBitmap image(u"strip", CSkinBitmap::kColour);
        // False means that the file could be opened, so the ASSERT is on the negated result.
        ASSERT_FALSE(image.LoadWithDescription(skins_root() + "desc/strip.png"));
        EXPECT_EQ(image.last_frame, c.last_frame);
        EXPECT_EQ(image.GetCellSize(), std::make_pair(c.cell_w, c.cell_h));
        EXPECT_EQ(image.type, c.type);
        EXPECT_EQ(image.mouse_response, c.response);
    }
    CAnimBitmap ranged(u"r", 0);
    std::pair<int, int> transparent;
    // The transparent pixel comes back through the second argument and not as a field of the
    // image, since it matters just while the pixels are being loaded.
    ranged.ApplyDescription("handle_range 3 40\nhandle_rect 1 2 3 4\nsegment_count 7\ntransparent_pixel 5 6\n", transparent);
    EXPECT_EQ(ranged.GetRange(), std::make_pair(3, 40));
    EXPECT_EQ(ranged.handle_rect, (platform::gfx::RECT{1, 2, 3, 4}));
    EXPECT_EQ(ranged.segment_count, 7);
    EXPECT_EQ(transparent, std::make_pair(5, 6));
}

TEST_F(Skins, GetImageCachesAndFallsBackToDefault) {
    SkinList& list = SkinList::Instance();
    write_png(skins_root() + "default/knob_sm.png", 4, 4, 0x112233);
    write_png(skins_root() + "mine/led.png", 2, 2, 0x445566);
    SkinInfo* skin = list.AddSkin(std::make_unique<SkinInfo>(&list, u"mine"));
    CAnimBitmap* led = skin->GetImage(u"led.png", 0);
    ASSERT_NE(led, nullptr);
    EXPECT_EQ(led->GetPixel(1, 1), 0x445566u);
    // The extension asked for does not decide which file is found: "knob_sm.bmp" is missing in
    // "mine" and is served by default/knob_sm.png.
    CAnimBitmap* knob = skin->GetImage(u"knob_sm.bmp", 0);  // found in "default" as a .png
    ASSERT_NE(knob, nullptr);
    EXPECT_EQ(knob->GetPixel(0, 0), 0x112233u);
    // The same pointer for another extension shows that images are cached by name without
    // extension. The kind is part of the key too: asking for a mask below gives a second object
    // made from the same file.
    EXPECT_EQ(skin->GetImage(u"knob_sm.png", 0), knob);
    CAnimBitmap* mask = skin->GetImage(u"knob_sm", 1);
    ASSERT_NE(mask, nullptr);
    EXPECT_NE(mask, knob);
    // 0x33 is the blue byte of 0x112233, the channel used as mask for a PNG without transparency.
    EXPECT_EQ(mask->GetMaskValue(0, 0), 0x33);
    EXPECT_TRUE(platform::recorded_message_boxes().empty());

    EXPECT_EQ(skin->GetImage(u"missing", 0), nullptr);
    // The failure is remembered as well, again without regard to the extension. Otherwise a panel
    // that asks for a missing image on each repaint would open a box each time.
    EXPECT_EQ(skin->GetImage(u"missing.png", 0), nullptr);  // no second box
    const auto boxes = platform::recorded_message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, platform::utf8_to_utf16("Error Loading Image.  Check this file exists: " + skins_root() +
                                                     "default/missing.bmp"));
}

TEST_F(Skins, ImageNamesStayInsideTheSkinsFolder) {
    SkinList& list = SkinList::Instance();
    // This file really exists one level above the skins folder. Joined to the folder of "mine",
    // "../../outside.png" would lead straight to it, so a null result comes from refusing the name
    // and not from a missing file.
    write_png(tl_test::ProcessTempDir() + "outside.png", 2, 2, 0x010203);
    SkinInfo* skin = list.AddSkin(std::make_unique<SkinInfo>(&list, u"mine"));
    for (const char16_t* name : {u"../../outside.png", u"..\\..\\outside", u"/tmp/outside.png", u"C:\\outside.png"}) {
        SCOPED_TRACE(platform::utf16_to_utf8(name));
        // Cleared for each name, so that the count of one below belongs to this name alone.
        platform::clear_message_boxes();
        EXPECT_EQ(skin->GetImage(name, 0), nullptr);
        EXPECT_EQ(platform::recorded_message_boxes().size(), 1u);
    }
}

TEST_F(Skins, BmpWithMaskOrTransparentPixel) {
    // 2 x 1 bitmaps written by hand: 24-bit, bottom-up.
    auto bmp = [](std::uint32_t left, std::uint32_t right) {
        // The header up to the bit count: file size 62, pixels at 54, a 40-byte info header, 2 x 1
        // pixels, one plane, 24 bits. The resize below fills the rest with zeros, which means no
        // compression.
        std::vector<std::uint8_t> b = {'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0};
        b.resize(54, 0);
        for (std::uint32_t p : {left, right}) {
            b.push_back(p & 0xFF);
            b.push_back((p >> 8) & 0xFF);
            b.push_back((p >> 16) & 0xFF);
        }
        // Rows are padded to a multiple of four bytes: two pixels take 6, so the row takes 8 and
        // the file ends at 54 + 8 = 62.
        b.resize(62, 0);
        return b;
    };
    const std::string dir = skins_root() + "bmp/";
    platform::make_directories(dir);
    ASSERT_TRUE(platform::write_file(dir + "key.bmp", bmp(0xFF00FF, 0x123456)));
    write_text(dir + "key.txt", "transparent_pixel 0 0\n");
    CAnimBitmap keyed(u"key", 0);
    ASSERT_FALSE(keyed.LoadWithDescription(dir + "key.bmp"));
    // The colour at (0, 0) is the key. A matching pixel becomes fully transparent and loses its
    // colour as well, while the other one stays opaque.
    EXPECT_EQ(keyed.GetPixel(0, 0), 0xFF000000u);
    EXPECT_EQ(keyed.GetPixel(1, 0), 0x00123456u);
    ASSERT_TRUE(platform::write_file(dir + "key_mask.bmp", bmp(0x000000, 0xFFFFFF)));
    CAnimBitmap masked(u"key", 0);
    ASSERT_FALSE(masked.LoadWithDescription(dir + "key.bmp"));  // the mask wins over the pixel
    // In the mask file black means opaque and white transparent. The magenta pixel therefore shows
    // again, although key.txt still names it as the key, and the white side keeps its colour under
    // full transparency.
    EXPECT_EQ(masked.GetPixel(0, 0), 0x00FF00FFu);
    EXPECT_EQ(masked.GetPixel(1, 0), 0xFF123456u);
    CAnimBitmap grey(u"key", 1);
    ASSERT_FALSE(grey.LoadWithDescription(dir + "key.bmp"));
    // Read as a mask, a bitmap gives the mean of its three channels, 510 / 3 = 170, unlike a PNG,
    // where one channel is taken.
    EXPECT_EQ(grey.GetMaskValue(0, 0), (255 + 0 + 255) / 3);
    // A damaged bitmap opens but gives no pixels.
    ASSERT_TRUE(platform::write_file(dir + "bad.bmp", std::vector<std::uint8_t>{'B', 'M', 1, 2, 3}));
    CAnimBitmap bad(u"bad", 0);
    // False again just says that the file was found. HasPixels is what tells a damaged image from
    // a good one, and GetPixel gives 0 when there is nothing to read.
    EXPECT_FALSE(bad.LoadWithDescription(dir + "bad.bmp"));
    EXPECT_FALSE(bad.HasPixels());
    EXPECT_EQ(bad.GetPixel(0, 0), 0u);
}

// A legal 8192 x 8192 PNG took seconds and half a gigabyte to decode on the host's GUI
// thread. A skin image may be as large as a panel can use and no larger: a larger one, from a
// skin folder or a project, is refused from its header with a message naming it, before any
// pixel is decoded.
TEST_F(Skins, ImagesLargerThanAPanelCanUseAreRefusedFromTheirHeaderWithAMessage) {
    // The bound keeps a full 4K screen's background and the longest strip of frames.
    struct Size {
        std::uint64_t w, h;
        bool allowed;
    };
    // Both limits are tested on their edge. 4096 * 4096 and 8192 * 2048 are exactly 16777216 and
    // pass; 8192 * 2049 is 16785408 and fails on the area, and 8193 x 1 fails on the side alone.
    // An empty side is refused too.
    for (const Size& s : {Size{3840, 2160, true}, Size{4096, 4096, true}, Size{8192, 2048, true}, Size{36, 8192, true},
                          Size{4097, 4096, false}, Size{8192, 2049, false}, Size{8193, 1, false}, Size{0, 1, false}})
        EXPECT_EQ(CSkinBitmap::SizeAllowed(static_cast<std::int64_t>(s.w), static_cast<std::int64_t>(s.h)), s.allowed)
            << s.w << " x " << s.h;

    const std::vector<std::uint8_t> huge = big_grey_png(8192, 8192);
    const std::string file = skins_root() + "huge/big.png";
    platform::make_directories(skins_root() + "huge");
    ASSERT_TRUE(platform::write_file(file, huge));
    // Values that would show up in the image's fields if the description were applied although the
    // image was refused.
    write_text(skins_root() + "huge/big.txt", "type bargraph\nframe_size 8192 4096\nsegment_count 2147483647\n");
    {
        CAnimBitmap image(u"big", CSkinBitmap::kColour);
        tl_test::AllocationCounter counter;
        EXPECT_FALSE(image.LoadWithDescription(file));  // the file is there
        // Decoding to 32 bits would need 8192 * 8192 * 4 bytes, 256 MiB, so a largest block under
        // 1 MiB shows that the size was judged before any pixel buffer was made.
        EXPECT_LT(counter.Largest(), std::size_t{1} << 20);
        EXPECT_FALSE(image.HasPixels());
        EXPECT_EQ(image.Width(), 0);
        EXPECT_EQ(image.segment_count, 0);  // a description of nothing
    }
    auto boxes = platform::recorded_message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(platform::utf16_to_utf8(boxes[0].text),
              "Skin image \"" + file +
                  "\" is 8192 x 8192 pixels, larger than a panel can use (at most 8192 on a side and 16777216 "
                  "pixels); it is not shown.");

    // A project's record of such an image keeps no bytes and no size.
    platform::clear_message_boxes();
    CArchive out;
    // A record has to be written in exactly the order the loader reads it: the number of skins,
    // then for each skin its name, its images up to a null object, and its fonts after their
    // count. One field too many or too few shifts everything behind it.
    out << std::int32_t(1);
    out.WriteString(u"Big");
    out.WriteNewObjectHeader("CAnimBitmap", 1);
    out << std::int32_t(8192) << std::int32_t(8192);
    out.WriteString(u"big");
    out << std::int32_t(0) << std::int32_t(huge.size());
    out.Write(huge.data(), huge.size());
    out << std::int32_t(5) << std::int32_t(0) << std::int32_t(50) << std::int32_t(0);
    out.WriteRect(platform::gfx::RECT{0, 0, 10, 10});
    out << std::int32_t(8192) << std::int32_t(8192) << std::int32_t(0) << std::int32_t(1);
    out << std::int32_t(0) << std::int32_t(0) << std::int32_t(0) << std::int32_t(0);
    out.WriteObject(nullptr);
    out.WriteCount(0);
    const std::vector<std::uint8_t> bytes = out.TakeStoredBytes();
    CClassRegistry registry;
    RegisterSkinClasses(registry);
    CArchive in(bytes.data(), bytes.size(), registry);
    SkinList::Instance().LoadFromArchive(in);
    boxes = platform::recorded_message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find(u"Skin image \"big\" is 8192 x 8192 pixels"), std::u16string::npos);
    tl_test::AllocationCounter counter;
    // The refused image stays listed by nobody's request: asking for it later gives null, again
    // without a large allocation.
    EXPECT_EQ(SkinList::Instance().FindSkin(u"Big")->GetImage(u"big", 0), nullptr);
    EXPECT_LT(counter.Largest(), std::size_t{1} << 20);
}

TEST_F(Skins, FontCacheDropsTheOldestAtTheTwelfthFace) {
    SkinList& list = SkinList::Instance();
    std::vector<SkinFontInfo> fonts;
    for (int i = 0; i < 12; ++i) fonts.emplace_back(u"c", u"DejaVu Sans", 8 + i, 0);
    // Holding this entry also makes the later comparison meaningful: while it is alive, a newly
    // made entry cannot get the same address.
    const auto first = list.GetCachedFont(fonts[0]);
    for (int i = 1; i < 11; ++i) list.GetCachedFont(fonts[static_cast<std::size_t>(i)]);
    // Eleven faces are in the cache and the first is still there. Entries leave in the order they
    // came in, so this use does not save it from the next insertion.
    EXPECT_EQ(list.GetCachedFont(fonts[0]), first);  // a hit does not move the entry
    list.GetCachedFont(fonts[11]);
    EXPECT_EQ(list.FontCacheFaces().size(), SkinList::kFontCacheSize);
    // This call puts the face back as a new entry, which in turn pushes out the oldest one left.
    EXPECT_NE(list.GetCachedFont(fonts[0]), first);  // the first one went, though used last
    // Only the font bits (0x3C0) tell entries apart.
    SkinFontInfo centred = fonts[5];
    centred.flags |= SkinFontInfo::kCentred;
    // Alignment is applied when text is drawn and not by the font, so both descriptions must share
    // one entry.
    EXPECT_EQ(list.GetCachedFont(centred), list.GetCachedFont(fonts[5]));
    EXPECT_NE(first->font, nullptr);  // an entry dropped from the cache stays usable
    EXPECT_GT(first->font->GetTextExtent(u"M").cx, 0);
}

TEST_F(Skins, ProjectSkinRecordsLoad) {
    std::vector<std::uint32_t> px = {0x102030, 0x405060};
    std::vector<std::uint8_t> png;
    ASSERT_TRUE(platform::gfx::EncodePng(px.data(), 2, 1, 2, png));
    CArchive out;
    out << std::int32_t(2);  // two skins
    // The names differ in case alone, so the second skin is dropped. Its record must still be read
    // to the end, or the IsAtEnd check below fails.
    for (const char16_t* name : {u"Dark", u"dark"}) {
        out.WriteString(name);
        out.WriteNewObjectHeader("CAnimBitmap", 1);
        // The PNG is 2 wide and 1 high, so the record has the height before the width. Swapping
        // them goes unnoticed with square images such as those in the other tests.
        out << std::int32_t(1) << std::int32_t(2);
        out.WriteString(u"knob");
        out << std::int32_t(0) << std::int32_t(png.size());
        out.Write(png.data(), png.size());
        // Segment count 2: no more than the image's larger side.
        out << std::int32_t(2) << std::int32_t(0) << std::int32_t(50) << std::int32_t(0);
        out.WriteRect(platform::gfx::RECT{0, 0, 10, 10});
        out << std::int32_t(2) << std::int32_t(1) << std::int32_t(0) << std::int32_t(1);
        out << std::int32_t(0) << std::int32_t(0) << std::int32_t(0) << std::int32_t(0);
        out.WriteObject(nullptr);
        out.WriteCount(1);
        out.WriteNewObjectHeader("SkinFontInfo", 1);
        out.WriteString(u"tty");
        out.WriteString(u"DejaVu Sans Mono");
        out << std::int32_t(11) << std::int32_t(0xFF) << std::int32_t(-1) << std::int32_t(1);
    }
    const std::vector<std::uint8_t> bytes = out.TakeStoredBytes();
    CClassRegistry registry;
    RegisterSkinClasses(registry);
    {
        CArchive in(bytes.data(), bytes.size(), registry);
        SkinList::Instance().LoadFromArchive(in);
        EXPECT_TRUE(in.IsAtEnd());
    }
    SkinList& list = SkinList::Instance();
    ASSERT_EQ(list.SkinCount(), 1u);  // the second "dark" is dropped
    SkinInfo* skin = list.FindSkin(u"DARK");
    EXPECT_EQ(skin->FindFont(u"tty").face, u"DejaVu Sans Mono");
    // The image comes from the PNG bytes in the record. It was stored as "knob", and the extension
    // in the request is ignored, as it is for files.
    CAnimBitmap* knob = skin->GetImage(u"knob.png", 0);
    ASSERT_NE(knob, nullptr);
    EXPECT_EQ(knob->GetPixel(1, 0), 0x405060u);
    EXPECT_EQ(knob->segment_count, 2);
    EXPECT_EQ(knob->frame_width, 2);

    // Cut short anywhere, the load throws an archive error and leaks nothing (the sanitizer
    // build checks the leaks).
    list.ClearForTests();
    for (std::size_t cut = 0; cut < bytes.size(); cut += 7) {
        CArchive in(bytes.data(), cut, registry);
        try {
            SkinList::Instance().LoadFromArchive(in);
        } catch (const CArchiveException&) {
            // After an error some objects may have been created without having reached an owner
            // yet. The archive still holds them and frees them here.
            in.ReleaseUnclaimedObjects();
        }
    }
}

// A project may carry thousands of skins and large images whose editor never opens: loading
// checks the skins' names against each other in a bounded number of steps per skin and
// decodes no image; an image is decoded when first used, once.
TEST_F(Skins, ManySkinsAndLargeImagesLoadWithoutComparingEveryPairOrDecoding) {
    constexpr int kSkins = 2000;
    constexpr int kSide = 2048;  // 16 MB of pixels decoded
    std::vector<std::uint32_t> px(static_cast<std::size_t>(kSide) * kSide, 0x336699);
    // One pixel that differs, so that the check at (1, 0) proves real decoding and not just a
    // uniform fill.
    px[1] = 0x405060;
    std::vector<std::uint8_t> png;
    ASSERT_TRUE(platform::gfx::EncodePng(px.data(), kSide, kSide, kSide, png));
    CArchive out;
    out << std::int32_t(kSkins);
    for (int i = 0; i < kSkins; ++i) {
        // Long names, and every tenth one repeated in other letter cases (dropped).
        const int n = i % 10 == 9 ? i - 1 : i;
        std::u16string name = platform::utf8_to_utf16("Skin number " + std::to_string(n));
        if (n != i) name = platform::to_lower(name);
        out.WriteString(name);
        // Two skins carry the image; the others go straight to the null object that ends their
        // image list.
        if (i < 2) {
            out.WriteNewObjectHeader("CAnimBitmap", 1);
            out << std::int32_t(kSide) << std::int32_t(kSide);
            out.WriteString(u"big");
            out << std::int32_t(0) << std::int32_t(png.size());
            out.Write(png.data(), png.size());
            out << std::int32_t(3) << std::int32_t(0) << std::int32_t(50) << std::int32_t(0);
            out.WriteRect(platform::gfx::RECT{0, 0, 10, 10});
            out << std::int32_t(kSide) << std::int32_t(kSide) << std::int32_t(0) << std::int32_t(1);
            out << std::int32_t(0) << std::int32_t(0) << std::int32_t(0) << std::int32_t(0);
        }
        out.WriteObject(nullptr);
        out.WriteCount(0);
    }
    const std::vector<std::uint8_t> bytes = out.TakeStoredBytes();
    CClassRegistry registry;
    RegisterSkinClasses(registry);
    SkinList& list = SkinList::Instance();
    {
        CArchive in(bytes.data(), bytes.size(), registry);
        tl_test::AllocationCounter counter;
        list.LoadFromArchive(in);
        EXPECT_TRUE(in.IsAtEnd());
        // The limit is 500000 allocations for 2000 skins. Comparing every pair would take 2000 *
        // 1999 / 2 = 1999000 comparisons, and lowering the case of names in each would exceed it
        // by far.
        EXPECT_LT(counter.Count(), 250 * kSkins);  // comparing every pair would take millions
        EXPECT_LT(counter.Largest(), std::size_t{1} << 20);  // no image's pixels
    }
    // One skin in ten is a repeat, so 200 are dropped and 1800 remain.
    EXPECT_EQ(list.SkinCount(), static_cast<std::size_t>(kSkins - kSkins / 10));
    CAnimBitmap* big = list.FindSkin(u"SKIN NUMBER 1")->GetImage(u"big", 0);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->Width(), kSide);
    EXPECT_EQ(big->frame_width, kSide);
    // Reading a pixel needs the decoded image, so by this line at the latest the PNG has been
    // decoded. The counter below starts after it and must see no allocation.
    EXPECT_EQ(big->GetPixel(1, 0), 0x405060u);
    {
        tl_test::AllocationCounter counter;
        EXPECT_EQ(big->GetPixel(2, 0), 0x336699u);
        EXPECT_TRUE(big->HasPixels());
        EXPECT_EQ(counter.Count(), 0);  // decoded once
    }
}
