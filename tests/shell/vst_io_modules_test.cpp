// "VST Input" / "VST Output" driven directly by an audio master, without the plug-in object.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/TlAudioMaster.h"
#include "modules/control/vst_io_host.h"
#include "modules/signal/ug_inverter.h"
#include "shell/shell_test_graph.h"

namespace {

// Keeps the last pointer each module registered. These setters are the only code here that writes
// in and out, so a closing module shows up as a registration of nullptr.
struct fake_io_host : vst_io_host {
    ug_vst_in* in = nullptr;
    ug_vst_out* out = nullptr;
    bool replacing = true;
    void RegisterVstInput(ug_vst_in* m) override { in = m; }
    void RegisterVstOutput(ug_vst_out* m) override { out = m; }
    bool IsReplacing() const override { return replacing; }
};

// Stands in for the plug-in on the master's side. The default rate must match the 44100 in sine(),
// or the test tone would no longer be 1 kHz.
struct rate_host : audio_master_host {
    float rate = 44100.0f;
    float GetSampleRate() override { return rate; }
    interThreadQue* GetDspToGuiQueue() override { return nullptr; }
    const void* GetHostTimeInfo(int32_t) override { return nullptr; }
    intptr_t CallHost(int32_t, int32_t, intptr_t, void*, float) override { return 0; }
};

// Members are destroyed in reverse order, so host and io outlive the master and the root that were
// given their addresses.
struct rig {
    rate_host host;
    fake_io_host io;
    std::unique_ptr<TlAudioMaster> master;
    std::unique_ptr<shell_test_root> root;

    // The replacing flag is set before any module exists, and the sub-block size is chosen before
    // the root is built on the master. A null middle leaves the input joined straight to the
    // output, which the pass-through tests rely on.
    rig(int32_t block, int32_t channels, ug_base* (*middle)(), bool replacing = true) {
        io.replacing = replacing;
        master = std::make_unique<TlAudioMaster>(&host);
        master->ChooseSubBlockSize(block);
        root = std::make_unique<shell_test_root>(*master, channels, middle, true, &io);
        master->Start(root.get());
        master->SetRunning(true);
    }
    // Closes before destroying, while master and io still exist. A test may already have closed
    // the root itself, so Close has to tolerate a second call.
    ~rig() {
        root->Close();
        root.reset();
    }
    // One host block: the modules take the host's pointers, then the master runs.
    void block(std::vector<float*> ins, int32_t host_in, std::vector<float*> outs, int32_t host_out,
               int32_t n) {
        // Both pointer arrays belong to the by-value vectors, which live until this function
        // returns and so cover the whole ProcessBlock call.
        root->Out()->TakeHostBuffers(outs.data(), host_out);
        root->In()->TakeHostBuffers(ins.data(), host_in);
        master->ProcessBlock(n);
    }
};

float sine(int64_t t) {
    // t counts samples from the start of the test, not of the block, so the phase runs on across
    // block borders.
    return static_cast<float>(0.5 * std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(t) / 44100.0));
}

TEST(VstIoModules, RegisterWithTheirHostWhenOpenedAndLeaveWhenClosed) {
    rig r(64, 1, nullptr);
    EXPECT_EQ(r.io.in, r.root->In());
    EXPECT_EQ(r.io.out, r.root->Out());
    r.root->Close();
    EXPECT_EQ(r.io.in, nullptr);
    EXPECT_EQ(r.io.out, nullptr);
}

class InverterThroughHost : public ::testing::TestWithParam<int32_t> {};

// A 1 kHz sine through Inverter comes out bit-exactly negated from the very first sample.
TEST_P(InverterThroughHost, NegatesBitExactlyFromTheFirstBlock) {
    const int32_t block = GetParam();
    rig r(block, 2, &ug_inverter::CreateInstance);
    int64_t t = 0;
    for (int b = 0; b < 6; ++b) {
        // The outputs start at 9.0, which no inverted sample can equal, so a sample left unwritten
        // fails the comparison.
        std::vector<float> l(block), rr(block), ol(block, 9.0f), orr(block, 9.0f);
        for (int32_t i = 0; i < block; ++i) {
            l[i] = sine(t + i);
            // The right channel has its own scale and sign, so swapped channels are caught.
            rr[i] = -0.25f * sine(t + i);
        }
        r.block({l.data(), rr.data()}, 2, {ol.data(), orr.data()}, 2, block);
        for (int32_t i = 0; i < block; ++i) {
            // Only the sign bit may differ: 0.5f is 0x3F000000 and must return as 0xBF000000.
            // Comparing bits also tells the zeros apart, so the left channel's first sample, +0,
            // must come out as -0, which a float comparison would not check.
            ASSERT_EQ(std::bit_cast<uint32_t>(ol[i]), std::bit_cast<uint32_t>(l[i]) ^ 0x80000000u)
                << "block " << b << " sample " << i;
            ASSERT_EQ(std::bit_cast<uint32_t>(orr[i]), std::bit_cast<uint32_t>(rr[i]) ^ 0x80000000u);
        }
        t += block;
    }
}
// 100 and 1021 are not multiples of 64, so uneven block lengths are covered too.
INSTANTIATE_TEST_SUITE_P(HostBlocks, InverterThroughHost, ::testing::Values(64, 100, 512, 1021));

// Each host channel is written from its own plug; module channels the host lacks write
// nothing. Input channels the host lacks read its first input (silence without any).
TEST(VstIoModules, ChannelsBeyondTheHostCountTouchNoHostBufferAndReadTheFirstInput) {
    struct case_t {
        int32_t host_in, host_out;
    } cases[] = {{1, 1}, {1, 2}, {0, 2}, {2, 0}, {0, 0}};
    for (const case_t& c : cases) {
        rig r(64, 2, nullptr);
        std::vector<float> in0(64, 0.5f), in1(64, -0.5f), out0(64, 7.0f), out1(64, 7.0f);
        // Two valid pointers are passed whatever the counts say, so use of a channel beyond the
        // count shows as a stray -0.5 or an overwritten 7.0 rather than a crash.
        r.block({in0.data(), in1.data()}, c.host_in, {out0.data(), out1.data()}, c.host_out, 64);
        const float heard0 = c.host_in >= 1 ? 0.5f : 0.0f;
        // With one host input, module channel 1 repeats the first: case {1, 2} expects 0.5 on both
        // outputs, while {0, 2} expects 0 on both.
        const float heard1 = c.host_in >= 2 ? -0.5f : heard0;
        for (int i = 0; i < 64; ++i) {
            // Host channel 0 gets only module channel 0.
            ASSERT_EQ(out0[i], c.host_out >= 1 ? heard0 : 7.0f) << c.host_in << "/" << c.host_out;
            ASSERT_EQ(out1[i], c.host_out >= 2 ? heard1 : 7.0f) << c.host_in << "/" << c.host_out;
        }
    }
}

TEST(VstIoModules, AddsIntoTheHostBuffersWhenTheHostCalledProcess) {
    // The host block of 512 is four times the size given to the rig, so the adding must hold along
    // a longer buffer. Adding twice would give 1.5, and 1.25 is exact in float.
    rig r(128, 1, nullptr, /*replacing=*/false);
    std::vector<float> in(512, 0.25f), out(512, 1.0f);
    r.block({in.data()}, 1, {out.data()}, 1, 512);
    for (float s : out) ASSERT_EQ(s, 1.25f);
}

TEST(VstIoModules, TimerServicesTheQueuesAboutEveryTenMilliseconds) {
    // The expected period is the largest whole number of sub-blocks within 10 ms, but at least
    // one. At 44100 that is 441 samples: four sub-blocks of 96 fit, giving 384, while 1024 is
    // already longer and stays 1024.
    struct case_t {
        float rate;
        int32_t sub_block, period;
    } cases[] = {{44100.0f, 96, 384},
                 {44100.0f, 128, 384},
                 {48000.0f, 96, 480},
                 {44100.0f, 1024, 1024},
                 {8000.0f, 96, 96}};
    for (const case_t& c : cases)
        EXPECT_EQ(ug_vst_out::TimerPeriodFor(c.rate, c.sub_block), c.period) << c.rate << " " << c.sub_block;
}

// MIDI reaching "VST Output" is kept with its time for the host; the ring drops, never cuts.
TEST(VstIoModules, MidiReachingTheOutputWaitsInItsRingWithItsTime) {
    rig r(64, 1, nullptr);
    std::vector<float> in(64, 0.0f), out(64);
    // The bytes are packed lowest first: 0x90 is the status, 0x3C is 60 and 0x40 is 64. Time 10
    // lies inside the 64-sample block that follows.
    r.root->In()->MidiOutput().SendShortMessage(10, 0x403C90);  // note on 60, velocity 64
    r.block({in.data()}, 1, {out.data()}, 1, 64);
    TimedMessageRing& ring = r.root->Out()->OutgoingMidi();
    // A fatal check, so an empty ring is never read; the size check below guards the byte reads in
    // the same way.
    ASSERT_FALSE(ring.IsEmpty());
    timed_message_view v;
    ring.ReadMessage(v);
    EXPECT_EQ(v.time, 10);
    ASSERT_EQ(v.size, 3);
    EXPECT_EQ(v.data1[0], 0x90);
    EXPECT_EQ(v.data1[1], 60);
    EXPECT_EQ(v.data1[2], 64);
}

}  // namespace
