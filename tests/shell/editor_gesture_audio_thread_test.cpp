// The poly synth's editor in process under Xvfb, as a host runs it: its GUI thread opens and
// idles the editor while a drag injected with the X test extension turns the cutoff knob, and
// the host's audio thread plays a chord all the while. Nothing on the audio thread allocates
// during the gesture (the allocation counter stays at zero after the first block), the host
// hears the new cutoff through audioMasterAutomate, and the parameter it reads moved down.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hosting/HostedVstPlugin.h"
#include "platform/Text.h"
#include "platform/vst2/VstEvents.h"
#include "support/AllocationCounter.h"
#include "support/QuietHost.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"
#include "support/X11HostWindow.h"
#include "support/Xvfb.h"

#if defined(TL_RUNTIME_SO) && defined(TL_BUNDLE_TOOL) && defined(TL_PROJECT_TOOL) && defined(TL_EXAMPLES_DIR)

namespace {

namespace fs = std::filesystem;

struct automate_host : tl_test::QuietHost<48000, 256> {
    void OnAutomate(int32_t index, float value) override {
        std::lock_guard<std::mutex> lock(mutex);
        seen.emplace_back(index, value);
    }
    std::mutex mutex;
    std::vector<std::pair<int32_t, float>> seen;
};

TEST(EditorGesture, TheAudioThreadAllocatesNothingWhileTheCutoffKnobIsDragged) {
    tl_test::Xvfb x;
    if (!x.Running()) GTEST_SKIP() << "no Xvfb";
    ::setenv("DISPLAY", x.Display().c_str(), 1);
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "editor-gesture";
    fs::create_directories(dir);
    const fs::path plugin_file = dir / "poly.so";
    ASSERT_EQ(tl_test::RunBundle(TL_BUNDLE_TOOL, std::string(TL_EXAMPLES_DIR) + "/poly-synth.json", plugin_file,
                                 TL_RUNTIME_SO),
              0);
    Display* host_display = XOpenDisplay(x.Display().c_str());
    ASSERT_NE(host_display, nullptr);
    const ::Window parent = tl_test::MapHostWindow(host_display, 0, 0, 260, 170);

    automate_host host;
    HostedVstPlugin plugin{&host};
    ASSERT_EQ(plugin.Load(platform::utf8_to_utf16(plugin_file.string())), 0);
    plugin.SetSampleRate(48000.0f);
    plugin.SetBlockSize(256);
    plugin.Resume();
    const float cutoff_before = plugin.GetParameter(0);
    plugin.OpenEditor(reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent)));

    // The host's audio thread: a chord, then blocks paced a little faster than real time.
    std::atomic<bool> stop{false};
    int64_t allocations = 0;
    std::vector<float> left(256), right(256);
    float* outs[2] = {left.data(), right.data()};
    VstMidiEvent notes[3]{};
    struct {
        int32_t numEvents;
        intptr_t reserved;
        VstEvent* events[3];
    } list{3, 0, {}};
    const uint8_t keys[3] = {48, 55, 60};
    for (int i = 0; i < 3; ++i) {
        notes[i].type = kVstMidiType;
        notes[i].byteSize = sizeof(VstMidiEvent);
        notes[i].midiData[0] = static_cast<char>(0x90);
        notes[i].midiData[1] = static_cast<char>(keys[i]);
        notes[i].midiData[2] = 100;
        list.events[i] = reinterpret_cast<VstEvent*>(&notes[i]);
    }
    std::thread audio([&] {
        for (int block = 0; !stop.load(); ++block) {
            if (block > 0) tl_test::SetAllocationCounting(true);
            const int64_t before = tl_test::AllocationCount();
            if (block == 0) plugin.ProcessEvents(reinterpret_cast<VstEvents*>(&list));
            plugin.ProcessReplacing(nullptr, outs, 256);
            if (block > 0) allocations += tl_test::AllocationCount() - before;
            tl_test::SetAllocationCounting(false);
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
    });

    // The host's GUI thread idles the editor; a drag down the cutoff knob is played between
    // idle calls from a connection of the test's own.
    auto idle_for = [&](int ms) {
        for (int t = 0; t < ms; t += 20) {
            plugin.Idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    };
    idle_for(400);
    Display* own = XOpenDisplay(x.Display().c_str());
    ASSERT_NE(own, nullptr);
    XTestFakeMotionEvent(own, -1, 44, 56, CurrentTime);
    XTestFakeButtonEvent(own, 1, True, CurrentTime);
    XSync(own, False);
    for (int k = 1; k <= 10; ++k) {
        idle_for(40);
        XTestFakeMotionEvent(own, -1, 44, 56 + 5 * k, CurrentTime);
        XSync(own, False);
    }
    idle_for(40);
    XTestFakeButtonEvent(own, 1, False, CurrentTime);
    XSync(own, False);
    idle_for(400);
    XCloseDisplay(own);

    stop.store(true);
    audio.join();
    plugin.CloseEditor();
    const float cutoff_after = plugin.GetParameter(0);
    plugin.Suspend();
    plugin.Unload();
    XDestroyWindow(host_display, parent);
    XCloseDisplay(host_display);
    fs::remove_all(dir);

    EXPECT_EQ(allocations, 0) << "allocations on the audio thread during the gesture";
    EXPECT_LT(cutoff_after, cutoff_before - 0.05f);
    std::lock_guard<std::mutex> lock(host.mutex);
    ASSERT_FALSE(host.seen.empty()) << "the host was not told of the new cutoff";
    EXPECT_EQ(host.seen.back().first, 0);
    EXPECT_NEAR(host.seen.back().second, cutoff_after, 1e-4);
}

}  // namespace

#endif
