#pragma once
// ui_entry_base: what the panel entry objects ("ListEntry3", "TL Popup Menu", "TextEntry3")
// share. Each draws one text on the panel canvas in the skin font that its "Style" pin names
// (lower-cased; inset by 3 pixels, greyed when "Greyed" is true), shows "Hint" as its
// tooltip, offers the "Menu Items" list in its context menu and reports a chosen entry on
// "Menu Selection" as a pulse (the entry's value, then 0). Pins listed as repainting redraw
// the object when their value changes. GUI thread only.

#include <cstdint>
#include <list>
#include <string>

#include "document/values/GuiPin.h"
#include "panel/CPaintObject.h"
#include "registry/Module_Info.h"

class ui_entry_base : public CPaintObject, public HasGuiPins {
public:
    static constexpr int kMenuItemsFirstId = 41301;
    static constexpr int kInset = 3;

    explicit ui_entry_base(CDocOb* owner);
    // The editing widget, if one is open, goes with the object.
    ~ui_entry_base() override;

    it_visual_ob* NewChildIterator() override { return new it_visual_ob_list(children_); }

    void Draw(platform::gfx::Canvas& dc) override;
    SIZE CalcLayout(int max_width, int max_height) override;
    std::u16string GetToolTipText() override { return hint_.GetValue(); }
    // A press opens the entry's editing widget, in a scrolling window as well.
    bool WantsMouse() override { return true; }
    void AddContextMenuItems(IContextMenuBuilder* builder, int x, int y) override;
    void OnContextMenuCommand(int id, int x, int y) override;

    // The text drawn, and the DrawText flags of its line rule.
    virtual std::u16string ShownText() = 0;
    virtual unsigned TextFlags() { return 0x20; }  // DT_SINGLELINE

    bool IsWriteable() const { return writeable_.GetValue(); }
    // Whether the editing widget is open (it closes itself when it loses the focus).
    bool EditorOpen() const { return !children_.empty(); }

protected:
    // The last context-menu id whose commands write "Menu Selection".
    virtual int LastMenuSelectionId() const { return 41799; }
    // Registers the pins common to the family: "Style" at `style_index`, then "Writeable",
    // "Greyed", "Hint", "Menu Items" and "Menu Selection" at 3 to 7.
    void RegisterCommonPins(int32_t style_index);
    IGuiPinUpdateDelegate* Repaint();
    // Places `editor` over the whole object as an owned child, attaches it and gives it the
    // keyboard focus; nothing while an editor is open already (the editor is deleted).
    void OpenEditor(CVisualOb* editor);

    GuiPinIn<std::u16string> style_;
    GuiPinIn<bool> writeable_;
    GuiPinIn<bool> greyed_;
    GuiPinIn<std::u16string> hint_;
    GuiPinIn<std::u16string> menu_items_;
    GuiPinIn<int32_t> menu_selection_;

private:
    void OnRepaint() { Invalidate(false); }

    std::list<CVisualOb*> children_;
};
