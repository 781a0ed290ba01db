#pragma once
// A host owner for loading plug-ins in process: fixed sample rate and block size, no
// transport, idle timer or file selector. It counts the automation calls it receives, which
// may come from any thread.

#include <atomic>
#include <cstdint>
#include <string>

#include "hosting/VST_HostApp.h"

namespace tl_test {

template <int Rate, int Block>
class QuietHost : public VST_HostApp {
public:
    static constexpr int kRate = Rate;
    static constexpr int kBlock = Block;

    void StartIdle() override {}
    void StopIdle() override {}
    void OnPluginEvents(VstEvents*) override {}
    void SetTime(VstTimeInfo*) override {}
    VstTimeInfo* GetTimeInfo(int32_t) override { return nullptr; }
    int GetSampleRate() override { return Rate; }
    int GetBlockSize() override { return Block; }
    int OpenFileSelector(int, const std::u16string&, std::u16string&) override { return 0; }
    void OnAutomate(int32_t, float) override { automations.fetch_add(1); }
    void OnUpdateDisplay() override {}

    std::atomic<int> automations{0};
};

}  // namespace tl_test
