/*
 * Turns a text message into console lines and draws the latest of them. OnMessage checks the
 * payload, cuts its text and passes the lines to AddLine, which feeds two bounded queues: one is
 * emptied by TakePendingLines, the other is read by PaintDrawArea at each repaint. The sizing
 * methods both test the stored panel place for a positive width and height.
 */
#include "modulepanels/Ctl_tty.h"

#include <cstring>

#include "panel/SkinFontSelection.h"
#include "platform/archive/CArchive.h"
#include "platform/conversion.h"

TL_IMPLEMENT_SERIAL(Ctl_tty, Ctl_SelfDrawing, 1, false)

std::vector<std::u16string> Ctl_tty::SplitLines(const std::u16string& text) {
    // "a\nb\n" gives "a" and "b" with no empty line after them; "a\n\nb" gives "a" and "\nb". An
    // empty text gives no lines.
    std::vector<std::u16string> lines;
    std::u16string rest = text;
    for (;;) {
        const std::size_t p = rest.find(u'\n');
        // A line feed at the very start of what is left stops the cutting; it stays in the
        // last line.
        if (p == std::u16string::npos || p == 0) break;
        lines.push_back(rest.substr(0, p));
        rest.erase(0, p + 1);
    }
    if (!rest.empty()) lines.push_back(rest);
    return lines;
}

void Ctl_tty::OnMessage(int32_t id, std::span<const uint8_t> payload) {
    if (id != MakeFourCC("prnt")) {
        Ctl_SelfDrawing::OnMessage(id, payload);
        return;
    }
    int32_t count = 0;
    // This test must come before the subtraction below: the size is unsigned, so a payload under 4
    // bytes would wrap to a huge room.
    if (payload.size() < 4) return;
    std::memcpy(&count, payload.data(), 4);
    // A count the payload does not hold is a broken message: dropped whole.
    if (count < 0 || static_cast<std::size_t>(count) > (payload.size() - 4) / 2) return;
    std::u16string text(static_cast<std::size_t>(count), u'\0');
    if (count > 0) std::memcpy(text.data(), payload.data() + 4, static_cast<std::size_t>(count) * 2);
    for (const std::u16string& line : SplitLines(text)) AddLine(line);
    __atomic_store_n(&pending, 0, __ATOMIC_RELEASE);
    Refresh();
}

void Ctl_tty::AddLine(const std::u16string& line) {
    pending_.push_back(line);
    // One line is added per call, so dropping one is enough to hold the limit.
    if (pending_.size() > kMaxPendingLines) pending_.pop_front();
    // Lines starting with "<" have already joined the pending queue, "<CLS>" included; clearing
    // the shown lines leaves that queue alone.
    if (!line.empty() && line[0] == u'<') {
        if (line == u"<CLS>") shown_.clear();
        return;
    }
    shown_.push_back(line);
    if (shown_.size() > kShownLines) shown_.pop_front();
}

std::vector<std::u16string> Ctl_tty::TakePendingLines() {
    std::vector<std::u16string> out(pending_.begin(), pending_.end());
    pending_.clear();
    return out;
}

void Ctl_tty::PaintDrawArea(CVisualOb* area, platform::gfx::Canvas& dc) {
    // A black field, like the volt meter's readout, so the console shows where it is.
    dc.FillSolidRect(area->GetClientRect(), 0);
    SkinFontSelection font(area->GetSkin(), dc, u"tty", -1);
    int y = 0;
    for (const std::u16string& line : shown_) {
        dc.TextOut(0, y, line);
        y += kLinePitch;
    }
    font.Restore();
}

void Ctl_tty::GetDrawAreaDefaultSize(int& width, int& height) {
    width = 200;
    height = 100;
    DocRect place;
    GetViewRect(place, kViewKindPanel);
    // A place from (10, 20) to (310, 170) gives 300 x 150; if either extent is zero or negative,
    // both defaults stay.
    if (place.right - place.left > 0 && place.bottom - place.top > 0) {
        width = place.right - place.left;
        height = place.bottom - place.top;
    }
}

void Ctl_tty::CreatePanelWidgets(CVisualOb* parent, int unused) {
    DocRect place;
    GetViewRect(place, kViewKindPanel);
    if (parent != nullptr && place.right - place.left > 0 && place.bottom - place.top > 0)
        parent->SetFlag(VF_KEEP_WIDTH | VF_KEEP_HEIGHT, true);
    Ctl_SelfDrawing::CreatePanelWidgets(parent, unused);
}
