// Per-sample cost of a saw "Oscillator" with a static pitch and with a streaming pitch,
// beside a plain loop that reads and linearly interpolates one 512-point table at a phase
// that advances by a fixed increment. The module routine is called through its process-
// routine pointer on one sub-block (96 samples), as the run loop calls it.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "registry/InterfaceObject.h"
#include "engine/ConnectPlugs.h"
#include "engine/TlAudioMaster.h"
#include "engine/UPlug.h"
#include "modules/signal/ug_oscillator2.h"
#include "modules/signal/wavetable_set.h"

namespace {

constexpr int32_t kBlock = 96;

// An opened oscillator playing a saw at about 440 Hz; with `stream_pitch` its pitch input
// streams a slowly varying voltage that stays within one table's band.
struct saw_rig {
    explicit saw_rig(bool stream_pitch) : master(nullptr) {
        master.ChooseSubBlockSize(kBlock);
        osc.master = &master;
        std::vector<InterfaceObject*> pins;
        osc.ListInterface(pins);
        int32_t index = 0;
        for (InterfaceObject* d : pins) {
            if (!IsPlugLessDescription(*d)) osc.AddPlug(MakePlugFromDescription(&osc, *d, index, true));
            ++index;
            delete d;
        }
        osc.SetupAllPlugStorage();
        osc.GetPlug(ug_oscillator2::PN_WAVEFORM)->EnumValue() = ug_oscillator2::WS_SAW;
        // The pitch comes from an output plug of a bare module, as from a module upstream.
        source.master = &master;
        InterfaceObject out(nullptr, DT_AUDIO, u"Out", DR_OUT, DT_AUDIO, u"", u"", 0, u"", &source_block);
        source.AddPlug(MakePlugFromDescription(&source, out, 0, true));
        source.SetupAllPlugStorage();
        UPlug* pitch = osc.GetPlug(ug_oscillator2::PN_PITCH);
        UPlug::Connect(source.GetPlug(0), pitch);
        master.Start(nullptr);
        osc.Open();
        float* block = pitch->GetSamples();
        for (int32_t i = 0; i < kBlock + 8; ++i) block[i] = stream_pitch ? 0.5f + 0.0001f * (i % 17) : 0.5f;
        pitch->state = stream_pitch ? ST_RUN : ST_STATIC;
        osc.OnPlugStateChange(0, pitch, pitch->state);
        Run(64);  // past the first table fade
    }
    void Run(int n) {
        for (int k = 0; k < n; ++k) osc.process_function.Run(&osc, 0, kBlock);
    }
    TlAudioMaster master;
    ug_base source;
    float* source_block = nullptr;
    ug_oscillator2 osc;
};

void SawOscillator(benchmark::State& state, bool stream_pitch) {
    saw_rig rig(stream_pitch);
    float* out = rig.osc.GetPlug(ug_oscillator2::PN_OUT)->GetSamples();
    for (auto _ : state) {
        rig.osc.process_function.Run(&rig.osc, 0, kBlock);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

void BM_OscillatorSawStaticPitch(benchmark::State& s) {
    SawOscillator(s, false);
}
void BM_OscillatorSawStreamingPitch(benchmark::State& s) {
    SawOscillator(s, true);
}

// Compiled with the module files' options and kept out of inter-procedural analysis, so it
// learns neither the count nor the table at compile time.
__attribute__((noipa)) uint32_t PlainTableLoop(const float* __restrict table, float* __restrict out, uint32_t phase,
                                               uint32_t increment, int n) {
    for (int i = 0; i < n; ++i) {
        out[i] = ReadWavetable(table, phase);
        phase += increment;
    }
    return phase;
}

void BM_PlainTableRead(benchmark::State& state) {
    const float* table = OscillatorWavetables().smooth_saw.Table(6).values.get();
    alignas(16) float out[kBlock + 8] = {};
    uint32_t phase = 0;
    const uint32_t increment = static_cast<uint32_t>(440.0 * 4294967296.0 / 44100.0);
    for (auto _ : state) {
        phase = PlainTableLoop(table, out, phase, increment, kBlock);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

}  // namespace

BENCHMARK(BM_OscillatorSawStaticPitch);
BENCHMARK(BM_OscillatorSawStreamingPitch);
BENCHMARK(BM_PlainTableRead);
