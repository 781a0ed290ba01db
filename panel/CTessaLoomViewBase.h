#pragma once
// CTessaLoomViewBase: the visual part of a view, the root of a visual-object tree. It holds
// one child (the panel, or a decorator around it), the GUI objects created for modules while
// the tree was built, and the view kind. CTessaLoomViewVST is the editor's view: a child
// window of the host's editor window, at the editor size, whose messages it routes into the
// tree.

#include <cstdint>
#include <map>
#include <string>

#include "panel/CWndOb.h"
#include "platform/window/Window.h"

class CTessaLoomViewBase : public CWndOb {
public:
    CTessaLoomViewBase();
    ~CTessaLoomViewBase() override;

    SkinInfo* GetSkin() override;
    it_visual_ob* NewChildIterator() override { return new it_visual_ob_single(child_); }
    int GetViewKind() override { return view_kind_; }
    void Detach() override;

    void SetViewKind(int kind) { view_kind_ = kind; }
    CVisualOb* GetChild() const { return child_; }
    // Module handle -> the GUI object made for that module in this view (not owned here).
    std::map<int32_t, void*>& GuiObjects() { return gui_objects_; }

protected:
    CVisualOb* child_ = nullptr;

private:
    std::map<int32_t, void*> gui_objects_;
    int view_kind_ = kViewKindStructure;
    SkinInfo* skin_ = nullptr;
};

class CTessaLoomViewVST : public platform::window::Window, public CTessaLoomViewBase {
public:
    CTessaLoomViewVST();
    ~CTessaLoomViewVST() override;

    // The host's editor window the view's window goes into (set by the editor when it opens).
    void SetParentWindow(platform::window::Window* parent) { parent_window_ = parent; }
    platform::window::Window* GetParentWindow() const { return parent_window_; }

    platform::window::Window* GetHostWnd() override;
    int GetViewKind() override { return kViewKindPanel; }
    // Creates the window (when there is a parent window), lays out the child and attaches it.
    void Attach() override;
    void SetRect(const RECT& rect) override;
    SIZE GetMinimumSize() override;

    // Window messages.
    void OnPaint(platform::gfx::Canvas& dc) override;
    // A press gives the view's window the keyboard focus, so that keys reach the panel.
    void OnLButtonDown(std::uint32_t flags, int x, int y) override {
        GiveWindowFocus();
        DispatchLButtonDown(flags, x, y);
    }
    void OnLButtonUp(std::uint32_t flags, int x, int y) override { DispatchLButtonUp(flags, x, y); }
    void OnMouseMove(std::uint32_t flags, int x, int y) override { DispatchMouseMove(flags, x, y); }
    void OnContextMenu(int screen_x, int screen_y) override;
    void OnCommand(int id) override;
    void OnKeyDown(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) override;
    void OnKeyUp(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) override;
    void OnChar(std::uint32_t ch, std::uint32_t repeat, std::uint32_t flags) override { DispatchChar(ch, repeat, flags); }
    std::u16string GetToolTipText(int x, int y) override { return GetToolTipTextAt(x, y); }
    void OnCaptureLost() override;
    // A panel with a keyboard played from the computer keyboard (the key sink) wants the keys
    // while the pointer is over it.
    KeyWant WantsKeys() override;
    // The focused visual's keys (a knob's arrows).
    bool UsesKey(std::uint32_t vk) override;

    // Both bases name these; the visual part's meaning is the one the tree uses.
    using CTessaLoomViewBase::Invalidate;
    using CTessaLoomViewBase::InvalidateRect;
    using CTessaLoomViewBase::SetCapture;
    using CTessaLoomViewBase::SetFocus;
    using CTessaLoomViewBase::GetClientRect;

private:
    platform::window::Window* child_window();

    platform::window::Window* parent_window_ = nullptr;
};
