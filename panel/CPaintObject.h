#pragma once
// CPaintObject: a windowless visual object. It draws into its parent's device context (the
// process-wide tile during a tiled paint) and remembers the area of the parent it last
// occupied (the own rectangle), which every invalidation uses. Widgets override the handlers
// whose names begin with Do.

#include "panel/CVisualOb.h"

class CPaintObject : public CVisualOb {
public:
    explicit CPaintObject(CDocOb* owner) : CVisualOb(owner) {}

    void OnNotify(Notifier* sender, int32_t code, int32_t argument) override;
    void OnKeyDown(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) override { DoKeyDown(key, repeat, flags); }
    void OnKeyUp(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) override { DoKeyUp(key, repeat, flags); }
    void OnChar(std::uint32_t ch, std::uint32_t repeat, std::uint32_t flags) override { DoChar(ch, repeat, flags); }
    void OnLButtonDown(std::uint32_t flags, int x, int y) override { DoLButtonDown(flags, x, y); }
    void OnLButtonUp(std::uint32_t flags, int x, int y) override { DoLButtonUp(flags, x, y); }
    void OnMouseMove(std::uint32_t flags, int x, int y) override { DoMouseMove(flags, x, y); }
    void OnLButtonDblClk(std::uint32_t flags, int x, int y) override { DoLButtonDblClk(flags, x, y); }
    void Invalidate(bool erase) override;
    void Paint(platform::gfx::Canvas& dc) override;
    void BringToFront() override;
    void SendToBack() override;
    void SetFocus() override;
    void SetSelected(bool on) override;
    void Detach() override;
    void Attach() override;
    void SetRect(const RECT& rect) override;
    RECT GetClientRect() override { return RECT{0, 0, rect_.Width(), rect_.Height()}; }
    void InvalidateRect(const RECT& rect) override;

    virtual void DoKeyDown(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) { CVisualOb::OnKeyDown(key, repeat, flags); }
    virtual void DoKeyUp(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) { CVisualOb::OnKeyUp(key, repeat, flags); }
    virtual void DoChar(std::uint32_t ch, std::uint32_t repeat, std::uint32_t flags);
    virtual void Draw(platform::gfx::Canvas& dc) { (void)dc; }
    virtual void DoLButtonDown(std::uint32_t flags, int x, int y) { CVisualOb::OnLButtonDown(flags, x, y); }
    virtual void DoLButtonUp(std::uint32_t flags, int x, int y) { CVisualOb::OnLButtonUp(flags, x, y); }
    virtual void DoMouseMove(std::uint32_t flags, int x, int y) { CVisualOb::OnMouseMove(flags, x, y); }
    virtual void DoLButtonDblClk(std::uint32_t, int, int) {}

    RECT GetOwnRect() const { return own_rect_; }

    // The keyboard tab walk from `from` (forwards or backwards), see DoChar.
    static void TabWalk(CVisualOb* from, bool forward);

private:
    void invalidate_own_in_parent();

    RECT own_rect_;
};
