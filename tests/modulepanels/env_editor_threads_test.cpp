// The envelope editor dragging points (GUI thread: every step publishes a segment table)
// while voices on an audio thread take each new table and play it. Run under
// ThreadSanitizer by scripts/test-all.sh; TL_STRESS_SECONDS sets the length (0.5 s by
// default).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "modulepanels/Ctl_Env_Edit.h"
#include "modules/signal/ug_envelope_ms.h"
#include "tests/support/PinDefaults.h"
#include "tests/support/TestGraph.h"

namespace {

double StressSeconds() {
    const char* env = std::getenv("TL_STRESS_SECONDS");
    const double s = env != nullptr ? std::atof(env) : 0.5;
    return s > 0.0 ? s : 0.5;
}

TEST(EnvEditorThreads, DraggingPointsWhileVoicesPlayTheTables) {
    Ctl_Env_Edit env;
    env.SetValueFromText(0, Ctl_Env_Edit::kDefaultShape);
    env.SendSegmentTable();
    std::atomic<bool> done{false};
    std::atomic<int64_t> blocks{0};
    std::thread audio([&] {
        TestGraph g(64);
        ug_envelope_ms* voices[3];
        for (auto*& v : voices) {
            v = g.Add(new ug_envelope_ms());
            v->SetTableHolder(&env.TableHolder());
            g.Stream(v, ug_envelope_ms::PN_GATE, [](int64_t t) { return (t / 3000) % 2 ? 0.0f : 0.5f; });
            FeedPinDefaults(g, v);
        }
        g.Start();
        int64_t n = 0;
        while (!done.load(std::memory_order_acquire)) {
            // What the module does when the document tells it the table changed.
            for (auto* v : voices) v->OnUiNotify(ug_envelope_ms::kTableChanged, 0);
            g.Run(1);
            ++n;
        }
        for (auto* v : voices) v->Close();
        blocks = n;
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(StressSeconds());
    constexpr int kW = 300, kH = 100;
    int64_t drags = 0;
    while (std::chrono::steady_clock::now() < end) {
        // The middle point (0.4 s, level 0.8) dragged back and forth, then put back.
        const auto& p = env.Breakpoints()[1];
        const int x = static_cast<int>((env.Offset() + p.time) * kW / env.Span());
        const int y = static_cast<int>(kH / 2.0f - p.level * kH / 2.0f);
        env.MouseDown(x, y, kW, kH);
        for (int step = 0; step < 20; ++step) env.MouseMove(x + (step % 10) * 3, y + step % 7, kW, kH, true);
        env.MouseUp();
        env.SetValueFromText(0, Ctl_Env_Edit::kDefaultShape);
        env.TableHolder().CollectReleased();
        ++drags;
    }
    done.store(true, std::memory_order_release);
    audio.join();
    EXPECT_GT(drags, 0);
    EXPECT_GT(blocks.load(), 0);
    // Every table but the newest is freed once the voices let go.
    EXPECT_EQ(env.TableHolder().CollectReleased(), 0u);
}

}  // namespace
