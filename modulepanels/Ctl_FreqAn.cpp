#include "modulepanels/Ctl_FreqAn.h"

#include <algorithm>
#include <cmath>

#include "document/IPlug.h"
#include "modulepanels/tty_font_scope.h"
#include "modules/signal/ug_freq_anal.h"
#include "panel/CVisualOb.h"
#include "platform/Text.h"
#include "platform/archive/CArchive.h"
#include "platform/gfx/Canvas.h"

TL_IMPLEMENT_SERIAL(Ctl_FreqAn, CUG, 1, false)

void Ctl_FreqAn::Serialize(CArchive& ar) {
    CUG::Serialize(ar);
    if (ar.IsStoring()) {
        if (ar.GetFileVersion() >= 111000) ar.WriteRect(panel_rect_.Rect());
        return;
    }
    if (ar.GetFileVersion() >= 111000) {
        DocRect r;
        ar.ReadRect(r);
        panel_rect_.Rect() = r;
    }
}

void Ctl_FreqAn::GetViewRect(DocRect& out, int32_t kind) {
    panel_rect_.Get(*this, out, kind);
}

void Ctl_FreqAn::SetViewRect(int32_t kind, const DocRect& rect) {
    panel_rect_.Set(*this, kind, rect);
}

void Ctl_FreqAn::Refresh() {
    ++refresh_count_;
    Notify(doc_notify::program_changed, 0);
}

void Ctl_FreqAn::PlugValueChanged(IPlug* plug) {
    CUG::PlugValueChanged(plug);
    if (plug != nullptr && plug->GetName() == u"Freq Scale") Notify(doc_notify::program_changed, 0);
}

bool Ctl_FreqAn::Logarithmic() const {
    return PlugValueText(u"Freq Scale", u"1") != u"0";
}

std::u16string Ctl_FreqAn::FormatFrequency(int32_t f) {
    if (f <= 999) return platform::uformat("%.0f", static_cast<double>(f));
    std::u16string text = platform::uformat("%.1f", static_cast<double>(f) / 1000.0);
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, u".0") == 0) text.resize(text.size() - 2);
    return text + u"k";
}

std::vector<Ctl_FreqAn::grid_line> Ctl_FreqAn::GridLines(bool logarithmic, int32_t r, int32_t width) {
    std::vector<grid_line> lines;
    if (r <= 0 || width <= 0) return lines;
    if (!logarithmic) {
        const int32_t top = (r / 10000) * 5000;
        for (int32_t f = top; f > 10; f -= 1000)
            lines.push_back({f, static_cast<int32_t>(static_cast<int64_t>(f) * width * 2 / r)});
        return lines;
    }
    for (int32_t f = 20000; f > 10;) {
        lines.push_back({f, static_cast<int32_t>(width * std::log2(f / 10.0) / 11.0 + 0.5)});
        f -= f > 1000 ? 1000 : (f > 100 ? 100 : 10);
    }
    return lines;
}

int32_t Ctl_FreqAn::LogCurveY(float db, int32_t height) {
    const float y = 0.5f - (db - 5.0f) * static_cast<float>(height) / 75.0f;
    if (!(y > 0.0f)) return 0;
    return std::min(static_cast<int32_t>(std::min(y, 1e6f)), height - 1);
}

int32_t Ctl_FreqAn::LinearCurveY(float db, int32_t height) {
    const float y = (5.0f - db) * static_cast<float>(height) / 75.0f + 0.5f;
    if (!(y >= 1.0f)) return 0;
    if (y > 999.0f) return 1000;
    return static_cast<int32_t>(y);
}

std::vector<int32_t> Ctl_FreqAn::PlaceFrequencyLabels(const std::vector<grid_line>& lines,
                                                      const std::vector<int32_t>& widths, int32_t width,
                                                      int32_t min_left, int32_t gap) {
    std::vector<int32_t> lefts(lines.size(), -1);
    // Right to left: each label centred on its line, pulled in at the right edge; a label
    // that would come closer than `gap` to the one on its right, or reach into the left
    // margin, is left out.
    int32_t limit = width - 1 + gap;  // the gap keeps labels apart, not off the edge
    for (std::size_t i = 0; i < lines.size() && i < widths.size(); ++i) {
        const int32_t w = widths[i];
        int32_t left = lines[i].x - w / 2;
        if (left + w > width - 1) left = width - 1 - w;
        if (left + w + gap > limit || left < min_left) continue;
        lefts[i] = left;
        limit = left;
    }
    return lefts;
}

void Ctl_FreqAn::Paint(platform::gfx::Canvas& dc, CVisualOb* area, int32_t W, int32_t H) {
    using namespace platform::gfx;
    if (W <= 0 || H <= 0) return;
    tty_font_scope font(area, dc);
    if ((font.Info().flags & SkinFontInfo::kTransparent) == 0 && font.Info().background >= 0)
        dc.FillSolidRect(RECT{0, 0, W, H}, static_cast<COLORREF>(font.Info().background));
    else if ((font.Info().flags & SkinFontInfo::kTransparent) == 0)
        dc.FillSolidRect(RECT{0, 0, W, H}, RGB(0, 0, 0));
    const COLORREF background =
        (font.Info().flags & SkinFontInfo::kTransparent) == 0 && font.Info().background >= 0
            ? static_cast<COLORREF>(font.Info().background)
            : RGB(0, 0, 0);
    const Pen old_pen = dc.SelectPen(Pen{PS_SOLID, 1, RGB(0, 80, 0)});
    // The decibel scale: labels in a column at the left edge, each centred on its line (kept
    // inside the area), the lines running from the column to the right edge.
    static constexpr int32_t kLevels[] = {0, -20, -40, -60};
    int32_t column = 0;
    for (int32_t d : kLevels)
        column = std::max(column, static_cast<int32_t>(dc.GetTextExtent(platform::uformat("%d", d)).cx));
    column += 2 * kInset;
    for (int32_t d : kLevels) {
        const int32_t y = H * (5 - d) / 75;
        dc.MoveTo(column, y);
        dc.LineTo(W, y);
        const std::u16string label = platform::uformat("%d", d);
        const SIZE extent = dc.GetTextExtent(label);
        const int32_t top = std::clamp(y - extent.cy / 2, 0, std::max(H - extent.cy, 0));
        dc.TextOut(column - kInset - extent.cx, top, label);
    }
    ug_base* dsp = GetDspObject();
    const int32_t rate = dsp != nullptr ? static_cast<int32_t>(dsp->GetSampleRate()) : 44100;
    const bool log_axis = Logarithmic();
    // The frequency scale: labels along the bottom edge, in the band below the lowest decibel
    // line, over a patch of the background; a line without a label is a short tick above the
    // labels, on the frequency axis (at the top it would sit on the 0 dB line and read as a
    // signal there).
    const std::vector<grid_line> lines = GridLines(log_axis, rate, W);
    std::vector<int32_t> widths;
    widths.reserve(lines.size());
    for (const grid_line& g : lines) widths.push_back(dc.GetTextExtent(FormatFrequency(g.frequency)).cx);
    const int32_t gap = std::max<int32_t>(dc.GetTextExtent(u"0").cx, 4);
    const std::vector<int32_t> lefts = PlaceFrequencyLabels(lines, widths, W, column + gap, gap);
    const int32_t label_height = dc.GetTextExtent(u"0").cy;
    const int32_t label_top = std::max(H - kInset - label_height, 0);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].x < column) continue;  // the decibel labels' column stays clear
        dc.MoveTo(lines[i].x, lefts[i] >= 0 ? 0 : std::max(label_top - 4, 0));
        dc.LineTo(lines[i].x, label_top);
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lefts[i] < 0) continue;
        dc.FillSolidRect(RECT{lefts[i] - 1, label_top, lefts[i] + widths[i] + 1, H}, background);
        dc.TextOut(lefts[i], label_top, FormatFrequency(lines[i].frequency));
    }
    // Nothing measured yet (the module has not analysed a frame): no curve, rather than a
    // line at the bands' starting level that reads as a full-scale signal.
    if (display_.Publications() == 0) {
        dc.SelectPen(old_pen);
        return;
    }
    dc.SelectPen(Pen{PS_SOLID, 1, RGB(0, 255, 0)});
    if (log_axis) {
        std::vector<POINT> points(freq_analyser_display::kBandCount);
        for (int32_t i = 0; i < freq_analyser_display::kBandCount; ++i)
            points[static_cast<std::size_t>(i)] =
                POINT{i * W / freq_analyser_display::kBandCount, LogCurveY(display_.Band(i), H)};
        dc.Polyline(points);
    } else {
        dc.MoveTo(-1, H);
        for (int32_t k = 0; k < 512; ++k) dc.LineTo(k * 2 * W / 1024, LinearCurveY(display_.Spectrum(k), H));
    }
    dc.SelectPen(old_pen);
}

void Ctl_FreqAn::PaintDrawArea(CVisualOb* area, platform::gfx::Canvas& dc) {
    const SIZE s = AreaSize(area);
    Paint(dc, area, s.cx, s.cy);
}

ug_base* Ctl_FreqAn::CreateDspObject() {
    ug_base* dsp = CUG::CreateDspObject();
    if (auto* analyser = dynamic_cast<ug_freq_anal*>(dsp)) analyser->SetDisplay(&display_);
    return dsp;
}
