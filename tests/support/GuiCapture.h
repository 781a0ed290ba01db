#pragma once
// What modules of a TestGraph send towards the GUI: a host whose DSP-to-GUI queue the test
// reads (refresh requests, "prnt"/"updt" texts, message boxes, any module message), and a
// check of whether a module sleeps.
//
//   gui_capture_host host;
//   TestGraph g(&host, 64);
//   ... g.Run(10);
//   for (const auto& m : host.Read()) ...

#include <cstdint>
#include <string>
#include <vector>

#include "engine/TlAudioMaster.h"
#include "engine/interThreadQue.h"

class TestGraph;
class ug_base;

class gui_capture_host : public audio_master_host {
public:
    struct message {
        int32_t handle;
        int32_t id;  // four-character code, first character in the highest byte
        std::vector<uint8_t> payload;
    };

    explicit gui_capture_host(float sample_rate = 44100.0f) : rate_(sample_rate) {}

    float GetSampleRate() override { return rate_; }
    interThreadQue* GetDspToGuiQueue() override { return &queue_; }
    const void* GetHostTimeInfo(int32_t) override { return nullptr; }
    intptr_t CallHost(int32_t, int32_t, intptr_t, void*, float) override { return 0; }

    // Everything written into the queue since the last call, in order (the test thread reads,
    // between runs of the graph).
    std::vector<message> Read();
    // The messages for one handle and id.
    std::vector<message> Read(int32_t handle, int32_t id);

    static int32_t FourCc(const char (&code)[5]) {
        return static_cast<int32_t>((uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
                                    (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3])));
    }
    // A payload's UTF-16 text after its int32 character count (as "prnt" carries it), read
    // from byte `offset`.
    static std::u16string Text(const message& m, std::size_t offset = 0);

private:
    float rate_;
    interThreadQue queue_{10000, que_realtime_side::writer};
};

// True when the module has left the run list (sleeps until an event wakes it).
bool IsAsleep(const TestGraph& graph, const ug_base* module);
