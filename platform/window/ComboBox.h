#pragma once
// ComboBox: a drop-down list of our own window layer (the CBS_DROPDOWNLIST kind: a face that
// shows the chosen item and a list that drops open). The list opens below the face, or above
// it when there is more room there inside the top-level window, and scrolls when the items do
// not fit. Keys on the face: Up/Down, Home/End and Page Up/Down choose; F4 and Space open and
// close the list; typing chooses the next item that begins with the letters
// typed within a second (type-ahead). The wheel chooses the previous or next item. In the open
// list the pointer highlights, a click or Return chooses and closes, Escape closes; a press
// outside the list closes it.
//
// OnSelChange runs after every choice the user makes (not after SetCurSel); OnDropDown and
// OnCloseUp when the list opens and closes. GUI thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/Font.h"
#include "platform/window/Window.h"

namespace platform::window {

class ComboList;

class ComboBox : public Window {
public:
    ComboBox();
    ~ComboBox() override;

    // The face at `rect`; the open list takes up to `drop_room` pixels more (more when it
    // opens above the face, or less when the window has no room).
    bool Create(Window& parent, const RECT& rect, int id, std::uint32_t style, int drop_room = 100);
    void SetDropRoom(int pixels) { drop_room_ = pixels; }

    void SetFont(std::shared_ptr<const gfx::Font> font, bool redraw = true);
    std::shared_ptr<const gfx::Font> GetFont() const { return font_; }
    void ResetContent();
    int AddString(const std::u16string& text);  // answers the item's index
    void SetItemData(int index, std::intptr_t data);
    std::intptr_t GetItemData(int index) const;
    int GetCount() const { return static_cast<int>(items_.size()); }
    std::u16string GetLBText(int index) const;
    int GetCurSel() const { return current_; }
    // -1 clears the choice; an index out of range answers -1 and changes nothing.
    int SetCurSel(int index);
    void ShowDropDown(bool show);
    bool GetDroppedState() const { return list_ != nullptr; }
    // The open list's window (null while closed).
    Window* DroppedList() const;
    int ItemHeight() const;

    virtual void OnSelChange() {}
    virtual void OnDropDown() {}
    virtual void OnCloseUp() {}

    // Window messages: the combo box's default handling.
    void OnPaint(gfx::Canvas& dc) override;
    void OnLButtonDown(std::uint32_t flags, int x, int y) override;
    void OnMouseWheel(std::uint32_t flags, int delta, int x, int y) override;
    void OnKeyDown(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) override;
    void OnChar(std::uint32_t ch, std::uint32_t repeat, std::uint32_t flags) override;
    void OnSetFocus(Window* old_focus) override;
    void OnKillFocus(Window* new_focus) override;
    // An open list is worked with the arrow keys, Return and Escape until it closes.
    KeyWant WantsKeys() override { return GetDroppedState() ? KeyWant::until_done : KeyWant::none; }
    // On the closed face: the keys that choose or open the list (see Window::UsesKey).
    bool UsesKey(std::uint32_t vk) override;
    void OnDestroy() override;

private:
    friend class ComboList;
    struct Item {
        std::u16string text;
        std::intptr_t data = 0;
    };
    // Chooses `index` as the user did: the list follows and OnSelChange runs when it changed.
    void choose(int index);
    void close_list();

    std::vector<Item> items_;
    int current_ = -1;
    int drop_room_ = 100;
    std::shared_ptr<const gfx::Font> font_;
    ComboList* list_ = nullptr;  // owned while open
    std::u16string typed_;
    std::int64_t typed_at_ = 0;
};

}  // namespace platform::window
