// Per-sample cost of the streaming routines of "Multiply", "Float Adder2" (4 inputs) and
// "Level Adj", each beside a plain loop doing the same arithmetic on the same buffers. The
// module routines are called directly through their process-routine pointer on buffers of one
// sub-block (96 samples), as the run loop calls them.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/TlAudioMaster.h"
#include "engine/UPlug.h"
#include "modules/signal/ug_adder2.h"
#include "modules/signal/ug_math_mult.h"
#include "modules/signal/ug_multiplier.h"
#include "registry/InterfaceObject.h"

namespace {

constexpr int32_t kBlock = 96;

struct buffers {
    alignas(16) float a[kBlock + 8];
    alignas(16) float b[kBlock + 8];
    alignas(16) float c[kBlock + 8];
    alignas(16) float d[kBlock + 8];
    alignas(16) float out[kBlock + 8];
    buffers() {
        for (int i = 0; i < kBlock + 8; ++i) {
            a[i] = 0.001f * i;
            b[i] = 0.5f - 0.002f * i;
            c[i] = 0.25f;
            d[i] = -0.125f + 0.0005f * i;
            out[i] = 0.0f;
        }
    }
};

// Binds a module's audio pins to the given buffers, in pin order, without an engine.
void Bind(ug_base& m, std::vector<float*> blocks) {
    std::vector<InterfaceObject*> pins;
    m.ListInterface(pins);
    for (size_t i = 0; i < pins.size() && i < blocks.size(); ++i) {
        if (auto** member = static_cast<float**>(pins[i]->GetBoundMember())) *member = blocks[i];
    }
    for (auto* p : pins) delete p;
}

template <class Module>
void ModuleBoth(benchmark::State& state) {
    buffers buf;
    Module m;
    Bind(m, {buf.a, buf.b, buf.out});
    m.SetProcessRoutine(&Module::BothLoop);  // what a state change with both inputs streaming installs
    for (auto _ : state) {
        m.process_function.Run(&m, 0, kBlock);
        benchmark::DoNotOptimize(buf.out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

// The plain loops are compiled with the module files' options (cmake/parts/modules.cmake) and
// kept out of inter-procedural analysis: like a process routine they learn neither the count
// nor the buffers' alignment at compile time. (Otherwise GCC clones them for the constant
// count 96 and drops the remainder handling a real sub-block loop needs.)
__attribute__((noipa)) void PlainMultiply(const float* __restrict a, const float* __restrict b,
                                          float* __restrict out, int n) {
    for (int i = 0; i < n; ++i) out[i] = a[i] * 10.0f * b[i];
}
__attribute__((noipa)) void PlainProduct(const float* __restrict a, const float* __restrict b,
                                         float* __restrict out, int n) {
    for (int i = 0; i < n; ++i) out[i] = b[i] * a[i];
}
__attribute__((noipa)) void PlainSum4(const float* __restrict a, const float* __restrict b,
                                      const float* __restrict c, const float* __restrict d,
                                      float* __restrict out, int n) {
    for (int i = 0; i < n; ++i) out[i] = a[i] + b[i] + c[i] + d[i];
}

void BM_Multiply(benchmark::State& s) {
    ModuleBoth<ug_math_mult>(s);
}
void BM_LevelAdj(benchmark::State& s) {
    ModuleBoth<ug_multiplier>(s);
}

void BM_PlainMultiply(benchmark::State& state) {
    buffers buf;
    for (auto _ : state) {
        PlainMultiply(buf.a, buf.b, buf.out, kBlock);
        benchmark::DoNotOptimize(buf.out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

void BM_PlainLevelAdj(benchmark::State& state) {
    buffers buf;
    for (auto _ : state) {
        PlainProduct(buf.a, buf.b, buf.out, kBlock);
        benchmark::DoNotOptimize(buf.out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

// "Float Adder2" with four streaming inputs, through the engine's plugs: four audio outputs of
// a feeding module are joined to the adder and reported streaming, so the adder builds its
// list exactly as in a running graph.
void BM_FloatAdder2x4(benchmark::State& state) {
    TlAudioMaster master(nullptr);
    master.ChooseSubBlockSize(kBlock);
    ug_base feeder;
    ug_adder2 adder;
    feeder.master = adder.master = &master;
    buffers buf;
    plug_description out_pd;
    out_pd.direction = DR_OUT;
    out_pd.datatype = DT_AUDIO;
    adder.AddPlug(new UPlug(&adder, out_pd));
    const float* data[] = {buf.a, buf.b, buf.c, buf.d};
    for (int i = 0; i < 4; ++i) {
        UPlug* src = new UPlug(&feeder, out_pd);
        feeder.AddPlug(src);
        src->AllocateStorage();
        for (int k = 0; k < kBlock; ++k) src->GetSamples()[k] = data[i][k];
        plug_description pd;
        pd.datatype = DT_AUDIO;
        pd.pin_flags = 0x280;
        UPlug* in = new UPlug(&adder, pd);
        adder.AddPlug(in);
        in->AllocateStorage();
        UPlug::Connect(src, in);
    }
    adder.GetPlug(0)->AllocateStorage();
    float* out = adder.GetPlug(0)->GetSamples();
    Bind(adder, {out});
    adder.Open();
    adder.DeleteAllEvents();
    master.RemoveFromRunList(&adder);
    for (int i = 1; i <= 4; ++i) {
        adder.GetPlug(i)->state = ST_RUN;
        adder.OnPlugStateChange(0, adder.GetPlug(i), ST_RUN);
    }
    adder.process_function.Run(&adder, 0, kBlock);  // the run after the changes lists the streams
    for (auto _ : state) {
        adder.process_function.Run(&adder, 0, kBlock);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

// "Float Adder2" with n lines merged into one input, in a running engine: every input is
// announced static again (a new value) and the block runs, as at switch-on, where every input
// changes once. Items are input changes: each costs a constant (the adder counts its
// streaming inputs and lists them once, in its next run), so the block grows linearly with n.
void BM_FloatAdder2FirstBlock(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    TlAudioMaster master(nullptr, TlAudioMaster::kDefaultEventPoolSize + 2 * static_cast<std::size_t>(n));
    master.ChooseSubBlockSize(kBlock);
    master.Start(nullptr);
    ug_base feeder;
    ug_adder2 adder;
    feeder.master = adder.master = &master;
    feeder.sort_order = 2;
    adder.sort_order = 1;
    plug_description out_pd;
    out_pd.direction = DR_OUT;
    out_pd.datatype = DT_AUDIO;
    adder.AddPlug(new UPlug(&adder, out_pd));
    std::vector<UPlug*> sources;
    for (int i = 0; i < n; ++i) {
        UPlug* src = new UPlug(&feeder, out_pd);
        feeder.AddPlug(src);
        src->AllocateStorage();
        for (int k = 0; k < kBlock; ++k) src->GetSamples()[k] = 0.25f;
        plug_description pd;
        pd.datatype = DT_AUDIO;
        pd.pin_flags = 0x280;
        UPlug* in = new UPlug(&adder, pd);
        adder.AddPlug(in);
        in->AllocateStorage();
        UPlug::Connect(src, in);
        sources.push_back(src);
    }
    adder.GetPlug(0)->AllocateStorage();
    Bind(adder, {adder.GetPlug(0)->GetSamples()});
    adder.Open();
    master.SetRunning(true);
    master.ProcessBlock(kBlock);
    for (auto _ : state) {
        for (UPlug* src : sources) src->SetState(master.clock, ST_STATIC);
        master.ProcessBlock(kBlock);
        benchmark::ClobberMemory();
    }
    if (adder.ConstantSum() != 0.25f * static_cast<float>(n)) state.SkipWithError("the adder's sum is wrong");
    if (master.Events().DroppedCount() != 0) state.SkipWithError("events were dropped");
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_PlainSum4(benchmark::State& state) {
    buffers buf;
    for (auto _ : state) {
        PlainSum4(buf.a, buf.d, buf.c, buf.b, buf.out, kBlock);
        benchmark::DoNotOptimize(buf.out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

}  // namespace

BENCHMARK(BM_Multiply);
BENCHMARK(BM_PlainMultiply);
BENCHMARK(BM_FloatAdder2x4);
BENCHMARK(BM_FloatAdder2FirstBlock)->Arg(1000)->Arg(5000)->Arg(20000)->Arg(50000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainSum4);
BENCHMARK(BM_LevelAdj);
BENCHMARK(BM_PlainLevelAdj);
