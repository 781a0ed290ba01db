// Loading and unloading a project: the archive read, the document tree linked and checked,
// the DSP graph built and ordered, then all of it released. A chain of "Inverter" modules of
// 2,000 to 8,000 modules, and a chain of gain stages with a slider (a patch parameter) each; the time per iteration must grow linearly (or n log n) with the
// count, and 8,000 modules must load and unload in well under 0.1 s.
//
// BM_BuildFanOut is the build alone of one container input line (audio or MIDI) feeding 1,000
// to 20,000 modules: it too must grow about linearly with the lines.
//
// BM_LoadInFreshProcess is the load as a host meets it: a fresh process (the command-line
// host) loads the plug-in made from the chain, renders 0.01 s and exits; the iteration time is
// that process's CPU time (user + system), beside its peak memory. The chain's figure less
// the empty project's (0 modules) is the load in a fresh process, first touch of every page
// and table included, which the warm loop above does not see.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "shell/ContainerProjectModel.h"
#include "engine/ConnectPlugs.h"
#include "registry/ModuleFactory.h"
#include "engine/TlAudioMaster.h"
#include "engine/ug_base.h"
#include "engine/ug_container.h"
#include "modules/control/ug_vst_in.h"
#include "platform/archive/CArchive.h"
#include "shell/CTessaLoomDocBase.h"
#include "tools/tessaloom-project/ProjectCompiler.h"
#include "tools/tessaloom-project/ProjectDescription.h"

namespace {

// io:Left -> m0 -> m1 -> ... -> m(n-1) -> io:Left
std::vector<uint8_t> ChainProject(int modules) {
    std::string json = R"({"main": {"name": "Chain", "inputs": ["Left"], "outputs": ["Left"], "modules": [)";
    for (int i = 0; i < modules; ++i)
        json += (i ? "," : "") + std::string(R"({"id": "m)") + std::to_string(i) + R"(", "type": "Inverter"})";
    json += R"(], "lines": [{"from": "io:Left", "to": "m0:Signal in"})";
    for (int i = 1; i < modules; ++i)
        json += R"(, {"from": "m)" + std::to_string(i - 1) + R"(:Signal Out", "to": "m)" + std::to_string(i) +
                R"(:Signal in"})";
    json += R"(, {"from": "m)" + std::to_string(modules - 1) + R"(:Signal Out", "to": "io:Left"}]}})";
    return CompileProject(ParseProjectDescription(json), ModuleFactory::Instance(), false);
}

// The same chain of "Level Adj" stages, each stage's gain on a "Slider" of its own: a patch
// parameter per stage, which the unload takes down one by one with its module.
std::vector<uint8_t> SliderChainProject(int stages) {
    std::string json = R"({"main": {"name": "Sliders", "inputs": ["Left"], "outputs": ["Left"], "modules": [)";
    std::string lines = R"({"from": "io:Left", "to": "l0:Input 1"})";
    for (int i = 0; i < stages; ++i) {
        const std::string n = std::to_string(i);
        json += (i ? "," : "") + std::string(R"({"id": "s)") + n + R"(", "type": "Slider"}, {"id": "l)" + n +
                R"(", "type": "Level Adj"})";
        lines += R"(, {"from": "s)" + n + R"(:Signal Out", "to": "l)" + n + R"(:Input 2"})";
        if (i > 0)
            lines += R"(, {"from": "l)" + std::to_string(i - 1) + R"(:Output", "to": "l)" + n + R"(:Input 1"})";
    }
    lines += R"(, {"from": "l)" + std::to_string(stages - 1) + R"(:Output", "to": "io:Left"})";
    return CompileProject(ParseProjectDescription(json + "], \"lines\": [" + lines + "]}}"),
                          ModuleFactory::Instance(), false);
}

// Reads the project into `document` and hooks its host IO up, as the plug-in does before it
// builds; null (the benchmark told) when it is no container project that loads.
ContainerProjectModel* LoadProject(benchmark::State& state, CTessaLoomDocBase& document,
                                   const std::vector<uint8_t>& bytes) {
    CArchive archive(std::span<const uint8_t>(bytes.data(), bytes.size()));
    auto* model =
        document.LoadHeaderAndRoot(archive) ? dynamic_cast<ContainerProjectModel*>(document.Root()) : nullptr;
    if (model == nullptr) {
        state.SkipWithError("the project did not load");
        return nullptr;
    }
    model->HookUpHostIo();
    return model;
}

// The figure each iteration's time is set against.
void CountModules(benchmark::State& state, int modules) {
    state.SetComplexityN(modules);
    state.counters["modules"] = modules;
}

void LoadBuildAndUnload(benchmark::State& state, const std::vector<uint8_t>& bytes, int modules) {
    InstallContainerProjectReader();
    for (auto _ : state) {
        CTessaLoomDocBase document(nullptr);
        ContainerProjectModel* model = LoadProject(state, document, bytes);
        if (model == nullptr) break;
        TlAudioMaster master(nullptr);
        std::unique_ptr<ug_base> root(model->BuildDsp(master));
        benchmark::DoNotOptimize(root.get());
        model->ForgetDsp();
        root.reset();
    }
    CountModules(state, modules);
}

void BM_LoadBuildAndUnload(benchmark::State& state) {
    const int modules = static_cast<int>(state.range(0));
    LoadBuildAndUnload(state, ChainProject(modules), modules);
}
BENCHMARK(BM_LoadBuildAndUnload)->Arg(2000)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_LoadBuildAndUnloadWithParameters(benchmark::State& state) {
    const int stages = static_cast<int>(state.range(0));
    LoadBuildAndUnload(state, SliderChainProject(stages), 2 * stages);
}
BENCHMARK(BM_LoadBuildAndUnloadWithParameters)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

// One container input line feeding `fan_out` modules: the host's audio input to every
// "Inverter", or its MIDI input to every "Midi to CV".
std::vector<uint8_t> FanOutProject(int fan_out, bool midi) {
    const std::string type = midi ? "Midi to CV" : "Inverter";
    const std::string to_pin = midi ? "MIDI In" : "Signal in";
    std::string json = R"({"main": {"name": "FanOut", "inputs": [)";
    json += midi ? R"({"name": "MIDI", "type": "midi"})" : R"("Left")";
    json += R"(], "outputs": ["Left"], "modules": [)";
    std::string lines;
    for (int i = 0; i < fan_out; ++i) {
        const std::string id = "m" + std::to_string(i);
        json += (i ? "," : "") + std::string(R"({"id": ")") + id + R"(", "type": ")" + type + R"("})";
        lines += (i ? "," : "") + std::string(R"({"from": "io:)") + (midi ? "MIDI" : "Left") + R"(", "to": ")" + id +
                 ":" + to_pin + R"("})";
    }
    json += R"(], "lines": [)" + lines + "]}}";
    return CompileProject(ParseProjectDescription(json), ModuleFactory::Instance(), false);
}

// Building the graph (what the plug-in does on the host's thread when it is switched on) must
// grow about linearly with the lines of a container plug that feeds many modules, as it does
// for a chain of as many modules. The iteration time is the build alone, as the plug-in
// makes it (unfed inputs get their value sources); the load before and the release after
// are left out.
void BM_BuildFanOut(benchmark::State& state) {
    const int fan_out = static_cast<int>(state.range(0));
    const bool midi = state.range(1) != 0;
    state.SetLabel(midi ? "io:MIDI" : "io:Left");
    const std::vector<uint8_t> bytes = FanOutProject(fan_out, midi);
    InstallContainerProjectReader();
    InstallGraphBuildHooks();
    for (auto _ : state) {
        CTessaLoomDocBase document(nullptr);
        ContainerProjectModel* model = LoadProject(state, document, bytes);
        if (model == nullptr) break;
        TlAudioMaster master(nullptr);
        const auto start = std::chrono::steady_clock::now();
        std::unique_ptr<ug_base> root(model->BuildDsp(master));
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize(root.get());
        model->ForgetDsp();
        root.reset();
    }
    CountModules(state, fan_out);
}
BENCHMARK(BM_BuildFanOut)
    ->ArgsProduct({{1000, 4000, 8000, 20000}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// What a host waits for when it closes a plug-in whose MIDI input (or audio input) feeds
// `fan_out` modules: the DSP graph taken down (every line of the input's plug disconnected,
// one module after the other), then the document. Each must grow about linearly with the
// lines. Arg 2 picks the part timed: 0 the graph, 1 the document.
void BM_CloseFanOut(benchmark::State& state) {
    const int fan_out = static_cast<int>(state.range(0));
    const bool midi = state.range(1) != 0;
    const bool document_part = state.range(2) != 0;
    state.SetLabel(std::string(midi ? "io:MIDI" : "io:Left") + (document_part ? ", document" : ", graph"));
    const std::vector<uint8_t> bytes = FanOutProject(fan_out, midi);
    InstallContainerProjectReader();
    InstallGraphBuildHooks();
    for (auto _ : state) {
        auto document = std::make_unique<CTessaLoomDocBase>(nullptr);
        ContainerProjectModel* model = LoadProject(state, *document, bytes);
        if (model == nullptr) break;
        TlAudioMaster master(nullptr);
        std::unique_ptr<ug_base> root(model->BuildDsp(master));
        auto start = std::chrono::steady_clock::now();
        model->ForgetDsp();
        root.reset();
        if (document_part) {
            start = std::chrono::steady_clock::now();
            document.reset();
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    CountModules(state, fan_out);
}
BENCHMARK(BM_CloseFanOut)
    ->ArgsProduct({{1000, 4000, 8000}, {0, 1}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The main container's MIDI input feeding `containers` containers, each with its own MIDI
// input and a "Midi to CV" on it.
std::vector<uint8_t> ContainerFanOutProject(int containers) {
    std::string json = R"({"main": {"name": "Containers", "inputs": [{"name": "MIDI", "type": "midi"}], )"
                       R"("outputs": ["Left"], "modules": [)";
    std::string lines;
    for (int i = 0; i < containers; ++i) {
        const std::string id = "c" + std::to_string(i);
        json += (i ? "," : "") + std::string(R"({"id": ")") + id +
                R"(", "container": {"name": "Part", "inputs": [{"name": "MIDI", "type": "midi"}], )"
                R"("outputs": ["Left"], "modules": [{"id": "m", "type": "Midi to CV"}], )"
                R"("lines": [{"from": "io:MIDI", "to": "m:MIDI In"}]}})";
        lines += (i ? "," : "") + std::string(R"({"from": "io:MIDI", "to": ")") + id + R"(:MIDI"})";
    }
    json += R"(], "lines": [)" + lines + "]}}";
    return CompileProject(ParseProjectDescription(json), ModuleFactory::Instance(), false);
}

// Further sizes for a benchmark from the environment, a list such as "2000,8000,20000": the
// large figures of docs/performance.md, which the smoke run leaves out.
std::vector<int> ExtraSizes(const char* variable) {
    std::vector<int> sizes;
    if (const char* list = std::getenv(variable)) {
        for (const char* at = list; *at != 0;) {
            char* end = nullptr;
            const long n = std::strtol(at, &end, 10);
            if (end == at) break;
            if (n > 0 && n <= 100000) sizes.push_back(static_cast<int>(n));
            at = *end == ',' ? end + 1 : end;
        }
    }
    return sizes;
}

// Waking many containers: the main container's MIDI input feeds `containers` containers,
// each with a "Midi to CV". Arg 2 picks the part timed: 0 the switch-on (the graph opened,
// the All Notes Off a resume sends, the first block of 256 samples; the counters give the
// two parts), 1 a block with a note once it runs. Every module a message wakes finds its
// place in the run list through the run-order index, so both grow about linearly with the
// containers. One iteration each (a load and build of thousands of containers is untimed
// work of seconds): take --benchmark_repetitions for more. TL_BENCH_CONTAINERS=2000,14000
// adds those sizes.
void BM_WakeContainers(benchmark::State& state) {
    constexpr int32_t kBlock = 256;
    const int containers = static_cast<int>(state.range(0));
    const bool note_part = state.range(1) != 0;
    state.SetLabel(note_part ? "note block" : "switch-on");
    const std::vector<uint8_t> bytes = ContainerFanOutProject(containers);
    InstallContainerProjectReader();
    InstallGraphBuildHooks();
    double open_ms = 0, block_ms = 0;
    for (auto _ : state) {
        CTessaLoomDocBase document(nullptr);
        ContainerProjectModel* model = LoadProject(state, document, bytes);
        if (model == nullptr) break;
        TlAudioMaster master(nullptr);
        master.ChooseSubBlockSize(kBlock);
        std::unique_ptr<ug_base> root(model->BuildDsp(master));
        ug_vst_in* in = nullptr;
        if (ug_container* c = root->AsContainer()) {
            std::vector<ug_base*> modules;
            c->CollectModules(modules);
            for (ug_base* m : modules)
                if ((in = dynamic_cast<ug_vst_in*>(m)) != nullptr) break;
        }
        if (in == nullptr) {
            state.SkipWithError("the project has no MIDI input");
            break;
        }
        auto start = std::chrono::steady_clock::now();
        master.Start(root.get());
        master.SetRunning(true);
        const auto opened = std::chrono::steady_clock::now();
        in->MidiOutput().SendShortMessage(master.clock, 0x7BB0);
        master.ProcessBlock(kBlock);
        if (!note_part) {
            // The two parts of a switch-on: the graph opening, and the All Notes Off's block.
            open_ms += std::chrono::duration<double, std::milli>(opened - start).count();
            block_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - opened).count();
        }
        if (note_part) {
            for (int i = 0; i < 8; ++i) master.ProcessBlock(kBlock);
            start = std::chrono::steady_clock::now();
            in->MidiOutput().SendShortMessage(master.clock, 0x90 | 60 << 8 | 100 << 16);
            master.ProcessBlock(kBlock);
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (master.Events().DroppedCount() != 0) state.SkipWithError("events were dropped");
        master.SetRunning(false);
        model->ForgetDsp();
        root.reset();
    }
    if (!note_part && state.iterations() > 0) {
        state.counters["open_ms"] = open_ms / static_cast<double>(state.iterations());
        state.counters["all_notes_off_ms"] = block_ms / static_cast<double>(state.iterations());
    }
    CountModules(state, containers);
}
void WakeContainerSizes(benchmark::internal::Benchmark* b) {
    std::vector<int64_t> sizes{1000, 5000};
    for (int n : ExtraSizes("TL_BENCH_CONTAINERS")) sizes.push_back(n);
    b->ArgsProduct({sizes, {0, 1}});
}
BENCHMARK(BM_WakeContainers)
    ->Apply(WakeContainerSizes)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Reading a project whose input line feeds `fan_out` modules (the archive read and the
// document tree linked and checked, nothing built): linear in the lines of that one plug.
void BM_LoadFanOut(benchmark::State& state) {
    const int fan_out = static_cast<int>(state.range(0));
    const bool midi = state.range(1) != 0;
    state.SetLabel(midi ? "io:MIDI" : "io:Left");
    const std::vector<uint8_t> bytes = FanOutProject(fan_out, midi);
    InstallContainerProjectReader();
    for (auto _ : state) {
        auto document = std::make_unique<CTessaLoomDocBase>(nullptr);
        CArchive archive(std::span<const uint8_t>(bytes.data(), bytes.size()));
        const auto start = std::chrono::steady_clock::now();
        const bool loaded = document->LoadHeaderAndRoot(archive);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!loaded) {
            state.SkipWithError("the project did not load");
            break;
        }
        dynamic_cast<ContainerProjectModel*>(document->Root())->HookUpHostIo();
        document.reset();
    }
    CountModules(state, fan_out);
}
BENCHMARK(BM_LoadFanOut)
    ->ArgsProduct({{1000, 4000, 8000, 20000}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

#if defined(TL_HOST_TOOL) && defined(TL_BUNDLE_TOOL) && defined(TL_RUNTIME_SO)

extern "C" char** environ;

struct child_usage {
    bool ok = false;
    double cpu_seconds = 0.0;
    double peak_mb = 0.0;
    double system_seconds = 0.0;  // of cpu_seconds: the kernel's, most of it giving fresh pages
};

// Runs `args` to its end; its CPU time and peak memory.
child_usage RunChild(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return {};
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
    return {true, seconds(usage.ru_utime) + seconds(usage.ru_stime), static_cast<double>(usage.ru_maxrss) / 1024.0,
            seconds(usage.ru_stime)};
}

// An empty project (the host's input straight to its output) for 0 modules, else the chain.
std::vector<uint8_t> FreshProcessProject(int modules) {
    if (modules > 0) return ChainProject(modules);
    return CompileProject(ParseProjectDescription(
                              R"({"main": {"name": "Empty", "inputs": ["Left"], "outputs": ["Left"], "modules": [],)"
                              R"( "lines": [{"from": "io:Left", "to": "io:Left"}]}})"),
                          ModuleFactory::Instance(), false);
}

void BM_LoadInFreshProcess(benchmark::State& state) {
    namespace fs = std::filesystem;
    const int modules = static_cast<int>(state.range(0));
    const fs::path dir = fs::temp_directory_path() / ("tl-bench-load-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path project = dir / "chain.tlp", plugin = dir / "chain.so", wav = dir / "out.wav";
    {
        const std::vector<uint8_t> bytes = FreshProcessProject(modules);
        std::ofstream(project, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    if (!RunChild({TL_BUNDLE_TOOL, project.string(), "-o", plugin.string(), "--runtime", TL_RUNTIME_SO}).ok) {
        state.SkipWithError("the bundle tool could not make the plug-in");
        fs::remove_all(dir);
        return;
    }
    double peak_mb = 0.0;
    for (auto _ : state) {
        const child_usage run = RunChild({TL_HOST_TOOL, "render", plugin.string(), "--out", wav.string(), "--rate",
                                          "48000", "--seconds", "0.01", "--block", "64"});
        if (!run.ok) {
            state.SkipWithError("the host could not render the plug-in");
            break;
        }
        state.SetIterationTime(run.cpu_seconds);
        peak_mb = run.peak_mb;
    }
    fs::remove_all(dir);
    state.counters["modules"] = modules;
    state.counters["peak_MB"] = peak_mb;
}
BENCHMARK(BM_LoadInFreshProcess)->Arg(0)->Arg(8000)->UseManualTime()->Unit(benchmark::kMillisecond);

// What a "Midi to CV" in the main container costs a host: the plug-in made from a MIDI input
// feeding `fan_out` of them (each cloned into the main container's nine voices) is loaded,
// built, started, rendered for 0.01 s and closed in a fresh `tessaloom-host render` process.
// The iteration time is that process's CPU time; the counters give its peak memory, the
// memory and CPU each module adds to the same render of the empty project, and the kernel's
// share of the CPU (fresh pages, zeroed for the process, are most of it). 1,000 and 4,000
// run here; TL_BENCH_FANOUT=2000,8000,20000 adds those sizes (the figures in
// docs/performance.md).
void BM_MidiToCvFanOutInFreshProcess(benchmark::State& state) {
    namespace fs = std::filesystem;
    const int fan_out = static_cast<int>(state.range(0));
    const fs::path dir = fs::temp_directory_path() / ("tl-bench-fanout-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const auto make = [&](const std::vector<uint8_t>& bytes, const std::string& name) {
        const fs::path project = dir / (name + ".tlp"), plugin = dir / (name + ".so");
        std::ofstream(project, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        const bool made =
            RunChild({TL_BUNDLE_TOOL, project.string(), "-o", plugin.string(), "--runtime", TL_RUNTIME_SO}).ok;
        return made ? plugin : fs::path();
    };
    const fs::path empty = make(FanOutProject(0, true), "empty"), plugin = make(FanOutProject(fan_out, true), "fan");
    if (empty.empty() || plugin.empty()) {
        state.SkipWithError("the bundle tool could not make the plug-ins");
        fs::remove_all(dir);
        return;
    }
    const auto render = [&](const fs::path& p) {
        return RunChild({TL_HOST_TOOL, "render", p.string(), "--out", (dir / "out.wav").string(), "--rate", "48000",
                         "--seconds", "0.01", "--block", "256"});
    };
    const child_usage base = render(empty);
    child_usage run;
    for (auto _ : state) {
        run = render(plugin);
        if (!run.ok || !base.ok) {
            state.SkipWithError("the host could not render the plug-in");
            break;
        }
        state.SetIterationTime(run.cpu_seconds);
    }
    fs::remove_all(dir);
    state.counters["modules"] = fan_out;
    state.counters["peak_MB"] = run.peak_mb;
    state.counters["KB_per_module"] = (run.peak_mb - base.peak_mb) * 1024.0 / fan_out;
    state.counters["ms_per_1000"] = (run.cpu_seconds - base.cpu_seconds) * 1e6 / fan_out;
    state.counters["system_share"] = run.cpu_seconds > 0.0 ? run.system_seconds / run.cpu_seconds : 0.0;
}

void MidiToCvFanOuts(benchmark::internal::Benchmark* b) {
    b->Arg(1000)->Arg(4000);
    for (int n : ExtraSizes("TL_BENCH_FANOUT")) b->Arg(n);
}
BENCHMARK(BM_MidiToCvFanOutInFreshProcess)->Apply(MidiToCvFanOuts)->UseManualTime()->Unit(benchmark::kMillisecond);

#endif

}  // namespace
