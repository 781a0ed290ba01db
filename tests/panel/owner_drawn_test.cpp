// Owner-drawn areas of both kinds: flags, measure, notifications from the owner, keys through
// the key sink, and owners or areas deleted from inside a hook.

#include <gtest/gtest.h>

#include <list>
#include <memory>

#include "document/values/Notifier.h"
#include "panel/hasOwnerDrawn.h"
#include "platform/window/WindowTypes.h"

namespace {

class Group : public CPaintObject {
public:
    Group() : CPaintObject(nullptr) {}
    ~Group() override { DeleteOwnedChildren(); }
    it_visual_ob* NewChildIterator() override { return new it_visual_ob_list(children_); }
    int ChildCount() const { return static_cast<int>(children_.size()); }

private:
    std::list<CVisualOb*> children_;
};

// An owner that counts its hooks and, when asked, deletes the area or itself from the
// left-button hook.
class Owner : public Notifier, public hasOwnerDrawn {
public:
    explicit Owner(bool own_window) : hasOwnerDrawn(this, own_window) {}
    void OnDrawAreaCreated(CVisualOb* area) override { created = area; }
    void OnDrawAreaKeyDown(CVisualOb*, std::uint32_t, std::uint32_t, std::uint32_t) override { ++keys; }
    void OnDrawAreaMouseMove(CVisualOb*, std::uint32_t, int, int) override { ++moves; }
    void OnDrawAreaLButtonDown(CVisualOb* area, std::uint32_t, int, int) override {
        ++presses;
        if (delete_area) area->GetParent()->DeleteChild(area);
        if (delete_self) delete this;
    }

    CVisualOb* created = nullptr;
    int keys = 0, moves = 0, presses = 0;
    bool delete_area = false, delete_self = false;
};

}  // namespace

TEST(OwnerDrawn, KeepSizeFlagsComeFromTheParentAndTheMeasureIsClamped) {
    struct Case {
        std::uint32_t parent_flags;
        bool keeps;
    };
    const Case cases[] = {{VF_KEEP_WIDTH, true}, {VF_KEEP_HEIGHT, true}, {0, false}};
    for (bool own_window : {true, false}) {
        for (const Case& c : cases) {
            Owner owner(own_window);
            Group parent;
            parent.SetFlag(c.parent_flags, true);
            CVisualOb* area = owner.CreateDrawArea(&parent);
            EXPECT_EQ(owner.created, area);
            EXPECT_EQ(area->GetParent(), &parent);
            EXPECT_EQ(area->TestFlag(VF_KEEP_WIDTH), c.keeps) << own_window;
            EXPECT_EQ(area->TestFlag(VF_KEEP_HEIGHT), c.keeps) << own_window;
            EXPECT_TRUE(area->TestFlag(VF_OWNED | VF_INVALIDATE_ON_MOVE | VF_MENU_TO_PARENT));
            EXPECT_TRUE(area->WantsMouse());
            // At least 1 x 1, at most the default 100 x 100.
            EXPECT_EQ(area->CalcLayout(300, 40), (SIZE{100, 40})) << own_window;
            EXPECT_EQ(area->CalcLayout(0, 0), (SIZE{1, 1})) << own_window;
            // A program change before the window exists does nothing.
            owner.Notify(owner_drawn_area::kProgramChanged, 0);
        }
    }
}

TEST(OwnerDrawn, AKeyReachesTheOwnerOnceWhenTheAreaIsTheKeySink) {
    for (bool own_window : {true, false}) {
        Owner owner(own_window);
        Group parent;
        CVisualOb* area = owner.CreateDrawArea(&parent);
        area->SetKeySink(area);
        // Another visual hands its key to the key sink; the area does not hand it on again.
        parent.OnKeyDown(platform::window::VK_LEFT, 1, 0);
        EXPECT_EQ(owner.keys, 1) << own_window;
        area->OnKeyDown(platform::window::VK_LEFT, 1, 0);
        EXPECT_EQ(owner.keys, 2) << own_window;
        area->SetKeySink(nullptr);
    }
}

TEST(OwnerDrawn, AMoveUnderCaptureGoesToTheOwnerAndDragsNothing) {
    Owner owner(false);
    Group parent;
    auto* other = new Group;
    other->SetFlag(VF_DRAG_MOVABLE | VF_SELECTED, true);
    other->SetRect(RECT{50, 50, 60, 60});
    parent.AddOwnedChild(other);
    CVisualOb* area = owner.CreateDrawArea(&parent);
    area->SetCapture();
    area->SetPointerAnchor(POINT{0, 0});
    area->OnMouseMove(platform::window::MK_LBUTTON, 30, 30);
    EXPECT_EQ(owner.moves, 1);
    EXPECT_EQ(other->GetRect(), (RECT{50, 50, 60, 60}));
    area->ReleaseMouse();
}

TEST(OwnerDrawn, AnOwnerGoingAwayRemovesItsAreas) {
    for (bool own_window : {true, false}) {
        auto* owner = new Owner(own_window);
        Group parent;
        owner->CreateDrawArea(&parent);
        owner->CreateDrawArea(&parent);
        EXPECT_EQ(parent.ChildCount(), 2);
        delete owner;
        EXPECT_EQ(parent.ChildCount(), 0) << own_window;
    }
}

TEST(OwnerDrawn, DeletingTheAreaOrTheOwnerFromItsMouseHookIsSafe) {
    // Under AddressSanitizer a handler that touched the deleted area or owner would fail here.
    for (bool own_window : {true, false}) {
        for (bool delete_self : {false, true}) {
            auto* owner = new Owner(own_window);
            Group parent;
            CVisualOb* area = owner->CreateDrawArea(&parent);
            owner->delete_area = !delete_self;
            owner->delete_self = delete_self;
            const int* presses = &owner->presses;
            area->OnLButtonDown(platform::window::MK_LBUTTON, 5, 5);
            EXPECT_EQ(parent.ChildCount(), 0) << own_window << delete_self;
            if (!delete_self) {
                EXPECT_EQ(*presses, 1);
                delete owner;
            }
        }
    }
}
