// Every example's editor, built by the real plug-in code on a headless screen, shows a laid-out
// panel: at least one control, no two controls overlapping and every control inside the editor
// (the group boxes behind them may hold controls; they are not controls themselves).
//
// The reference pictures of the examples' editors (under Xvfb, through the host tool) live in
// tests/data/images/examples/; regenerate them with tests/data/images/examples/regenerate.sh.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "HeadlessEditorPlugin.h"
#include "panel/CMyView.h"
#include "panel/CVisualOb.h"
#include "panel/ScrollDecorator.h"
#include "panel/it_visual_ob.h"
#include "platform/MessageBox.h"
#include "platform/Resources.h"
#include "platform/vst2/AEffect.h"
#include "platform/vst2/ERect.h"
#include "platform/window/HeadlessScreen.h"
#include "platform/window/HostWindow.h"
#include "platform/window/WindowTypes.h"
#include "registry/ModuleFactory.h"
#include "shell/CTessaLoomAppBase.h"
#include "shell/ContainerProjectModel.h"
#include "shell/PluginInstanceList.h"
#include "shell/TlVst.h"
#include "shell/tl_vst_editor.h"
#include "tools/tessaloom-project/DescriptionFile.h"

namespace {

namespace fs = std::filesystem;

fs::path ExamplesDir() {
    const char* s = std::getenv("TL_SOURCE_DIR");
    return fs::path(s != nullptr ? s : ".") / "examples";
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One example as a plug-in in this process, its editor open on a headless screen.
struct ExamplePlugin : tl_test::HeadlessEditorPlugin {
    explicit ExamplePlugin(const fs::path& json_path)
        : BasicHeadlessEditorPlugin(u"/tmp/tl-examples-editor/Example.so", json_path.string(), ReadText(json_path),
                               RECT{0, 0, 1024, 768}) {}
    // The panel view, below the editor's view (and the scrolling window, when it scrolls).
    CVisualOb* Panel() {
        CVisualOb* node = Editor()->View().GetChild();
        for (int depth = 0; node != nullptr && depth < 4; ++depth) {
            if (dynamic_cast<CMyView*>(node) != nullptr) return node;
            if (auto* scroller = dynamic_cast<ScrollDecorator*>(node)) {
                node = scroller->GetChild();
                continue;
            }
            it_visual_ob* it = node->NewChildIterator();
            it->First();
            node = it->IsDone() ? nullptr : it->Current();
            delete it;
        }
        return nullptr;
    }
};

bool Overlap(const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

std::string Text(const RECT& r) {
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
           std::to_string(r.bottom) + ")";
}

// The panel view's children are module frames; a frame holding a group box (drawn behind the
// controls) is no control. A frame keeps an 8-pixel margin around what it shows.
std::vector<RECT> Controls(CVisualOb* panel) {
    std::vector<RECT> controls;
    it_visual_ob* it = panel->NewChildIterator();
    for (it->First(); !it->IsDone(); it->Next()) {
        CVisualOb* frame = it->Current();
        RECT r = frame->GetRect();
        if (r.right - r.left <= 16 || r.bottom - r.top <= 16) continue;
        bool behind = false;
        it_visual_ob* inner = frame->NewChildIterator();
        for (inner->First(); !inner->IsDone(); inner->Next()) behind = behind || inner->Current()->GetLayer() < 100;
        delete inner;
        if (behind) continue;
        controls.push_back(RECT{r.left + 8, r.top + 8, r.right - 8, r.bottom - 8});
    }
    delete it;
    return controls;
}

std::vector<fs::path> Examples() {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(ExamplesDir()))
        // (hosted-effect's panel is the hosted plug-in's own editor, which needs a display.)
        if (entry.path().extension() == ".json" && entry.path().stem() != "hosted-effect")
            out.push_back(entry.path());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(ExampleEditors, EveryExampleShowsControlsThatDoNotOverlap) {
    const std::vector<fs::path> examples = Examples();
    ASSERT_FALSE(examples.empty()) << ExamplesDir();
    for (const fs::path& example : examples) {
        SCOPED_TRACE(example.filename().string());
        ExamplePlugin plugin(example);
        ASSERT_NE(plugin.effect, nullptr);
        const SIZE size = plugin.Size();
        plugin.Call(effEditOpen, 0, &plugin.window);
        plugin.Call(effEditIdle);
        CVisualOb* panel = plugin.Panel();
        ASSERT_NE(panel, nullptr);
        // The controls: the panel's children on the ordinary layer (group boxes and lines
        // lie behind them).
        const std::vector<RECT> controls = Controls(panel);
        if (std::getenv("TL_LIST_CONTROLS") != nullptr) {
            std::string list;
            for (const RECT& r : controls) list += " " + Text(r);
            std::printf("%s %dx%d:%s\n", example.filename().string().c_str(), static_cast<int>(size.cx),
                        static_cast<int>(size.cy), list.c_str());
        }
        EXPECT_FALSE(controls.empty()) << "a blank editor";
        for (std::size_t i = 0; i < controls.size(); ++i) {
            EXPECT_LE(controls[i].right, size.cx) << Text(controls[i]) << " reaches past the editor";
            EXPECT_LE(controls[i].bottom, size.cy) << Text(controls[i]) << " reaches past the editor";
            for (std::size_t j = i + 1; j < controls.size(); ++j)
                EXPECT_FALSE(Overlap(controls[i], controls[j]))
                    << Text(controls[i]) << " overlaps " << Text(controls[j]);
        }
        plugin.Call(effEditClose);
    }
}

}  // namespace
