// The real plug-in on a host's audio thread neither allocates nor locks, waits or touches
// files: every example project is compiled, bundled with the runtime and loaded in process;
// from its first block on (the plug-in's thread-local data is never touched there, whose first
// use on a new thread of a dlopened library would allocate it), the thread that calls
// processEvents and processReplacing (host MIDI notes, controllers and pitch bend every few
// blocks), and sets parameters and programs between blocks as hosts do for automation, must
// do none of these, while a second thread moves every parameter and changes programs too. The
// allocation counter sees operator new and, outside sanitizer builds, the whole malloc family;
// the blocking-call counter (outside sanitizer builds) sees locks, waits, sleeps and file
// calls; both also inside the dlopened plug-in.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ExampleDescriptions.h"
#include "MissingFileProject.h"
#include "RecorderPinProject.h"
#include "hosting/HostedVstPlugin.h"
#include "platform/Text.h"
#include "platform/vst2/VstEvents.h"
#include "support/AllocationCounter.h"
#include "support/BlockingCallCounter.h"
#include "support/QuietHost.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"

#if defined(TL_RUNTIME_SO) && defined(TL_BUNDLE_TOOL) && defined(TL_PROJECT_TOOL) && defined(TL_EXAMPLES_DIR)

namespace {

namespace fs = std::filesystem;

using allocation_host = tl_test::QuietHost<48000, 256>;
constexpr int kAllocationBlocks = 400;

// Counts the MIDI events the plug-in sends (on the audio thread: nothing allocates).
struct allocation_counting_host : allocation_host {
    void OnPluginEvents(VstEvents* events) override {
        if (events != nullptr) received.fetch_add(events->numEvents);
    }
    std::atomic<int64_t> received{0};
};

// A fixed set of MIDI events handed to the plug-in; the storage lives for the whole run so
// nothing is built on the audio thread.
struct allocation_midi_block {
    VstMidiEvent midi[4]{};
    struct {
        int32_t numEvents;
        intptr_t reserved;
        VstEvent* events[4];
    } list{};

    void Set(int index, uint8_t status, uint8_t data1, uint8_t data2, int32_t delta) {
        VstMidiEvent& e = midi[index];
        e = VstMidiEvent{};
        e.type = kVstMidiType;
        e.byteSize = sizeof(VstMidiEvent);
        e.deltaFrames = delta;
        e.midiData[0] = static_cast<char>(status);
        e.midiData[1] = static_cast<char>(data1);
        e.midiData[2] = static_cast<char>(data2);
        list.events[index] = reinterpret_cast<VstEvent*>(&e);
    }
    VstEvents* Events(int count) {
        list.numEvents = count;
        return reinterpret_cast<VstEvents*>(&list);
    }
};

// What the audio thread's calls cost, added up over the blocks of a run: allocations (by the
// process-wide counter, which sees the plug-in's too) and calls that lock, wait or touch a file.
struct audio_thread_cost {
    int64_t allocations = 0;
    int64_t blocking_calls = 0;
    std::string last_blocking_call;

    template <class Work>
    void Measure(Work&& work) {
        tl_test::SetAllocationCounting(true);
        tl_test::SetBlockingCallCounting(true);
        const int64_t before = tl_test::AllocationCount();
        const int64_t blocking_before = tl_test::BlockingCallCount();
        work();
        tl_test::SetBlockingCallCounting(false);
        tl_test::SetAllocationCounting(false);
        allocations += tl_test::AllocationCount() - before;
        if (tl_test::BlockingCallCount() != blocking_before) {
            blocking_calls += tl_test::BlockingCallCount() - blocking_before;
            last_blocking_call = tl_test::LastBlockingCall();
        }
    }
};

class AudioThreadAllocation : public ::testing::TestWithParam<fs::path> {};

TEST_P(AudioThreadAllocation, NoAllocationFromTheFirstBlockOn) {
    const fs::path json = GetParam();
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / ("alloc-" + json.stem().string());
    fs::create_directories(dir);
    const fs::path project = dir / "project.tlp";
    const fs::path plugin_file = dir / (json.stem().string() + ".so");
    ASSERT_EQ(tl_test::RunProjectBuild(TL_PROJECT_TOOL, json, project), 0) << json;
    ASSERT_EQ(tl_test::RunBundle(TL_BUNDLE_TOOL, project, plugin_file, TL_RUNTIME_SO), 0) << json;

    allocation_counting_host host;
    HostedVstPlugin plugin{&host};
    ASSERT_EQ(plugin.Load(platform::utf8_to_utf16(plugin_file.string())), 0) << json;
    plugin.SetSampleRate(static_cast<float>(allocation_host::kRate));
    plugin.SetBlockSize(allocation_host::kBlock);
    plugin.Resume();
    // An example that sends MIDI to the host does so during the run, through the same path.
    const bool sends_midi = plugin.CanDo(u"sendVstMidiEvent");

    const int ins = plugin.GetNumInputs();
    const int outs = plugin.GetNumOutputs();
    std::vector<std::vector<float>> in_buffers(static_cast<size_t>(ins),
                                               std::vector<float>(allocation_host::kBlock));
    std::vector<std::vector<float>> out_buffers(static_cast<size_t>(outs),
                                                std::vector<float>(allocation_host::kBlock));
    std::vector<float*> in_ptrs, out_ptrs;
    for (auto& b : in_buffers) in_ptrs.push_back(b.data());
    for (auto& b : out_buffers) out_ptrs.push_back(b.data());
    for (auto& b : in_buffers)
        for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<float>((i % 64) - 32) / 64.0f;

    // The host's other thread: every parameter moves, and now and then the program changes.
    std::atomic<bool> stop{false};
    const int params = plugin.GetNumParams();
    const int programs = plugin.GetNumPrograms();
    std::thread automation([&] {
        uint32_t step = 0;
        while (!stop.load()) {
            if (params > 0)
                plugin.SetParameter(static_cast<int>(step % params), static_cast<float>(step % 101) / 100.0f);
            if (programs > 1 && step % 97 == 0) plugin.SetProgram(static_cast<int>(step / 97 % programs));
            ++step;
            std::this_thread::yield();
        }
    });

    // The host's audio thread is a thread of its own, started after the plug-in was loaded, so
    // first touches of the plug-in's thread-local data happen on it.
    allocation_midi_block midi;
    audio_thread_cost cost;
    std::thread audio([&] {
        for (int block = 0; block < kAllocationBlocks; ++block) {
            int count = 0;
            const uint8_t key = static_cast<uint8_t>(48 + block / 8 % 24);
            if (block % 8 == 0) {
                midi.Set(count++, 0x90, key, 100, 17);
                midi.Set(count++, 0xB0, 1, static_cast<uint8_t>(block % 128), 40);
            } else if (block % 8 == 5) {
                midi.Set(count++, 0x80, key, 0, 3);
                midi.Set(count++, 0xE0, 0, static_cast<uint8_t>(block % 128), 200);
            }
            cost.Measure([&] {
                // Automation and program changes from the audio thread itself, between blocks.
                if (params > 0 && block % 3 == 1)
                    plugin.SetParameter(block / 3 % params, static_cast<float>(block % 89) / 88.0f);
                if (programs > 1 && block % 50 == 25) plugin.SetProgram(block / 50 % programs);
                if (count > 0) plugin.ProcessEvents(midi.Events(count));
                plugin.ProcessReplacing(in_ptrs.data(), out_ptrs.data(), allocation_host::kBlock);
            });
        }
    });
    audio.join();
    stop.store(true);
    automation.join();
    plugin.Suspend();
    plugin.Unload();
    fs::remove_all(dir);
    EXPECT_EQ(cost.allocations, 0) << json.filename() << ": allocations on the audio thread";
    EXPECT_EQ(cost.blocking_calls, 0)
        << json.filename()
        << ": locks, waits or file calls on the audio thread (last: " << cost.last_blocking_call << ")";
    if (sends_midi) {
        EXPECT_GT(host.received.load(), 0) << json.filename() << ": no MIDI reached the host";
    }
}

// Recorder pins changed while the sound runs (see RecorderPinProject.h): the recorders'
// restart message and their writing take nothing on the audio thread.
TEST(AudioThreadAllocationRecorderPins, NoAllocationWhileRecorderPinsMove) {
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "alloc-recorder-pins";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string json = tl_test::RecorderPinProjectJson();
    tl_test::WriteFileBytes(dir / "pins.json", std::vector<uint8_t>(json.begin(), json.end()));
    const fs::path plugin_file = dir / "pins.so";
    ASSERT_EQ(tl_test::RunBundle(TL_BUNDLE_TOOL, dir / "pins.json", plugin_file, TL_RUNTIME_SO), 0);
    allocation_counting_host host;
    HostedVstPlugin plugin{&host};
    ASSERT_EQ(plugin.Load(platform::utf8_to_utf16(plugin_file.string())), 0);
    plugin.SetSampleRate(static_cast<float>(allocation_host::kRate));
    plugin.SetBlockSize(allocation_host::kBlock);
    plugin.Resume();
    std::vector<std::vector<float>> out_buffers(static_cast<size_t>(plugin.GetNumOutputs()),
                                                std::vector<float>(allocation_host::kBlock));
    std::vector<float*> out_ptrs;
    for (auto& b : out_buffers) out_ptrs.push_back(b.data());
    allocation_midi_block midi;
    audio_thread_cost cost;
    std::thread audio([&] {
        for (int block = 0; block < kAllocationBlocks; ++block) {
            int count = 0;
            if (block % 8 == 0) midi.Set(count++, 0x90, 60, 100, 17);
            if (block % 8 == 5) midi.Set(count++, 0x80, 60, 0, 3);
            cost.Measure([&] {
                if (count > 0) plugin.ProcessEvents(midi.Events(count));
                plugin.ProcessReplacing(nullptr, out_ptrs.data(), allocation_host::kBlock);
            });
        }
    });
    audio.join();
    plugin.Suspend();
    plugin.Unload();
    fs::remove_all(dir);
    EXPECT_EQ(cost.allocations, 0) << "allocations on the audio thread";
    EXPECT_EQ(cost.blocking_calls, 0)
        << "locks, waits or file calls on the audio thread (last: " << cost.last_blocking_call << ")";
}

INSTANTIATE_TEST_SUITE_P(Examples, AudioThreadAllocation, ::testing::ValuesIn(tl_test::ExampleDescriptions()),
                         tl_test::ExampleCaseName);

// ---- Players naming a missing file ----
// Program changes to missing files, again and again, from the audio thread between blocks and
// from the host's other thread: a "Wave Player" and a "MIDI Player" refuse each name without
// allocating, locking, waiting or touching a file on the audio thread. The blocks come 2 ms
// apart, so that the loader's answers arrive while the programs change.
TEST(AudioThreadAllocation, NoneForProgramChangesToMissingFiles) {
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "alloc-missing-files";
    fs::create_directories(dir);
    const fs::path project = dir / "project.tlp";
    const fs::path plugin_file = dir / "missing-files.so";
    ASSERT_EQ(tl_test::RunProjectBuild(TL_PROJECT_TOOL, tl_test::WriteMissingFileProject(dir), project), 0);
    ASSERT_EQ(tl_test::RunBundle(TL_BUNDLE_TOOL, project, plugin_file, TL_RUNTIME_SO), 0);
    allocation_host host;
    HostedVstPlugin plugin{&host};
    ASSERT_EQ(plugin.Load(platform::utf8_to_utf16(plugin_file.string())), 0);
    ASSERT_EQ(plugin.GetNumPrograms(), tl_test::kMissingFilePrograms);
    plugin.SetSampleRate(static_cast<float>(allocation_host::kRate));
    plugin.SetBlockSize(allocation_host::kBlock);
    plugin.SetProgram(1);  // the sound starts on missing files
    plugin.Resume();
    std::vector<std::vector<float>> buffers(
        static_cast<size_t>(plugin.GetNumInputs() + plugin.GetNumOutputs()),
        std::vector<float>(allocation_host::kBlock));
    std::vector<float*> ins, outs;
    for (size_t i = 0; i < buffers.size(); ++i)
        (static_cast<int>(i) < plugin.GetNumInputs() ? ins : outs).push_back(buffers[i].data());
    ins.push_back(nullptr);  // a valid pointer also without inputs
    std::atomic<bool> stop{false};
    std::thread gui([&] {
        for (int step = 0; !stop.load(); ++step) {
            plugin.SetProgram((step * 3 + 1) % tl_test::kMissingFilePrograms);
            std::this_thread::sleep_for(std::chrono::milliseconds(7));
        }
    });
    audio_thread_cost cost;
    std::thread audio([&] {
        for (int block = 0; block < 300; ++block) {
            cost.Measure([&] {
                if (block % 5 == 2) plugin.SetProgram(block / 5 % tl_test::kMissingFilePrograms);
                plugin.ProcessReplacing(ins.data(), outs.data(), allocation_host::kBlock);
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    audio.join();
    stop.store(true);
    gui.join();
    plugin.Suspend();
    plugin.Unload();
    fs::remove_all(dir);
    EXPECT_EQ(cost.allocations, 0) << "allocations on the audio thread";
    EXPECT_EQ(cost.blocking_calls, 0)
        << "locks, waits or file calls on the audio thread (last: " << cost.last_blocking_call << ")";
}

}  // namespace

#endif
