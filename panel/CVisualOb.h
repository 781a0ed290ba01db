#pragma once
// CVisualOb: a node of the visual-object tree shown on a control panel. The root is a
// window-backed view and the leaves are widgets. A node has a rectangle in its parent's
// content coordinates, an owner document object it shows (not owned), a flag word, a parent
// and a tab order, and observes its owner through Notifiable. Children are reached only
// through the iterator NewChildIterator answers, so list and single-slot containers behave
// alike. Children are kept front to back, sorted by layer (highest first).
//
// The state of the user's input (the focused visual, the key sink, the captured visual, the
// menu target, the pointer anchor, the last left press) is the tree's own (PanelInput, kept by
// the root): each editor has its own. GUI thread only, one tree on one thread at a time.

#include <cstdint>
#include <memory>
#include <string>

#include "document/values/Notifier.h"
#include "panel/it_visual_ob.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/GfxTypes.h"

class CDocOb;
class IDocument;
class SkinInfo;
class CWndOb;
class IContextMenuBuilder;
class ContextMenuBuilder;
class PanelInput;
namespace platform::window {
class Window;
}

using platform::gfx::POINT;
using platform::gfx::RECT;
using platform::gfx::SIZE;

inline constexpr std::uint32_t VF_SELECTED = 0x1;
inline constexpr std::uint32_t VF_KEEP_WIDTH = 0x2;
inline constexpr std::uint32_t VF_CENTRE_IN_COLUMN = 0x4;
inline constexpr std::uint32_t VF_ATTACHED = 0x8;
inline constexpr std::uint32_t VF_STRETCH_COLUMN = 0x10;
inline constexpr std::uint32_t VF_KEEP_HEIGHT = 0x20;
inline constexpr std::uint32_t VF_OWNED = 0x100;
inline constexpr std::uint32_t VF_DRAG_MOVABLE = 0x200;
inline constexpr std::uint32_t VF_REPAINT_ON_SELECT = 0x400;
inline constexpr std::uint32_t VF_STRETCH_ROW = 0x800;
inline constexpr std::uint32_t VF_MOUSE_TRANSPARENT = 0x1000;
inline constexpr std::uint32_t VF_MENU_TO_PARENT = 0x2000;
inline constexpr std::uint32_t VF_HAS_TOOLTIP = 0x4000;
inline constexpr std::uint32_t VF_FOCUSABLE = 0x10000;
inline constexpr std::uint32_t VF_INVALIDATE_ON_MOVE = 0x40000;
inline constexpr std::uint32_t VF_PARENT_TOOLTIP = 0x80000;
inline constexpr std::uint32_t VF_NO_SCROLLER = 0x100000;
inline constexpr std::uint32_t VF_FOLLOW_CHILD_SIZE = 0x200000;

// View kinds.
inline constexpr int kViewKindPanel = 128;
inline constexpr int kViewKindStructure = 256;

class CVisualOb : public Notifiable {
public:
    explicit CVisualOb(CDocOb* owner);
    ~CVisualOb() override;

    void OnNotify(Notifier* sender, int32_t code, int32_t argument) override;
    virtual POINT GetScrollOrigin();
    virtual void EmptyHook(int32_t) {}
    virtual std::u16string GetToolTipText();
    virtual int GetGridSize() { return 1; }
    virtual SkinInfo* GetSkin();
    virtual it_visual_ob* NewChildIterator();
    virtual platform::window::Window* GetHostWnd();
    virtual void OnKeyDown(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags);
    virtual void OnKeyUp(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags);
    virtual void OnChar(std::uint32_t ch, std::uint32_t repeat, std::uint32_t flags);
    // Whether the visual, focused, acts on the key `vk` (its window keeps such keys from the
    // host).
    virtual bool UsesKey(std::uint32_t vk) { (void)vk; return false; }
    virtual POINT ToScreen(int x, int y);
    virtual void SetCapture();
    virtual bool CanTakeFocus() { return TestFlag(VF_FOCUSABLE); }
    virtual bool WantsMouse() { return false; }
    virtual void KillFocus();
    virtual void KeepChildInView(CVisualOb* child);
    virtual CVisualOb* HitTest(int x, int y, bool& hit);
    virtual int GetViewKind();
    virtual bool MoveBy(int dx, int dy);
    virtual void OnDropOnto(CVisualOb* parent) { (void)parent; }
    virtual void DropAt(int x, int y);
    virtual void RequestFocus(CVisualOb* child, bool take);
    virtual void OnChildMouseUp(CVisualOb* child);
    virtual void OnLButtonDown(std::uint32_t flags, int x, int y);
    virtual void OnLButtonUp(std::uint32_t flags, int x, int y);
    virtual void OnMouseMove(std::uint32_t flags, int x, int y);
    virtual void OnLButtonDblClk(std::uint32_t, int, int) {}
    virtual void Invalidate(bool erase) = 0;
    virtual void Paint(platform::gfx::Canvas& dc) = 0;
    virtual void BringToFront();
    virtual void SendToBack();
    virtual void RaiseWindows();
    virtual void LowerWindows();
    virtual void SetFocus();
    virtual CDocOb* GetOwner() { return owner_; }
    virtual void SetOwner(CDocOb* owner) { owner_ = owner; }
    virtual bool ReturnsTrue() { return true; }
    virtual void SetSelected(bool on);
    virtual bool IsSelected() { return TestFlag(VF_SELECTED); }
    virtual void AddContextMenuItems(IContextMenuBuilder* builder, int x, int y);
    virtual void OnContextMenuCommand(int id, int x, int y);
    virtual void OnParentMoved(int dx, int dy);
    virtual void Detach();
    virtual void Attach();
    virtual void SetRect(const RECT& rect);
    virtual RECT GetRect() { return rect_; }
    virtual RECT GetClientRect() = 0;
    virtual int GetLayer() { return 100; }
    virtual bool ContainsPoint(POINT p);
    virtual void InvalidateRect(const RECT& rect) { (void)rect; }
    virtual SIZE GetMinimumSize() { return SIZE{10, 10}; }
    virtual SIZE CalcLayout(int max_width, int max_height);
    virtual SIZE GetCachedSize() { return SIZE{cached_width_, cached_height_}; }
    virtual void AddChild(CVisualOb* child);
    virtual void RemoveChild(CVisualOb* child);
    virtual void OnChildRectChanged(CVisualOb* child);
    // Window-backed nodes answer themselves.
    virtual CWndOb* AsWndOb() { return nullptr; }

    // Non-virtual helpers.
    void SetFlag(std::uint32_t mask, bool on);
    bool TestFlag(std::uint32_t mask) const { return (flags_ & mask) != 0; }
    std::uint32_t Flags() const { return flags_; }
    CVisualOb* GetParent() const { return parent_; }
    int GetTabOrder() const { return tab_order_; }
    void SetTabOrder(int order) { tab_order_ = order; }
    void AddOwnedChild(CVisualOb* child);
    void DeleteChild(CVisualOb* child);
    void DeleteOwnedChildren();
    void MoveByUnsnapped(int dx, int dy);
    void ResizeBy(int dx, int dy);
    POINT MapPointTo(CVisualOb* other, POINT p);
    CWndOb* FindHostWndOb();
    IDocument* GetDocument();
    bool IsOwnerSelected();
    int32_t GetOwnerHandle();
    SIZE ClampLayoutSize(int width, int height, int max_width, int max_height, int min_width, int min_height);
    SIZE ChildrenExtent();
    void ReleaseMouse();
    void RequestFocusFromParent();
    // Draws the attached children back to front, each at its own (0, 0).
    void DrawChildren(platform::gfx::Canvas& dc);
    void KeepSelectedInView();
    // Shows a menu of the items of an enum-list text at a screen point: item n (from 1) reads
    // "n:text" and has the command id kFirstEnumListCommand - 1 + n; this visual becomes the
    // menu target, so the chosen command reaches its OnContextMenuCommand. Only the first
    // kMaxEnumListItems items are shown (no more ids are routed). False when nothing is shown.
    static constexpr int kFirstEnumListCommand = 34928;
    static constexpr int kMaxEnumListItems = 128;
    bool TrackEnumListMenu(int screen_x, int screen_y, const std::u16string& enum_list);
    // Moves every selected, drag-movable child by a grid-snapped step; marks the document modified.
    void DragSelection(int dx, int dy);

    // The input state of this visual's tree (its root's, made at the first change).
    PanelInput& Input();
    CVisualOb* GetFocusedVisual();
    CVisualOb* GetKeySink();
    void SetKeySink(CVisualOb* v);
    CVisualOb* GetCapturedVisual();
    CVisualOb* GetMenuTarget();
    void SetMenuTarget(CVisualOb* v);
    POINT GetPointerAnchor();
    void SetPointerAnchor(POINT p);
    // Whether Shift is down, as the panel's view saw the keys.
    bool ShiftDown();
    void SetShiftDown(bool down);
    // The builder of this tree's context menus; a chosen command is routed through it.
    ContextMenuBuilder& ContextMenu();
    // The clock double clicks are measured with (milliseconds); tests replace it.
    using ClockFn = std::int64_t (*)();
    static void SetClock(ClockFn clock);
    static std::int64_t Now();

protected:
    void set_captured(CVisualOb* v);
    void set_focused(CVisualOb* v);

    int32_t cached_width_ = 0;
    int32_t cached_height_ = 0;
    RECT rect_;
    CDocOb* owner_;
    std::uint32_t flags_ = 0;
    CVisualOb* parent_ = nullptr;
    int32_t tab_order_ = -1;

private:
    // The input state kept here when this is the root of a tree (null until needed).
    PanelInput* FindInput();

    std::unique_ptr<PanelInput> input_;
    static ClockFn clock_;
};
