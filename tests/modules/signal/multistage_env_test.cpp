// "Multistage Env" and the sharing of its segment tables between the GUI and audio threads.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "modules/signal/env_table_holder.h"
#include "modules/signal/ug_envelope_ms.h"
#include "support/PinDefaults.h"
#include "support/TestGraph.h"

namespace {

using records = std::vector<env_segment>;

// The table-changed notification as the queue service delivers it: an event at `time`.
void Notify(ug_envelope_ms* m, int64_t time) {
    m->AddEvent(time, UET_UI_NOTIFY, ug_envelope_ms::kTableChanged, 0);
}

// Each record is target level, rate in level units per second, and a flag: 0 passes on to the next
// record, 1 holds there while the gate is high, 2 ends the table. At 44100 Hz the ramps take 1.0 /
// 10 = 4410 samples, 0.5 / 1 = 22050 and 0.5 / 2 = 11025.
const records kThreeSegments = {{1.0f, 10.0f, 0}, {0.5f, 1.0f, 1}, {0.0f, 2.0f, 2}};

// Member order matters: the holder is declared before the graph and so destroyed after it, because
// voices give back their table only when the graph goes.
struct ms_graph {
    env_table_holder holder;
    TestGraph g{64};
    ug_envelope_ms* m;
    test_source* gate;
    test_sink* sink;
    // The gate rises at 0 and falls at `fall` (never when negative), and rises again at
    // `rise_again` (never when negative).
    ms_graph(const records& table, int64_t fall, bool stream_overall = false, int64_t rise_again = -1) {
        holder.Publish(table);
        m = g.Add(new ug_envelope_ms());
        m->SetTableHolder(&holder);
        gate = g.Static(m, ug_envelope_ms::PN_GATE, 0.5f);
        if (fall >= 0) gate->StaticAt(fall, 0.0f);
        if (rise_again >= 0) gate->StaticAt(rise_again, 0.5f);
        if (stream_overall) g.Stream(m, ug_envelope_ms::PN_OVERALL, [](int64_t t) { return (t % 7) * 0.1f; });
        FeedPinDefaults(g, m);
        sink = g.Sink(m, ug_envelope_ms::PN_OUT);
        g.Start();
    }
    // Runs whole blocks of 64, so the clock can pass `t` by up to 63 samples: RunTo(39000) stops
    // at 39040. Checks that need an exact position use g.Clock() or a multiple of 64. A time
    // already reached runs nothing.
    void RunTo(int64_t t) {
        while (g.Clock() < t) g.Run(1);
    }
};

TEST(MultistageEnv, TableRampsByRatePerSecondHoldsAndReleasesToTheEndLevel) {
    ms_graph e(kThreeSegments, 40000);
    e.RunTo(64);
    EXPECT_EQ(e.m->CurrentSegment(), 0);
    // 10 per second / 44100 = 0.000226757 per sample.
    EXPECT_FLOAT_EQ(e.m->Slope(), 0.00022675737f);
    EXPECT_EQ(e.m->SamplesLeft() + 64, 4410);
    e.RunTo(4480);
    // Counting from 0, sample 4409 is the last of the 4410 ramp samples, so it is the first to
    // reach the level.
    EXPECT_FLOAT_EQ(e.sink->samples[4409], 1.0f);
    EXPECT_LT(e.sink->samples[4408], 1.0f);
    EXPECT_EQ(e.m->CurrentSegment(), 1);
    // 0.5 down at 1 per second: 22050 samples from the sample after the first ramp.
    EXPECT_EQ(e.m->SamplesLeft() + (e.g.Clock() - 4410), 22050);
    e.RunTo(39000);
    EXPECT_FLOAT_EQ(e.sink->samples.back(), 0.5f);
    // The second ramp ended at 4410 + 22050 = 26460. With the level held and the inputs static,
    // nothing is left to compute and the module leaves the run list.
    EXPECT_FALSE(e.g.InRunList(e.m));
    // The release needs 11025 samples, so it is over at 51025; sample 5512 of it is the halfway
    // point, at 0.25.
    e.RunTo(40000 + 11100);
    EXPECT_EQ(e.m->CurrentSegment(), 2);
    EXPECT_NEAR(e.sink->samples[40000 + 5512], 0.25f, 1e-3f);
    EXPECT_EQ(e.sink->samples.back(), 0.0f);
}

// The only record carries the end flag, so no later record exists to release to. The ramp takes
// 0.6 / 100 s, about 265 samples, and the fall of the gate at 2000 must not move the level.
TEST(MultistageEnv, FirstRecordEndingTheTableRampsThereAndStaysAfterTheGateFalls) {
    ms_graph e({{0.6f, 100.0f, 2}}, 2000);
    e.RunTo(1900);
    EXPECT_EQ(e.m->EndSegment(), 0);
    EXPECT_FLOAT_EQ(e.sink->samples[1800], 0.6f);
    e.RunTo(3000);
    EXPECT_FLOAT_EQ(e.sink->samples.back(), 0.6f);
}

// An envelope at rest stays where it is when the table changes: released at its end (without
// a sustain record the end is also the sustain segment), or resumed as an idle voice. The next
// gate plays the new table.
TEST(MultistageEnv, ATableChangeLeavesAnEnvelopeAtRestWhereItIs) {
    const records kSecond = {{0.2f, 100.0f, 2}};
    {
        ms_graph e({{0.6f, 100.0f, 2}}, 2000, false, 8000);
        e.RunTo(4032);
        ASSERT_FLOAT_EQ(e.sink->samples.back(), 0.6f);
        e.holder.Publish(kSecond);
        Notify(e.m, e.g.Clock());
        // 8000 is a multiple of 64, so the last sample here is 7999, just before the gate rises. A
        // table change that started a ramp would have reached 0.2 long before.
        e.RunTo(8000);
        EXPECT_FLOAT_EQ(e.sink->samples.back(), 0.6f) << "released at its end";
        e.RunTo(8000 + 1000);
        EXPECT_FLOAT_EQ(e.sink->samples.back(), 0.2f) << "the next gate";
    }
    {
        ms_graph e({{0.6f, 100.0f, 2}}, 2000);
        e.RunTo(4032);
        e.m->Resume();
        e.holder.Publish(kSecond);
        // Called directly, not through the event queue, so level and slope are read with no block
        // run in between.
        e.m->OnUiNotify(ug_envelope_ms::kTableChanged, 0);
        EXPECT_EQ(e.m->Level(), 0.0f) << "resumed with its gate low";
        EXPECT_EQ(e.m->Slope(), 0.0f) << "resumed with its gate low";
    }
}

// Taken literally, a rate of 0 is a slope of 0 that never arrives. The second record repeats the
// level, so the jump is the only movement.
TEST(MultistageEnv, RateZeroJumpsInOneSample) {
    ms_graph e({{0.8f, 0.0f, 0}, {0.8f, 1.0f, 1}, {0.0f, 1.0f, 2}}, -1);
    e.RunTo(64);
    EXPECT_FLOAT_EQ(e.sink->samples[0], 0.8f);
}

TEST(MultistageEnv, StaticOverallLevelChangeWhileHoldingIsANewStaticValue) {
    env_table_holder holder;
    holder.Publish(kThreeSegments);
    TestGraph g(64);
    auto* m = g.Add(new ug_envelope_ms());
    m->SetTableHolder(&holder);
    g.Static(m, ug_envelope_ms::PN_GATE, 0.5f);
    test_source* overall = g.Static(m, ug_envelope_ms::PN_OVERALL, 1.0f);
    // The hold began at 26460, so the module is already asleep when this value arrives and has to
    // wake for it. The output goes from 0.5 * 1.0 to 0.5 * 0.5.
    overall->StaticAt(30016, 0.5f);
    auto* sink = g.Sink(m, ug_envelope_ms::PN_OUT);
    g.Start();
    g.Run(30016 / 64 + 4);
    EXPECT_FLOAT_EQ(sink->samples[30015], 0.5f);
    EXPECT_FLOAT_EQ(sink->samples[30016], 0.25f);
    EXPECT_EQ(sink->states.back().state, ST_STATIC);
    EXPECT_EQ(sink->states.back().time, 30016);
    EXPECT_FALSE(g.InRunList(m));
}

TEST(MultistageEnv, StreamingOverallLevelIsFollowedWhileHolding) {
    ms_graph e(kThreeSegments, -1, true);
    e.RunTo(30000);
    EXPECT_TRUE(e.g.InRunList(e.m));
    // Ten samples cover the full period of 7, including the factor 0. Falling asleep in the hold
    // would freeze the output at one of these products.
    for (int64_t t = 29000; t < 29010; ++t) EXPECT_NEAR(e.sink->samples[t], 0.5f * (t % 7) * 0.1f, 1e-6f);
}

TEST(MultistageEnv, SustainLevelEditWhileHoldingGlidesAtTheRecordsRate) {
    ms_graph e(kThreeSegments, -1);
    e.RunTo(30016);
    ASSERT_FLOAT_EQ(e.sink->samples.back(), 0.5f);
    const env_segment_table* first = e.holder.Newest();
    e.holder.Publish({{1.0f, 10.0f, 0}, {0.3f, 1.0f, 1}, {0.0f, 2.0f, 2}});
    Notify(e.m, e.g.Clock());
    e.RunTo(30016 + 64);
    // 0.2 at 1 per second: a glide, not a jump.
    EXPECT_LT(e.sink->samples[30016 + 10], 0.5f);
    // Ten samples at 1 per second move the level by only about 0.0002; the whole glide of 0.2
    // takes 8820 samples, inside the 9000 run below.
    EXPECT_GT(e.sink->samples[30016 + 10], 0.49f);
    e.RunTo(30016 + 9000);
    EXPECT_FLOAT_EQ(e.sink->samples.back(), 0.3f);
    // The old table is no longer used; the GUI frees it on its next collection.
    EXPECT_EQ(first->UseCount(), 0);
    // This call may free the old table, so `first` must not be read after it.
    EXPECT_EQ(e.holder.CollectReleased(), 0u);
    EXPECT_EQ(e.holder.Newest()->UseCount(), 1);
}

TEST(MultistageEnv, UseCountsFollowVoicesAndReturnToZeroOnClose) {
    env_table_holder holder;
    holder.Publish(kThreeSegments);
    // The holder lives outside the inner scope, so the count can still be read once the graph is
    // gone.
    const env_segment_table* t = holder.Newest();
    {
        TestGraph g(64);
        auto* a = g.Add(new ug_envelope_ms());
        auto* b = g.Add(new ug_envelope_ms());
        a->SetTableHolder(&holder);
        b->SetTableHolder(&holder);
        FeedPinDefaults(g, a);
        FeedPinDefaults(g, b);
        g.Start();
        g.Run(2);
        EXPECT_EQ(t->UseCount(), 2);
        // One voice is closed by hand and the other goes with the graph. If the closed voice gave
        // its table back a second time, the final count would be below 0.
        a->Close();
        EXPECT_EQ(t->UseCount(), 1);
    }
    EXPECT_EQ(t->UseCount(), 0);
}

// The gate is high, yet with no table there is nothing to play; the module must also go to sleep
// instead of waiting for a table.
TEST(MultistageEnv, WithoutATableHolderItHoldsZero) {
    TestGraph g(64);
    auto* m = g.Add(new ug_envelope_ms());
    g.Static(m, ug_envelope_ms::PN_GATE, 0.5f);
    FeedPinDefaults(g, m);
    auto* sink = g.Sink(m, ug_envelope_ms::PN_OUT);
    g.Start();
    g.Run(4);
    EXPECT_EQ(sink->samples.back(), 0.0f);
    EXPECT_FALSE(g.InRunList(m));
}

TEST(MultistageEnv, TableShrinkingUnderARunningSegmentStaysInsideTheNewTable) {
    // The first ramp takes 44100 samples and the second 0.1 / 1 s = 4410, so at about 46100
    // segment 1 is running. That index does not exist in the one-record table published next.
    ms_graph e({{1.0f, 1.0f, 0}, {0.9f, 1.0f, 0}, {0.8f, 1.0f, 0}, {0.5f, 1.0f, 1}, {0.0f, 1.0f, 2}}, -1);
    e.RunTo(44100 + 2000);
    ASSERT_EQ(e.m->CurrentSegment(), 1);
    e.holder.Publish({{0.2f, 1.0f, 2}});
    Notify(e.m, e.g.Clock());
    // One more block is enough to deliver the event queued at the current clock.
    e.RunTo(e.g.Clock() + 1);
    EXPECT_EQ(e.m->CurrentSegment(), 0);
    e.RunTo(44100 * 3);
    EXPECT_FLOAT_EQ(e.sink->samples.back(), 0.2f);
}

// ---- Sharing between threads (also run under ThreadSanitizer) ----

TEST(EnvTableSharing, GuiPublishingWhileVoicesSwapTablesFreesOnlyReleasedTables) {
    env_table_holder holder;
    holder.Publish(kThreeSegments);
    std::atomic<bool> done{false};
    std::thread gui([&] {
        for (int i = 0; !done.load(std::memory_order_acquire); ++i) {
            // Levels run from 0.2 to just under 0.8 and repeat after 2000 tables, so neighbouring
            // tables differ.
            const float level = 0.2f + 0.0003f * static_cast<float>(i % 2000);
            holder.Publish({{1.0f, 200.0f, 0}, {level, 100.0f, 1}, {0.0f, 300.0f, 2}});
        }
    });
    std::atomic<int64_t> checksum{0};
    std::thread audio([&] {
        TestGraph g(64);
        ug_envelope_ms* voices[3];
        for (auto*& v : voices) {
            v = g.Add(new ug_envelope_ms());
            v->SetTableHolder(&holder);
            // The gate flips every 300 samples, out of step with the blocks of 64, so segments
            // change at varying places within a block.
            g.Stream(v, ug_envelope_ms::PN_GATE, [](int64_t t) { return (t / 300) % 2 ? 0.0f : 0.5f; });
            FeedPinDefaults(g, v);
        }
        g.Start();
        int64_t sum = 0;
        for (int block = 0; block < 400; ++block) {
            for (auto* v : voices) {
                // Each voice is told of a change before every block, so it swaps tables while the
                // GUI thread keeps publishing.
                v->OnUiNotify(ug_envelope_ms::kTableChanged, 0);
                // Fetched after the notification, which may have replaced the table. The voice's
                // use count keeps this one alive while its records are summed; reading them lets
                // ThreadSanitizer see a table freed or written too early.
                const env_segment_table* t = v->TableInUse();
                for (int32_t i = 0; i < t->size(); ++i)
                    sum += static_cast<int64_t>(t->data()[i].level * 1000);
            }
            g.Run(1);
        }
        checksum = sum;
        for (auto* v : voices) v->Close();
        // Stored after the voices close; the release pairs with the acquire in the GUI loop, which
        // ends only on this flag. That is why joining `gui` first still waits for the audio work.
        done.store(true, std::memory_order_release);
    });
    gui.join();
    audio.join();
    EXPECT_GT(checksum.load(), 0);
    EXPECT_EQ(holder.CollectReleased(), 0u);
    EXPECT_EQ(holder.Newest()->UseCount(), 0);
}

}  // namespace
