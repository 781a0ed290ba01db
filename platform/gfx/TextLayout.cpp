#include "platform/gfx/TextLayout.h"

#include <algorithm>

namespace platform::gfx {
namespace {

std::u16string strip_prefixes(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'&') {
            if (i + 1 < text.size() && text[i + 1] == u'&') {
                out.push_back(u'&');
                ++i;
            }
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

std::u16string trim_right_spaces(std::u16string_view s) {
    std::size_t n = s.size();
    while (n > 0 && s[n - 1] == u' ') --n;
    return std::u16string(s.substr(0, n));
}

// No character that shows is narrower than a quarter of a pixel: the first 4 * width + 1 code
// units of a text are more than `width` pixels can show.
std::size_t most_shown(int width) { return static_cast<std::size_t>(std::max(width, 0)) * 4 + 1; }

// Whether `text` is at most `width` wide; a long text is measured only as far as can fit.
bool fits_in(const Font& font, std::u16string_view text, int width) {
    const std::size_t most = most_shown(width);
    if (text.size() > most && font.TextWidth(text.substr(0, most)) > width) return false;
    return font.TextWidth(text) <= width;
}

// Breaks one paragraph (no line ends inside) into lines no wider than `width` where possible,
// until `out` holds `max_lines`.
void break_paragraph(const Font& font, std::u16string_view para, int width, std::size_t max_lines,
                     std::vector<TextLine>& out) {
    std::size_t pos = 0;
    if (para.empty()) {
        out.push_back(TextLine{});
        return;
    }
    while (pos < para.size() && out.size() < max_lines) {
        std::size_t line_end = pos;  // end of the shown part of the best line so far
        std::size_t next = pos;      // where the following line starts
        std::size_t i = pos;
        bool fits_all = false;
        while (true) {
            // The next word: spaces, then non-spaces.
            std::size_t j = i;
            while (j < para.size() && para[j] == u' ') ++j;
            std::size_t k = j;
            while (k < para.size() && para[k] != u' ') ++k;
            if (k == j) {  // only spaces remain
                fits_all = true;
                next = para.size();
                break;
            }
            if (!fits_in(font, para.substr(pos, k - pos), width)) break;
            line_end = k;
            next = k;
            i = k;
            if (k == para.size()) {
                fits_all = true;
                break;
            }
        }
        if (line_end == pos && !fits_all) {
            // Not even the first word fits: cut it between characters.
            std::size_t j = pos;
            while (j < para.size() && para[j] == u' ') ++j;
            std::size_t k = j + 1;
            while (k < para.size() && para[k] != u' ' &&
                   font.TextWidth(para.substr(pos, k + 1 - pos)) <= width)
                ++k;
            line_end = k;
            next = k;
        }
        std::u16string shown = trim_right_spaces(para.substr(pos, line_end - pos));
        const int w = font.TextWidth(shown);
        out.push_back(TextLine{std::move(shown), w});
        // Spaces at a break belong to neither line.
        while (next < para.size() && para[next] == u' ') ++next;
        pos = next;
        if (fits_all) break;
    }
}

}  // namespace

std::vector<TextLine> layout_text_lines(const Font& font, std::u16string_view text, int box_width, unsigned flags,
                                        TextLayoutBounds bounds) {
    std::u16string body = (flags & DT_NOPREFIX) ? std::u16string(text) : strip_prefixes(text);
    for (char16_t& c : body)
        if (c == u'\t') c = u' ';
    std::vector<TextLine> lines;
    if (bounds.max_lines == 0) return lines;
    // A line that is not broken at words, cut to the start that can show.
    const auto whole_line = [&](std::u16string line) {
        if (bounds.cut_width > 0 && line.size() > most_shown(bounds.cut_width)) line.resize(most_shown(bounds.cut_width));
        const int w = font.TextWidth(line);
        lines.push_back(TextLine{std::move(line), w});
    };
    if (flags & DT_SINGLELINE) {
        std::u16string one;
        for (char16_t c : body)
            if (c != u'\r' && c != u'\n') one.push_back(c);
        whole_line(std::move(one));
        return lines;
    }
    std::size_t start = 0;
    while (lines.size() < bounds.max_lines) {
        std::size_t end = start;
        while (end < body.size() && body[end] != u'\r' && body[end] != u'\n') ++end;
        const std::u16string_view para(body.data() + start, end - start);
        if (flags & DT_WORDBREAK) {
            break_paragraph(font, para, box_width, bounds.max_lines, lines);
        } else {
            whole_line(std::u16string(para));
        }
        if (end >= body.size()) break;
        start = end + ((body[end] == u'\r' && end + 1 < body.size() && body[end + 1] == u'\n') ? 2 : 1);
        if (start >= body.size()) break;  // a final line end opens no empty line
    }
    return lines;
}

}  // namespace platform::gfx
