/*
 * Resolves a font request to a FreeType face through fontconfig, wraps it as a cairo scaled font,
 * and measures text with it. Create fixes the font's own face, character set and line metrics.
 * Runs then decodes UTF-16 and gives each character to that face or to a fallback, and
 * GetTextExtent adds up the runs' advances. Fallbacks are found on demand and cached in the font
 * under its own mutex. A thread in fallback_for takes that mutex first and the fontconfig one
 * inside it, so nothing holding the fontconfig mutex may call back into a font's fallback search.
 */
#include "platform/gfx/Font.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/LibraryTurn.h"
#include "platform/Text.h"

namespace platform::gfx {
namespace {

// Fontconfig's configuration is process-wide; creating patterns and matching is kept to one
// thread at a time, of this copy of the runtime (the mutex) and of every other plug-in's
// (LibraryTurn).
std::mutex& fontconfig_mutex() {
    static std::mutex m;
    return m;
}

// Three classes only: 600 and above is bold, 1 to 300 is light, and the rest, zero included, is
// regular. FW_NORMAL (400) gives regular.
int fc_weight(int weight) {
    if (weight >= 600) return FC_WEIGHT_BOLD;
    if (weight > 0 && weight <= 300) return FC_WEIGHT_LIGHT;
    return FC_WEIGHT_REGULAR;
}

// Adding to a pattern appends behind the values already there, and readers take the first, so the
// old value has to be deleted before the new one counts.
void replace_bool(FcPattern* p, const char* key, bool value) {
    FcPatternDel(p, key);
    FcPatternAddBool(p, key, value ? FcTrue : FcFalse);
}

void replace_int(FcPattern* p, const char* key, int value) {
    FcPatternDel(p, key);
    FcPatternAddInteger(p, key, value);
}

// Matches the request (and, for a fallback, a face that has `needed`); gives the face, its
// family name and a copy of its character set (the caller destroys it).
cairo_font_face_t* match_face(const FontRequest& request, std::string& resolved, FcCharSet** charset,
                              char32_t needed = 0) {
    // The mutex comes before the turn, so one thread of this copy at a time waits for the other
    // plug-ins; the locals are destroyed in reverse, giving the turn back first. The mutex is not
    // recursive: nothing called below may take it again.
    std::lock_guard<std::mutex> lock(fontconfig_mutex());
    const LibraryTurn turn(LibraryTurn::library::fontconfig);
    if (!FcInit()) return nullptr;
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) return nullptr;
    const std::string family = utf16_to_utf8(request.family);
    // An empty family is left out of the pattern, so the substitutions below supply the default
    // one.
    if (!family.empty()) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddDouble(pattern, FC_PIXEL_SIZE, std::max(1, request.size));
    FcPatternAddInteger(pattern, FC_WEIGHT, fc_weight(request.weight));
    FcPatternAddInteger(pattern, FC_SLANT, request.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    if (needed != 0) {
        FcCharSet* wanted = FcCharSetCreate();
        if (wanted != nullptr) {
            FcCharSetAddChar(wanted, static_cast<FcChar32>(needed));
            FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
            // The pattern holds its own reference to the set, so ours is dropped here.
            FcCharSetDestroy(wanted);
        }
    }
    // Fontconfig expects both substitutions, configuration rules first and defaults second, before
    // FcFontMatch; without them aliases are not applied.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr) return nullptr;
    // The user's rendering preferences are overridden so that output repeats.
    replace_bool(match, FC_ANTIALIAS, true);
    replace_bool(match, FC_HINTING, true);
    replace_int(match, FC_HINT_STYLE, FC_HINT_FULL);
    replace_bool(match, FC_AUTOHINT, false);
    replace_int(match, FC_RGBA, FC_RGBA_NONE);
    replace_int(match, FC_LCD_FILTER, FC_LCD_NONE);
    replace_bool(match, FC_EMBEDDED_BITMAP, false);
    FcCharSet* covered = nullptr;
    if (FcPatternGetCharSet(match, FC_CHARSET, 0, &covered) == FcResultMatch && covered != nullptr) {
        // FcFontMatch answers with the nearest font even when that font lacks the requested
        // character, so coverage is checked on the result.
        if (needed != 0 && !FcCharSetHasChar(covered, static_cast<FcChar32>(needed))) {
            FcPatternDestroy(match);
            return nullptr;  // nothing installed has the character
        }
        *charset = FcCharSetCopy(covered);
    }
    // The name points into the match, so it is copied into `resolved` before the pattern is
    // destroyed.
    FcChar8* name = nullptr;
    if (FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch && name != nullptr)
        resolved = reinterpret_cast<const char*>(name);
    cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(match);
    FcPatternDestroy(match);
    return face;
}

// The face at the request's size with the fixed rendering options; takes the face's reference.
cairo_scaled_font_t* make_scaled(cairo_font_face_t* face, int size) {
    // With the size as font matrix and an identity device matrix, one unit is one pixel, so
    // extents read from the scaled font are already in pixels.
    cairo_matrix_t font_matrix;
    cairo_matrix_init_scale(&font_matrix, size, size);
    cairo_matrix_t ctm;
    cairo_matrix_init_identity(&ctm);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_FULL);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    cairo_font_options_set_subpixel_order(options, CAIRO_SUBPIXEL_ORDER_DEFAULT);
    cairo_scaled_font_t* scaled = cairo_scaled_font_create(face, &font_matrix, &ctm, options);
    cairo_font_options_destroy(options);
    cairo_font_face_destroy(face);  // the scaled font holds its own reference
    return scaled;
}

// Standard UTF-8 packing, six bits per trailing byte: U+20AC becomes E2 82 AC. It does not check
// for surrogates; Runs replaces them beforehand.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace

std::shared_ptr<const Font> Font::Create(const FontRequest& request) {
    std::shared_ptr<Font> font(new Font);
    font->request_ = request;
    font->request_.size = std::max(1, request.size);
    FcCharSet* charset = nullptr;
    cairo_font_face_t* face = match_face(font->request_, font->resolved_family_, &charset);
    if (face == nullptr || cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
        if (face != nullptr) cairo_font_face_destroy(face);
        if (charset != nullptr) FcCharSetDestroy(charset);
        charset = nullptr;
        // The character set stays null with this face, so Runs never looks for fallbacks and gives
        // it the whole text.
        face = cairo_toy_font_face_create("sans-serif", request.italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                                          request.weight >= 600 ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
        font->resolved_family_ = "sans-serif";
    }
    font->charset_ = charset;
    font->scaled_ = make_scaled(face, font->request_.size);
    cairo_font_extents_t extents;
    cairo_scaled_font_extents(font->scaled_, &extents);
    // Each metric is rounded on its own and height() adds the results, so ascent plus descent
    // always equals the line height: 11.4 and 3.4 give 11 + 3 = 14, not 15.
    font->ascent_ = static_cast<int>(std::lround(extents.ascent));
    font->descent_ = static_cast<int>(std::lround(extents.descent));
    return font;
}

Font::~Font() {
    if (scaled_ != nullptr) cairo_scaled_font_destroy(scaled_);
    if (charset_ != nullptr) FcCharSetDestroy(static_cast<FcCharSet*>(charset_));
    for (const Fallback& f : fallbacks_) {
        cairo_scaled_font_destroy(f.scaled);
        if (f.charset != nullptr) FcCharSetDestroy(static_cast<FcCharSet*>(f.charset));
    }
}

// Looks in the cached fallbacks, then among the characters known to be uncovered, and only then
// asks fontconfig. The lock is held throughout, so two threads cannot add a fallback for the same
// character twice. Once kMaxFallbacks faces are held there is no further matching, and new
// characters stay with the font's own face.
cairo_scaled_font_t* Font::fallback_for(char32_t c) const {
    std::lock_guard<std::mutex> lock(fallback_mutex_);
    for (const Fallback& f : fallbacks_)
        if (FcCharSetHasChar(static_cast<FcCharSet*>(f.charset), static_cast<FcChar32>(c))) return f.scaled;
    if (std::find(uncovered_.begin(), uncovered_.end(), c) != uncovered_.end()) return scaled_;
    if (fallbacks_.size() < kMaxFallbacks) {
        std::string family;
        FcCharSet* charset = nullptr;
        cairo_font_face_t* face = match_face(request_, family, &charset, c);
        // A fallback needs a character set, since the search above tests it for every cached
        // entry. On success make_scaled consumes the face and the list owns the set until the
        // destructor; otherwise both are released below.
        if (face != nullptr && charset != nullptr && cairo_font_face_status(face) == CAIRO_STATUS_SUCCESS) {
            cairo_scaled_font_t* scaled = make_scaled(face, request_.size);
            fallbacks_.push_back({charset, scaled});
            return scaled;
        }
        if (face != nullptr) cairo_font_face_destroy(face);
        if (charset != nullptr) FcCharSetDestroy(charset);
    }
    if (uncovered_.size() < kMaxUncovered) uncovered_.push_back(c);
    return scaled_;
}

// The runs carry plain pointers to scaled fonts owned by this font, so they must not outlive it.
// Empty text gives no runs.
std::vector<Font::Run> Font::Runs(std::u16string_view text) const {
    std::vector<Run> runs;
    const auto* own = static_cast<const FcCharSet*>(charset_);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            // A valid pair is joined and its second unit skipped: D83D DE00 gives 0x10000 + 0xF400
            // + 0x200 = U+1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;  // a lone surrogate
        }
        cairo_scaled_font_t* scaled = scaled_;
        // Control characters below 0x20 stay with the font's own face, so tabs and line breaks
        // neither trigger a fontconfig match nor split a run.
        if (own != nullptr && c >= 0x20 && !FcCharSetHasChar(own, static_cast<FcChar32>(c))) scaled = fallback_for(c);
        // A run ends only where the face changes: two Latin letters, a CJK one from a fallback and
        // another Latin one make three runs.
        if (runs.empty() || runs.back().scaled != scaled) runs.push_back({scaled, {}});
        append_utf8(runs.back().utf8, c);
    }
    return runs;
}

namespace {
// One counter per thread needs no locking, and measuring on other threads does not disturb it.
thread_local std::uint64_t t_measured = 0;
}  // namespace

std::uint64_t Font::MeasuredOnThisThread() { return t_measured; }

SIZE Font::GetTextExtent(std::u16string_view text) const {
    t_measured += text.size();
    SIZE size{0, height()};
    if (text.empty()) return size;
    // Advances are summed unrounded and rounded once at the end: two runs of 10.4 give 21, where
    // rounding each would give 20.
    double advance = 0.0;
    for (const Run& run : Runs(text)) {
        // A null array makes cairo allocate the glyphs, hence the cairo_glyph_free below. A run
        // that fails to convert adds no width.
        cairo_glyph_t* glyphs = nullptr;
        int count = 0;
        if (cairo_scaled_font_text_to_glyphs(run.scaled, 0, 0, run.utf8.data(), static_cast<int>(run.utf8.size()),
                                             &glyphs, &count, nullptr, nullptr, nullptr) != CAIRO_STATUS_SUCCESS)
            continue;
        cairo_text_extents_t extents;
        cairo_scaled_font_glyph_extents(run.scaled, glyphs, count, &extents);
        cairo_glyph_free(glyphs);
        advance += extents.x_advance;
    }
    size.cx = static_cast<int>(std::lround(advance));
    return size;
}

std::vector<std::u16string> EnumerateFontFamilies() {
    std::vector<std::u16string> names;
    std::lock_guard<std::mutex> lock(fontconfig_mutex());
    const LibraryTurn turn(LibraryTurn::library::fontconfig);
    if (!FcInit()) return names;
    // An empty pattern matches every installed font; the object set limits the result to family
    // names.
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* set = FcFontList(nullptr, pattern, objects);
    if (set != nullptr) {
        for (int i = 0; i < set->nfont; ++i) {
            FcChar8* name = nullptr;
            if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &name) == FcResultMatch && name != nullptr)
                names.push_back(utf8_to_utf16(reinterpret_cast<const char*>(name)));
        }
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    // std::unique removes only neighbouring duplicates, so the sort must come first.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

}  // namespace platform::gfx
