// The values a hosted plug-in's programs keep, handed from the GUI thread to the audio thread:
// a reader always sees a whole snapshot (never one half written or already freed) while the
// GUI thread publishes new ones, and the program the audio side selected reaches the GUI side
// once, the latest one winning.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "hosting/hosted_vst_programs.h"

namespace {

// A snapshot of `programs` programs of 4 values, each value the snapshot's number; program 1
// keeps nothing.
std::unique_ptr<hosted_program_values> Snapshot(int32_t programs, float number) {
    auto s = std::make_unique<hosted_program_values>();
    s->parameter_count = 4;
    for (int32_t p = 0; p < programs; ++p) {
        s->first.push_back(p == 1 ? -1 : static_cast<int32_t>(s->values.size()));
        if (p != 1) s->values.insert(s->values.end(), 4, number);
    }
    return s;
}

TEST(HostedVstPrograms, AReaderSeesWholeSnapshotsWhileNewOnesArePublished) {
    hosted_vst_programs programs;
    std::atomic<bool> done{false};
    std::atomic<int> torn{0}, read{0};
    std::thread audio([&] {
        while (!done.load()) {
            const hosted_program_values* s = programs.Acquire();
            if (s != nullptr) {
                EXPECT_EQ(s->Of(1), nullptr);
                EXPECT_EQ(s->Of(static_cast<int32_t>(s->first.size())), nullptr);
                const float* v = s->Of(2);
                if (v == nullptr || v[0] != static_cast<float>(s->generation) || v[3] != v[0]) ++torn;
                ++read;
            }
            programs.Release(s);
        }
    });
    programs.Publish(Snapshot(3, 1.0f));
    while (read.load() == 0) std::this_thread::yield();  // the reader is under way
    for (int i = 2; i <= 2000; ++i) programs.Publish(Snapshot(3 + i % 5, static_cast<float>(i)));
    done.store(true);
    audio.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(read.load(), 0);
    EXPECT_EQ(programs.NewestGeneration(), 2000u);
}

TEST(HostedVstPrograms, TheSelectedProgramIsTakenOnceTheLatestWinning) {
    hosted_vst_programs programs;
    int32_t program = -1;
    uint64_t generation = 0;
    EXPECT_FALSE(programs.TakeMidiProgram(program, generation));
    programs.NoteMidiProgram(2, 7);
    programs.NoteMidiProgram(0, 9);
    ASSERT_TRUE(programs.TakeMidiProgram(program, generation));
    EXPECT_EQ(program, 0);
    EXPECT_EQ(generation, 9u);
    EXPECT_FALSE(programs.TakeMidiProgram(program, generation));
}

}  // namespace
