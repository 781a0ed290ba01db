#pragma once
// CMyView_base: a windowless panel: the visuals of one container's modules, front to back, laid
// out before attaching, following the container's notifications (objects added, changed,
// removed; the skin changed). CMyView adds the skin's "background" image (tiled or placed
// once) and the "About..." context-menu entry.

#include <functional>
#include <list>
#include <string>

#include "panel/CPaintObject.h"

class CContainer;
class CAnimBitmap;

class CMyView_base : public CPaintObject {
public:
    static constexpr int kAboutCommand = 34923;

    explicit CMyView_base(CContainer* container);
    ~CMyView_base() override;

    void OnNotify(Notifier* sender, int32_t code, int32_t argument) override;
    int GetGridSize() override;
    it_visual_ob* NewChildIterator() override { return new it_visual_ob_list(children_); }
    void RequestFocus(CVisualOb* child, bool take) override;
    void OnChildMouseUp(CVisualOb*) override {}
    void Attach() override;
    // A module's panel that changes its size once shown (a hosted plug-in's editor that sizes
    // itself after opening, a table built in its place): the scrolling window around the view
    // takes its range again.
    void OnChildRectChanged(CVisualOb* child) override;

    CContainer* GetContainer() const { return container_; }
    // Creates the visuals of every module the container holds, through the visual factory
    // (a view that opens starts with its container's whole panel).
    void Populate();
    // Lays the children out as attaching does and answers the right and bottom edges of
    // their union: the panel's extent.
    SIZE LaidOutExtent();
    // The right and bottom edges of what the children show: as LaidOutExtent, without the
    // invisible grab margins of the module frames (what a scrolling window scrolls over, and
    // the editor's size when the project gives none).
    SIZE ContentExtent();

    // Creates the visuals of a document object (by its handle) in a view; the document layer
    // above registers it. Without one, added objects show nothing.
    using VisualFactory = std::function<void(CMyView_base& view, int32_t object_handle)>;
    static void SetVisualFactory(VisualFactory factory);
    // The application's snap-to-grid flag (on from the start).
    static void SetSnapToGrid(bool on) { snap_to_grid_ = on; }

protected:
    // Measures the children (last to first) and sets their rectangles.
    void LayoutChildren();
    void create_visuals(int32_t object_handle);

    CContainer* container_;
    std::list<CVisualOb*> children_;

private:
    static bool snap_to_grid_;
};

class CMyView : public CMyView_base {
public:
    explicit CMyView(CContainer* container);
    ~CMyView() override;

    void OnNotify(Notifier* sender, int32_t code, int32_t argument) override;
    SkinInfo* GetSkin() override;
    bool WantsMouse() override { return true; }
    void AddContextMenuItems(IContextMenuBuilder* builder, int x, int y) override;
    void OnContextMenuCommand(int id, int x, int y) override;
    void Attach() override;
    SIZE CalcLayout(int max_width, int max_height) override;
    void Draw(platform::gfx::Canvas& dc) override;

    // Holds `image` as the background (a reference is taken; null: none).
    void SetBackground(CAnimBitmap* image);
    CAnimBitmap* GetBackground() const { return background_; }

    // The about text of the view's document (empty: no "About..." entry) and the about box,
    // both given by the application.
    using AboutText = std::function<std::u16string(CVisualOb& view)>;
    using ShowAbout = std::function<void(CVisualOb& view, platform::window::Window* parent)>;
    static void SetAboutHooks(AboutText text, ShowAbout show);

private:
    void load_background();

    CAnimBitmap* background_ = nullptr;  // one reference held
};
