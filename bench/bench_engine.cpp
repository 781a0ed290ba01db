// Engine overhead, sleeping modules and GUI-to-DSP queue throughput.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/ObjectArena.h"
#include "platform/vst2/HostEventOrder.h"
#include "engine/TlAudioMaster.h"
#include "engine/UPlug.h"
#include "engine/midi_output.h"
#include "engine/my_output_stream.h"
#include "engine/ug_base.h"

namespace {

constexpr int32_t kHostBlock = 512;
constexpr int kChain = 100;

// The arithmetic of the chain, shared by the modules and the plain loops so both sides run
// the same code. Blocks are restrict-qualified parameters, as in the real modules' loops
// (GCC ignores restrict on local pointers and would version every loop on an overlap test).
inline void Ramp(float* __restrict out, int32_t count) {
    for (int32_t i = 0; i < count; ++i) out[i] = 0.001f * static_cast<float>(i);
}
inline void Gain(const float* __restrict a, float* __restrict b, int32_t count) {
    for (int32_t i = 0; i < count; ++i) b[i] = a[i] * 0.999f + 0.0001f;
}

// Both modules write every sample of their output on every pass and read their input only
// through its buffer member (which ug_base::Open fills), so their outputs may share blocks
// (when the graph asks for it).
class source_module : public ug_base {
public:
    source_module() {
        AddPlug(UPlug::ConstructDynamic(this, UPlug::DR_OUT, UPlug::DT_AUDIO));
        plugs[0]->buffer_member = &out;
        flags |= kSharesOutputBlocks;
        UseSharedOutputBlocks(true);
        SetProcessRoutine(&source_module::Run);
    }
    void Run(int32_t start, int32_t count) { Ramp(out + start, count); }
    float* out = nullptr;
};

class gain_module : public ug_base {
public:
    gain_module() {
        AddPlug(UPlug::ConstructDynamic(this, UPlug::DR_IN, UPlug::DT_AUDIO));
        AddPlug(UPlug::ConstructDynamic(this, UPlug::DR_OUT, UPlug::DT_AUDIO));
        plugs[0]->buffer_member = &in;
        plugs[1]->buffer_member = &out;
        flags |= kSharesOutputBlocks | kReadsInputsInRun;
        UseSharedOutputBlocks(true);
        SetProcessRoutine(&gain_module::Run);
    }
    void Run(int32_t start, int32_t count) { Gain(in + start, out + start, count); }
    float* in = nullptr;
    float* out = nullptr;
};

class static_module : public ug_base {
public:
    static_module() {
        AddPlug(UPlug::ConstructDynamic(this, UPlug::DR_OUT, UPlug::DT_AUDIO));
        SetProcessRoutine(&static_module::Run);
    }
    void Run(int32_t start, int32_t count) {
        float* out = plugs[0]->GetSamples() + start;
        for (int32_t i = 0; i < count; ++i) out[i] = 0.25f;
        sleep_countdown -= count;
        if (sleep_countdown <= 0) SetProcessRoutine(&ug_base::SleepWhenIdle);
    }
};

struct graph {
    explicit graph(int32_t block, std::size_t events = TlAudioMaster::kDefaultEventPoolSize)
        : master(nullptr, events) {
        master.ChooseSubBlockSize(block);
        master.SetSharesOutputBlocks(false);  // BuildChain says otherwise for the chains that share
    }
    ~graph() {
        for (ug_base* m : modules) delete m;
    }
    template <class T>
    T* Add(T* m, int32_t order) {
        m->master = &master;
        m->sort_order = order;
        m->SetupAudioBuffers();
        modules.push_back(m);
        return m;
    }
    // Shares the outputs' blocks as the plug-in does when the graph was built to
    // (master.SetSharesOutputBlocks), else each keeps its own.
    void Start() {
        master.Start(nullptr);
        // The orders of the graph's modules, as Start finds them in a graph with a root.
        std::vector<int32_t> orders;
        for (const ug_base* m : modules) orders.push_back(m->sort_order);
        master.IndexRunOrders(std::move(orders));
        for (ug_base* m : modules) m->Open();
        master.ShareOutputBlocks();  // (with sharing off it only makes the blocks still awaited)
        master.SetRunning(true);
    }
    TlAudioMaster master;
    std::vector<ug_base*> modules;
    std::vector<std::unique_ptr<char[]>> filler;
};

// A source and n - 1 gain modules, each feeding the next, started. With `spread`, each module
// is followed by allocations of the size a loaded project makes per module (its document
// object, plugs, names and records: about 2.6 kB in some 65 pieces), so the modules and their
// blocks lie apart in memory as they do when made on the general heap. With `in_arena` as well,
// the modules and their blocks are made in a build's arena, as the plug-in's graph build makes
// them (the other allocations still go to the heap).
void BuildChain(graph& g, int n, bool spread = false, bool in_arena = false, bool share = false) {
    // Without sharing every output makes its block as it is built, beside its module.
    g.master.SetSharesOutputBlocks(share);
    auto fill = [&] {
        if (!spread) return;
        for (int k = 0; k < 65; ++k) g.filler.emplace_back(new char[24]);
    };
    std::vector<ug_base*> chain;
    {
        std::unique_ptr<ObjectArena> arena(in_arena ? new ObjectArena() : nullptr);
        chain.push_back(g.Add(new source_module(), n + 1));
        fill();
        for (int i = 0; i < n - 1; ++i) {
            chain.push_back(g.Add(new gain_module(), n - i));
            fill();
        }
    }
    // A connection copies the output's block, so it is made once the blocks exist.
    for (int i = 1; i < n; ++i) {
        ug_base* from = chain[static_cast<std::size_t>(i - 1)];
        UPlug::Connect(from->plugs[from->PlugCount() - 1], chain[static_cast<std::size_t>(i)]->plugs[0]);
    }
    g.Start();
}

// A module that stays in the run list and does nothing: the awake part of a large project.
class awake_module : public ug_base {
public:
    awake_module() { SetProcessRoutine(&awake_module::Run); }
    void Run(int32_t, int32_t) {}
};
// A module that sleeps until an event wakes it, handles it and sleeps again: a voice's module
// that a note wakes.
class woken_module : public ug_base {
public:
    static constexpr int32_t kWake = 201;  // module-private type
    woken_module() { SetProcessRoutine(&ug_base::SleepWhenIdle); }
};

// Waking modules in a large project: `running` modules stay awake (orders above the rest),
// `woken` modules sleep, and each iteration wakes every one of them with an event (in a
// shuffled order, as a fan-out or a chord reaches them) and runs a host block of 256 samples
// (two sub-blocks), after which they sleep again. Items are woken modules. A module finds its
// place in the run list in constant time (plus a search of the graph's orders), so a chord's
// block (300 woken among 16,000 running) costs about what a block without one does, and the
// cost of waking grows linearly with the modules woken (1,000 to 14,000 running and woken).
void BM_RunListWake(benchmark::State& state) {
    constexpr int32_t kBlock = 256;
    const int running = static_cast<int>(state.range(0));
    const int woken = static_cast<int>(state.range(1));
    graph g(kBlock, TlAudioMaster::kDefaultEventPoolSize + 2 * static_cast<std::size_t>(running + woken));
    for (int i = 0; i < running; ++i) g.Add(new awake_module(), 1000 + 4 * (woken + running - i));
    std::vector<woken_module*> sleepers;
    for (int j = 0; j < woken; ++j) sleepers.push_back(g.Add(new woken_module(), 4 * (woken - j)));
    std::mt19937 random(3);
    std::shuffle(sleepers.begin(), sleepers.end(), random);
    g.Start();
    for (int i = 0; i < 4; ++i) g.master.ProcessBlock(kBlock);  // the sleepers are asleep now
    for (auto _ : state) {
        for (woken_module* m : sleepers) m->AddEvent(g.master.clock, woken_module::kWake);
        g.master.ProcessBlock(kBlock);
        benchmark::ClobberMemory();
    }
    if (g.master.Events().DroppedCount() != 0) state.SkipWithError("events were dropped");
    state.SetLabel(std::to_string(running) + " running, " + std::to_string(woken) + " woken");
    state.SetItemsProcessed(state.iterations() * woken);
}
BENCHMARK(BM_RunListWake)
    ->Args({16000, 0})
    ->Args({16000, 300})
    ->Args({1000, 1000})
    ->Args({2000, 2000})
    ->Args({5000, 5000})
    ->Args({14000, 14000})
    ->Unit(benchmark::kMicrosecond);

// A MIDI input (module) and the modules it feeds, which take every message as an event.
class midi_source : public ug_base {
public:
    midi_source() {
        AddPlug(UPlug::ConstructDynamic(this, UPlug::DR_OUT, UPlug::DT_MIDI));
        SetProcessRoutine(&ug_base::SleepWhenIdle);
    }
};
class midi_sink : public ug_base {
public:
    midi_sink() {
        AddPlug(UPlug::ConstructDynamic(this, UPlug::DR_IN, UPlug::DT_MIDI));
        SetProcessRoutine(&ug_base::SleepWhenIdle);
    }
    void HandleEvent(TessaLoomEvent* e) override {
        benchmark::DoNotOptimize(e->parm3);
        ug_base::HandleEvent(e);
    }
};

// A host's block of n MIDI messages (deltas random within a block, shuffled unless
// `in_order`) for `sinks` modules fed by one MIDI output, with the master that runs them.
struct host_burst_rig {
    static constexpr int32_t kBlock = 1024;
    TlAudioMaster master;
    midi_source source;
    std::vector<std::unique_ptr<midi_sink>> sinks;
    midi_output out;
    std::vector<VstMidiEvent> messages;
    std::vector<unsigned char> block_bytes;
    VstEvents* block;
    VstEvent** slots;  // as many as the count: past the two declared

    host_burst_rig(int n, int sink_count, unsigned seed, bool in_order)
        : master(nullptr, TlAudioMaster::kDefaultEventPoolSize + 2 * static_cast<std::size_t>(n) * sink_count),
          messages(static_cast<std::size_t>(n)),
          block_bytes(sizeof(VstEvents) + static_cast<std::size_t>(n) * sizeof(VstEvent*)),
          block(reinterpret_cast<VstEvents*>(block_bytes.data())),
          slots(block->events) {
        master.ChooseSubBlockSize(kBlock);
        master.Start(nullptr);
        source.master = &master;
        for (int i = 0; i < sink_count; ++i) {
            auto& sink = sinks.emplace_back(new midi_sink());
            sink->master = &master;
            sink->sort_order = 1;
            UPlug::Connect(source.plugs[0], sink->plugs[0]);
            sink->Open();
        }
        master.SetRunning(true);
        out.plug = source.plugs[0];
        block->numEvents = n;
        std::mt19937 random(seed);
        std::vector<int32_t> deltas(static_cast<std::size_t>(n));
        for (int32_t& d : deltas) d = static_cast<int32_t>(random() % kBlock);
        if (in_order) std::sort(deltas.begin(), deltas.end());
        for (int i = 0; i < n; ++i) {
            VstMidiEvent& m = messages[static_cast<std::size_t>(i)];
            m.type = kVstMidiType;
            m.byteSize = sizeof(VstMidiEvent);
            m.deltaFrames = deltas[static_cast<std::size_t>(i)];
            m.midiData[0] = static_cast<char>(i % 2 ? 0x80 : 0x90);
            m.midiData[1] = static_cast<char>(36 + i % 64);
            m.midiData[2] = 100;
            slots[i] = reinterpret_cast<VstEvent*>(&m);
        }
    }
    // What the plug-in does with each event it hands on: the MIDI output sends it.
    void Send(const VstEvent* e, int32_t delta) {
        const auto* m = reinterpret_cast<const VstMidiEvent*>(e);
        out.SendShortMessage(master.clock + delta, static_cast<uint8_t>(m->midiData[0]) |
                                                       static_cast<uint32_t>(m->midiData[1]) << 8 |
                                                       static_cast<uint32_t>(m->midiData[2]) << 16);
    }
    void Finish(benchmark::State& state, int n) {
        if (master.Events().DroppedCount() != 0) state.SkipWithError("events were dropped");
        state.SetItemsProcessed(state.iterations() * n);
    }
};

// A host block of n MIDI messages (note-ons and note-offs) reaching 16 modules, with the
// messages' times in order or shuffled (the host's events out of deltaFrames order); items are
// messages, so the rate's inverse is the cost per message of queuing and handling it in all
// 16 modules. Arg 2: 0 in order, 1 shuffled and entered as the plug-in enters a host block
// (put in time order once, HostEventOrder), 2 shuffled and sent to the modules as they come
// (each module places every message in its own list). Entered as the plug-in does, out of
// order must cost about what in order does, at every n.
void BM_HostMidiBurst(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int mode = static_cast<int>(state.range(1));
    state.SetLabel(mode == 0 ? "in order" : mode == 1 ? "out of order, entered in order" : "out of order");
    host_burst_rig rig(n, 16, 5, mode == 0);
    HostEventOrder order(static_cast<std::size_t>(n));
    const auto send = [&](const VstEvent* e, int32_t delta) { rig.Send(e, delta); };
    for (auto _ : state) {
        if (mode == 2) {
            for (int i = 0; i < n; ++i) send(rig.slots[i], rig.slots[i]->deltaFrames);
        } else {
            order.Deliver(rig.block, send);
        }
        rig.master.ProcessBlock(host_burst_rig::kBlock);
    }
    rig.Finish(state, n);
}
BENCHMARK(BM_HostMidiBurst)->ArgsProduct({{512, 2048, 8192}, {0, 1, 2}})->Unit(benchmark::kMicrosecond);

// A shuffled host block of n MIDI messages reaching 4 modules, around and past the room the
// plug-in orders a block in (HostEventOrder::kDefaultCapacity, 16,384 events). Arg 2: 0 the
// plug-in's room (a larger block is put in order a room-full at a time, in passes over the
// block), 1 a room of n (the whole block sorted at once, for reference), 2 no room (the
// host's order: every module places every event through its tree), 3 a room of 1,024 (past
// 16 room-fulls a block is ordered a room-full of slots at a time, and the modules place the
// later pieces' events through their trees). Items are messages. With a room the cost per
// message stays smooth past it: no step at the room's edge or at 16 room-fulls.
void BM_HostBurstPastTheRoom(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int room = static_cast<int>(state.range(1));
    state.SetLabel(room == 0 ? "room 16384" : room == 1 ? "room n" : room == 2 ? "no room" : "room 1024");
    host_burst_rig rig(n, 4, 9, false);
    HostEventOrder order(room == 0   ? HostEventOrder::kDefaultCapacity
                         : room == 1 ? static_cast<std::size_t>(n)
                         : room == 2 ? 0
                                     : 1024);
    const auto send = [&](const VstEvent* e, int32_t delta) { rig.Send(e, delta); };
    for (auto _ : state) {
        order.Deliver(rig.block, send);
        rig.master.ProcessBlock(host_burst_rig::kBlock);
    }
    rig.Finish(state, n);
}
BENCHMARK(BM_HostBurstPastTheRoom)
    ->ArgsProduct({{8000, 16000, 17000, 32000, 50000}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMicrosecond);

// A module that answers every MIDI message with an event of its own a few samples on, as a
// note source does (its gate change, the note it passes to a voice).
class answering_sink : public midi_sink {
public:
    static constexpr int32_t kAnswer = 200;  // module-private type
    static constexpr int32_t kDelay = 3;
    void HandleEvent(TessaLoomEvent* e) override {
        if (e->type == UET_EVENT_MIDI) AddEvent(e->time + kDelay, kAnswer, e->parm1);
        midi_sink::HandleEvent(e);
    }
};

// A host block of n MIDI messages in one module that answers each a few samples on: every
// answer is due before the burst's later messages, so it lands behind the tail (far back when
// n is large). Messages in time order or shuffled; items are messages. The cost per message
// must stay about flat as n grows (the block grows as n log n).
void BM_AnsweredMidiBurst(benchmark::State& state) {
    constexpr int32_t kBlock = 1024;
    const int n = static_cast<int>(state.range(0));
    const bool shuffled = state.range(1) != 0;
    state.SetLabel(shuffled ? "out of order" : "in order");
    TlAudioMaster master(nullptr, TlAudioMaster::kDefaultEventPoolSize + 3 * static_cast<std::size_t>(n));
    master.ChooseSubBlockSize(kBlock);
    master.Start(nullptr);
    midi_source source;
    source.master = &master;
    answering_sink sink;
    sink.master = &master;
    sink.sort_order = 1;
    UPlug::Connect(source.plugs[0], sink.plugs[0]);
    sink.Open();
    master.SetRunning(true);
    midi_output out;
    out.plug = source.plugs[0];
    std::vector<int32_t> deltas(static_cast<std::size_t>(n));
    std::mt19937 random(7);
    for (int32_t& d : deltas) d = static_cast<int32_t>(random() % (kBlock - answering_sink::kDelay));
    if (!shuffled) std::sort(deltas.begin(), deltas.end());
    for (auto _ : state) {
        const int64_t start = master.clock;
        for (int i = 0; i < n; ++i) {
            const uint32_t note = 36u + static_cast<uint32_t>(i % 64);
            out.SendShortMessage(start + deltas[static_cast<std::size_t>(i)],
                                 (i % 2 ? 0x80u : 0x90u) | note << 8 | 100u << 16);
        }
        master.ProcessBlock(kBlock);
    }
    if (master.Events().DroppedCount() != 0) state.SkipWithError("events were dropped");
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AnsweredMidiBurst)
    ->ArgsProduct({{2500, 5000, 10000, 20000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// Chains of 100, 2,000 and 4,000 streaming modules, run by the engine; items are module runs
// of one sample, so the rate's inverse is the cost per module and sample at every size (a
// flat figure means the cost per module does not grow with the graph).
void BM_EngineChain(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    graph g(kHostBlock);
    BuildChain(g, n);
    for (auto _ : state) {
        g.master.ProcessBlock(kHostBlock);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kHostBlock * n);
}
BENCHMARK(BM_EngineChain)->Arg(100)->Arg(2000)->Arg(4000);

// The same chains with the modules spread over the heap as in a loaded project.
void BM_EngineChainSpread(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    graph g(kHostBlock);
    BuildChain(g, n, true);
    for (auto _ : state) {
        g.master.ProcessBlock(kHostBlock);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kHostBlock * n);
}
BENCHMARK(BM_EngineChainSpread)->Arg(100)->Arg(2000)->Arg(4000);

// The spread chains with the modules and their blocks made in a build's arena, as the plug-in
// makes its graph: against BM_EngineChainSpread, what the arena gains.
void BM_EngineChainSpreadInArena(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    graph g(kHostBlock);
    BuildChain(g, n, true, true);
    for (auto _ : state) {
        g.master.ProcessBlock(kHostBlock);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kHostBlock * n);
}
BENCHMARK(BM_EngineChainSpreadInArena)->Arg(20)->Arg(100)->Arg(2000)->Arg(4000);

// The arena chains with output blocks shared, as the plug-in runs its graph: the pass touches
// the modules and a few blocks, so the cost per module should stay flat as the chain grows.
void BM_EngineChainSharedBlocks(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    graph g(kHostBlock);
    BuildChain(g, n, true, true, true);
    for (auto _ : state) {
        g.master.ProcessBlock(kHostBlock);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kHostBlock * n);
}
BENCHMARK(BM_EngineChainSharedBlocks)->Arg(20)->Arg(100)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000);

// The same arithmetic as plain loops over the same sub-blocks, without the engine.
void BM_PlainChain(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int32_t S = TlAudioMaster::SubBlockSizeFor(kHostBlock);
    std::vector<std::vector<float>> buffers(n, std::vector<float>(S + 8));
    for (auto _ : state) {
        for (int32_t start = 0; start < kHostBlock; start += S) {
            Ramp(buffers[0].data(), S);
            for (int m = 1; m < n; ++m) Gain(buffers[m - 1].data(), buffers[m].data(), S);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kHostBlock * n);
}
BENCHMARK(BM_PlainChain)->Arg(100)->Arg(2000)->Arg(4000);

// The same loops with every stage writing one of two blocks in turn: what the chain would cost
// if the engine reused output blocks that nobody reads again in the pass, against
// BM_PlainChain's block per stage.
void BM_PlainChainTwoBlocks(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int32_t S = TlAudioMaster::SubBlockSizeFor(kHostBlock);
    std::vector<std::vector<float>> buffers(2, std::vector<float>(S + 8));
    for (auto _ : state) {
        for (int32_t start = 0; start < kHostBlock; start += S) {
            Ramp(buffers[0].data(), S);
            for (int m = 1; m < n; ++m) Gain(buffers[(m - 1) & 1].data(), buffers[m & 1].data(), S);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kHostBlock * n);
}
BENCHMARK(BM_PlainChainTwoBlocks)->Arg(100)->Arg(2000)->Arg(4000);

// The floor for any run loop that calls each module once per sub-block: the same modules'
// routines called through their routine pointers from an array, with no events, clocks or
// run list. BM_EngineChain minus this is what the run list itself costs.
void BM_RoutineCallsChain(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    graph g(kHostBlock);
    BuildChain(g, n);
    const int32_t S = g.master.SubBlockSize();
    for (auto _ : state) {
        for (int32_t start = 0; start < kHostBlock; start += S) {
            for (ug_base* m : g.modules) m->process_function.Run(m, 0, S);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kHostBlock * n);
}
BENCHMARK(BM_RoutineCallsChain)->Arg(100)->Arg(2000)->Arg(4000);

// The run loop's fixed cost alone: 100 awake modules whose routine does nothing, so each
// module run is the list step, the event test, the call and the clock.
void BM_EngineEmptyRoutines(benchmark::State& state) {
    graph g(kHostBlock);
    for (int i = 0; i < kChain; ++i) {
        auto* m = g.Add(new gain_module(), kChain - i);
        m->SetProcessRoutine(&ug_base::ProcessNothing);
    }
    g.Start();
    const int64_t runs_per_block = int64_t{kChain} * (kHostBlock / g.master.SubBlockSize());
    for (auto _ : state) {
        g.master.ProcessBlock(kHostBlock);
        benchmark::ClobberMemory();
    }
    state.counters["module_runs"] = benchmark::Counter(
        static_cast<double>(state.iterations() * runs_per_block), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EngineEmptyRoutines);

// 1,000 modules with static outputs, once asleep.
void BM_SleepingModules(benchmark::State& state) {
    graph g(kHostBlock);
    for (int i = 0; i < 1000; ++i) g.Add(new static_module(), i);
    g.Start();
    for (int i = 0; i < 4; ++i) g.master.ProcessBlock(kHostBlock);
    for (auto _ : state) {
        g.master.ProcessBlock(kHostBlock);
        benchmark::ClobberMemory();
    }
    state.counters["awake"] = g.master.RunListHead() != nullptr ? 1 : 0;
}
BENCHMARK(BM_SleepingModules);

// Messages per second through the GUI-to-DSP queue between two threads.
class sink_module : public ug_base {
public:
    void HandleGuiMessage(int32_t, my_input_stream* s) override {
        int32_t v = 0;
        *s >> v;
        if (v != expected) ++errors;
        expected = v + 1;
        ++received;
    }
    int32_t expected = 0;
    int64_t received = 0;
    int64_t errors = 0;
};

void BM_GuiToDspQueue(benchmark::State& state) {
    constexpr int32_t kMessages = 200000;
    for (auto _ : state) {
        TlAudioMaster master(nullptr);
        sink_module sink;
        sink.master = &master;
        sink.flags |= ug_base::kOpen;  // the master hands messages only to open modules
        master.RegisterObject(&sink);
        std::atomic<bool> done{false};
        std::thread writer([&] {
            for (int32_t i = 0; i < kMessages;) {
                interThreadQue& q = master.GuiToDspQueue();
                if (!q.direct() || q.ring_free_space() < 64) {
                    q.ServiceWriters();
                    std::this_thread::yield();
                    continue;
                }
                my_msg_que_output_stream out(&q, sink.handle, 0x74657374);
                out << int32_t{4} << i;
                out.Send();
                ++i;
            }
            done.store(true);
        });
        // Once the writer is done, every message is in the queue: a few more services must
        // deliver them all, or messages were lost (never wait for them for ever).
        int after_done = 0;
        while (sink.received < kMessages && after_done < 1000) {
            master.ServiceQueues();
            if (done.load()) ++after_done;
        }
        writer.join();
        if (sink.received != kMessages) state.SkipWithError("messages were not delivered");
        if (sink.errors != 0) state.SkipWithError("lost or reordered messages");
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_GuiToDspQueue)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
