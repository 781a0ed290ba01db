#include "platform/gfx/TextLayout.h"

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

// Breaks one paragraph (no line ends inside) into lines no wider than `width` where possible.
void break_paragraph(const Font& font, std::u16string_view para, int width, std::vector<TextLine>& out) {
    std::size_t pos = 0;
    if (para.empty()) {
        out.push_back(TextLine{});
        return;
    }
    while (pos < para.size()) {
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
            const std::u16string candidate = trim_right_spaces(para.substr(pos, k - pos));
            if (font.TextWidth(candidate) > width) break;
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

std::vector<TextLine> layout_text_lines(const Font& font, std::u16string_view text, int box_width, unsigned flags) {
    std::u16string body = (flags & DT_NOPREFIX) ? std::u16string(text) : strip_prefixes(text);
    for (char16_t& c : body)
        if (c == u'\t') c = u' ';
    std::vector<TextLine> lines;
    if (flags & DT_SINGLELINE) {
        std::u16string one;
        for (char16_t c : body)
            if (c != u'\r' && c != u'\n') one.push_back(c);
        const int w = font.TextWidth(one);
        lines.push_back(TextLine{std::move(one), w});
        return lines;
    }
    std::size_t start = 0;
    while (true) {
        std::size_t end = start;
        while (end < body.size() && body[end] != u'\r' && body[end] != u'\n') ++end;
        const std::u16string_view para(body.data() + start, end - start);
        if (flags & DT_WORDBREAK) {
            break_paragraph(font, para, box_width, lines);
        } else {
            lines.push_back(TextLine{std::u16string(para), font.TextWidth(para)});
        }
        if (end >= body.size()) break;
        start = end + ((body[end] == u'\r' && end + 1 < body.size() && body[end + 1] == u'\n') ? 2 : 1);
        if (start >= body.size()) break;  // a final line end opens no empty line
    }
    return lines;
}

}  // namespace platform::gfx
