// Loading and unloading a project: the archive read, the document tree linked and checked,
// the DSP graph built and ordered, then all of it released. A chain of "Inverter" modules of
// 2,000 to 8,000 modules; the time per iteration must grow linearly (or n log n) with the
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

void BM_LoadBuildAndUnload(benchmark::State& state) {
    const int modules = static_cast<int>(state.range(0));
    const std::vector<uint8_t> bytes = ChainProject(modules);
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
BENCHMARK(BM_LoadBuildAndUnload)->Arg(2000)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
