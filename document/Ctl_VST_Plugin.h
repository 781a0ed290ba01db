#pragma once
// Ctl_VST_Plugin: the document side of "VST Plugin", one hosted VST 2 plug-in inside a
// project. It owns the plug-in's HostedVstPlugin, reads the module's record and puts the
// stored state back when it still fits the plug-in, gives the module as many audio plugs as
// the plug-in has inputs and outputs, offers the plug-in's programs through the program
// interface (names, copies, fxp/fxb files of parameter values), answers the plug-in's host
// requests, and hands the plug-in to the audio-side object it makes.
//
// Storing writes the plug-in's state as it is now without selecting another program: the bank
// chunk, or every program's values (the current one's from the plug-in, the others' as
// captured when they were left, or as loaded). A module whose plug-in did not load writes
// back the record it read.
//
// The plug-in library is found by its bare file name only: first among the files this
// project wrote out beside the runtime, then in the user's VST folders
// (platform/VstPluginFolders). A name with a folder or ".." in it is never looked up.
//
// Voices: in a polyphonic container every voice clone of the audio-side object runs an
// instance of its own (MakeVoiceInstance), loaded from the same library when the graph is
// built and given this object's state. Changes made here (program, program name, chunk,
// parameter files, automation from the plug-in's editor) are copied to those instances: the
// current program's state, so every voice sounds like the document's instance. The
// instances live until the next graph build or this object's end.
//
// MIDI program changes: the audio-side object selects the program at its sample and puts back
// the values kept for it, read from the snapshot this object publishes whenever they change
// (hosted_vst_programs); the next refresh here follows as a selection from the program list
// does (the panel, the voices' instances, the state the host saves), and puts the kept values
// back itself where the audio side read an older snapshot.
//
// Threads: GUI thread, except OnPluginEvents, GetTimeInfo and SetTime, which the plug-in
// calls from inside its processing and which only reach the audio-side object and master.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "document/CUG_with_patches.h"
#include "document/VstPluginRecordWriter.h"
#include "document/hosted_state_section.h"
#include "document/values/IGuiHost.h"
#include "hosting/HostedVstPlugin.h"
#include "hosting/VST_HostApp.h"
#include "hosting/hosted_vst_dsp.h"
#include "hosting/hosted_vst_programs.h"
#include "platform/vst2/VstTimeInfo.h"

class parameter_vst;
class parameter_vst_gui;
class VstHostParameter;
class VstParameterIterator;

// GUI clients (the panel, the parameter table, the Assign Controller dialog) reach the plug-in's
// parameters through IGuiHost: handles 0 to count - 1 are the plug-in's parameters
// (parameter_vst_gui), 10000 to 10004 the module's host parameters (VstHostParameter).
class Ctl_VST_Plugin : public CUG_with_patches, public VST_HostApp, public hosted_vst_voices, public IGuiHost {
    TL_DECLARE_SERIAL(Ctl_VST_Plugin)

public:
    Ctl_VST_Plugin();
    explicit Ctl_VST_Plugin(Module_Info* type);
    ~Ctl_VST_Plugin() override;

    static CDocOb* Create(Module_Info* type);

    // ---- CDocOb / CUG ----
    void Serialize(CArchive& ar) override;
    void AttachToDocument(bool loading) override;
    bool SkipDsp() override;
    ug_base* CreateDspObject() override;
    void ClearDspObject() override;
    void GetViewRect(DocRect& out, int32_t kind) override;
    void SetViewRect(int32_t kind, const DocRect& rect) override;
    bool OnIdle() override;
    // The plug-in's editor idle and effIdle run on the host's editor thread only.
    bool IdlesOnHostThread() const override { return true; }
    // The audio side's refresh request: parameters that MIDI controllers moved are re-sent.
    void Refresh() override { RefreshParameters(); }

    // "Panel Edit..." (34922) opens the module's panel window with the plug-in's editor (the
    // parameter table when it has none); "Automation..." (34926) opens it with the parameter
    // table, where controllers are assigned, even for a plug-in with an editor. Other ids as
    // CUG_with_patches.
    static constexpr int32_t kMenuPanelEdit = 34922;
    static constexpr int32_t kMenuAutomation = 34926;
    void OnMenuCommand(int32_t x, int32_t command_id) override;
    // True when the next panel shows the parameter table instead of the plug-in's editor.
    bool PanelShowsTable() const { return panel_shows_table_; }

    // ---- Program interface ----
    void OnProgramChanged() override;
    bool ProgramsAreChunks() override;
    void OpenPanelWindow() override;
    void CopyPrograms(int32_t first, int32_t last) override;
    void SaveParameterFile(bool is_preset, const std::u16string& file_name) override;
    void LoadParameterFile(bool is_preset, const std::u16string& file_name) override;
    int32_t GetFxId() override;
    int32_t GetFxVersion() override;
    int32_t GetCurrentProgram() override;
    void SetCurrentProgram(int32_t program) override;
    void SetCurrentProgramName(const std::u16string& name) override;
    std::u16string GetCurrentProgramName() override;
    std::u16string GetProgramName(int32_t index) override;
    int32_t GetProgramCount() override;
    int32_t GetChunk(const uint8_t** out, bool is_preset) override;
    int32_t SetChunk(const uint8_t* data, int32_t size, bool is_preset) override;
    // Editor activation: true brings the plug-in's editor to the top, false puts it to sleep.
    virtual void ActivateEditor(bool active);

    // ---- VST_HostApp ----
    void StartIdle() override;
    void StopIdle() override;
    void OnPluginEvents(VstEvents* events) override;
    void SetTime(VstTimeInfo* time_info) override;
    VstTimeInfo* GetTimeInfo(int32_t filter) override;
    int GetSampleRate() override;
    int GetBlockSize() override;
    // The desktop's file dialog, which never holds the plug-in's call: the first request opens
    // it and answers "nothing chosen"; once the user has confirmed, the plug-in's next request
    // of the same kind (open or save, same extension) gets the choice at once. A test's
    // dialog that answers at once is handed over in the same call.
    int OpenFileSelector(int mode, const std::u16string& extension, std::u16string& file_name) override;
    void OnAutomate(int32_t index, float value) override;
    void OnUpdateDisplay() override;

    // ---- hosted_vst_voices ----
    HostedVstPlugin* MakeVoiceInstance(hosted_vst_dsp* dsp) override;
    int32_t VoiceInstanceCount() const { return static_cast<int32_t>(voices_.size()); }

    // ---- IGuiHost ----
    int32_t AddGuiClient(IPluginGui* client) override;
    int32_t RemoveGuiClient(IPluginGui* client) override;
    // Below 10000 the parameter of that index (null where there is none), 10000 to 10004 the
    // host parameters; null for every other handle.
    int32_t GetParameter(int32_t handle, IGuiHostParameter** parameter) override;
    // A new iterator before its first position (the caller releases it).
    VstParameterIterator* CreateParameterIterator();
    int32_t ParameterCount() const { return static_cast<int32_t>(parameters_.size()); }
    // Tells every client (handle, field, voice -1, data).
    void TellClients(int32_t handle, int32_t field, const void* data, int32_t size);
    // Tells the clients a host parameter's FT_VALUE, or a plug-in parameter's FT_NORMALIZED
    // then FT_VALUE.
    void ResendParameter(int32_t handle);
    // A program the audio side selected (MIDI program change) is followed, the parameters whose
    // value the audio side changed (MIDI controllers) or the plug-in moved are re-sent and the
    // current program's values captured; on our idle timer's thread this waits for the next
    // idle on the host's thread.
    void RefreshParameters();
    // The changes the plug-in reported from inside its processing (OnAutomate marked them):
    // the voices' instances take the values, the clients hear them, the host hears of the
    // edit once. GUI thread.
    void TakeAudioAutomation();
    // A controller id changed: the audio side rebuilds its controller map.
    void ControllersChanged();
    // A parameter's texts were asked for on our idle timer's thread, where the plug-in is not
    // called: the next idle on the host's thread reads them and tells the clients.
    void ReadTextsOnHostThread();
    // The plug-in's setParameter from the GUI side (the voices' instances follow).
    void SetPluginParameter(int32_t index, float value);
    // "Edit..." of a parameter's menu: the Assign Controller dialog, through the hook the
    // application sets (nothing without one).
    void OpenAssignControllerDialog(int32_t handle);
    using AssignControllerHook = std::function<void(IGuiHost& host, int32_t handle)>;
    static void SetAssignControllerHook(AssignControllerHook hook);

    // ---- Inspection ----
    HostedVstPlugin& Plugin() { return plugin_; }
    bool IsPluginLoaded() const { return plugin_.IsLoaded(); }
    const std::u16string& GetPluginFileName() const { return file_name_; }
    int32_t GetStoredUniqueId() const { return unique_id_; }
    const std::u16string& GetDllPath() const { return dll_path_; }
    // The state the module holds, as its record would carry it now (the plug-in's when it is
    // loaded, else the record as read).
    VstPluginRecordFields HostedState() { return RecordNow(); }
    // One entry per parameter index; null where the plug-in names no parameter.
    const std::vector<parameter_vst*>& Parameters() const { return parameters_; }

    // The path of the plug-in library a project names, or empty: `name` must be a bare file
    // name; the files written out of the project come first, then the user's VST folders.
    static std::u16string FindPluginLibrary(const std::u16string& name);

    // ---- Session state (the chunk's hosted section, hosted_state_section) ----
    // The plug-in's state as a host session keeps it: its chunk (a preset chunk for `preset`)
    // or its current parameter values, its program and names, the controllers. False when the
    // plug-in is not loaded.
    bool CaptureSessionState(hosted_state_section::plugin_state& out, bool preset);
    enum class session_restore { restored, kept, other_plugin, does_not_fit };
    // Puts a captured state back. Without a loaded plug-in the record's bytes are kept (and
    // written back by the next chunk); a state of another plug-in changes nothing; one that
    // does not fit this build of the plug-in restores the program, names and controllers only.
    // `programs_record` is the module's record of the second section (the other programs'
    // values), empty when the chunk has none.
    session_restore RestoreSessionState(const hosted_state_section::plugin_state& state,
                                        const std::vector<uint8_t>& record,
                                        const std::vector<uint8_t>& programs_record = {});
    const std::vector<uint8_t>& KeptSessionRecord() const { return kept_session_record_; }
    const std::vector<uint8_t>& KeptProgramsRecord() const { return kept_programs_record_; }
    // The programs whose values were changed in this session (or restored from a state), as
    // last captured: a state keeps them all, not only the current program's.
    const std::map<int32_t, std::vector<float>>& ChangedPrograms() const { return changed_programs_; }

private:
    void LoadPlugin();
    void MakeParameters();
    void DeleteParameters();
    void FitAudioPlugs();
    void ShowIncompatible();
    void ShowNotFound();
    // Gives `target` this instance's state: with `all_programs` every program (graph build,
    // audio stopped), else the current program's (the document's instance stays on it).
    void CopyStateTo(HostedVstPlugin& target, bool all_programs);
    void SyncVoiceInstances();
    // A plug-in whose programs are not chunks keeps its edits per program in its own memory,
    // where only the current program can be read without switching programs (audible while it
    // plays). So the values of a changed program are captured while it is current: on every
    // edit (one value, or all of them), and again just before this object leaves it. For a
    // plug-in whose programs are chunks the same is done where values are put back at
    // selections (the program has kept values, or the plug-in loads its own presets): an edit
    // joins the values the program was given.
    void KeepEditedValue(int32_t index, float value);
    // On the host's thread: the parameters' texts asked for on the idle timer's thread.
    void TellFreshTexts();
    void KeepEditedProgram();
    // Before the GUI side selects another program: the current one's capture is brought up to
    // date when it was changed.
    void BeforeLeavingProgram();
    std::vector<float> CurrentValues();
    // Selects `program` in the document's instance; a plug-in that loads a preset of its own
    // at every program change gets the values this object keeps for it (edited, else as
    // loaded), which it would otherwise lose.
    void SelectProgram(int32_t program);
    // A plug-in that loaded a preset of its own over `program` (the current one) took that
    // preset's name as well: the name the program was given goes back.
    void PutNameBack(int32_t program);
    // Selects `program` (the current one) again after `values` were loaded into it: a plug-in
    // that then holds other values loads a preset of its own at every program change; it
    // gets `values` back, and from then on the kept values at each selection.
    void SelectAgainKeeping(int32_t program, const std::vector<float>& values);
    // The current program was given values from a file: they are what it holds from now on
    // (edited values, or for a plug-in whose programs are chunks, the values it loaded with).
    void KeepFileValues();
    // The most programs a bank load walks to see which programs it gave new values.
    static constexpr int32_t kWalkedBankPrograms = 128;
    // The values kept for `program` (edited, else as loaded; for a plug-in whose programs are
    // chunks, the values the project, a loaded file or a session's state gave it, with the
    // edits made since), or null.
    const std::vector<float>* KeptValues(int32_t program);
    static void PutValues(HostedVstPlugin& target, const std::vector<float>& values);
    // The values kept for some program changed: the audio side's snapshot is out of date.
    void KeptValuesChanged() { ++kept_version_; }
    // Publishes the kept values for the audio side when they changed since the last publish.
    void PublishKeptValues();
    // The audio side selected a program (a MIDI program change): what follows a selection.
    void FollowMidiProgram();
    // What follows any selection: the snapshot, the voices, the document and the panels.
    void FollowSelectedProgram();
    // The record as it is written now (after the CUG record): the plug-in's state read
    // without leaving its current program, or the record as read when it is not loaded.
    VstPluginRecordFields RecordNow();
    // Tells the user that the stored state (a chunk or parameter values; its counts) did not
    // fit the plug-in and what of it is not applied.
    void ShowStateNotApplied(bool chunk, int32_t programs, int32_t parameters);
    // While loading a record whose state does not fit: every program's own values, kept for
    // the programs never changed since (a fitting record's are kept as it puts them in).
    void KeepLoadedPrograms();

    class voice_instance;

    HostedVstPlugin plugin_{this};
    std::u16string file_name_;
    int32_t unique_id_ = 0;
    std::u16string dll_path_;
    std::vector<parameter_vst*> parameters_;
    hosted_vst_dsp* dsp_link_ = nullptr;
    VstTimeInfo own_time_{};
    DocRect panel_rect_;
    bool idle_registered_ = false;
    // The plug-in's file request: the one asked for (mode, extension) and the user's choice.
    struct file_request {
        int mode = 0;
        std::u16string extension;
        bool asking = false;
        bool answered = false;
        std::u16string chosen;
    };
    file_request file_request_;
    bool panel_shows_table_ = false;
    std::vector<std::unique_ptr<voice_instance>> voices_;
    std::vector<IPluginGui*> gui_clients_;
    std::array<std::unique_ptr<VstHostParameter>, 5> host_parameters_;
    std::vector<uint8_t> kept_session_record_;
    std::vector<uint8_t> kept_programs_record_;
    std::map<int32_t, std::vector<float>> changed_programs_;
    // The plug-in reported a parameter change (audioMasterAutomate, from any thread) that the
    // GUI side has not captured yet.
    std::atomic<bool> automated_{false};
    // Some parameter's `automated` flag is set (OnAutomate from inside the processing).
    std::atomic<bool> audio_automated_{false};
    // Some parameter's texts wait for the host's thread (ReadTextsOnHostThread).
    bool texts_stale_ = false;
    // The program names as the project loaded them: a session keeps only the renamed ones.
    std::vector<std::u16string> loaded_program_names_;
    // Per program, its parameter values as loaded (empty where they could not be read): every
    // program of a plug-in whose programs are not chunks, and for one whose programs are chunks
    // those the project, a program or bank file the user loaded, or a session's state gave
    // values (as the plug-in took them), with the edits made to them since.
    std::vector<std::vector<float>> loaded_programs_;
    // The plug-in loads a preset of its own whenever a program is selected, over the values
    // it was given (seen when the project's values of the current program did not survive
    // selecting it again while loading).
    bool reloads_presets_ = false;
    // Programs of a plug-in whose programs are chunks edited in this session (the edits are in
    // loaded_programs_): whether or not the plug-in was seen to load presets of its own, they
    // get their values back at their selection.
    std::set<int32_t> edited_programs_;
    // Whether `program` gets the values kept for it back when it is selected.
    bool PutsValuesBack(int32_t program) const {
        return reloads_presets_ || edited_programs_.contains(program) || changed_programs_.contains(program);
    }
    // The record as read while the plug-in is not loaded: written back unchanged, so that a
    // project saved where the plug-in is missing keeps the musician's settings.
    VstPluginRecordFields kept_record_;
    // The kept values as the audio side reads them, and the versions of what is kept and of
    // what was last published (GUI thread).
    hosted_vst_programs kept_for_audio_;
    uint64_t kept_version_ = 0;
    uint64_t published_version_ = ~uint64_t{0};
};
