// A polyphonic instrument built the way the graph build builds it: "Midi to CV" -> sine
// "Oscillator" -> "VCA" with an "ADSR" on its volume, the voices summed into one output, a
// voice monitor per voice. Measured: the cost of one 64-sample block per sounding voice at 1,
// 16 and 64 voices, and the cost of a note-on/note-off pair (each with its block) beside the
// same blocks with no notes.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "registry/InterfaceObject.h"
#include "engine/ConnectPlugs.h"
#include "registry/ModuleFactory.h"
#include "engine/TlAudioMaster.h"
#include "engine/UPlug.h"
#include "engine/ug_container.h"
#include "modules/control/ug_midi_to_cv.h"
#include "modules/control/ug_voice_monitor.h"
#include "registry/pin_list_helpers.h"
#include "modules/signal/ug_adder2.h"
#include "modules/signal/ug_adsr.h"
#include "modules/signal/ug_oscillator2.h"
#include "modules/signal/ug_vca.h"
#include "modules/signal/ug_voice_mute.h"

namespace {

constexpr int32_t kBlock = 64;

class output_sink : public ug_base {
public:
    ug_base* Create() override { return new output_sink(); }
    void ListInterface(std::vector<InterfaceObject*>& d) override {
        module_pins::audio(d, &in_, u"In", DR_IN, u"0", u"", pin_flags::linearInput);
    }
    void Open() override {
        ug_base::Open();
        SetProcessRoutine(&output_sink::Run);
    }
    void Run(int32_t start, int32_t count) {
        for (int32_t i = 0; i < count; ++i) sum += in_[start + i];
    }
    float sum = 0.0f;

private:
    float* in_ = nullptr;
};

struct instrument {
    ModuleFactory registry;
    TlAudioMaster master{nullptr};
    std::unique_ptr<ug_container> root{new ug_container()};
    ug_midi_to_cv* cv = nullptr;

    explicit instrument(int32_t voices) {
        for (auto [id, f] : {std::pair<const char16_t*, dsp_factory_fn>{u"Float Adder2", &ug_adder2::CreateInstance},
                             {u"TL Voice Mute", &ug_voice_mute::CreateInstance},
                             {u"VoiceMonitor", &ug_voice_monitor::CreateInstance}})
            registry.RegisterModule(Module_Info::ConstructBuiltIn(id, 0, 0, nullptr, f, 0));
        ug_container::UseModuleRegistry(&registry);
        InstallGraphBuildHooks();
        master.ChooseSubBlockSize(kBlock);
        root->master = &master;
        root->SetPolyphony(voices);
        root->SetPolyphonyReserve(0);
        cv = Add(static_cast<ug_midi_to_cv*>(ug_midi_to_cv::CreateInstance()));
        auto* osc = Add(ug_oscillator2::CreateInstance());
        auto* env = Add(ug_adsr::CreateInstance());
        auto* vca = Add(ug_vca::CreateInstance());
        auto* out = Add(new output_sink());
        ConnectPlugs(cv->GetPlug(ug_midi_to_cv::PN_PITCH), osc->GetPlug(ug_oscillator2::PN_PITCH));
        ConnectPlugs(cv->GetPlug(ug_midi_to_cv::PN_GATE), env->GetPlug(ug_adsr::PN_GATE));
        ConnectPlugs(osc->GetPlug(ug_oscillator2::PN_OUT), vca->GetPlug(ug_vca::PN_SIGNAL));
        ConnectPlugs(env->GetPlug(ug_adsr::PN_OUT), vca->GetPlug(ug_vca::PN_VOLUME));
        ConnectPlugs(vca->GetPlug(ug_vca::PN_OUT), out->GetPlug(0));
        osc->GetPlug(ug_oscillator2::PN_WAVEFORM)->SetValueFromText(u"0");
        for (ug_base* m : {static_cast<ug_base*>(cv), osc, env, vca}) FeedDefaults(m);
        root->FlattenConnections();
        root->ComputeSortOrder();
        root->CreateVoices();
        master.Start(root.get());
    }
    ~instrument() {
        root.reset();
        ug_container::UseModuleRegistry(nullptr);
    }
    template <class T>
    T* Add(T* m) {
        m->master = &master;
        master.RegisterObject(m);
        root->AddModule(m);
        m->CreatePlugsFromDescriptions();
        m->SetupAllPlugStorage();
        return m;
    }
    static void FeedDefaults(ug_base* m) {
        std::vector<InterfaceObject*> list;
        m->ListInterface(list);
        for (int32_t i = 0; i < static_cast<int32_t>(list.size()) && i < m->PlugCount(); ++i) {
            const InterfaceObject* d = list[static_cast<size_t>(i)];
            if (d->GetDatatype() == DT_AUDIO && d->GetDirection() == DR_IN && !m->GetPlug(i)->IsConnected())
                m->GetPlug(i)->SetValueFromText(d->GetValueText());
        }
        for (InterfaceObject* d : list) delete d;
    }
    void Midi(uint8_t status, uint8_t key, uint8_t velocity) {
        const uint8_t bytes[3] = {status, key, velocity};
        cv->OnMidiData(3, bytes);
    }
};

void BM_InstrumentBlockPerVoice(benchmark::State& state) {
    const auto voices = static_cast<int32_t>(state.range(0));
    instrument synth(voices);
    for (int32_t v = 0; v < voices; ++v) synth.Midi(0x90, static_cast<uint8_t>(36 + v), 100);
    for (int i = 0; i < 64; ++i) synth.master.ProcessBlock(kBlock);  // past the attack
    for (auto _ : state) synth.master.ProcessBlock(kBlock);
    state.counters["ns_per_voice_block"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * voices, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_InstrumentBlockPerVoice)->Arg(1)->Arg(16)->Arg(64);

// One note-on and one note-off, each followed by a block, on a 16-voice instrument. The
// released notes keep sounding through their release, so the time includes the voices the
// pairs keep busy (the steady state of fast repeated notes), not only the MIDI handling.
void BM_NoteOnOffPair(benchmark::State& state) {
    instrument synth(16);
    uint8_t key = 40;
    for (auto _ : state) {
        synth.Midi(0x90, key, 100);
        synth.master.ProcessBlock(kBlock);
        synth.Midi(0x80, key, 0);
        synth.master.ProcessBlock(kBlock);
        key = static_cast<uint8_t>(40 + (key - 39) % 24);
    }
}
BENCHMARK(BM_NoteOnOffPair);

// The same two blocks with no notes: the difference to the pair above is the notes' cost.
void BM_TwoIdleBlocks(benchmark::State& state) {
    instrument synth(16);
    for (auto _ : state) {
        synth.master.ProcessBlock(kBlock);
        synth.master.ProcessBlock(kBlock);
    }
}
BENCHMARK(BM_TwoIdleBlocks);

}  // namespace
