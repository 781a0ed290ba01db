#pragma once
// PopupMenu: a menu of our own, shown by Screen::TrackPopupMenu. Items carry a command id and
// a text, may be checked, separators, submenus, or begin a new column (a menu bar break).
// Layout places each item in its column and row.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::window {

class PopupMenu {
public:
    struct Item {
        int id = 0;
        std::u16string text;
        bool separator = false;
        bool checked = false;
        bool column_break = false;  // this item starts a new column
        std::shared_ptr<PopupMenu> submenu;
    };

    void AppendItem(int id, std::u16string text, bool checked = false, bool column_break = false);
    void AppendSeparator();
    void AppendSubmenu(std::shared_ptr<PopupMenu> submenu, std::u16string text);
    void CheckItem(int id, bool checked);

    const std::vector<Item>& Items() const { return items_; }
    int Count() const { return static_cast<int>(items_.size()); }
    // The column of each item (0 the first), in item order.
    std::vector<int> Columns() const;
    int ColumnCount() const;
    // The command id of the item whose text is `text` (searched into submenus); 0 if none.
    int FindCommand(std::u16string_view text) const;

private:
    std::vector<Item> items_;
};

}  // namespace platform::window
