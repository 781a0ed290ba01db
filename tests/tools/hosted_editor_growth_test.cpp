// A hosted plug-in's editor that answers a small rectangle and asks for its real size once
// open (audioMasterSizeWindow from inside effEditOpen), in a panel smaller than that size: the
// panel's scrolling window takes the new size into its range, so that bars appear and the
// editor's far corner can be scrolled into view. The editor's native window is a stand-in
// (the headless screen has none); the test plug-in draws nothing in it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "HeadlessEditorPlugin.h"
#include "data/vst-plugins/TestPassThroughProbe.h"
#include "panel/CControlClient.h"
#include "panel/ScrollDecorator.h"
#include "platform/window/NativeChildPlacement.h"
#include "platform/window/ScrollBar.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace {

// A headless screen that hands out a stand-in for a native child window, so that hosted
// editors open.
class StandInNativeScreen : public platform::window::HeadlessScreen {
public:
    void* CreateNativeChild(platform::window::Window&) override {
        ++made;
        return &token_;
    }
    void DestroyNativeChild(void*) override { --made; }
    int made = 0;

private:
    int token_ = 0;
};

CControlClient_vst2* find_editor_window(CVisualOb* v) {
    if (v == nullptr) return nullptr;
    if (auto* client = dynamic_cast<CControlClient_vst2*>(v)) return client;
    std::unique_ptr<it_visual_ob> it(v->NewChildIterator());
    for (it->First(); !it->IsDone(); it->Next())
        if (CControlClient_vst2* found = find_editor_window(it->Current())) return found;
    return nullptr;
}

std::string growing_project(int width, int height) {
    return R"({ "settings": { "unique_id": "TLgr", "panel": { "width": )" + std::to_string(width) +
           R"(, "height": )" + std::to_string(height) + R"( } },
      "main": { "name": "Growing Host", "inputs": ["In"], "outputs": ["Out"],
        "modules": [ { "id": "fx", "type": "VST Plugin", "vst": { "plugin": "tl_test_growing_editor.so" } } ],
        "lines": [ { "from": "io:In", "to": "fx:Signal in" }, { "from": "fx:Signal Out", "to": "io:Out" } ] } })";
}

struct GrowingEditorHost : tl_test::BasicHeadlessEditorPlugin<StandInNativeScreen> {
    GrowingEditorHost(const std::string& json, RECT window_rect)
        : BasicHeadlessEditorPlugin(u"/tmp/tl-growing-editor/Growing.so", tl_test::ProcessTempDir() + "growing.json",
                                    json, window_rect) {}
    ScrollDecorator* Scroller() { return dynamic_cast<ScrollDecorator*>(Editor()->View().GetChild()); }
};

class HostedEditorGrowth : public ::testing::Test {
protected:
    void SetUp() override {
        const char* binary = std::getenv("TL_BINARY_DIR");
        vst_path_.emplace("VST_PATH", (std::string(binary != nullptr ? binary : ".") + "/test-plugins"));
    }
    void TearDown() override {
        vst_path_.reset();
    }

private:
    std::optional<tl_test::ScopedEnv> vst_path_;
};

// Panels smaller than the grown editor in one or both directions get the bars they need, and
// at the bars' ends the editor's far corner shows; a panel larger than the editor gets none.
TEST_F(HostedEditorGrowth, PanelScrollsToTheFarCornerOfAnEditorThatGrewOnceOpen) {
    const struct {
        int width, height;
        bool horizontal, vertical;
    } kCases[] = {
        {700, 400, true, true},
        {1000, 400, false, true},
        {600, 720, true, false},
        {1000, 720, false, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        GrowingEditorHost host(growing_project(c.width, c.height), RECT{0, 0, c.width, c.height});
        ASSERT_EQ(host.Size().cx, c.width);
        host.Call(effEditOpen, 0, &host.window);
        host.Call(effEditIdle);
        host.screen.Turn();  // the size the plug-in asked for, taken on the next turn
        host.screen.Update();
        CControlClient_vst2* editor = find_editor_window(&host.Editor()->View());
        ASSERT_NE(editor, nullptr);
        ASSERT_EQ(host.screen.made, 1);
        EXPECT_EQ(editor->GetRect().Width(), kGrowingEditorWidth);
        EXPECT_EQ(editor->GetRect().Height(), kGrowingEditorHeight);
        ScrollDecorator* scroller = host.Scroller();
        ASSERT_NE(scroller, nullptr);
        EXPECT_EQ(scroller->HorizontalBarOn(), c.horizontal);
        EXPECT_EQ(scroller->VerticalBarOn(), c.vertical);

        // At the end of both bars, the editor's far corner is inside what shows.
        scroller->OnScroll(0, platform::window::SB_BOTTOM, 0);
        scroller->OnScroll(1, platform::window::SB_BOTTOM, 0);
        host.screen.Update();
        const platform::window::NativeChildPlacement at = platform::window::PlaceNativeChild(*editor);
        ASSERT_TRUE(at.shown);
        EXPECT_EQ(at.clip.right, at.origin.x + kGrowingEditorWidth);
        EXPECT_EQ(at.clip.bottom, at.origin.y + kGrowingEditorHeight);
        const RECT visible = scroller->GetClientRect();
        EXPECT_LE(at.clip.right, visible.right);
        EXPECT_LE(at.clip.bottom, visible.bottom);
        host.Call(effEditClose);
        EXPECT_EQ(host.screen.made, 0);
    }
}

}  // namespace
