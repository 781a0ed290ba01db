#pragma once
// IContextMenuBuilder: what visual objects add their context-menu entries through.

#include <cstdint>
#include <memory>
#include <string>

namespace platform::window {
class PopupMenu;
class Window;
}

class CVisualOb;

class IContextMenuBuilder {
public:
    // Entry kinds.
    static constexpr int kPlain = 0;
    static constexpr int kChecked = 1;
    static constexpr int kSubmenu = 2;       // a ready-made submenu
    static constexpr int kSubmenuStart = 3;  // the entries up to the next kSubmenuEnd go into a submenu
    static constexpr int kSubmenuEnd = 4;

    virtual ~IContextMenuBuilder() = default;
    // Builds and shows the menu at a screen point, owned by `window` (which receives the command).
    virtual bool Show(int x, int y, platform::window::Window* window) = 0;
    // An entry whose menu command id is assigned by Show.
    virtual void AddItem(CVisualOb* client, int id, std::u16string text, int group, int kind) = 0;
    // An entry whose menu command id is `id` itself.
    virtual void AddItemFixedId(CVisualOb* client, int id, std::u16string text, int group, int kind) = 0;
    virtual void AddSubmenu(std::shared_ptr<platform::window::PopupMenu> menu, std::u16string text, int group) = 0;
};
