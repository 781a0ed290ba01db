#pragma once
// The host side of tessaloom-host: the VST_HostApp that a hosted plug-in talks to while
// the tool renders offline. One thread does everything, so the audio-thread answers
// (time information, the plug-in's outgoing MIDI) need no locks.

#include <cstdint>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "hosting/VST_HostApp.h"
#include "platform/vst2/AEffect.h"

class HostSession : public VST_HostApp {
public:
    HostSession(int sampleRate, int blockSize);

    void StartIdle() override { idle_requested_ = true; }
    void StopIdle() override { idle_requested_ = false; }
    void OnPluginEvents(VstEvents* events) override;
    void SetTime(VstTimeInfo*) override {}
    VstTimeInfo* GetTimeInfo(int32_t filter) override;
    int GetSampleRate() override { return sample_rate_; }
    int GetBlockSize() override { return block_size_; }
    int OpenFileSelector(int, const std::u16string&, std::u16string&) override { return 0; }
    // The plug-in's editor may automate from its own timer thread.
    void OnAutomate(int32_t index, float value) override;
    void OnUpdateDisplay() override { log_call("display"); }
    void OnBeginEdit(int32_t index) override { log_call("begin " + std::to_string(index)); }
    void OnEndEdit(int32_t index) override { log_call("end " + std::to_string(index)); }
    // A render computes every block as fast as it can, nothing waits for it (offline); the
    // editor plays in real time on an audio thread of its own.
    intptr_t GetProcessLevel() override { return realtime_ ? kVstProcessLevelRealtime : kVstProcessLevelOffline; }
    void SetRealtime(bool on) { realtime_ = on; }

    // Moves the transport to the start of the block that begins at `sample`.
    void SetPosition(int64_t sample);
    int64_t events_from_plugin() const { return events_from_plugin_; }
    // The last value the plug-in automated for each parameter index.
    std::map<int32_t, float> last_automated() const;
    // The plug-in's gesture, automation and display calls in order ("begin I", "automate I V",
    // "end I", "display"), the first kMaxLoggedCalls of them.
    std::vector<std::string> calls() const;
    static constexpr size_t kMaxLoggedCalls = 100000;

private:
    int sample_rate_;
    int block_size_;
    bool idle_requested_ = false;
    std::atomic<bool> realtime_{false};
    int64_t events_from_plugin_ = 0;
    int64_t automations_ = 0;
    mutable std::mutex automate_mutex_;  // guards the two above
    std::map<int32_t, float> last_automated_;
    std::vector<std::string> calls_;
    void log_call(std::string call);
    VstTimeInfo time_{};
};
