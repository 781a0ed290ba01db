#pragma once
// A skin image with its animation description: how it is cut into frames, its padding, the
// handle of a slider, and how a control built on it answers the mouse. Shared through counted
// references (the skin's cache holds one; each control that shows it holds one).

#include <string>
#include <string_view>
#include <utility>

#include "panel/CSkinBitmap.h"
#include "panel/ReferenceCounted.h"

class CAnimBitmap : public CSkinBitmap, public ReferenceCounted {
    TL_DECLARE_SERIAL(CAnimBitmap)
public:
    // Types.
    static constexpr int kSlider = 0;
    static constexpr int kKnob = 1;
    static constexpr int kButton = 2;
    static constexpr int kBarGraph = 3;

    CAnimBitmap() = default;
    CAnimBitmap(std::u16string name, int kind) : CSkinBitmap(std::move(name), kind) {}

    void Serialize(CArchive& ar) override;
    // The animation description that follows the image record, in the layout of file version
    // `version`: for the storing half and the project tool's skin writer.
    void WriteDescriptionFields(CArchive& ar, std::int32_t version) const;

    // Reads the description beside `path` (its name with ".txt") and then the pixels; true on
    // failure to open the image file.
    bool LoadWithDescription(const std::string& path);

    // Applies the description text (the ".txt" file's bytes). `transparent` receives the
    // transparent pixel (-1, -1 when not given); answers whether a frame size was given.
    bool ApplyDescription(std::string_view bytes, std::pair<int, int>& transparent);

    // Sums of project values, saturated to the int range.
    std::pair<int, int> GetCellSize() const;
    std::pair<int, int> GetFrameOrigin() const { return {padding_left, padding_top}; }
    std::pair<int, int> GetRange() const { return {range_start, range_end}; }
    // Keeps every number of the description (project data, or a skin's ".txt") to what the
    // image can show: the frame size, the paddings and the handle within the image, the last
    // frame within the frames it holds, the segment count and the handle range within its
    // larger side. Then no drawing of a frame asks for more than the image holds, and no sum
    // or product of these numbers leaves the int range. An image without pixels has size 0.
    void FitToImage();
    // A drawing offset computed from the description as an int: held within +-2^30 (NaN
    // gives 0), so that numbers not fitted to an image still convert without overflow.
    static int HoldOffset(double offset);

    std::int32_t segment_count = 5;
    std::int32_t mouse_response = -1;  // -1 none, 0 vertical, 1 horizontal, 2 click, 3 rotary, 4 step
    std::int32_t range_end = 50;
    std::int32_t range_start = 0;
    platform::gfx::RECT handle_rect{0, 0, 10, 10};
    std::int32_t frame_width = 10;
    std::int32_t frame_height = 10;
    std::int32_t last_frame = -1;
    std::int32_t type = kKnob;
    std::int32_t padding_left = 0;
    std::int32_t padding_right = 0;
    std::int32_t padding_top = 0;
    std::int32_t padding_bottom = 0;
};
