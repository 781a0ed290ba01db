// Per-sample cost of an "ADSR" in its attack and of a "VCA" with a streaming Volume, each
// beside a plain loop doing the same arithmetic on the same buffers. The module routines are
// called through their process-routine pointer on one sub-block (96 samples), as the run loop
// calls them.

#include <benchmark/benchmark.h>

#include <vector>

#include "registry/InterfaceObject.h"
#include "engine/ConnectPlugs.h"
#include "engine/TlAudioMaster.h"
#include "engine/UPlug.h"
#include "modules/signal/ug_adsr.h"
#include "modules/signal/ug_vca.h"

namespace {

constexpr int32_t kBlock = 96;

// An ADSR whose attack can be restarted from 0 without a gate event, so every measured block
// is a block of the attack ramp.
class attack_adsr : public ug_adsr {
public:
    void Restart() {
        clock = 0;
        level = 0.0f;
        current_segment = 0;
        slope = 1.0f;
        SetupSegment();
    }
};

// Plugs and storage from the module's pin list, as the graph build makes them.
void MakePlugs(ug_base& m) {
    std::vector<InterfaceObject*> pins;
    m.ListInterface(pins);
    for (size_t i = 0; i < pins.size(); ++i) {
        m.AddPlug(MakePlugFromDescription(&m, *pins[i], static_cast<int32_t>(i), true));
        delete pins[i];
    }
    m.SetupAllPlugStorage();
}

// Feeds every audio input of `m` from an output of `feeder` holding a constant, as a static
// upstream module would.
void FeedInputs(ug_base& feeder, ug_base& m, const std::vector<float>& values) {
    plug_description pd;
    pd.direction = DR_OUT;
    pd.datatype = DT_AUDIO;
    size_t next = 0;
    for (UPlug* in : m.plugs) {
        if (in->direction != DR_IN || in->datatype != DT_AUDIO || next >= values.size()) continue;
        UPlug* src = new UPlug(&feeder, pd);
        feeder.AddPlug(src);
        src->AllocateStorage();
        float* samples = src->GetSamples();
        for (int32_t i = 0; i < kBlock; ++i) samples[i] = values[next];
        ++next;
        UPlug::Connect(src, in);
    }
}

void BM_AdsrAttack(benchmark::State& state) {
    TlAudioMaster master(nullptr);
    master.ChooseSubBlockSize(kBlock);
    attack_adsr m;
    m.master = &master;
    MakePlugs(m);
    ug_base feeder;
    feeder.master = &master;
    // Gate high; attack 10 V (a ramp of 444500 samples); decay, sustain, release; overall 8 V.
    FeedInputs(feeder, m, {0.5f, 1.0f, 0.5f, 0.7f, 0.4f, 0.8f});
    m.Open();
    m.DeleteAllEvents();
    m.Restart();
    float* out = m.GetPlug(ug_adsr::PN_OUT)->GetSamples();
    for (auto _ : state) {
        if (m.SamplesLeft() < kBlock) m.Restart();
        m.process_function.Run(&m, 0, kBlock);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

// The plain loops are compiled with the module files' options (cmake/parts/modules.cmake) and
// kept out of inter-procedural analysis, so they learn neither the count nor the alignment.
__attribute__((noipa)) void PlainRamp(float* __restrict out, float from, float step, int n) {
    for (int i = 0; i < n; ++i) out[i] = from + static_cast<float>(i + 1) * step;
}

void BM_PlainRamp(benchmark::State& state) {
    alignas(16) float out[kBlock + 8] = {};
    float value = 0.0f;
    const float step = 1e-6f;
    for (auto _ : state) {
        PlainRamp(out, value, step, kBlock);
        value += kBlock * step;
        if (value > 0.5f) value = 0.0f;
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

struct vca_buffers {
    alignas(16) float signal[kBlock + 8];
    alignas(16) float volume[kBlock + 8];
    alignas(16) float out[kBlock + 8];
    vca_buffers() {
        for (int i = 0; i < kBlock + 8; ++i) {
            signal[i] = 0.3f - 0.004f * i;
            volume[i] = 0.2f + 0.0075f * i;  // 2 V .. 9.8 V, within the table
            out[i] = 0.0f;
        }
    }
};

void BindVca(ug_vca& m, vca_buffers& b) {
    std::vector<InterfaceObject*> pins;
    m.ListInterface(pins);
    float* blocks[] = {b.signal, b.volume, b.out};
    for (size_t i = 0; i < 3; ++i) *static_cast<float**>(pins[i]->GetBoundMember()) = blocks[i];
    for (auto* p : pins) delete p;
}

template <class Routine>
void VcaStreaming(benchmark::State& state, int16_t curve, Routine routine) {
    vca_buffers buf;
    ug_vca m;
    BindVca(m, buf);
    std::vector<InterfaceObject*> pins;
    m.ListInterface(pins);
    *static_cast<int16_t*>(pins[ug_vca::PN_CURVE]->GetBoundMember()) = curve;
    for (auto* p : pins) delete p;
    m.Open();  // picks the curve's table
    m.DeleteAllEvents();
    m.SetProcessRoutine(routine);  // what a streaming Volume installs
    for (auto _ : state) {
        m.process_function.Run(&m, 0, kBlock);
        benchmark::DoNotOptimize(buf.out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

void BM_VcaExponential(benchmark::State& s) {
    VcaStreaming(s, ug_vca::CURVE_EXP, &ug_vca::ProcessCurve);
}
void BM_VcaLinear(benchmark::State& s) {
    VcaStreaming(s, ug_vca::CURVE_LINEAR, &ug_vca::ProcessLinear);
}

__attribute__((noipa)) void PlainTableGain(const float* __restrict in, const float* __restrict vol,
                                           const float* __restrict table, float* __restrict out, int n) {
    for (int i = 0; i < n; ++i) {
        float p = vol[i] * 512.0f;
        p = p > 0.0f ? p : 0.0f;
        p = p < 512.0f ? p : 512.0f;
        const int k = static_cast<int>(p);
        const float f = p - static_cast<float>(k);
        out[i] = in[i] * (table[k] + f * (table[k + 1] - table[k]));
    }
}

__attribute__((noipa)) void PlainLinearGain(const float* __restrict in, const float* __restrict vol,
                                            float* __restrict out, int n) {
    for (int i = 0; i < n; ++i) out[i] = in[i] * (vol[i] > 0.0f ? vol[i] : 0.0f);
}

void BM_PlainTableGain(benchmark::State& state) {
    vca_buffers buf;
    const float* table = ug_vca::ExpCurveTable();
    for (auto _ : state) {
        PlainTableGain(buf.signal, buf.volume, table, buf.out, kBlock);
        benchmark::DoNotOptimize(buf.out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

void BM_PlainLinearGain(benchmark::State& state) {
    vca_buffers buf;
    for (auto _ : state) {
        PlainLinearGain(buf.signal, buf.volume, buf.out, kBlock);
        benchmark::DoNotOptimize(buf.out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

}  // namespace

BENCHMARK(BM_AdsrAttack);
BENCHMARK(BM_PlainRamp);
BENCHMARK(BM_VcaExponential);
BENCHMARK(BM_PlainTableGain);
BENCHMARK(BM_VcaLinear);
BENCHMARK(BM_PlainLinearGain);
