// Loading and unloading a project: the archive read, the document tree linked and checked,
// the DSP graph built and ordered, then all of it released. A chain of "Inverter" modules of
// 2,000 to 8,000 modules, and a chain of gain stages with a slider (a patch parameter) each; the time per iteration must grow linearly (or n log n) with the
// count, and 8,000 modules must load and unload in well under 0.1 s.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "shell/ContainerProjectModel.h"
#include "registry/ModuleFactory.h"
#include "engine/TlAudioMaster.h"
#include "engine/ug_base.h"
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

void LoadBuildAndUnload(benchmark::State& state, const std::vector<uint8_t>& bytes, int modules) {
    InstallContainerProjectReader();
    for (auto _ : state) {
        CTessaLoomDocBase document(nullptr);
        CArchive archive(std::span<const uint8_t>(bytes.data(), bytes.size()));
        if (!document.LoadHeaderAndRoot(archive)) state.SkipWithError("the project did not load");
        auto* model = dynamic_cast<ContainerProjectModel*>(document.Root());
        if (model == nullptr) {
            state.SkipWithError("no container project");
            break;
        }
        model->HookUpHostIo();
        TlAudioMaster master(nullptr);
        std::unique_ptr<ug_base> root(model->BuildDsp(master));
        benchmark::DoNotOptimize(root.get());
        model->ForgetDsp();
        root.reset();
    }
    state.SetComplexityN(modules);
    state.counters["modules"] = modules;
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

}  // namespace
