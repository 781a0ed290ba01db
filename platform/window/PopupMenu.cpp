/*
 * Keeps a menu as a flat list in the order of the append calls, and answers column and command
 * queries by walking it.
 */
#include "platform/window/PopupMenu.h"

#include <utility>

namespace platform::window {

void PopupMenu::AppendItem(int id, std::u16string text, bool checked, bool column_break) {
    Item item;
    item.id = id;
    item.text = std::move(text);
    item.checked = checked;
    item.column_break = column_break;
    items_.push_back(std::move(item));
}

void PopupMenu::AppendSeparator() {
    Item item;
    item.separator = true;
    items_.push_back(std::move(item));
}

void PopupMenu::AppendSubmenu(std::shared_ptr<PopupMenu> submenu, std::u16string text) {
    Item item;
    item.text = std::move(text);
    item.submenu = std::move(submenu);
    items_.push_back(std::move(item));
}

void PopupMenu::CheckItem(int id, bool checked) {
    // Changes every plain item with this id, not just the first.
    for (Item& item : items_)
        if (!item.separator && !item.submenu && item.id == id) item.checked = checked;
}

std::vector<int> PopupMenu::Columns() const {
    std::vector<int> columns;
    int column = 0;
    for (size_t i = 0; i < items_.size(); ++i) {
        // A break on the first item opens no column: breaks on items 0 and 2 of four give 0, 0, 1,
        // 1.
        if (items_[i].column_break && i > 0) ++column;
        columns.push_back(column);
    }
    return columns;
}

int PopupMenu::ColumnCount() const {
    std::vector<int> c = Columns();
    // Column numbers never fall along the list, so the last is the highest.
    return c.empty() ? 0 : c.back() + 1;
}

int PopupMenu::FindCommand(std::u16string_view text) const {
    for (const Item& item : items_) {
        if (item.separator) continue;
        if (item.submenu) {
            // A 0 from the submenu means not found, and the search goes on after it.
            if (int id = item.submenu->FindCommand(text)) return id;
            continue;
        }
        if (item.text == text) return item.id;
    }
    return 0;
}

}  // namespace platform::window
