// An object added to a container while its panel is open gets its visuals at once; one that
// was placed nowhere yet keeps the place the panel gave it.

#include <gtest/gtest.h>

#include "document/CContainer.h"
#include "document/CControl.h"
#include "panel/CMyView.h"
#include "panel/CTessaLoomViewBase.h"
#include "platform/window/HeadlessScreen.h"
#include "platform/window/WindowTypes.h"

namespace {

class Widget : public CPaintObject {
public:
    explicit Widget(CDocOb* owner) : CPaintObject(owner) { SetFlag(VF_OWNED, true); }
    SIZE CalcLayout(int max_width, int max_height) override { return ClampLayoutSize(48, 24, max_width, max_height, 0, 0); }
};

TEST(PanelNewObjects, AnObjectPlacedNowhereStoresThePlaceItWasGiven) {
    CContainer container;
    // The factory makes one widget for the object, at the panel place it has (none: empty).
    CMyView_base::SetVisualFactory([&container](CMyView_base& view, int32_t) {
        CUG* module = container.ChildModules().front();
        auto* w = new Widget(module);
        DocRect r;
        module->GetViewRect(r, kViewKindPanel);
        w->SetRect(RECT{r.left, r.top, r.right, r.bottom});
        view.AddOwnedChild(w);
    });
    platform::window::HeadlessScreen screen;
    platform::window::Window host;
    host.CreateTopLevel(screen, RECT{0, 0, 300, 200}, platform::window::WS_VISIBLE);
    CTessaLoomViewVST view;
    view.SetRect(RECT{0, 0, 300, 200});
    view.AddOwnedChild(new CMyView(&container));
    view.SetParentWindow(&host);
    view.Attach();

    struct Case {
        DocRect stored;
        DocRect expect;
    };
    const Case cases[] = {
        {DocRect{}, DocRect{0, 0, 48, 24}},                  // placed nowhere: keeps the given place
        {DocRect{40, 30, 90, 60}, DocRect{40, 30, 90, 60}},  // placed already: left as it was
    };
    for (const Case& c : cases) {
        auto* module = new CUG2();
        module->SetViewRect(kViewKindPanel, c.stored);
        container.AddChild(module);
        DocRect after;
        module->GetViewRect(after, kViewKindPanel);
        EXPECT_EQ(after, c.expect);
    }
    view.Detach();
    view.DeleteOwnedChildren();
    CMyView_base::SetVisualFactory(nullptr);
}

}  // namespace
