#pragma once
// A project description compiled by the project tool's library and loaded through the real
// reader in this process, the way the plug-in loads the project it carries: the shared set-up
// of the tests that build a project's graph without a plug-in binary.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/ConnectPlugs.h"
#include "engine/TlAudioMaster.h"
#include "engine/ug_base.h"
#include "modules/control/ug_vst_in.h"
#include "modules/control/ug_vst_out.h"
#include "modules/control/vst_io_host.h"
#include "platform/archive/CArchive.h"
#include "registry/ModuleFactory.h"
#include "shell/CTessaLoomDocBase.h"
#include "shell/ContainerProjectModel.h"
#include "tools/tessaloom-project/ProjectCompiler.h"
#include "tools/tessaloom-project/ProjectDescription.h"

namespace tl_test {

inline std::vector<uint8_t> CompileDescription(const char* json) {
    return CompileProject(ParseProjectDescription(json), ModuleFactory::Instance(), false);
}

struct LoadedProject {
    CTessaLoomDocBase document{nullptr};
    std::vector<uint8_t> bytes;
    std::unique_ptr<CArchive> archive;
    ContainerProjectModel* model = nullptr;

    explicit LoadedProject(const char* json) : bytes(CompileDescription(json)) { Load(); }
    // Written as a project of an older file version.
    LoadedProject(const std::string& json, int32_t file_version) {
        ProjectDescription d = ParseProjectDescription(json);
        d.settings.file_version = file_version;
        bytes = CompileProject(d, ModuleFactory::Instance(), false);
        Load();
    }

    // Project bytes compiled elsewhere (under other conditions than those of the load).
    explicit LoadedProject(std::vector<uint8_t> compiled) : bytes(std::move(compiled)) { Load(); }

    // From a parsed description (its embedded files already read).
    explicit LoadedProject(const ProjectDescription& d)
        : bytes(CompileProject(d, ModuleFactory::Instance(), false)) {
        Load();
    }

private:
    void Load() {
        InstallContainerProjectReader();
        InstallGraphBuildHooks();  // as the plug-in does: unfed inputs get their value sources
        archive = std::make_unique<CArchive>(std::span<const uint8_t>(bytes.data(), bytes.size()));
        EXPECT_TRUE(document.LoadHeaderAndRoot(*archive));
        model = dynamic_cast<ContainerProjectModel*>(document.Root());
    }
};

// The host side of a graph run in process: 44.1 kHz, the project's "VST Input"/"VST Output"
// modules registered as they are built.
struct IoHost : audio_master_host, vst_io_host {
    ug_vst_in* in = nullptr;
    ug_vst_out* out = nullptr;
    float GetSampleRate() override { return 44100.0f; }
    interThreadQue* GetDspToGuiQueue() override { return nullptr; }
    const void* GetHostTimeInfo(int32_t) override { return nullptr; }
    intptr_t CallHost(int32_t, int32_t, intptr_t, void*, float) override { return 0; }
    void RegisterVstInput(ug_vst_in* m) override { in = m; }
    void RegisterVstOutput(ug_vst_out* m) override { out = m; }
    bool IsReplacing() const override { return true; }
};

// A loaded project's graph built and started with sub-blocks of 64 (null root when the project
// did not load), closed again at the end.
struct RunningProject {
    LoadedProject project;
    IoHost host;
    std::unique_ptr<TlAudioMaster> master;
    std::unique_ptr<ug_base> root;

    template <typename... Args>
    explicit RunningProject(const Args&... args) : project(args...) {
        Build();
        Start();
    }
    // Built only: the test changes the graph or queues messages, then calls Start.
    struct build_only {};
    static constexpr build_only kBuildOnly{};
    RunningProject(const char* json, build_only) : project(json) { Build(); }

    void Start() {
        if (root == nullptr) return;
        master->Start(root.get());
        master->SetRunning(true);
    }
    // Runs `blocks` blocks of 64 samples, handing the host's buffers over before each, as a
    // host does: `outs` (`out_count` channels) and `ins` (`in_count`; none when null).
    void RunBlocks(int blocks, float** outs, int32_t out_count, float** ins = nullptr, int32_t in_count = 0) {
        for (int b = 0; b < blocks; ++b) {
            if (host.out != nullptr) host.out->TakeHostBuffers(outs, out_count);
            if (host.in != nullptr) host.in->TakeHostBuffers(ins, in_count);
            master->ProcessBlock(64);
        }
    }
    ~RunningProject() {
        if (master) master->SetRunning(false);
        if (root) root->Close();
        root.reset();
        if (project.model != nullptr) project.model->ForgetDsp();
    }
    RunningProject(const RunningProject&) = delete;
    RunningProject& operator=(const RunningProject&) = delete;

private:
    void Build() {
        if (project.model == nullptr) return;
        InstallGraphBuildHooks();
        project.model->HookUpHostIo();
        master = std::make_unique<TlAudioMaster>(&host);
        master->ChooseSubBlockSize(64);
        root.reset(project.model->BuildDsp(*master));
    }
};

}  // namespace tl_test
