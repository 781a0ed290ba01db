/*
 * Draws a heading and opens a popup menu of list entries by mouse or keyboard. A left press opens
 * it directly, while a key must go down and come up here, with pressed_key_ linking the two
 * events. OpenMenu turns each entry's index into a command id, and OnContextMenuCommand turns the
 * id back into an entry and writes its value.
 */
#include "modulepanels/ui_menu_popup.h"

#include <iterator>

#include "engine/it_enum_list.h"
#include "panel/ContextMenuBuilder.h"
#include "platform/window/WindowTypes.h"

namespace {

// Rows are looked up by pin id, so a new pin needs its row at the position its enum value gives.
constexpr sdk2_plug_record kMenuPopupPins[] = {
    {u"Choice", DR_IN, DT_INT, nullptr, nullptr, 0, nullptr},
    {u"Item List", DR_IN, DT_TEXT, nullptr, nullptr, 0, nullptr},
    {u"Style", DR_IN, DT_TEXT, u"normal", nullptr, 0, nullptr},
    {u"Writeable", DR_IN, DT_BOOL, u"1", nullptr, 0, nullptr},
    {u"Greyed", DR_IN, DT_BOOL, nullptr, nullptr, 0, nullptr},
    {u"Hint", DR_IN, DT_TEXT, nullptr, nullptr, 0, nullptr},
    {u"Menu Items", DR_IN, DT_TEXT, nullptr, nullptr, 0, nullptr},
    {u"Menu Selection", DR_IN, DT_INT, nullptr, nullptr, 0, nullptr},
    {u"Heading", DR_IN, DT_TEXT, u"Menu", nullptr, 0, nullptr},
    {u"Momentary", DR_IN, DT_BOOL, nullptr, nullptr, 0, nullptr},
};
static_assert(std::size(kMenuPopupPins) == ui_menu_popup::PN_COUNT);

}  // namespace

void ui_menu_popup::Info(module_callback_info& info) {
    info = {"TL Popup Menu", u"Sub-Controls/Popup Menu", 0x180};
}

bool ui_menu_popup::PinInfo(int32_t index, sdk2_plug_record& record) {
    if (index < 0 || index >= PN_COUNT) return false;
    record = kMenuPopupPins[index];
    return true;
}

CVisualOb* ui_menu_popup::Create(Module_Info*) {
    return new ui_menu_popup();
}

ui_menu_popup::ui_menu_popup(CDocOb* owner) : ui_entry_base(owner) {
    choice_.Register(this, PN_CHOICE, Repaint());
    item_list_.Register(this, PN_ITEM_LIST, Repaint());
    RegisterCommonPins(PN_STYLE);
    heading_.Register(this, PN_HEADING, Repaint());
    // Registered without a repaint because it does not affect the drawing; it is read when an
    // entry is picked.
    momentary_.Register(this, PN_MOMENTARY, nullptr);
    heading_.SetDefaultFromText(u"Menu");
}

void ui_menu_popup::DoLButtonDown(std::uint32_t flags, int x, int y) {
    ui_entry_base::DoLButtonDown(flags, x, y);
    OpenMenu();
}

namespace {

bool opens_menu(std::uint32_t key) {
    using namespace platform::window;
    constexpr std::uint32_t kSpace = 0x20;
    return key == kSpace || key == VK_UP || key == VK_DOWN || key == VK_RETURN;
}

}  // namespace

void ui_menu_popup::DoKeyDown(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) {
    // Any other key clears the memory: Space down, A down, Space up opens nothing.
    pressed_key_ = opens_menu(key) ? key : 0;
    ui_entry_base::DoKeyDown(key, repeat, flags);
}

void ui_menu_popup::DoKeyUp(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) {
    if (opens_menu(key)) {
        // Only a key pressed here: the release of a key whose press went elsewhere (a Return
        // that moved the focus here) opens nothing.
        const bool pressed_here = pressed_key_ == key;
        // Cleared before the menu opens, so one press opens at most one menu. The release of a
        // menu key is not passed to the base class, even when it opens nothing.
        pressed_key_ = 0;
        if (pressed_here) OpenMenu();
        return;
    }
    ui_entry_base::DoKeyUp(key, repeat, flags);
}

void ui_menu_popup::OpenMenu() {
    ContextMenuBuilder& builder = ContextMenu();
    // The menu is rebuilt from the current list at each opening, so changes to the list or the
    // choice need no other update.
    builder.Reset();
    const int32_t choice = choice_.GetValue();
    it_enum_list items(item_list_.GetValue());
    for (items.First(); !items.IsDone(); items.Next()) {
        const enum_entry* e = items.CurrentItem();
        if (e->text.empty()) continue;
        // The id carries the entry's own index, not its place in the menu: index 2 gives 41553
        // even when entry 1 was left out for its empty text.
        builder.AddItem(this, kItemsFirstId + e->index, e->text, 100,
                        e->value == choice ? IContextMenuBuilder::kChecked : IContextMenuBuilder::kPlain);
    }
    SetMenuTarget(this);
    const POINT corner = ToScreen(0, 0);
    builder.Show(corner.x, corner.y, GetHostWnd());
}

void ui_menu_popup::OnContextMenuCommand(int id, int x, int y) {
    // Ids 41551 to 41799 stand for indexes 0 to 248; all others belong to the base class.
    if (id >= kItemsFirstId && id <= 41799) {
        it_enum_list items(item_list_.GetValue());
        // The list is read again here, so an index that it no longer has writes nothing.
        if (!items.SeekIndex(id - kItemsFirstId)) return;
        choice_.SetValue(items.CurrentItem()->value);
        // The return to 0 lets the same entry be picked again and still count as a change.
        if (momentary_.GetValue()) choice_.SetValue(0);
        return;
    }
    ui_entry_base::OnContextMenuCommand(id, x, y);
}
