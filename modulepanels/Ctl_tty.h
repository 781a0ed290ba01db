#pragma once
// Ctl_tty: the document object of "Monitor" and "MIDI Monitor", a text console. A "prnt"
// message (int32 count, UTF-16 units) is cut into lines at its line feeds and the lines are
// kept: all of them as pending lines for the panel to take, and the last seven as the shown
// lines. A line starting with "<" is not shown; "<CLS>" clears the shown lines. On the panel
// the console is an owner-drawn area of its own window filling its panel place (200 x 100
// without one) showing the
// shown lines, oldest first, 12 pixels apart, in the skin's "tty" font.
//
// The project record is the self-drawing control record: the module record, then (from file
// version 111000) the panel rectangle (Ctl_SelfDrawing).
//
// Threads: GUI thread only.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "panel/Ctl_SelfDrawing.h"

class Ctl_tty : public Ctl_SelfDrawing {
    TL_DECLARE_SERIAL(Ctl_tty)

public:
    static constexpr std::size_t kShownLines = 7;
    // Pending lines kept at most; older ones are dropped when the panel does not take them.
    static constexpr std::size_t kMaxPendingLines = 1000;

    static constexpr int kLinePitch = 12;

    Ctl_tty() { SetDatatype(kDatatypeInt); }
    explicit Ctl_tty(Module_Info* type) : Ctl_SelfDrawing(type) { SetDatatype(kDatatypeInt); }
    static CDocOb* Factory(Module_Info* type) { return new Ctl_tty(type); }

    void OnMessage(int32_t id, std::span<const uint8_t> payload) override;
    // ---- The panel: the drawing area (Refresh repaints it) ----
    void PaintDrawArea(CVisualOb* area, platform::gfx::Canvas& dc) override;
    // The console fills its place on the panel (the layout gives the area what the place
    // leaves it below the title); 200 x 100 without a stored place.
    void GetDrawAreaDefaultSize(int& width, int& height) override;
    // With a stored place the frame keeps it, and the area takes what its title leaves.
    void CreatePanelWidgets(CVisualOb* parent, int unused) override;

    // Cuts a text into lines the way "prnt" texts are cut.
    static std::vector<std::u16string> SplitLines(const std::u16string& text);

    // The pending lines, handed over and forgotten.
    std::vector<std::u16string> TakePendingLines();
    const std::deque<std::u16string>& ShownLines() const { return shown_; }

private:
    void AddLine(const std::u16string& line);

    std::deque<std::u16string> pending_;
    std::deque<std::u16string> shown_;
};
