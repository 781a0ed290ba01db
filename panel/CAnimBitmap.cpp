/*
 * Fills an image's animation description from a project archive or from a text file beside the
 * image, and writes it back to an archive. Both ways of loading run FitToImage once the image has
 * been read, because its limits come from the image's width and height. The text parser itself
 * stores numbers unfitted.
 */
#include "panel/CAnimBitmap.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "panel/SkinTextTokens.h"
#include "platform/File.h"
#include "platform/archive/CArchive.h"

TL_IMPLEMENT_SERIAL(CAnimBitmap, CSkinBitmap, 1, true)

namespace {

int value_of(const std::u16string& token) {
    // The clamp comes before the cast: where long has 64 bits, 3000000000 is held at 2147483647
    // instead of wrapping to a negative int.
    return static_cast<int>(std::clamp<long>(ParseSkinNumber(token, false), std::numeric_limits<int>::min(),
                                             std::numeric_limits<int>::max()));
}

// The mouse response a word names, by its first letter (case matters); -2 for none.
int response_letter(const std::u16string& word) {
    // An empty word becomes u'\0', which matches no case. The answer for no match is -2 because -1
    // is already a stored value, meaning no response.
    switch (word.empty() ? u'\0' : word[0]) {
    case u'f': return 1;
    case u't': return 0;
    case u'h': return 1;
    case u'v': return 0;
    case u'c': return 2;
    case u's': return 4;
    case u'r': return 3;
    default: return -2;
    }
}

std::string description_path(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.rfind('.');
    // A dot counts only after the last slash, so "skins.v2/knob" gives "skins.v2/knob.txt" and not
    // "skins.txt".
    const std::string stem = (dot != std::string::npos && (slash == std::string::npos || dot > slash)) ? path.substr(0, dot) : path;
    return stem + ".txt";
}

}  // namespace

// The archive stores bare values without names, so the order here must stay the same as in
// Serialize's loading half, with range_end before range_start.
void CAnimBitmap::WriteDescriptionFields(CArchive& ar, std::int32_t v) const {
    ar << segment_count << mouse_response << range_end << range_start;
    ar.WriteRect(handle_rect);
    ar << frame_width << frame_height << last_frame << type;
    // Layouts before 95061 have no paddings; writing them there would shift everything a reader
    // takes after this record.
    if (v >= 95061) ar << padding_left << padding_right << padding_top << padding_bottom;
}

void CAnimBitmap::Serialize(CArchive& ar) {
    CSkinBitmap::Serialize(ar);
    if (ar.IsStoring()) {
        WriteDescriptionFields(ar, ar.GetFileVersion());
        return;
    }
    ar >> segment_count >> mouse_response >> range_end >> range_start;
    ar.ReadRect(handle_rect);
    ar >> frame_width >> frame_height;
    ar >> last_frame >> type;
    if (GetFileVersion() >= 95061) ar >> padding_left >> padding_right >> padding_top >> padding_bottom;
    // Runs last, since it needs both the pixels read by the base class and all the numbers read
    // above.
    FitToImage();
}

std::pair<int, int> CAnimBitmap::GetCellSize() const {
    auto saturate = [](std::int64_t v) {
        return static_cast<int>(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    };
    // The first operand is widened, which makes the whole sum 64-bit; a padding of 2147483647 plus
    // a frame width of 10 then saturates instead of overflowing.
    return {saturate(std::int64_t{padding_left} + padding_right + frame_width),
            saturate(std::int64_t{padding_top} + padding_bottom + frame_height)};
}

void CAnimBitmap::FitToImage() {
    const int w = std::max(0, Width()), h = std::max(0, Height());
    const int side = std::max(w, h);
    frame_width = std::clamp(frame_width, 0, w);
    frame_height = std::clamp(frame_height, 0, h);
    padding_left = std::clamp(padding_left, 0, w);
    padding_right = std::clamp(padding_right, 0, w);
    padding_top = std::clamp(padding_top, 0, h);
    padding_bottom = std::clamp(padding_bottom, 0, h);
    // No more frames than the image holds one under the other (-1: not yet counted).
    const int frames = frame_height > 0 ? h / frame_height : 1;
    // An image 100 high with frames of 30 holds 3, so last_frame is at most 2. The frame height
    // must be clamped before the division; a height of 0 counts as one frame and avoids dividing
    // by zero.
    last_frame = std::clamp(last_frame, -1, std::max(frames - 1, 0));
    // A segment (or a line end) is a pixel at least; the slider's handle moves and the bar
    // graph's segments step by no more than the image's larger side, either way.
    segment_count = std::clamp(segment_count, 0, side);
    range_start = std::clamp(range_start, -side, side);
    range_end = std::clamp(range_end, -side, side);
    // The handle is a block of the image: what lies outside it is never drawn.
    handle_rect.left = std::clamp(handle_rect.left, 0, w);
    handle_rect.right = std::clamp(handle_rect.right, 0, w);
    handle_rect.top = std::clamp(handle_rect.top, 0, h);
    handle_rect.bottom = std::clamp(handle_rect.bottom, 0, h);
}

int CAnimBitmap::HoldOffset(double offset) {
    // Far beyond any image: the numbers FitToImage leaves give offsets of a few million at most.
    constexpr double kLimit = 1 << 30;
    // Tested before the clamp, which would let NaN through to a cast that is undefined for it.
    // Infinities need no test, as the clamp brings them to the limit.
    if (!(offset == offset)) return 0;  // NaN
    return static_cast<int>(std::clamp(offset, -kLimit, kLimit));
}

// The first token of a line is its key. A line with an unknown key or too few values is skipped
// and the member keeps what it had, surplus values are ignored, and a later line overrides an
// earlier one.
bool CAnimBitmap::ApplyDescription(std::string_view bytes, std::pair<int, int>& transparent) {
    transparent = {-1, -1};
    bool frame_given = false;
    for (const std::u16string& line : SkinTextLines(bytes)) {
        const std::vector<std::u16string> t = TokenizeImageDescriptionLine(line);
        if (t.empty()) continue;
        const std::u16string& key = t[0];
        const std::size_t values = t.size() - 1;
        if (key == u"type" && values >= 1) {
            const std::u16string& w = t[1];
            if (w == u"slider") type = kSlider;
            else if (w == u"knob" || w == u"animated") type = kKnob;
            else if (w == u"button") type = kButton;
            else if (w == u"bargraph") type = kBarGraph;
        } else if (key == u"frame_size" && values >= 2) {
            frame_width = value_of(t[1]);
            frame_height = value_of(t[2]);
            frame_given = true;
        } else if (key == u"padding" && values >= 4) {
            // The text gives top and bottom before left and right, unlike the archive: "padding 1
            // 2 3 4" sets top 1, bottom 2, left 3, right 4.
            padding_top = value_of(t[1]);
            padding_bottom = value_of(t[2]);
            padding_left = value_of(t[3]);
            padding_right = value_of(t[4]);
        } else if (key == u"handle_rect" && values >= 4) {
            handle_rect = platform::gfx::RECT{value_of(t[1]), value_of(t[2]), value_of(t[3]), value_of(t[4])};
        } else if ((key == u"handle_range" || key == u"segment") && values >= 2) {
            // Both keys set the same pair, so the last one in the text wins. Start comes first
            // here, the reverse of the archive's order.
            range_start = value_of(t[1]);
            range_end = value_of(t[2]);
        } else if ((key == u"orientation" || key == u"tiled" || key == u"mouse_response") && values >= 1) {
            const int r = response_letter(t[1]);
            // An unrecognised word leaves the response set by an earlier line.
            if (r != -2) mouse_response = r;
        } else if ((key == u"line_end_length" || key == u"segment_count") && values >= 1) {
            segment_count = value_of(t[1]);
        } else if (key == u"transparent_pixel" && values >= 2) {
            transparent = {value_of(t[1]), value_of(t[2])};
        }
    }
    return frame_given;
}

bool CAnimBitmap::LoadWithDescription(const std::string& path) {
    std::pair<int, int> transparent{-1, -1};
    bool frame_given = false;
    std::vector<std::uint8_t> text;
    // The text is read before the image because loading the pixels needs the transparent pixel it
    // may name. A missing text file is no failure: the image then becomes a single frame.
    if (platform::read_file(description_path(path), text))
        frame_given = ApplyDescription(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), transparent);
    if (LoadFromFile(path, transparent.first, transparent.second)) return true;
    FitToImage();
    if (frame_given) {
        // An image 640 high with frames of 64 gives 640 / 64 - 1 = 9. FitToImage has already held
        // the frame height to the image's, so a positive one divides at least once and the result
        // is not negative.
        last_frame = frame_height < 1 ? 0 : Height() / frame_height - 1;
    } else {
        // Replaces the default 10 x 10 frame with the whole image.
        frame_width = Width();
        frame_height = Height();
        last_frame = 0;
    }
    return false;
}
