#pragma once
// Ctl_FreqAn: the document object of "Freq Analyser". It owns the display arrays the analyser
// writes (a spectrum preset to -100 dB and the bands), hands them to the module when it makes
// it, and outlives that module (the graph is torn down before documents are deleted). "refr"
// from the module clears the pending byte as for every module, which lets the analyser
// collect its next frame. Drawing from the arrays belongs to the panel.
//
// The project record is the self-drawing control record: the module record, then (from file
// version 111000) the panel rectangle.
//
// Threads: GUI thread; the arrays are written on the audio thread (see freq_analyser_display).

#include "document/CUG.h"
#include "modules/signal/freq_analyser_display.h"

class Ctl_FreqAn : public CUG {
    TL_DECLARE_SERIAL(Ctl_FreqAn)

public:
    Ctl_FreqAn() = default;
    explicit Ctl_FreqAn(Module_Info* type) : CUG(type) {}
    static CDocOb* Factory(Module_Info* type) { return new Ctl_FreqAn(type); }

    void Serialize(CArchive& ar) override;
    ug_base* CreateDspObject() override;

    const freq_analyser_display& Display() const { return display_; }
    // Times the module asked for a redraw since this object was made.
    int32_t RefreshCount() const { return refresh_count_; }
    void Refresh() override { ++refresh_count_; }

private:
    freq_analyser_display display_;
    int32_t refresh_count_ = 0;
};
