#pragma once
// Fonts: a request by family, pixel size, weight, italic and underline is resolved through
// fontconfig to an installed FreeType face and held as a cairo scaled font. Rendering options
// are fixed here (greyscale antialiasing, full hinting, hinted metrics, no sub-pixel colour),
// whatever the user's fontconfig settings say, so that extents and pixels repeat.
//
// Windows family names reach installed families through fontconfig's aliases ("Arial" ->
// Liberation Sans with fonts-liberation). A family that nothing installed answers to falls
// back to fontconfig's default sans-serif face (DejaVu Sans with fonts-dejavu-core);
// resolved_family() says which face was taken. Characters the face lacks (CJK in a Latin
// face) are drawn with the face fontconfig chooses for them, as desktop applications do: Runs
// cuts a text into pieces of one face each, and measuring and drawing go through it.
//
// Fonts are immutable once made and shared by std::shared_ptr; any thread may measure with or
// draw with one.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gfx/GfxTypes.h"

typedef struct _cairo_scaled_font cairo_scaled_font_t;

namespace platform::gfx {

struct FontRequest {
    std::u16string family;
    int size = 12;  // the em height in pixels (a GDI font height of -size)
    int weight = FW_NORMAL;
    bool italic = false;
    bool underline = false;
};

class Font {
public:
    // Never null: without any installed font the face is cairo's built-in sans.
    static std::shared_ptr<const Font> Create(const FontRequest& request);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    const FontRequest& request() const { return request_; }
    const std::string& resolved_family() const { return resolved_family_; }  // UTF-8
    int ascent() const { return ascent_; }
    int descent() const { return descent_; }
    int height() const { return ascent_ + descent_; }  // the line height

    // The advance width of the text and the font's line height.
    SIZE GetTextExtent(std::u16string_view text) const;
    // The code units this thread has measured with any font so far: what text layout costs,
    // for the tests that check it stays within what a box shows.
    static std::uint64_t MeasuredOnThisThread();
    int TextWidth(std::u16string_view text) const { return GetTextExtent(text).cx; }

    cairo_scaled_font_t* scaled_font() const { return scaled_; }

    // A piece of text drawn with one face (the font's own, or a fallback face).
    struct Run {
        cairo_scaled_font_t* scaled = nullptr;  // held by the font
        std::string utf8;
    };
    // The text cut into runs: the font's own face wherever it has the character.
    std::vector<Run> Runs(std::u16string_view text) const;

private:
    Font() = default;
    // The face for a character the font's own face lacks: a fallback found before, or the one
    // fontconfig matches now; the font's own face when nothing installed has it.
    cairo_scaled_font_t* fallback_for(char32_t c) const;

    FontRequest request_;
    std::string resolved_family_;
    cairo_scaled_font_t* scaled_ = nullptr;
    int ascent_ = 0;
    int descent_ = 0;
    void* charset_ = nullptr;  // FcCharSet* of the font's own face; null: taken as covering all

    struct Fallback {
        void* charset = nullptr;  // FcCharSet*
        cairo_scaled_font_t* scaled = nullptr;
    };
    mutable std::mutex fallback_mutex_;
    mutable std::vector<Fallback> fallbacks_;  // at most kMaxFallbacks
    mutable std::vector<char32_t> uncovered_;  // characters no installed face has (bounded)
    static constexpr std::size_t kMaxFallbacks = 8;
    static constexpr std::size_t kMaxUncovered = 256;
};

// The names of the installed font families, sorted, without duplicates (UTF-16).
std::vector<std::u16string> EnumerateFontFamilies();

}  // namespace platform::gfx
