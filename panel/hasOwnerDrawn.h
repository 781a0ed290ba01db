#pragma once
// Owner-drawn areas: a piece of the control panel that a document object paints itself
// (self-drawing module panels, program selectors, SDK2 module plug-in panels). The owner mixes
// in hasOwnerDrawn, makes an area under a parent visual with CreateDrawArea, and receives
// everything that happens to the area through the hooks below.
//
// Two kinds of area, chosen once per owner:
//   CMyOwnerDrawn    a child window of its own (module panels);
//   CMyOwnerDrawn2   a paint object drawn on its parent's canvas (SDK2 module plug-in panels).
// Each area is a client of the owner's notifier while it lives: code 28 repaints it, and the
// owner's code 8 (it is going away) makes the parent delete the area, so no hook is called on
// a deleted owner. A hook may delete the area or the owner; the area then returns at once.
// Coordinates are the area's own (origin at its top-left corner). GUI thread only.

#include <cstdint>
#include <memory>

#include "panel/CPaintObject.h"
#include "panel/CWndOb.h"
#include "platform/window/Window.h"

class IContextMenuBuilder;
class Notifier;

class hasOwnerDrawn {
public:
    // `owner_notifier`: the owner's own notifier part (the owner's identity for its areas).
    hasOwnerDrawn(Notifier* owner_notifier, bool own_window)
        : owner_notifier_(owner_notifier), own_window_(own_window) {}
    virtual ~hasOwnerDrawn() = default;

    // Makes a drawing area as an owned child of `parent` and answers it (the second argument
    // is not used).
    virtual CVisualOb* CreateDrawArea(CVisualOb* parent, int unused = 0);
    virtual void OnDrawAreaLButtonDown(CVisualOb* area, std::uint32_t flags, int x, int y) {
        (void)area, (void)flags, (void)x, (void)y;
    }
    virtual void OnDrawAreaLButtonUp(CVisualOb* area, std::uint32_t flags, int x, int y) {
        (void)area, (void)flags, (void)x, (void)y;
    }
    virtual void OnDrawAreaMouseMove(CVisualOb* area, std::uint32_t flags, int x, int y) {
        (void)area, (void)flags, (void)x, (void)y;
    }
    virtual void OnDrawAreaKeyDown(CVisualOb* area, std::uint32_t key, std::uint32_t repeat,
                                   std::uint32_t flags) {
        (void)area, (void)key, (void)repeat, (void)flags;
    }
    virtual void OnDrawAreaKeyUp(CVisualOb* area, std::uint32_t key, std::uint32_t repeat,
                                 std::uint32_t flags) {
        (void)area, (void)key, (void)repeat, (void)flags;
    }
    // Whether the focused area acts on the key (its window keeps it from the host).
    virtual bool DrawAreaUsesKey(CVisualOb* area, std::uint32_t key) { (void)area, (void)key; return false; }
    // `dc` has its origin at the area's top-left corner.
    virtual void PaintDrawArea(CVisualOb* area, platform::gfx::Canvas& dc) { (void)area, (void)dc; }
    virtual void AddDrawAreaMenuItems(CVisualOb* area, IContextMenuBuilder* builder, int x, int y) {
        (void)area, (void)builder, (void)x, (void)y;
    }
    virtual void OnDrawAreaAttached(CVisualOb* area) { (void)area; }
    virtual void OnDrawAreaDetached(CVisualOb* area) { (void)area; }
    virtual void OnDrawAreaCreated(CVisualOb* area) { (void)area; }
    // A command of a popup menu the owner showed for the area (own-window areas).
    virtual void OnDrawAreaCommand(CVisualOb* area, int id) { (void)area, (void)id; }
    virtual void GetDrawAreaDefaultSize(int& width, int& height) {
        width = 100;
        height = 100;
    }

    Notifier* GetOwnerNotifier() const { return owner_notifier_; }
    bool UsesOwnWindow() const { return own_window_; }

private:
    Notifier* owner_notifier_;
    bool own_window_;
};

// What both area kinds share: the owner, the notifications from it, the measure, and the
// guard that tells a handler whether a hook deleted the area.
class owner_drawn_area {
public:
    static constexpr std::int32_t kProgramChanged = 28;
    static constexpr std::uint32_t kAreaFlags = VF_MENU_TO_PARENT | VF_STRETCH_ROW | VF_STRETCH_COLUMN;

    explicit owner_drawn_area(hasOwnerDrawn* owner)
        : drawn_owner_(owner), owner_notifier_(owner != nullptr ? owner->GetOwnerNotifier() : nullptr) {}
    hasOwnerDrawn* GetOwnerDrawn() const { return drawn_owner_; }

protected:
    // A handler holds a copy while it calls a hook; the destructor clears the flag, so the
    // handler sees whether the hook deleted the area.
    std::shared_ptr<bool> alive_token() const { return alive_; }
    void mark_deleted() { *alive_ = false; }
    // Code 8 from the owner: forget it and have the parent delete `self` (answers true then).
    bool owner_going_away(CVisualOb& self, Notifier* sender, std::int32_t code);
    static SIZE measure(CVisualOb& self, hasOwnerDrawn* owner, int width, int height);

    hasOwnerDrawn* drawn_owner_;  // null once the owner went away
    // Kept apart from the owner: its notifier tells of its end after the owner's mix-in part
    // is already gone.
    Notifier* owner_notifier_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class CMyOwnerDrawn : public platform::window::Window, public CWndOb, public owner_drawn_area {
public:
    static constexpr int kControlId = 11;

    CMyOwnerDrawn(hasOwnerDrawn* owner, bool keep_size);
    ~CMyOwnerDrawn() override;

    void OnNotify(Notifier* sender, int32_t code, int32_t argument) override;
    bool WantsMouse() override { return true; }
    void AddContextMenuItems(IContextMenuBuilder* builder, int x, int y) override;
    void Attach() override;
    void Detach() override;
    SIZE CalcLayout(int max_width, int max_height) override {
        return measure(*this, drawn_owner_, max_width, max_height);
    }

    // Window messages (the visual's key handling is the same call).
    void OnPaint(platform::gfx::Canvas& dc) override;
    void OnLButtonDown(std::uint32_t flags, int x, int y) override;
    void OnLButtonUp(std::uint32_t flags, int x, int y) override;
    void OnMouseMove(std::uint32_t flags, int x, int y) override;
    void OnKeyDown(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) override;
    void OnKeyUp(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) override;
    void OnChar(std::uint32_t, std::uint32_t, std::uint32_t) override {}
    bool UsesKey(std::uint32_t key) override {
        return drawn_owner_ != nullptr && drawn_owner_->DrawAreaUsesKey(this, key);
    }
    void OnCommand(int id) override;
    // A right click on the area: the view that hosts it shows the menu (the area's items
    // first, through the owner's hook).
    void OnContextMenu(int screen_x, int screen_y) override;

    using CWndOb::GetClientRect;
    using CWndOb::Invalidate;
    using CWndOb::InvalidateRect;
    using CWndOb::SetCapture;
    using CWndOb::SetFocus;
};

class CMyOwnerDrawn2 : public CPaintObject, public owner_drawn_area {
public:
    CMyOwnerDrawn2(hasOwnerDrawn* owner, bool keep_size);
    ~CMyOwnerDrawn2() override;

    void OnNotify(Notifier* sender, int32_t code, int32_t argument) override;
    bool WantsMouse() override { return true; }
    void AddContextMenuItems(IContextMenuBuilder* builder, int x, int y) override;
    void Attach() override;
    void Detach() override;
    SIZE CalcLayout(int max_width, int max_height) override {
        return measure(*this, drawn_owner_, max_width, max_height);
    }

    void Draw(platform::gfx::Canvas& dc) override;
    void DoLButtonDown(std::uint32_t flags, int x, int y) override;
    void DoLButtonUp(std::uint32_t flags, int x, int y) override;
    void DoMouseMove(std::uint32_t flags, int x, int y) override;
    void DoKeyDown(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) override;
    void DoKeyUp(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) override;
    bool UsesKey(std::uint32_t key) override {
        return drawn_owner_ != nullptr && drawn_owner_->DrawAreaUsesKey(this, key);
    }
};
