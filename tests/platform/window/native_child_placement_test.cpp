// Where a native child window (a hosted plug-in's editor) goes over our windows: clipped to
// what a scrolling parent shows, following moves of its ancestors, hidden when scrolled out
// of view or while a later window (a dialog's cover) takes it all, clipped where later
// windows (a scrolling window's bars) cover a part of it.

#include <gtest/gtest.h>

#include "platform/window/HeadlessScreen.h"
#include "platform/window/NativeChildPlacement.h"
#include "platform/window/WindowTypes.h"

namespace {

using platform::gfx::POINT;
using platform::gfx::RECT;
using platform::window::HeadlessScreen;
using platform::window::NativeChildPlacement;
using platform::window::PlaceNativeChild;
using platform::window::Window;
using platform::window::WS_VISIBLE;

// top (400 x 300) > scroller at (20, 10), 200 x 100 > editor window at (x, y), 150 x 80; a
// cover over the whole top window made on demand.
struct Tree {
    Tree() {
        top.CreateTopLevel(screen, RECT{0, 0, 400, 300}, WS_VISIBLE);
        scroller.CreateChild(top, RECT{20, 10, 220, 110}, 1, WS_VISIBLE);
        editor.CreateChild(scroller, RECT{0, 0, 150, 80}, 2, WS_VISIBLE);
    }
    HeadlessScreen screen;
    Window top, scroller, editor, cover;
};

TEST(NativeChildPlacement, FollowsScrollingMovesAndCovers) {
    const struct {
        const char* what;
        RECT editor;        // in the scroller
        RECT scroller;      // in the top window
        bool cover;         // a later child of the top window over everything
        bool cover_hidden;  // ... but not shown
        NativeChildPlacement expected;
    } kCases[] = {
        {"whole", {0, 0, 150, 80}, {20, 10, 220, 110}, false, false, {true, {20, 10, 170, 90}, {20, 10}}},
        {"scrolled down by 50",
         {0, -50, 150, 30},
         {20, 10, 220, 110},
         false,
         false,
         {true, {20, 10, 170, 40}, {20, -40}}},
        {"scrolled past the right edge",
         {100, 0, 250, 80},
         {20, 10, 220, 110},
         false,
         false,
         {true, {120, 10, 220, 90}, {120, 10}}},
        {"scrolled out of view",
         {0, -100, 150, -20},
         {20, 10, 220, 110},
         false,
         false,
         {false, {}, {20, -90}}},
        {"scroller moved",
         {0, 0, 150, 80},
         {60, 40, 260, 140},
         false,
         false,
         {true, {60, 40, 210, 120}, {60, 40}}},
        {"under a dialog's cover", {0, 0, 150, 80}, {20, 10, 220, 110}, true, false, {false, {}, {20, 10}}},
        {"the cover closed",
         {0, 0, 150, 80},
         {20, 10, 220, 110},
         true,
         true,
         {true, {20, 10, 170, 90}, {20, 10}}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        Tree t;
        t.scroller.SetWindowPos(c.scroller);
        t.editor.SetWindowPos(c.editor);
        if (c.cover) {
            t.cover.CreateChild(t.top, RECT{0, 0, 400, 300}, 3, WS_VISIBLE);
            if (c.cover_hidden) t.cover.Show(false);
        }
        EXPECT_EQ(PlaceNativeChild(t.editor), c.expected);
    }
}

// The scrolling window's bars (its later children) clip the editor instead of hiding it; a
// window over its middle leaves the largest part beside it.
TEST(NativeChildPlacement, LaterWindowsOverAPartClipIt) {
    const struct {
        const char* what;
        RECT editor;             // in the scroller
        bool bars;               // the scroller's two bars (16 pixels) over the editor
        RECT middle;             // a later window of the top window (empty: none)
        NativeChildPlacement expected;
    } kCases[] = {
        {"under both bars", {0, 0, 250, 150}, true, {}, {true, {20, 10, 204, 94}, {20, 10}}},
        {"under both bars, scrolled", {-60, -40, 190, 110}, true, {}, {true, {20, 10, 204, 94}, {-40, -30}}},
        {"ending before the bars", {0, 0, 150, 80}, true, {}, {true, {20, 10, 170, 90}, {20, 10}}},
        {"a window over its middle", {0, 0, 150, 80}, false, {100, 40, 120, 60}, {true, {20, 10, 100, 90}, {20, 10}}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        Tree t;
        t.editor.SetWindowPos(c.editor);
        Window vertical, horizontal;
        if (c.bars) {
            vertical.CreateChild(t.scroller, RECT{184, 0, 200, 84}, 4, WS_VISIBLE);
            horizontal.CreateChild(t.scroller, RECT{0, 84, 184, 100}, 5, WS_VISIBLE);
        }
        if (!c.middle.IsEmpty()) t.cover.CreateChild(t.top, c.middle, 3, WS_VISIBLE);
        EXPECT_EQ(PlaceNativeChild(t.editor), c.expected);
    }
}

// A cover beside the editor, and a window below it in the z-order, leave it shown.
TEST(NativeChildPlacement, OnlyWindowsAboveThatMeetItHideIt) {
    Tree t;
    Window below;
    below.CreateChild(t.top, RECT{0, 0, 400, 300}, 4, WS_VISIBLE);
    below.SendToBottom();
    t.cover.CreateChild(t.top, RECT{300, 200, 400, 300}, 3, WS_VISIBLE);
    EXPECT_TRUE(PlaceNativeChild(t.editor).shown);
    Window gone;
    EXPECT_FALSE(PlaceNativeChild(gone).shown);
}

}  // namespace
