#pragma once
// Ctl_FreqAn: the document object of "Freq Analyser". It owns the display arrays the analyser
// writes (a spectrum preset to -100 dB and the bands), hands them to the module when it makes
// it, and outlives that module (the graph is torn down before documents are deleted). "refr"
// from the module clears the pending byte as for every module, which lets the analyser
// collect its next frame, and repaints the panel.
//
// Panel: the spectrum over a decibel grid (+5 dB at the top, -70 dB at the bottom, lines at
// 0, -20, -40, -60) and a frequency grid, linear ("Freq Scale" 0: up to
// (rate / 10000) * 5000 Hz in steps of 1000) or logarithmic (10 Hz at the left edge, eleven
// octaves across). Decibel labels sit in a column at the left edge, frequency labels along the
// bottom, each clear of its neighbours; a frequency line whose label would crowd the one to its
// right becomes a short tick at the top.
//
// The project record is the self-drawing control record: the module record, then (from file
// version 111000) the panel rectangle.
//
// Threads: GUI thread; the arrays are written on the audio thread (see freq_analyser_display).

#include <string>
#include <vector>

#include "document/CUG.h"
#include "document/module_panel_rect.h"
#include "modulepanels/self_drawing_panel.h"
#include "modules/signal/freq_analyser_display.h"

class Ctl_FreqAn : public CUG, public self_drawing_panel {
    TL_DECLARE_SERIAL(Ctl_FreqAn)

public:
    Ctl_FreqAn() : self_drawing_panel(static_cast<CDocOb*>(this), this, true) {}
    explicit Ctl_FreqAn(Module_Info* type)
        : CUG(type), self_drawing_panel(static_cast<CDocOb*>(this), this, true) {}
    static CDocOb* Factory(Module_Info* type) { return new Ctl_FreqAn(type); }

    void Serialize(CArchive& ar) override;
    ug_base* CreateDspObject() override;

    const freq_analyser_display& Display() const { return display_; }
    // Times the module asked for a redraw since this object was made.
    int32_t RefreshCount() const { return refresh_count_; }
    void Refresh() override;
    void GetViewRect(DocRect& out, int32_t kind) override;
    void SetViewRect(int32_t kind, const DocRect& rect) override;
    void PlugValueChanged(IPlug* plug) override;
    // The panel shows the module's name above the graph (two analysers are told apart by it).
    bool ShowTitleOnPanel() override { return true; }

    // A grid label: above 999 in kHz with one decimal ("20k", "1.5k"), else whole hertz.
    static std::u16string FormatFrequency(int32_t f);
    // The grid's frequencies, right to left, and where each lies on an area `width` wide.
    struct grid_line {
        int32_t frequency;
        int32_t x;
    };
    static std::vector<grid_line> GridLines(bool logarithmic, int32_t sample_rate, int32_t width);
    // Where the grid's labels go on an area `width` wide: the left edge of each line's label
    // (`widths` pixels wide, same order as `lines`), or -1 for a line left unlabelled. Labels
    // are centred on their lines and kept inside the area, at least `gap` pixels apart and
    // never left of `min_left`.
    static std::vector<int32_t> PlaceFrequencyLabels(const std::vector<grid_line>& lines,
                                                     const std::vector<int32_t>& widths, int32_t width,
                                                     int32_t min_left, int32_t gap);
    // Pixels between the scales' labels and the area's edges.
    static constexpr int32_t kInset = 2;
    // The y of a magnitude in dB on the logarithmic curve (clamped to the area) and the
    // linear one (0..1000, not clamped to the area).
    static int32_t LogCurveY(float db, int32_t height);
    static int32_t LinearCurveY(float db, int32_t height);
    bool Logarithmic() const;

    void Paint(platform::gfx::Canvas& dc, CVisualOb* area, int32_t width, int32_t height);
    void PaintDrawArea(CVisualOb* area, platform::gfx::Canvas& dc) override;
    void GetDrawAreaDefaultSize(int& width, int& height) override {
        width = 128;
        height = 50;
    }

private:
    module_panel_rect panel_rect_;
    freq_analyser_display display_;
    int32_t refresh_count_ = 0;
};
