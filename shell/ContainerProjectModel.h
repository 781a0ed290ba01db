#pragma once
// The shell's view of a loaded project (project_model, project_main_container) over the
// container documents. The root container is read through the loading archive; the model owns
// it, finishes the load, finds the main container, joins it to the host's audio and MIDI
// ("VST Input" / "VST Output") and builds the DSP graph for an audio master.
//
// Threads: GUI thread only (audio stopped for the graph operations), except
// GetDspPatchManager, which the audio thread asks while the graph runs.

#include <memory>
#include <string>
#include <vector>

#include "shell/project_model.h"

class CArchive;
class CContainer;
class CUG;
class CTessaLoomDocBase;

class ContainerMainContainer : public project_main_container {
public:
    explicit ContainerMainContainer(CContainer* container) : container_(container) {}

    std::u16string GetName() override;
    bool HasMidiInputPlug() override;
    bool HasMidiOutputPlug() override;
    int32_t CountAudioPlugs(int32_t direction) override;
    bool GetAudioOutputName(int32_t index, std::u16string& name) override;
    bool PatchAutomatorInScope() override;
    void SetCurrentProgram(int32_t program) override;
    std::u16string GetProgramName(int32_t index) override;
    void SetProgramName(const std::u16string& name) override;
    void CopyProgram(int32_t destination) override;
    dsp_patch_manager* GetDspPatchManager() override;
    std::vector<uint8_t> GetChunk(bool is_preset) override;
    void SetChunk(std::span<const uint8_t> data, bool is_preset) override;
    void CollectVstParameters(std::vector<vst_parameter*>& list) override;

    CContainer* Container() const { return container_; }

private:
    CContainer* container_;  // owned by the project's root
};

class ContainerProjectModel : public project_model {
public:
    // Takes the root read by the archive. `archive` stays valid until FinishLoad returns.
    ContainerProjectModel(CContainer* root, CArchive* archive, CTessaLoomDocBase* document);
    ~ContainerProjectModel() override;
    ContainerProjectModel(const ContainerProjectModel&) = delete;
    ContainerProjectModel& operator=(const ContainerProjectModel&) = delete;

    void FinishLoad(bool has_module_database) override;
    project_main_container* FindMainContainer() override;
    void HookUpHostIo() override;
    ug_base* BuildDsp(TlAudioMaster& master) override;
    void ForgetDsp() override;
    void ClearConnectedPlugs() override;
    feedback_description DescribeFeedback(const TlException& e) override;
    void StoreRoot(CArchive& archive) override;

    CContainer* Root() const { return root_.get(); }

    // The reader to install with SetProjectReader.
    static std::unique_ptr<project_model> Read(CArchive& archive, CTessaLoomDocBase& document);
    // The maker to install with SetNewProjectMaker.
    static std::unique_ptr<project_model> CreateNew(CTessaLoomDocBase& document);

    // Links to the patch-parameter side, set by the code that owns it; null: the step does
    // nothing (the plug-in shows no parameters).
    struct services {
        void (*collect_vst_parameters)(CContainer* main, std::vector<vst_parameter*>& list) = nullptr;
    };
    static services& Services();

private:
    feedback_description Describe(const TlException& e);

    std::unique_ptr<CContainer> root_;
    CArchive* archive_;  // only until FinishLoad
    // Read checked the tree for repeated listings already, and nothing changes it before
    // FinishLoad.
    bool tree_checked_ = false;
    CTessaLoomDocBase* document_;
    std::unique_ptr<ContainerMainContainer> main_;
    // The "VST Input" and "VST Output" HookUpHostIo added (owned by the root).
    CUG* host_input_ = nullptr;
    CUG* host_output_ = nullptr;
    // Described while the failed graph still existed (BuildDsp releases it before rethrowing).
    feedback_description last_feedback_;
    const void* last_feedback_a_ = nullptr;
    const void* last_feedback_b_ = nullptr;
};

// Enters every class a project holds in the global class registry and installs the project
// reader of the shell. Start-up calls it once before the first project loads; calling it again
// changes nothing.
void InstallContainerProjectReader();
