// Editors of many instances of two plug-ins in one process, opened, idled and closed on
// several threads at once in X windows of their own (as a host with a GUI thread per plug-in
// window does), under Xvfb. Each plug-in keeps its own copy of the runtime, so the instances
// of one plug-in share its skins, their images and the shared tile, and every plug-in's
// editors share the X server. (The panels' shared skin images are exercised the same way by
// the panel tests' thread case.) Run under the thread sanitizer, this is where races between
// editors show. Skipped when Xvfb is not installed.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <X11/keysym.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hosting/HostedVstPlugin.h"
#include "panel/PngDecode.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "platform/gfx/SystemColours.h"
#include "support/QuietHost.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"
#include "support/Xvfb.h"

#if defined(TL_RUNTIME_SO) && defined(TL_BUNDLE_TOOL) && defined(TL_PROJECT_TOOL) && defined(TL_EXAMPLES_DIR)

namespace {

namespace fs = std::filesystem;

using QuietOwner = tl_test::QuietHost<48000, 128>;

TEST(EditorThreads, FiftyEditorsOfTwoPluginsOnEightThreads) {
    tl_test::Xvfb x;
    if (!x.Running()) GTEST_SKIP() << "no Xvfb";
    ::setenv("DISPLAY", x.Display().c_str(), 1);
    platform::set_message_box_echo(false);
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "editor-threads";
    fs::create_directories(dir);
    std::vector<std::u16string> plugins;
    for (const char* example : {"effect-gain", "gui-scaler"}) {
        const fs::path project = dir / (std::string(example) + ".tlp");
        const fs::path plugin = dir / (std::string(example) + ".so");
        ASSERT_EQ(tl_test::RunProjectBuild(TL_PROJECT_TOOL, std::string(TL_EXAMPLES_DIR) + "/" + example + ".json", project), 0);
        ASSERT_EQ(tl_test::RunBundle(TL_BUNDLE_TOOL, project, plugin, TL_RUNTIME_SO), 0);
        plugins.push_back(platform::utf8_to_utf16(plugin.string()));
    }

    constexpr int kThreads = 8;
    constexpr int kInstances = 50;
    constexpr int kIdles = 12;
    std::atomic<int> opened{0}, failures{0}, painted{0};
    // The examples carry the default skin: the panel shows its background image, repeated from
    // the top-left corner.
    int tile_w = 0, tile_h = 0;
    DecodedPixels tile;
    DecodePngFile(std::string(std::getenv("TL_SOURCE_DIR") != nullptr ? std::getenv("TL_SOURCE_DIR") : ".") +
                      "/skins/default/background.png",
                  tile_w, tile_h, tile, false);
    ASSERT_GT(tile_w, 10);
    // Probed right of the gain slider's frame at the panel's top left.
    constexpr int kProbeX = 90, kProbeY = 40;
    const unsigned long window =
        tile.colour[static_cast<size_t>((kProbeY % tile_h) * tile_w + kProbeX % tile_w)] & 0xFFFFFFu;
    auto worker = [&](int t) {
        Display* host = XOpenDisplay(x.Display().c_str());
        if (host == nullptr) {
            ++failures;
            return;
        }
        struct Editor {
            QuietOwner owner;
            HostedVstPlugin plugin{&owner};
            ::Window parent = 0;
            bool gain = false;
        };
        std::vector<std::unique_ptr<Editor>> editors;
        for (int i = t; i < kInstances; i += kThreads) {
            auto e = std::make_unique<Editor>();
            e->gain = i % 2 == 0;
            if (e->plugin.Load(plugins[static_cast<size_t>(i % 2)]) != 0) {
                ++failures;
                continue;
            }
            // Side by side, so that each shows its own panel.
            e->parent = XCreateSimpleWindow(host, DefaultRootWindow(host), (i % 10) * 100, (i / 10) * 75, 100, 75, 0, 0, 0);
            XMapWindow(host, e->parent);
            XSync(host, False);
            e->plugin.OpenEditor(reinterpret_cast<void*>(static_cast<std::uintptr_t>(e->parent)));
            ++opened;
            editors.push_back(std::move(e));
        }
        for (int round = 0; round < kIdles; ++round) {
            for (auto& e : editors) {
                // Parts of the panel to paint again, as a host's window uncovered.
                XClearArea(host, e->parent, 0, 0, 0, 0, True);
                e->plugin.Idle();
            }
            XSync(host, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Each gain effect's panel (the one with a panel size) shows its background.
        for (auto& e : editors) {
            if (!e->gain) continue;
            XImage* image = XGetImage(host, e->parent, kProbeX, kProbeY, 1, 1, AllPlanes, ZPixmap);
            if (image == nullptr) continue;
            if ((XGetPixel(image, 0, 0) & 0xFFFFFF) == window) ++painted;
            XDestroyImage(image);
        }
        for (auto& e : editors) {
            e->plugin.CloseEditor();
            e->plugin.Unload();
            XDestroyWindow(host, e->parent);
        }
        XCloseDisplay(host);
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(worker, t);
    for (std::thread& t : threads) t.join();
    platform::set_message_box_echo(true);
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(opened.load(), kInstances);
    EXPECT_EQ(painted.load(), kInstances / 2);
    fs::remove_all(dir);
}

// Pokes an editor the way an X server delivers a user's input to it: events sent to the
// editor's own window (mouse) and keys forwarded to the host's window, as hosts forward them.
struct EditorPoker {
    Display* host;
    ::Window parent;
    ::Window editor = 0;

    // The editor's window: the one child of the host's window.
    bool Find() {
        ::Window root = 0, up = 0, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(host, parent, &root, &up, &children, &count) == 0) return false;
        if (count > 0) editor = children[0];
        if (children != nullptr) XFree(children);
        return editor != 0;
    }
    void Mouse(int type, int x, int y, unsigned state) {
        XEvent e{};
        e.type = type;
        if (type == MotionNotify) {
            e.xmotion = XMotionEvent{MotionNotify, 0, True, host, editor, DefaultRootWindow(host), 0, CurrentTime,
                                     x, y, x, y, state, NotifyNormal, True};
            XSendEvent(host, editor, True, PointerMotionMask, &e);
            return;
        }
        e.xbutton = XButtonEvent{type, 0, True, host, editor, DefaultRootWindow(host), 0, CurrentTime,
                                 x, y, x, y, state, Button1, True};
        XSendEvent(host, editor, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
    }
    void Key(int type, KeySym sym) {
        XEvent e{};
        e.xkey = XKeyEvent{type, 0, True, host, parent, DefaultRootWindow(host), 0, CurrentTime, 1, 1, 1, 1,
                           0, XKeysymToKeycode(host, sym), True};
        XSendEvent(host, parent, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
    }
};

// Instances of one plug-in share its runtime: two host GUI threads open, poke and close the
// editors of instances of each of two plug-ins at once, while the host's audio threads play
// them all and the plug-ins' own idle timers run. Every editor's control is dragged (its
// instance's parameter moves, whatever the other editors do meanwhile) and given keys.
TEST(EditorThreads, FiftyEditorsOfTwoPluginsPokedOnTwoGuiThreadsWhileAudioPlays) {
    tl_test::Xvfb x;
    if (!x.Running()) GTEST_SKIP() << "no Xvfb";
    ::setenv("DISPLAY", x.Display().c_str(), 1);
    platform::set_message_box_echo(false);
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "editor-threads-poked";
    fs::create_directories(dir);
    // Each plug-in's control (window coordinates) and the drag that turns it down.
    struct Example {
        const char* name;
        int x, y;
        std::u16string plugin;
    };
    std::vector<Example> examples{{"effect-gain", 53, 56, {}}, {"image-knob", 67, 52, {}}};
    for (Example& e : examples) {
        const fs::path project = dir / (std::string(e.name) + ".tlp");
        const fs::path plugin = dir / (std::string(e.name) + ".so");
        ASSERT_EQ(tl_test::RunProjectBuild(TL_PROJECT_TOOL, std::string(TL_EXAMPLES_DIR) + "/" + e.name + ".json", project), 0);
        ASSERT_EQ(tl_test::RunBundle(TL_BUNDLE_TOOL, project, plugin, TL_RUNTIME_SO), 0);
        e.plugin = platform::utf8_to_utf16(plugin.string());
    }

    constexpr int kGuiThreads = 2;
    constexpr int kAudioThreads = 6;
    constexpr int kInstances = 50;
    constexpr int kDragSteps = 4;
    constexpr int kBlock = QuietOwner::kBlock;
    struct Instance {
        QuietOwner owner;
        HostedVstPlugin plugin{&owner};
        const Example* example = nullptr;
        ::Window parent = 0;
        float before = 0, after = 0;
        bool loaded = false;
    };
    std::vector<std::unique_ptr<Instance>> instances;
    for (int i = 0; i < kInstances; ++i) {
        instances.push_back(std::make_unique<Instance>());
        // Each GUI thread gets instances of both plug-ins.
        instances.back()->example = &examples[static_cast<size_t>((i / kGuiThreads) % 2)];
    }
    // The audio threads start once every instance is loaded and play until every editor is
    // closed; the instances are unloaded once they have stopped.
    std::latch loaded(kGuiThreads), closed(kGuiThreads), played(kGuiThreads + kAudioThreads);
    std::atomic<int> failures{0};

    auto gui = [&](int g) {
        Display* host = XOpenDisplay(x.Display().c_str());
        std::vector<Instance*> mine;
        for (int i = g; i < kInstances; i += kGuiThreads) {
            Instance& in = *instances[static_cast<size_t>(i)];
            in.loaded = host != nullptr && in.plugin.Load(in.example->plugin) == 0;
            if (!in.loaded) {
                ++failures;
                continue;
            }
            in.plugin.SetSampleRate(QuietOwner::kRate);
            in.plugin.SetBlockSize(kBlock);
            in.plugin.Resume();
            in.before = in.plugin.GetParameter(0);
            mine.push_back(&in);
        }
        loaded.count_down();
        if (host != nullptr) {
            std::vector<EditorPoker> pokers;
            for (Instance* in : mine) {
                const int i = static_cast<int>(pokers.size());
                in->parent = XCreateSimpleWindow(host, DefaultRootWindow(host), (i % 10) * 140, g * 500 + (i / 10) * 210,
                                                 140, 210, 0, 0, 0);
                XMapWindow(host, in->parent);
                XSync(host, False);
                in->plugin.OpenEditor(reinterpret_cast<void*>(static_cast<std::uintptr_t>(in->parent)));
                pokers.push_back(EditorPoker{host, in->parent});
                if (!pokers.back().Find()) ++failures;
            }
            // Every editor holds its control while the others are dragged: a press on each, a
            // few steps down, a release, then keys (an arrow, which a focused control takes).
            for (int step = 0; step <= kDragSteps + 2; ++step) {
                for (size_t k = 0; k < mine.size(); ++k) {
                    EditorPoker& p = pokers[k];
                    if (p.editor == 0) continue;
                    const int cx = mine[k]->example->x, cy = mine[k]->example->y;
                    if (step == 0)
                        p.Mouse(ButtonPress, cx, cy, 0);
                    else if (step <= kDragSteps)
                        p.Mouse(MotionNotify, cx, cy + 8 * step, Button1Mask);
                    else if (step == kDragSteps + 1)
                        p.Mouse(ButtonRelease, cx, cy + 8 * kDragSteps, Button1Mask);
                    else {
                        p.Key(KeyPress, XK_Down);
                        p.Key(KeyRelease, XK_Down);
                    }
                }
                XSync(host, False);
                for (Instance* in : mine) in->plugin.Idle();
            }
            for (Instance* in : mine) {
                in->plugin.Idle();
                in->after = in->plugin.GetParameter(0);
                in->plugin.CloseEditor();
                XDestroyWindow(host, in->parent);
            }
            XSync(host, False);
        }
        closed.count_down();
        played.arrive_and_wait();
        for (Instance* in : mine) {
            in->plugin.Suspend();
            in->plugin.Unload();
        }
        if (host != nullptr) XCloseDisplay(host);
    };
    auto audio = [&](int a) {
        loaded.wait();
        std::vector<float> silence(kBlock), left(kBlock), right(kBlock);
        float* ins[2] = {silence.data(), silence.data()};
        float* outs[2] = {left.data(), right.data()};
        for (bool first = true; first || !closed.try_wait(); first = false) {
            for (int i = a; i < kInstances; i += kAudioThreads)
                if (instances[static_cast<size_t>(i)]->loaded)
                    instances[static_cast<size_t>(i)]->plugin.ProcessReplacing(ins, outs, kBlock);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        played.arrive_and_wait();
    };
    std::vector<std::thread> threads;
    for (int g = 0; g < kGuiThreads; ++g) threads.emplace_back(gui, g);
    for (int a = 0; a < kAudioThreads; ++a) threads.emplace_back(audio, a);
    for (std::thread& t : threads) t.join();
    platform::set_message_box_echo(true);
    EXPECT_EQ(failures.load(), 0);
    for (int i = 0; i < kInstances; ++i) {
        const Instance& in = *instances[static_cast<size_t>(i)];
        EXPECT_LT(in.after, in.before - 0.05f) << in.example->name << " #" << i << ": its control did not move";
    }
    fs::remove_all(dir);
}

int host_errors = 0;
int count_host_error(Display*, XErrorEvent*) {
    ++host_errors;
    return 0;
}

// A host that removes the plug-in after its editor was open, and later meets an X error of its
// own: the error reaches the host's handler (it once went to a handler left behind in the
// unloaded plug-in, and the host crashed).
TEST(EditorUnload, AnXErrorAfterThePluginIsUnloadedReachesTheHostsHandler) {
    tl_test::Xvfb x;
    if (!x.Running()) GTEST_SKIP() << "no Xvfb";
    ::setenv("DISPLAY", x.Display().c_str(), 1);
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "editor-unload";
    fs::create_directories(dir);
    const fs::path project = dir / "gain.tlp", plugin = dir / "gain.so";
    ASSERT_EQ(tl_test::RunProjectBuild(TL_PROJECT_TOOL, std::string(TL_EXAMPLES_DIR) + "/effect-gain.json", project), 0);
    ASSERT_EQ(tl_test::RunBundle(TL_BUNDLE_TOOL, project, plugin, TL_RUNTIME_SO), 0);
    Display* host = XOpenDisplay(x.Display().c_str());
    ASSERT_NE(host, nullptr);
    XSetErrorHandler(&count_host_error);
    host_errors = 0;
    ::Window parent = XCreateSimpleWindow(host, DefaultRootWindow(host), 0, 0, 400, 300, 0, 0, 0);
    XMapWindow(host, parent);
    XSync(host, False);
    {
        QuietOwner owner;
        HostedVstPlugin instance(&owner);
        ASSERT_EQ(instance.Load(platform::utf8_to_utf16(plugin.string())), 0);
        instance.OpenEditor(reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent)));
        for (int i = 0; i < 5; ++i) instance.Idle();
        instance.CloseEditor();
        instance.Unload();
    }
    EXPECT_EQ(XSetErrorHandler(&count_host_error), &count_host_error);
    XMapWindow(host, 0x3FFFFF0);  // no such window
    XSync(host, False);
    EXPECT_EQ(host_errors, 1);
    XSetErrorHandler(nullptr);
    XDestroyWindow(host, parent);
    XCloseDisplay(host);
    fs::remove_all(dir);
}

}  // namespace

#endif
