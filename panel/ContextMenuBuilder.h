#pragma once
// ContextMenuBuilder: the builder of a panel's context menus (each panel's input state has one). Entries are collected from
// the menu target and its ancestors, shown sorted by group (stably) with a separator between
// groups, and every entry gets a menu command id counting up from 41301 in display order
// unless it keeps its own. A column of plain items breaks every 32 items. Commands come back
// through Route, from the owner window's command handler. GUI thread only.

#include <memory>
#include <string>
#include <vector>

#include "panel/IContextMenuBuilder.h"
#include "platform/window/PopupMenu.h"

class ContextMenuBuilder : public IContextMenuBuilder {
public:
    static constexpr int kFirstAssignedId = 41301;
    static constexpr int kLastAssignedId = 41800;
    static constexpr int kColumnLength = 32;

    struct Entry {
        int group = 0;
        int id = 0;
        std::u16string text;
        CVisualOb* client = nullptr;
        int kind = kPlain;
        bool fixed_id = false;
        std::shared_ptr<platform::window::PopupMenu> submenu;  // kind kSubmenu
    };

    bool Show(int x, int y, platform::window::Window* window) override;
    void AddItem(CVisualOb* client, int id, std::u16string text, int group, int kind) override;
    void AddItemFixedId(CVisualOb* client, int id, std::u16string text, int group, int kind) override;
    void AddSubmenu(std::shared_ptr<platform::window::PopupMenu> menu, std::u16string text, int group) override;
    void Reset();

    // Builds the menu from the entries (sorting them) without showing it.
    platform::window::PopupMenu Build();
    const std::vector<Entry>& Entries() const { return entries_; }
    // Forgets `client` in every entry (a visual going away while its menu is pending).
    void ForgetClient(CVisualOb* client);

private:
    std::vector<Entry> entries_;
};
