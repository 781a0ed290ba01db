// Voice allocation cost: 10,000 notes at polyphony 16 (reserve 3), each started, released and
// its voice ended, with stealing once all voices sound. Reports the time per note and fails
// when the note traffic allocates on the calling (audio) thread.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/ConnectPlugs.h"
#include "engine/TlAudioMaster.h"
#include "engine/UPlug.h"
#include "engine/VoiceList.h"
#include "engine/ug_container.h"
#include "modules/signal/ug_adder2.h"
#include "modules/signal/ug_voice_mute.h"
#include "registry/InterfaceObject.h"
#include "registry/ModuleFactory.h"
#include "support/AllocationCounter.h"

namespace {

constexpr int kNotes = 10000;

// A stub without processing of its own, used three times to give the container a polyphonic chain.
// Only the first carries the voice controller flags.
class module : public ug_base {
public:
    module(bool controller, bool with_input) :controller_(controller), input_(with_input) {
        if (controller) flags |= kVoiceControllerFlag | kClonableVoiceController;
    }
    // Both settings are handed on, so a module created from this one has the same flags and the
    // same pins.
    ug_base* Create() override { return new module(controller_, input_); }
    void ListInterface(std::vector<InterfaceObject*>& d) override {
        // The input is listed first, so Out is plug 1 on a module with an input and plug 0 on one
        // without. The connections made in the benchmark count on these positions.
        if (input_)
            d.push_back(
                new InterfaceObject(nullptr, DT_AUDIO, u"In", DR_IN, DT_AUDIO, u"", u"", 0, u"", nullptr));
        d.push_back(
            new InterfaceObject(nullptr, DT_AUDIO, u"Out", DR_OUT, DT_AUDIO, u"", u"", 0, u"", nullptr));
    }

private:
    bool controller_;
    bool input_;
};

void BM_VoiceAllocation(benchmark::State& state) {
    ModuleFactory registry;
    registry.RegisterModule(
        Module_Info::ConstructBuiltIn(u"Float Adder2", 0, 0, nullptr, &ug_adder2::CreateInstance, 0));
    registry.RegisterModule(
        Module_Info::ConstructBuiltIn(u"TL Voice Mute", 0, 0, nullptr, &ug_voice_mute::CreateInstance, 0));
    ug_container::UseModuleRegistry(&registry);
    InstallGraphBuildHooks();

    TlAudioMaster master(nullptr);
    master.ChooseSubBlockSize(64);
    auto* root = new ug_container();
    root->master = &master;
    root->SetPolyphony(16);
    root->SetPolyphonyReserve(3);
    ug_base* chain[3] = {new module(true, false), new module(false, true), new module(false, true)};
    for (ug_base* m : chain) {
        m->master = &master;
        root->AddModule(m);
        m->CreatePlugsFromDescriptions();
        m->SetupAudioBuffers();
    }
    ConnectPlugs(chain[0]->GetPlug(0), chain[1]->GetPlug(0));
    ConnectPlugs(chain[1]->GetPlug(1), chain[2]->GetPlug(0));
    // The same three steps, in the same order, as CContainer::PrepareDspGraph. They come after the
    // last connection because they work on the finished graph.
    root->FlattenConnections();
    root->ComputeSortOrder();
    root->CreateVoices();
    master.Start(root);

    long allocations = 0;
    for (auto _ : state) {
        {
            tl_test::AllocationCounter counter;
            for (int n = 0; n < kNotes; ++n) {
                const int64_t t = static_cast<int64_t>(n) * 32;
                // 13 and 80 share no factor, so 80 notes in a row get 80 different keys between 24
                // and 103: n = 0, 1, 7 give 24, 37, 35. A key comes back long after its release 20
                // notes on, so a lookup by key means one note.
                const int32_t key = 24 + (n * 13) % 80;
                benchmark::DoNotOptimize(root->NoteOn(t, key, 100, voice_mode::kSoftSteal, -1));
                // Keys are held for 20 notes, and their voices end 4 notes after release.
                if (n >= 20) root->KeyUp(t + 1, 24 + ((n - 20) * 13) % 80, 0.5f, false, 0);
                // With up to 20 keys held on 16 voices, the note may have lost its voice by now,
                // hence the null test.
                if (n >= 24) {
                    if (Voice* v = root->FindVoiceOfNote(24 + ((n - 24) * 13) % 80)) v->Suspend(t + 2);
                }
                root->StartPendingNotes(t + 3);
                // The controllers consume their note events as the audio thread would.
                if ((n & 63) == 63) {
                    for (int32_t i = 0; i < root->VoiceCount(); ++i)
                        root->VoiceAt(i)->controller->DeleteAllEvents();
                }
            }
            allocations += counter.Count();
        }
        // The last clearing inside the loop is at n = 9983, so events of the final 16 notes may
        // remain. They go here, outside the counted scope, before time starts again at 0.
        for (int32_t i = 0; i < root->VoiceCount(); ++i) root->VoiceAt(i)->controller->DeleteAllEvents();
    }
    if (allocations != 0) state.SkipWithError("voice allocation allocated memory on the audio thread");
    state.SetItemsProcessed(state.iterations() * kNotes);
    // The rate is notes per second and the inversion makes it seconds per note: 10,000 notes in 2
    // ms show as 200 ns.
    state.counters["ns_per_note"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kNotes),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocations"] = static_cast<double>(allocations);
    delete root;
    // The registry is a local object, so the container class must drop its pointer before this
    // function returns.
    ug_container::UseModuleRegistry(nullptr);
}
BENCHMARK(BM_VoiceAllocation)->Unit(benchmark::kMillisecond);

}  // namespace
