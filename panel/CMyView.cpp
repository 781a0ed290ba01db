/*
 * Keeps a panel's child visuals in step with the modules of the container it is a client of.
 * Notifications enter at CMyView::OnNotify, which handles the background and the scroll position
 * itself and passes the rest to the base class, where children are created, replaced, deleted or
 * attached again. New visuals come from one factory shared by the views, and they are measured and
 * placed before they are attached. Skin lookups are made under the skin list's mutex.
 */
#include "panel/CMyView.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "document/CContainer.h"
#include "document/CUG.h"
#include "panel/CAnimBitmap.h"
#include "panel/CWndOb.h"
#include "panel/IContextMenuBuilder.h"
#include "panel/SkinInfo.h"
#include "panel/ScrollDecorator.h"
#include "panel/SkinList.h"
#include "panel/control_frame_grab.h"
#include "platform/gfx/SystemColours.h"

namespace {

// A function-local static is built on first use, so a factory may be set during static
// initialisation whatever the order of the source files.
CMyView_base::VisualFactory& visual_factory() {
    static CMyView_base::VisualFactory factory;
    return factory;
}

CMyView::AboutText& about_text() {
    static CMyView::AboutText hook;
    return hook;
}

CMyView::ShowAbout& show_about() {
    static CMyView::ShowAbout hook;
    return hook;
}

}  // namespace

bool CMyView_base::snap_to_grid_ = true;

CMyView_base::CMyView_base(CContainer* container) : CPaintObject(nullptr), container_(container) {
    if (container_ != nullptr) container_->AddClient(this);
}

// container_ is null here once the container has announced its end (see OnNotify), so a destroyed
// container is not called.
CMyView_base::~CMyView_base() {
    if (container_ != nullptr) container_->RemoveClient(this);
}

void CMyView_base::SetVisualFactory(VisualFactory factory) { visual_factory() = std::move(factory); }

int CMyView_base::GetGridSize() { return snap_to_grid_ ? 8 : 1; }

// With take false nothing happens. A child that is null or cannot take the focus leaves it to the
// view itself.
void CMyView_base::RequestFocus(CVisualOb* child, bool take) {
    if (!take) return;
    if (child != nullptr && child->CanTakeFocus())
        child->SetFocus();
    else
        SetFocus();
}

// The top left corner stays and the size follows the child's answer, except that a keep flag holds
// the old size unless the answer is larger. A 100 by 50 child answering 80 by 60 becomes 80 by 60
// without flags, and 100 by 60 with both.
void CMyView_base::LayoutChildren() {
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
        CVisualOb* c = *it;
        RECT r = c->GetRect();
        // An empty rectangle gives no size to fit into, so the child is measured with 20000 each
        // way as a practically unlimited space.
        if (r.IsEmpty()) {
            SIZE s = c->CalcLayout(20000, 20000);
            r = RECT{r.left, r.top, r.left + s.cx, r.top + s.cy};
        } else {
            SIZE s = c->CalcLayout(r.Width(), r.Height());
            int w = (s.cx > r.Width() || !c->TestFlag(VF_KEEP_WIDTH)) ? s.cx : r.Width();
            int h = (s.cy > r.Height() || !c->TestFlag(VF_KEEP_HEIGHT)) ? s.cy : r.Height();
            r.right = r.left + w;
            r.bottom = r.top + h;
        }
        c->SetRect(r);
    }
}

SIZE CMyView_base::LaidOutExtent() {
    LayoutChildren();
    return ChildrenExtent();
}

// Lays out first only while detached; an attached view answers from the rectangles as they stand.
// The extent counts from the view's origin, not from the leftmost child: a child from 50 to 200
// gives 200.
SIZE CMyView_base::ContentExtent() {
    if (!TestFlag(VF_ATTACHED)) LayoutChildren();
    SIZE s;
    for (CVisualOb* c : children_) {
        RECT r = c->GetRect();
        if (dynamic_cast<control_frame_grab*>(c) != nullptr) {
            r.right -= control_frame_grab::kMargin;
            r.bottom -= control_frame_grab::kMargin;
        }
        s.cx = std::max(s.cx, r.right);
        s.cy = std::max(s.cy, r.bottom);
    }
    return s;
}

void CMyView_base::OnChildRectChanged(CVisualOb* child) {
    CPaintObject::OnChildRectChanged(child);
    // Rectangles set by the layout before attaching stop here; afterwards the nearest scrolling
    // ancestor alone is updated.
    if (!TestFlag(VF_ATTACHED)) return;
    for (CVisualOb* v = GetParent(); v != nullptr; v = v->GetParent())
        if (auto* scroller = dynamic_cast<ScrollDecorator*>(v)) {
            scroller->UpdateScrollBars();
            scroller->Invalidate(true);
            return;
        }
}

// The layout comes first because a child's Attach takes its rectangle as the area it occupies.
void CMyView_base::Attach() {
    LayoutChildren();
    CPaintObject::Attach();
}

void CMyView_base::Populate() {
    if (container_ == nullptr) return;
    for (CUG* m : container_->ChildModules()) create_visuals(m->GetHandle());
}

// In a detached view the new visuals just wait for Attach, which lays them out. In an attached one
// every child still detached is measured, placed and attached here, including one that declined to
// attach earlier, as a group box without its image does.
void CMyView_base::create_visuals(int32_t object_handle) {
    if (visual_factory()) visual_factory()(*this, object_handle);
    if (!TestFlag(VF_ATTACHED)) return;
    // Collected before the loop, so that children_ is not being walked while SetRect and Attach
    // run.
    std::vector<CVisualOb*> fresh;
    for (auto it = children_.rbegin(); it != children_.rend(); ++it)
        if (!(*it)->TestFlag(VF_ATTACHED)) fresh.push_back(*it);
    for (CVisualOb* c : fresh) {
        SIZE s = c->CalcLayout(20000, 20000);
        RECT r = c->GetRect();
        // Read before r takes the measured size, which would hide that the object had none. Only
        // then is the rectangle written back to the document object.
        const bool was_empty = r.IsEmpty();
        r = RECT{r.left, r.top, r.left + s.cx, r.top + s.cy};
        // A new object placed nowhere yet keeps the place it was given.
        if (was_empty && c->GetOwner() != nullptr) c->GetOwner()->SetViewRect(GetViewKind(), DocRect{r.left, r.top, r.right, r.bottom});
        c->SetRect(r);
        c->Attach();
    }
}

void CMyView_base::OnNotify(Notifier* sender, int32_t code, int32_t argument) {
    Notifier* mine = container_ != nullptr ? static_cast<Notifier*>(container_) : nullptr;
    // The handle -1 matches no child, so visuals without a document object are not picked by
    // mistake.
    auto first_owned_by = [&](int32_t handle) -> CVisualOb* {
        for (CVisualOb* c : children_)
            if (c->GetOwnerHandle() == handle && handle != -1) return c;
        return nullptr;
    };
    switch (code) {
    case notify_code::going_away:
        if (sender == mine) container_ = nullptr;  // never call it again
        CPaintObject::OnNotify(sender, code, argument);
        return;
    case 17:
        if (sender == mine) create_visuals(argument);
        return;
    // Replaces the visual of a changed object. With children A, B, C and B changed, before is A,
    // and the new visual is moved to just behind A. When the old one stood first, before is null
    // and the new one stays where the factory put it.
    case 7: {
        CVisualOb* old = first_owned_by(argument);
        if (old == nullptr) return;
        auto pos = std::find(children_.begin(), children_.end(), old);
        // Found before DeleteChild, which removes the element that pos points to.
        CVisualOb* before = pos == children_.begin() ? nullptr : *std::prev(pos);
        DeleteChild(old);
        if (sender != mine) return;
        create_visuals(argument);
        if (before != nullptr) {
            // The new visual keeps the place of the old one.
            CVisualOb* fresh = first_owned_by(argument);
            if (fresh != nullptr) {
                children_.remove(fresh);
                auto at = std::find(children_.begin(), children_.end(), before);
                children_.insert(at == children_.end() ? at : std::next(at), fresh);
            }
        }
        return;
    }
    case 18:
        if (CVisualOb* old = first_owned_by(argument)) DeleteChild(old);
        return;
    // Detaching and attaching again makes children fetch their skin images anew, as
    // CPanelBoxWnd::Attach does. The attached ones are listed first because the loop changes that
    // state.
    case 20: {
        std::vector<CVisualOb*> attached;
        for (CVisualOb* c : children_)
            if (c->TestFlag(VF_ATTACHED)) attached.push_back(c);
        for (CVisualOb* c : attached) {
            c->Detach();
            c->Attach();
        }
        Invalidate(false);
        return;
    }
    default: CPaintObject::OnNotify(sender, code, argument); return;
    }
}

CMyView::CMyView(CContainer* container) : CMyView_base(container) {
    SetFlag(VF_FOCUSABLE | VF_STRETCH_ROW | VF_OWNED | VF_STRETCH_COLUMN | 0x80, true);
}

CMyView::~CMyView() { SetBackground(nullptr); }

void CMyView::SetAboutHooks(AboutText text, ShowAbout show) {
    about_text() = std::move(text);
    show_about() = std::move(show);
}

// The new reference is taken before the old one is given up. The caller keeps its own reference,
// and setting the image already held changes nothing.
void CMyView::SetBackground(CAnimBitmap* image) {
    if (image == background_) return;
    if (image != nullptr) image->AddRef();
    if (background_ != nullptr) background_->Release();  // the last holder's release deletes it
    background_ = image;
    if (background_ != nullptr) background_->MakeGdiBitmap();
}

// Applies to the panel view kind alone. If the skin or its image is not found, the present
// background stays.
void CMyView::load_background() {
    if (GetViewKind() != kViewKindPanel) return;
    SkinInfo* skin = GetSkin();
    if (skin == nullptr) return;
    CAnimBitmap* image;
    {
        std::lock_guard<std::recursive_mutex> lock(SkinList::Instance().Mutex());
        image = skin->GetImage(u"background", 0);
    }
    if (image != nullptr) SetBackground(image);
}

void CMyView::OnNotify(Notifier* sender, int32_t code, int32_t argument) {
    // Loaded before the base class attaches the children again and invalidates, so that the
    // repaint shows the new image.
    if (code == 20) load_background();
    if (code == 13 && container_ != nullptr) {
        // The scrolling window's position, x in the low half and y in the high half.
        const auto packed = static_cast<std::uint32_t>(argument);
        // The 16-bit casts restore the signs: 0xFFF60014 gives x = 20 and y = -10.
        const DocPoint p{static_cast<std::int16_t>(packed & 0xFFFFu), static_cast<std::int16_t>(packed >> 16)};
        container_->SetViewScrollPosition(GetViewKind(), p);
        return;
    }
    CMyView_base::OnNotify(sender, code, argument);
}

// The panel view uses the skin named by its container; other view kinds, or a view without a
// container, use the inherited lookup. The mutex is recursive, so a thread already holding it may
// call this.
SkinInfo* CMyView::GetSkin() {
    if (container_ != nullptr && GetViewKind() == kViewKindPanel) {
        std::lock_guard<std::recursive_mutex> lock(SkinList::Instance().Mutex());
        return SkinList::Instance().FindSkin(container_->GetSkinName());
    }
    return CVisualOb::GetSkin();
}

void CMyView::AddContextMenuItems(IContextMenuBuilder* builder, int x, int y) {
    CVisualOb::AddContextMenuItems(builder, x, y);
    if (about_text() && !about_text()(*this).empty())
        builder->AddItemFixedId(this, kAboutCommand, u"About...", 200, IContextMenuBuilder::kPlain);
}

void CMyView::OnContextMenuCommand(int id, int x, int y) {
    if (id == kAboutCommand) {
        CWndOb* host = FindHostWndOb();
        if (show_about()) show_about()(*this, host != nullptr ? host->GetWnd() : nullptr);
        return;
    }
    CVisualOb::OnContextMenuCommand(id, x, y);
}

void CMyView::Attach() {
    load_background();
    CMyView_base::Attach();
}

// Answers 6000 by 6000 whatever the limits and the children's sizes. The children are still
// measured, but their rectangles are not touched.
SIZE CMyView::CalcLayout(int, int) {
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) (*it)->CalcLayout(20000, 20000);
    cached_width_ = 6000;
    cached_height_ = 6000;
    return SIZE{6000, 6000};
}

void CMyView::Draw(platform::gfx::Canvas& dc) {
    if (!TestFlag(VF_ATTACHED)) return;
    platform::gfx::Canvas* bitmap = background_ != nullptr ? background_->MakeGdiBitmap() : nullptr;
    if (bitmap == nullptr) {
        CWndOb::FillClipWithWindowColour(dc);
        return;
    }
    // The frame size is project data: never more than the image holds.
    int w = std::min(background_->frame_width, bitmap->width()), h = std::min(background_->frame_height, bitmap->height());
    RECT c = dc.GetClipBox();
    // A zero size would divide by zero in floor_mod and keep the tiling loops from advancing.
    if (w <= 0 || h <= 0) {
        CWndOb::FillClipWithWindowColour(dc);
        return;
    }
    if (background_->mouse_response != 0) {
        dc.BitBlt(0, 0, w, h, *bitmap, 0, 0, platform::gfx::SRCCOPY);
        platform::gfx::Brush window = platform::gfx::Brush::Solid(platform::gfx::GetSysColor(platform::gfx::COLOR_WINDOW));
        // The strip below the image takes the full clip width, and the strip to its right ends at
        // h, so the two do not overlap.
        if (h < c.bottom) dc.FillRect(RECT{c.left, h, c.right, c.bottom}, window);
        if (w < c.right) dc.FillRect(RECT{w, 0, c.right, h}, window);
        return;
    }
    // Tiles stay aligned to the view's origin whichever part is repainted. In C++ the remainder
    // keeps the dividend's sign, hence the second step: for -30 and 100 it gives 70, and the first
    // tile starts at -100.
    auto floor_mod = [](int a, int m) { return ((a % m) + m) % m; };
    for (int y = c.top - floor_mod(c.top, h); y < c.bottom; y += h)
        for (int x = c.left - floor_mod(c.left, w); x < c.right; x += w) dc.BitBlt(x, y, w, h, *bitmap, 0, 0, platform::gfx::SRCCOPY);
}
