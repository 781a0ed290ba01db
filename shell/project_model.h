#pragma once
// The shell's view of a loaded project: the few operations that the effect object, the
// application and the document need from the container documents and the graph build. The
// document-model code implements these two interfaces over its containers and installs its
// reader with SetProjectReader before the first plug-in instance loads a project.
//
// Threads: everything here runs on the GUI thread (with audio stopped for the graph
// operations).

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

class CArchive;
class CTessaLoomDocBase;
class TlAudioMaster;
class TlException;
class dsp_patch_manager;
class ug_base;
class vst_parameter;

// The project's main container: the part of the project that the host sees.
class project_main_container {
public:
    virtual ~project_main_container() = default;

    virtual std::u16string GetName() = 0;
    virtual bool HasMidiInputPlug() = 0;
    virtual bool HasMidiOutputPlug() = 0;
    // Non-spare audio plugs of direction 0 (in) or 1 (out).
    virtual int32_t CountAudioPlugs(int32_t direction) = 0;
    // The name of the index-th non-spare audio output plug; false past the last one.
    virtual bool GetAudioOutputName(int32_t index, std::u16string& name) = 0;
    // A "TL Patch Automator" is in the container's scope (the project's programs are shown).
    virtual bool PatchAutomatorInScope() = 0;

    // Programs (the container's patch manager).
    virtual void SetCurrentProgram(int32_t program) = 0;
    // The name of program `index`, or of the current program for -1.
    virtual std::u16string GetProgramName(int32_t index) = 0;
    virtual void SetProgramName(const std::u16string& name) = 0;
    virtual void CopyProgram(int32_t destination) = 0;
    // [audio] The running graph's parameter manager of this container, or null without a graph.
    virtual dsp_patch_manager* GetDspPatchManager() { return nullptr; }

    // The state chunk. SetChunk throws on bad data and then keeps the previous state.
    virtual std::vector<uint8_t> GetChunk(bool is_preset) = 0;
    virtual void SetChunk(std::span<const uint8_t> data, bool is_preset) = 0;
    // Appends one new entry per public patch parameter, in the manager's order; the caller
    // owns the entries.
    virtual void CollectVstParameters(std::vector<vst_parameter*>& list) = 0;
};

// What a feedback loop's message names (see CTessaLoomAppBase::FeedbackMessage).
struct feedback_description {
    bool named = false;         // both ends have a document object
    bool lines_marked = false;  // at least one line was marked faulty
    std::u16string parent_a, name_a, parent_b, name_b;
};

// The whole project: the root container and every document object under it.
class project_model {
public:
    virtual ~project_model() = default;

    // After the header's last field: parent links, module descriptions (told whether the
    // project carried a module database), handles into the document's registry, attach as
    // loaded.
    virtual void FinishLoad(bool has_module_database) = 0;
    // The first child container of the root that is not skipped, or null.
    virtual project_main_container* FindMainContainer() = 0;
    // Adds the "VST Output" and "VST Input" documents to the root and joins the main
    // container's audio and MIDI plugs to them.
    virtual void HookUpHostIo() = 0;

    // Builds the DSP objects of the whole project for `master` and prepares the graph.
    // Answers the root module (owned by the caller). Throws TlException (feedback loop) or
    // another exception; the partly built graph is then released by the model.
    virtual ug_base* BuildDsp(TlAudioMaster& master) = 0;
    // Document objects forget their DSP objects (the caller then deletes the root module).
    virtual void ForgetDsp() = 0;
    // Empties the host-connected plug lists of every patch manager (after a failed build).
    virtual void ClearConnectedPlugs() = 0;
    // Names the modules of a feedback loop and marks the lines between them.
    virtual feedback_description DescribeFeedback(const TlException& e) = 0;

    // Writes the root container object, with every document object under it, through a
    // storing archive at the current file version. What HookUpHostIo added is left out.
    virtual void StoreRoot(CArchive& archive) = 0;
};

// Reads the root container object (the project's field after the header's skins) through
// the loading archive. Throws the archive's error on bad data.
using project_reader_fn = std::unique_ptr<project_model> (*)(CArchive& archive, CTessaLoomDocBase& document);
void SetProjectReader(project_reader_fn reader);
project_reader_fn GetProjectReader();

// A new project: a root container named "Main" with nothing in it, attached to `document`
// with fresh handles.
using new_project_fn = std::unique_ptr<project_model> (*)(CTessaLoomDocBase& document);
void SetNewProjectMaker(new_project_fn maker);
new_project_fn GetNewProjectMaker();

// Reads the skin list that follows a project header whose skins flag is set.
using skin_reader_fn = void (*)(CArchive& archive);
void SetSkinReader(skin_reader_fn reader);
skin_reader_fn GetSkinReader();
