#pragma once
// The host side of one VST 2 plug-in that a project contains: loads the shared object,
// calls its entry point with our host callback, opens the effect, keeps its program
// names, wraps its dispatcher operations as plain calls, and answers its host-callback
// requests (most of them through the owner's VST_HostApp).
//
// Threads: Load, Unload, the editor and the name/program wrappers run on the GUI thread.
// ProcessReplacing, ProcessEvents and SetParameter are meant for the audio thread and
// neither allocate nor lock. Every wrapper is safe to call when nothing is loaded.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "hosting/VST_HostApp.h"
#include "platform/SharedLibrary.h"
#include "platform/vst2/AEffect.h"
#include "platform/vst2/ERect.h"
#include "platform/vst2/VstFileSelect.h"

class HostedVstPlugin {
public:
    explicit HostedVstPlugin(VST_HostApp* owner);
    ~HostedVstPlugin();
    HostedVstPlugin(const HostedVstPlugin&) = delete;
    HostedVstPlugin& operator=(const HostedVstPlugin&) = delete;

    // 0 on success, 1 on failure (a message box says why; GetLoadError keeps the text).
    int Load(const std::u16string& path);
    // A failed Load shows no message box (GetLoadError still tells): for a caller that only
    // looks at a plug-in and reports in its own way.
    void SetQuietLoad(bool quiet) { quiet_load_ = quiet; }
    // Closes the effect and frees the shared object. Returns 0.
    int Unload();
    bool IsLoaded() const { return effect_ != nullptr; }

    void SetSampleRate(float rate);
    void SetBlockSize(int size);
    void Suspend();
    void Resume();
    void SetProgram(int program);
    // True while a thread other than the audio side's is inside SetProgram: a parameter the
    // plug-in reports now is its own preset being selected, not a knob turned.
    bool SelectingProgram() const { return selecting_program_.load(std::memory_order_relaxed) > 0; }
    int GetProgram();
    // Writes the current program's name into `buffer` (at least 100 bytes).
    void GetCurrentProgramName(char* buffer);
    void SetProgramName(const std::u16string& name);
    std::u16string GetStoredProgramName(int program) const;
    // Reads every program's name from the plug-in again (it said its display changed); the
    // current program stays.
    void ReadProgramNames();
    int GetNumStoredProgramNames() const { return static_cast<int>(program_names_.size()); }
    std::u16string GetParameterName(int index);
    std::u16string GetParameterDisplay(int index);
    std::u16string GetParameterLabel(int index);
    bool CanBeAutomated(int index);
    // Gives the plug-in a typed text for a parameter (effString2Parameter: the plug-in reads it
    // in the units it shows); true when the plug-in took it. GUI thread.
    bool SetParameterFromText(int index, const std::u16string& text);
    // The plug-in keeps the chunk; *data points into it until its next call.
    int GetChunk(void** data, bool isPreset);
    // The plug-in gets a copy of the `size` bytes followed by a zero byte: some plug-ins read
    // their chunk as a C string. `size` is what it is told.
    int SetChunk(const void* data, int size, bool isPreset);
    int GetVstVersion();
    bool CanDo(const std::u16string& text);
    std::u16string GetEffectName();
    int GetNumParams();
    void EditTop();
    void EditSleep();
    int GetNumPrograms() const;
    int GetNumInputs() const;
    int GetNumOutputs() const;
    int GetUniqueId() const;
    bool CanReplacing() const;
    bool ProgramsAreChunks() const;
    bool HasEditor() const;

    // Audio-thread calls. Indices outside the plug-in's parameter count are ignored.
    void SetParameter(int index, float value);
    float GetParameter(int index);
    int ProcessEvents(VstEvents* events);
    // processReplacing when the plug-in has it; otherwise zeroes the outputs and lets the
    // plug-in's accumulating process add into them.
    void ProcessReplacing(float** inputs, float** outputs, int frames);
    // The plug-in's accumulating process(), which adds into the outputs (the caller zeroes
    // them first). Nothing happens when it has none.
    void ProcessAccumulating(float** inputs, float** outputs, int frames);

    // True while the calling thread is inside one of this instance's audio-thread calls
    // (ProcessReplacing, ProcessAccumulating, ProcessEvents, or an audio_call scope): a host
    // callback made now comes from the plug-in's processing, where the owner may neither
    // allocate, lock nor run GUI code.
    bool InAudioCall() const;
    // Marks the calling thread as in an audio-thread call of `plugin` for its lifetime, for an
    // audio-side caller of a wrapper that both threads use (SetParameter).
    class audio_call {
    public:
        explicit audio_call(HostedVstPlugin& plugin);
        ~audio_call();
        audio_call(const audio_call&) = delete;
        audio_call& operator=(const audio_call&) = delete;

    private:
        HostedVstPlugin& plugin_;
        uint64_t previous_;
    };

    // A program change made on the audio side (a MIDI program change) never overlaps a call on
    // another thread that reads or writes the plug-in's program or state (its chunk, its
    // program names, a whole program's values), and the audio thread never waits for one:
    //   - such a call (or a run of them that must see one program) holds a state_call for its
    //     life: it raises a count, then waits until the audio side is out of a program change
    //     it had begun (one effSetProgram and the kept values put back: the wait is bounded by
    //     those calls; the audio side never waits on anything);
    //   - the audio side's program change is an audio_program_change: it says it is inside,
    //     then looks at the count; while a state call is in progress it backs out at once
    //     (Entered() false) and the caller makes the change again at its next block.
    // The wrappers that read or write the program or the state take a state_call themselves
    // when called outside an audio_call. Nested state calls cost nothing more. Inside a call
    // the plug-in makes to the host (audioMasterAutomate...) a state call does not wait: the
    // plug-in may hold a lock there that its program change needs.
    class state_call {
    public:
        explicit state_call(HostedVstPlugin& plugin);
        ~state_call();
        state_call(const state_call&) = delete;
        state_call& operator=(const state_call&) = delete;

    private:
        HostedVstPlugin& plugin_;
    };
    class audio_program_change {
    public:
        explicit audio_program_change(HostedVstPlugin& plugin);
        ~audio_program_change();
        audio_program_change(const audio_program_change&) = delete;
        audio_program_change& operator=(const audio_program_change&) = delete;
        // False: a state call is in progress; the program must not be changed now.
        bool Entered() const { return entered_; }

    private:
        HostedVstPlugin& plugin_;
        bool entered_;
    };
    // True while the audio side is inside a program change.
    bool AudioChangingProgram() const { return audio_changing_program_.load(std::memory_order_seq_cst); }

    // Editor (GUI thread).
    void OpenEditor(void* parentWindow);
    void CloseEditor();
    // left, top, right, bottom. While the editor is closed the plug-in is asked once and its
    // answer kept: some plug-ins build a whole editor (a GL context and all) to answer it, and
    // a panel's layout asks several times before the editor opens. An open editor is asked
    // each time (its size may change).
    void GetEditorRect(int& left, int& top, int& right, int& bottom);
    // Who follows the editor's size when the plug-in asks for another one
    // (audioMasterSizeWindow, width and height); the answer (true: done) goes back to the
    // plug-in. Empty: the request is refused. Set by whoever shows the editor, cleared when
    // it closes it.
    using editor_size_fn = std::function<bool(int width, int height)>;
    void SetEditorSizeListener(editor_size_fn listener) { editor_size_listener_ = std::move(listener); }
    bool Idle();

    // Marks the calling thread as our own idle timer's (on) or clears the mark it set (off).
    // A hosted plug-in's
    // editor lives on the threads the host drives editors from: on the timer's thread the
    // editor is neither idled nor asked its size (the last size it gave stands), since a
    // plug-in's toolkit would run its main loop on a thread the host knows nothing of.
    static void MarkIdleTimerThread(bool on);
    static bool OnIdleTimerThread();

    // Any dispatcher call; 0 when nothing is loaded.
    intptr_t Dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f);
    AEffect* GetEffect() const { return effect_; }
    const std::u16string& GetPath() const { return path_; }
    bool IsEditorOpen() const { return editor_open_; }
    bool NeedsIdle() const { return need_idle_; }
    // The text shown for the last failed Load, and its cause (none after a success or a
    // failure after loading, such as a missing entry point: see LoadFailure).
    const std::u16string& GetLoadError() const { return load_error_; }
    enum class LoadFailure { none, library, no_entry, not_vst, too_large };
    // The most programs, parameters and channels (each side) a plug-in may declare: past
    // these its record is not believed, and it is refused before anything is asked of it.
    static constexpr int kMaxPrograms = 1 << 14;
    static constexpr int kMaxParameters = 1 << 14;
    static constexpr int kMaxChannels = 128;
    LoadFailure GetLoadFailure() const { return load_failure_; }
    platform::LibraryError GetLibraryError() const { return library_.error_kind(); }

    // The host callback handed to every plug-in we load.
    static intptr_t HostCallback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                 float opt);

private:
    class state_scope;
    void EnterStateCall();
    void LeaveStateCall();
    void OpenEffect();
    void Fail(const std::u16string& message, LoadFailure failure);
    // Why a record's counts are not believed (kMaxPrograms and the others), or empty.
    static std::u16string DescribeTooLarge(const AEffect& effect);
    // "Can't load VST Plugin: REASON." with the shared-object loader's reason, the path named
    // once.
    static std::u16string LibraryFailureText(const std::u16string& path, std::u16string reason);
    // The thread inside an audio-thread call (see InAudioCall), or 0.
    std::atomic<uint64_t> audio_thread_{0};
    intptr_t Answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
    // audioMasterOpenFileSelector: the owner's answer (see VST_HostApp::OpenFileSelector) in
    // the plug-in's record; a path this host allocates is freed by CloseFileSelector.
    intptr_t OpenFileSelector(VstFileSelect* select);
    void CloseFileSelector(VstFileSelect* select);

    std::u16string path_;
    std::vector<std::u16string> program_names_;
    // The copy of the last chunk handed to the plug-in, with its terminating zero.
    std::vector<uint8_t> chunk_copy_;
    AEffect* effect_ = nullptr;
    platform::SharedLibrary library_;
    VST_HostApp* owner_;
    // Written by the hosted plug-in's callback on whatever thread it calls from; read by Idle.
    std::atomic<bool> need_idle_{false};
    std::atomic<int> selecting_program_{0};
    // See state_call: the state calls in progress, and whether the audio side is inside a
    // program change.
    std::atomic<int32_t> state_calls_{0};
    std::atomic<bool> audio_changing_program_{false};
    bool editor_open_ = false;
    bool closed_rect_known_ = false;
    int closed_rect_[4] = {};
    // The size the open editor last gave (asked on the host's threads).
    bool open_rect_known_ = false;
    int open_rect_[4] = {};
    std::u16string load_error_;
    LoadFailure load_failure_ = LoadFailure::none;
    bool quiet_load_ = false;
    // audioMasterGetDirectory answers the address of this buffer (the path, UTF-8).
    char directory_[300] = {};
    editor_size_fn editor_size_listener_;
};
