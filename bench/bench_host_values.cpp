// The record of the host's values, per block of the audio side: the cost of a block's start
// when nothing changed, and of host values set and played (`range(0)` entries, each set once
// before every block).

#include <benchmark/benchmark.h>

#include "params/HostValueRecord.h"

namespace {

void BM_HostValuesIdleBlock(benchmark::State& state) {
    HostValueRecord record(static_cast<int32_t>(state.range(0)));
    for (auto _ : state) {
        record.TakeForAudio([](int32_t, int32_t, float x) { benchmark::DoNotOptimize(x); });
    }
}
BENCHMARK(BM_HostValuesIdleBlock)->Arg(16)->Arg(2048);

void BM_HostValuesSetAndPlayed(benchmark::State& state) {
    const auto entries = static_cast<int32_t>(state.range(0));
    HostValueRecord record(entries);
    float v = 0.0f;
    for (auto _ : state) {
        v = v > 0.9f ? 0.0f : v + 0.01f;
        for (int32_t i = 0; i < entries; ++i) record.SetFromHost(i, record.Program(), v);
        record.TakeForAudio([](int32_t, int32_t, float x) { benchmark::DoNotOptimize(x); });
        record.TakeForGui([](int32_t, int32_t, float x) { benchmark::DoNotOptimize(x); });
    }
    state.SetItemsProcessed(state.iterations() * entries);
}
BENCHMARK(BM_HostValuesSetAndPlayed)->Arg(16)->Arg(1025)->Arg(2048);

}  // namespace
