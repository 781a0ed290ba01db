/*
 * Collects menu entries in a flat list and turns them into a popup menu when shown. Build sorts
 * that list in place and derives command ids from the positions, so the list must stay in that
 * order until the command has come back.
 */
#include "panel/ContextMenuBuilder.h"

#include <algorithm>
#include <utility>

#include "platform/window/Screen.h"
#include "platform/window/Window.h"

using platform::window::PopupMenu;

void ContextMenuBuilder::Reset() { entries_.clear(); }

void ContextMenuBuilder::AddItem(CVisualOb* client, int id, std::u16string text, int group, int kind) {
    entries_.push_back(Entry{group, id, std::move(text), client, kind, false, nullptr});
}

void ContextMenuBuilder::AddItemFixedId(CVisualOb* client, int id, std::u16string text, int group, int kind) {
    entries_.push_back(Entry{group, id, std::move(text), client, kind, true, nullptr});
}

void ContextMenuBuilder::AddSubmenu(std::shared_ptr<PopupMenu> menu, std::u16string text, int group) {
    entries_.push_back(Entry{group, 0, std::move(text), nullptr, kSubmenu, false, std::move(menu)});
}

void ContextMenuBuilder::ForgetClient(CVisualOb* client) {
    // The entry itself stays, because erasing it would shift the index behind each later command
    // id.
    for (Entry& e : entries_)
        if (e.client == client) e.client = nullptr;
}

PopupMenu ContextMenuBuilder::Build() {
    // Stability keeps a submenu's start, items and end in sequence when they share a group.
    std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.group < b.group; });
    auto popup = std::make_shared<PopupMenu>();
    std::vector<std::pair<std::shared_ptr<PopupMenu>, int>> stack;  // submenus being filled, with their counts
    std::shared_ptr<PopupMenu> current = popup;
    int count = 0;
    int next_id = kFirstAssignedId;
    for (size_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        if (i > 0 && e.group != entries_[i - 1].group && current->Count() > 0) popup->AppendSeparator();
        // Every entry uses up a number, even a submenu or one with a fixed id, so id -
        // kFirstAssignedId remains its index in entries_.
        int command = next_id++;
        switch (e.kind) {
        case kSubmenu:
            if (e.submenu) popup->AppendSubmenu(e.submenu, e.text);
            break;
        case kSubmenuStart: {
            auto sub = std::make_shared<PopupMenu>();
            current->AppendSubmenu(sub, e.text);
            stack.emplace_back(sub, 0);
            current = sub;
            count = 0;
            break;
        }
        case kSubmenuEnd:
            if (!stack.empty()) stack.pop_back();
            // Returns to the enclosing submenu, or to the top menu; an end without a start also
            // lands there.
            current = stack.empty() ? popup : stack.back().first;
            count = 0;
            break;
        default: {
            if (e.fixed_id) command = e.id;
            // The item at count 32 opens a second column; the test on i stops the count of 0 from
            // breaking at the menu's first entries.
            bool column_break = count % kColumnLength == 0 && i >= 2;
            ++count;
            current->AppendItem(command, e.text, e.kind == kChecked, column_break);
            break;
        }
        }
    }
    return *popup;
}

bool ContextMenuBuilder::Show(int x, int y, platform::window::Window* window) {
    PopupMenu menu = Build();
    if (window == nullptr || !window->Exists()) return false;
    return window->GetScreen()->TrackPopupMenu(menu, x, y, *window) != 0;
}
