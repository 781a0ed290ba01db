#pragma once
// HostedVstProgramStrip: the thin strip above a hosted VST plug-in's editor or table, always
// drawn by us: the plug-in's name and its current program, or "LOAD ERROR" in red when the
// plug-in did not load. A plug-in's own editor takes every click over it; the strip is the
// module's own place: a right click opens the module's menu (the strip hands its menu on to the
// panel column around it), and a left click on the program opens the list of the plug-in's
// programs at the current one. The list shows a page of programs with entries for the pages
// before and after (a plug-in may have thousands); a choice goes to the plug-in through the
// module's "Program" host parameter (10000), as the panel's other program controls do.
// Notification 28 from the module (the program changed) repaints the strip. GUI thread only.

#include <cstdint>
#include <string>

#include "panel/hasOwnerDrawn.h"

class Ctl_VST_Plugin;

class HostedVstProgramStrip : public hasOwnerDrawn {
public:
    static constexpr int kHeight = 18;
    static constexpr int kPageSize = 20;
    // Menu command ids: a program is kFirstProgramCommand + its number.
    static constexpr int kPreviousPage = 39000;
    static constexpr int kNextPage = 39001;
    static constexpr int kFirstProgramCommand = 40000;

    // `module` must outlive the strip.
    explicit HostedVstProgramStrip(Ctl_VST_Plugin* module);

    // The texts the strip shows: the name at the left, the program at `ProgramX`.
    std::u16string NameText() const;
    std::u16string ProgramText() const;
    // Where the program part starts (a click from here on opens the program list).
    int ProgramX() const;
    // The first program of the page the list opens at (the page holding the current one).
    int32_t PageStart() const { return page_start_; }
    // The menu's entries for the current page: (command id, text), in order.
    struct entry {
        int id;
        std::u16string text;
        bool checked;
    };
    std::vector<entry> MenuEntries() const;
    // What a chosen entry does (a program is chosen, or the list turns a page; true then the
    // list opens again at the new page).
    bool Choose(int id);

    void PaintDrawArea(CVisualOb* area, platform::gfx::Canvas& dc) override;
    void OnDrawAreaLButtonUp(CVisualOb* area, std::uint32_t flags, int x, int y) override;
    void OnDrawAreaCommand(CVisualOb* area, int id) override;
    void GetDrawAreaDefaultSize(int& width, int& height) override {
        width = 200;
        height = kHeight;
    }

private:
    void OpenList(CVisualOb* area);

    Ctl_VST_Plugin* module_;
    int32_t page_start_ = 0;
};
