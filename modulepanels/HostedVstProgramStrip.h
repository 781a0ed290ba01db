#pragma once
// HostedVstProgramStrip: the thin strip above a hosted VST plug-in's editor or table, always
// drawn by us: the plug-in's name and its current program (number and name, the name as the
// program list shows it), or "LOAD ERROR" in red when the
// plug-in did not load. A plug-in's own editor takes every click over it; the strip is the
// module's own place: a right click anywhere on it, or a left click on the name, opens the
// module's menu (the strip hands its menu on to the panel column around it), and a left click
// on the program opens the list of the plug-in's programs. The list holds every program (a
// plug-in may have thousands: the menu then scrolls, opening at the current one, which it
// checks); a choice goes to the plug-in through the module's "Program" host parameter (10000),
// as the panel's other program controls do.
// Notification 28 from the module (the program changed) repaints the strip. GUI thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "panel/hasOwnerDrawn.h"

class Ctl_VST_Plugin;

class HostedVstProgramStrip : public hasOwnerDrawn {
public:
    static constexpr int kHeight = 18;
    // Command ids: the module's menu (posted by a click on the name, so that it opens once the
    // click is over), and a program, kFirstProgramCommand + its number.
    static constexpr int kModuleMenu = 39000;
    static constexpr int kFirstProgramCommand = 40000;

    // `module` must outlive the strip.
    explicit HostedVstProgramStrip(Ctl_VST_Plugin* module);

    // The texts the strip shows: the name at the left, the program at `ProgramX`.
    std::u16string NameText() const;
    std::u16string ProgramText() const;
    // Where the program part starts in a strip `width` pixels wide (a click from here on opens
    // the program list; left of it, the module's menu): the name and the program share a
    // narrow strip.
    static int ProgramX(int width);
    // What the strip draws in `room` pixels (a text's width by `width_of`): the name, and the
    // program text with its number and list mark kept whole, the program's name ending in
    // "…" where it does not fit (the name too, before the program's column).
    using text_width = std::function<int(std::u16string_view)>;
    std::u16string NameTextIn(int room, const text_width& width_of) const;
    std::u16string ProgramTextIn(int room, const text_width& width_of) const;
    // The program list's entries: (command id, text, checked), one a program, in order.
    struct entry {
        int id;
        std::u16string text;
        bool checked;
    };
    std::vector<entry> MenuEntries() const;
    // Sends a chosen program to the plug-in; false for an id that names none.
    bool Choose(int id);

    void PaintDrawArea(CVisualOb* area, platform::gfx::Canvas& dc) override;
    void OnDrawAreaLButtonUp(CVisualOb* area, std::uint32_t flags, int x, int y) override;
    void OnDrawAreaCommand(CVisualOb* area, int id) override;
    void GetDrawAreaDefaultSize(int& width, int& height) override {
        width = 200;
        height = kHeight;
    }

private:
    // The name shown for `program` (`current` is the current program).
    std::u16string ProgramName(int32_t program, int32_t current) const;
    void OpenList(CVisualOb* area);
    void OpenModuleMenu(CVisualOb* area);

    Ctl_VST_Plugin* module_;
};
