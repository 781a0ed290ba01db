#pragma once
// One font description of a skin, found by its category ("control_label", "tty", ...): face,
// pixel size, colours and style bits. Read from the project's skin records and from the
// skin's "global.txt".

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "platform/archive/CObject.h"
#include "platform/gfx/Font.h"

class SkinFontInfo : public CObject {
    TL_DECLARE_SERIAL(SkinFontInfo)
public:
    // Style bits.
    static constexpr std::uint32_t kTransparent = 0x1;
    static constexpr std::uint32_t kCentred = 0x8;
    static constexpr std::uint32_t kRightAligned = 0x10;
    static constexpr std::uint32_t kUnderline = 0x40;
    static constexpr std::uint32_t kBold = 0x80;
    static constexpr std::uint32_t kLight = 0x100;
    static constexpr std::uint32_t kItalic = 0x200;
    static constexpr std::uint32_t kFontBits = 0x3C0;  // the bits that choose the font itself

    SkinFontInfo() = default;
    SkinFontInfo(std::u16string category, std::u16string face, std::int32_t size, std::int32_t colour,
                 std::int32_t background = -1, std::uint32_t flags = kTransparent)
        : category(std::move(category)), face(std::move(face)), size(size), colour(colour), background(background),
          flags(flags) {}

    void Serialize(CArchive& ar) override;

    // The font of the description, through the process-wide font cache.
    std::shared_ptr<const platform::gfx::Font> GetFont() const;
    // The average character width and height of that font.
    std::pair<int, int> GetCharSize() const;

    std::u16string category;
    std::u16string face = u"Arial";
    std::int32_t size = 12;
    std::int32_t colour = 0;       // COLORREF
    std::int32_t background = -1;  // COLORREF, -1 for none
    std::uint32_t flags = kTransparent;
};
