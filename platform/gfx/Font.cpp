#include "platform/gfx/Font.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/Text.h"

namespace platform::gfx {
namespace {

// Fontconfig's configuration is process-wide; creating patterns and matching is kept to one
// thread at a time.
std::mutex& fontconfig_mutex() {
    static std::mutex m;
    return m;
}

int fc_weight(int weight) {
    if (weight >= 600) return FC_WEIGHT_BOLD;
    if (weight > 0 && weight <= 300) return FC_WEIGHT_LIGHT;
    return FC_WEIGHT_REGULAR;
}

void replace_bool(FcPattern* p, const char* key, bool value) {
    FcPatternDel(p, key);
    FcPatternAddBool(p, key, value ? FcTrue : FcFalse);
}

void replace_int(FcPattern* p, const char* key, int value) {
    FcPatternDel(p, key);
    FcPatternAddInteger(p, key, value);
}

cairo_font_face_t* match_face(const FontRequest& request, std::string& resolved) {
    std::lock_guard<std::mutex> lock(fontconfig_mutex());
    if (!FcInit()) return nullptr;
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) return nullptr;
    const std::string family = utf16_to_utf8(request.family);
    if (!family.empty()) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddDouble(pattern, FC_PIXEL_SIZE, std::max(1, request.size));
    FcPatternAddInteger(pattern, FC_WEIGHT, fc_weight(request.weight));
    FcPatternAddInteger(pattern, FC_SLANT, request.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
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
    FcChar8* name = nullptr;
    if (FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch && name != nullptr)
        resolved = reinterpret_cast<const char*>(name);
    cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(match);
    FcPatternDestroy(match);
    return face;
}

}  // namespace

std::shared_ptr<const Font> Font::Create(const FontRequest& request) {
    std::shared_ptr<Font> font(new Font);
    font->request_ = request;
    font->request_.size = std::max(1, request.size);
    cairo_font_face_t* face = match_face(font->request_, font->resolved_family_);
    if (face == nullptr || cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
        if (face != nullptr) cairo_font_face_destroy(face);
        face = cairo_toy_font_face_create("sans-serif", request.italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                                          request.weight >= 600 ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
        font->resolved_family_ = "sans-serif";
    }
    cairo_matrix_t font_matrix;
    cairo_matrix_init_scale(&font_matrix, font->request_.size, font->request_.size);
    cairo_matrix_t ctm;
    cairo_matrix_init_identity(&ctm);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_FULL);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    cairo_font_options_set_subpixel_order(options, CAIRO_SUBPIXEL_ORDER_DEFAULT);
    font->scaled_ = cairo_scaled_font_create(face, &font_matrix, &ctm, options);
    cairo_font_options_destroy(options);
    cairo_font_face_destroy(face);  // the scaled font holds its own reference
    cairo_font_extents_t extents;
    cairo_scaled_font_extents(font->scaled_, &extents);
    font->ascent_ = static_cast<int>(std::lround(extents.ascent));
    font->descent_ = static_cast<int>(std::lround(extents.descent));
    return font;
}

Font::~Font() {
    if (scaled_ != nullptr) cairo_scaled_font_destroy(scaled_);
}

SIZE Font::GetTextExtent(std::u16string_view text) const {
    SIZE size{0, height()};
    if (text.empty()) return size;
    const std::string utf8 = utf16_to_utf8(text);
    cairo_glyph_t* glyphs = nullptr;
    int count = 0;
    if (cairo_scaled_font_text_to_glyphs(scaled_, 0, 0, utf8.data(), static_cast<int>(utf8.size()), &glyphs, &count,
                                         nullptr, nullptr, nullptr) != CAIRO_STATUS_SUCCESS)
        return size;
    cairo_text_extents_t extents;
    cairo_scaled_font_glyph_extents(scaled_, glyphs, count, &extents);
    cairo_glyph_free(glyphs);
    size.cx = static_cast<int>(std::lround(extents.x_advance));
    return size;
}

std::vector<std::u16string> EnumerateFontFamilies() {
    std::vector<std::u16string> names;
    std::lock_guard<std::mutex> lock(fontconfig_mutex());
    if (!FcInit()) return names;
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
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

}  // namespace platform::gfx
