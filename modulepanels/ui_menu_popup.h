#pragma once
// "TL Popup Menu": draws its "Heading" and, on a left-button press (or the release of Space,
// Up, Down or Return pressed while it had the focus: not the release of a Return that moved the
// focus here from an edit box), opens a popup menu of the "Item List" entries
// at its top-left corner, the entry whose value is "Choice" checked. Entries with an empty
// text are left out but keep their index, so later entries still answer their own. A pick
// writes the entry's value into what "Choice" observes, followed by 0 when "Momentary" is
// true. It never opens an editing widget ("Writeable" has no effect). GUI thread only.

#include "modulepanels/ui_entry_base.h"

class ui_menu_popup : public ui_entry_base {
public:
    enum pin {
        PN_CHOICE = 0,
        PN_ITEM_LIST = 1,
        PN_STYLE = 2,
        PN_HEADING = 8,
        PN_MOMENTARY = 9,
        PN_COUNT = 10
    };
    static constexpr int kItemsFirstId = 41551;

    explicit ui_menu_popup(CDocOb* owner = nullptr);

    static void Info(module_callback_info& info);
    static bool PinInfo(int32_t index, sdk2_plug_record& record);
    static CVisualOb* Create(Module_Info* type);

    std::u16string ShownText() override { return heading_.GetValue(); }
    void DoLButtonDown(std::uint32_t flags, int x, int y) override;
    void DoKeyDown(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) override;
    void DoKeyUp(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) override;
    void OnContextMenuCommand(int id, int x, int y) override;

    // Fills the context-menu builder with the list and shows it (the press's action).
    void OpenMenu();

protected:
    int LastMenuSelectionId() const override { return 41550; }

private:
    GuiPinIn<int32_t> choice_;
    GuiPinIn<std::u16string> item_list_;
    GuiPinIn<std::u16string> heading_;
    GuiPinIn<bool> momentary_;
    std::uint32_t pressed_key_ = 0;  // the menu key last pressed here, 0 for none
};
