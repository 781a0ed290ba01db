#pragma once
// The per-instance application object: owns the runtime document, the audio master once
// audio has started and the DSP graph's root module; runs the GUI-side idle pump; receives
// the messages the audio side sends to the GUI; keeps the idle clients and the project's
// embedded data files; answers folder and file questions.
//
// Threads: everything runs on the GUI side, that is on a thread that holds the instance's GUI
// lock (the host's thread in a GUI-side call, the idle timer while it pumps, the constructing
// thread), except the DSP-to-GUI queue's writer side (audio thread), the host-parameter ring
// (any thread) and the audio_master_host answers the audio thread asks for. A thread marks
// which application it works for with gui_scope or audio_scope; the idle-client hooks and
// AddIdleClient go by that mark, never by the newest instance or the constructing thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/TlAudioMaster.h"
#include "engine/interThreadQue.h"
#include "modules/control/vst_io_host.h"
#include "platform/File.h"
#include "platform/window/GuiThreadQueue.h"

class IdleClient;
class imbedded_file;
class project_model;
class ug_base;
class CTessaLoomDocBase;
class CTessaLoomDocVST;
class TlVst;
struct feedback_description;

class CTessaLoomAppBase : public interThreadQueUser, public audio_master_host {
public:
    static constexpr int32_t kDspToGuiQueueBytes = 10000;
    static constexpr int32_t kAppHandle = -4;

    CTessaLoomAppBase();
    ~CTessaLoomAppBase() override;
    CTessaLoomAppBase(const CTessaLoomAppBase&) = delete;
    CTessaLoomAppBase& operator=(const CTessaLoomAppBase&) = delete;

    virtual void OnMessage(int32_t handle, int32_t id, my_input_stream* stream);
    void OnQueMessage(int32_t handle, int32_t id, my_input_stream* stream) override {
        OnMessage(handle, id, stream);
    }
    virtual void GetVendorTexts(std::u16string& vendor, std::u16string& second);
    virtual void OnDspTornDown() {}
    // The idle timer's pump (and the tests'): queues, messages, and the idle clients that
    // run none of a hosted plug-in's code.
    virtual void IdlePump();
    // Message boxes raised for this instance (on its GUI side), kept until its editor shows
    // them: at most kMaxPendingNotices, the oldest leave first (standard error has them all).
    // QueueNotice is safe from any thread; TakeNotices empties the list (each shows once) and
    // takes along the boxes raised where no instance was working (a worker thread's).
    static constexpr std::size_t kMaxPendingNotices = 12;
    void QueueNotice(const std::u16string& text);
    static void QueueUnclaimedNotice(const std::u16string& text);
    // Forgets the boxes raised where no instance was working that no editor has shown yet
    // (a test's fresh plug-in does not show those of the tests before it in the process).
    static void DropUnclaimedNotices();
    std::vector<std::u16string> TakeNotices();
    // Shows every message box raised on an instance's GUI side in that instance's editor
    // (once per process; see QueueNotice).
    static void InstallNoticeListener();

    // [gui, the host's editor thread] The file dialogs' answers that call into hosted
    // plug-ins (HostThreadFileDialogReplies), then the idle clients that run a hosted
    // plug-in's code (IdleClient::IdlesOnHostThread): called from the host's effEditIdle and
    // effIdle only. Answers whether any of the clients stays registered.
    bool PumpHostThreadClients();
    virtual void SetSampleRate(float rate) { sample_rate_ = rate; }
    virtual void GetDefaultExtent(int32_t& width, int32_t& height);
    virtual bool InitInstance();
    virtual bool PrepareMaster() { return true; }
    virtual CTessaLoomDocBase* GetDocument() = 0;

    // Marks the calling thread as working on this application's GUI side (the caller holds
    // the instance's GUI lock, or the instance is not shared yet) for the scope's life.
    class gui_scope {
    public:
        explicit gui_scope(CTessaLoomAppBase* app);
        ~gui_scope();
        gui_scope(const gui_scope&) = delete;
        gui_scope& operator=(const gui_scope&) = delete;

    private:
        CTessaLoomAppBase* previous_;
    };
    // Marks the calling thread as this application's audio thread for the scope's life.
    // The mark is kept in the application (its audio thread and when it was marked), not in
    // thread-local data: a dlopened library's thread-local block is allocated on a thread's
    // first use of it, which would be the first block of every new audio thread of the host.
    class audio_scope {
    public:
        explicit audio_scope(CTessaLoomAppBase* app);
        ~audio_scope();
        audio_scope(const audio_scope&) = delete;
        audio_scope& operator=(const audio_scope&) = delete;

    private:
        CTessaLoomAppBase* app_;
        uint64_t previous_thread_;
        uint64_t previous_stamp_;
    };
    // The application whose GUI side (or audio thread) the calling thread works for, or null.
    static CTessaLoomAppBase* CurrentGuiApp();
    static CTessaLoomAppBase* CurrentAudioApp();
    bool OnGuiSide() const { return CurrentGuiApp() == this; }

    // Idle clients (see IdleClient). AddIdleClient on the GUI side adds at once; on this
    // application's audio thread it posts an "idle" message to itself; on any other thread it
    // hands the client over under a lock, and the next pump adds it.
    void AddIdleClient(IdleClient* client);
    void RemoveIdleClient(IdleClient* client);
    std::size_t IdleClientCount() const { return idle_clients_.size(); }

    // DSP start and teardown (GUI thread, audio stopped).
    void StartAudio(project_model* root);
    bool StartDsp();
    void TearDownDsp();
    void StopDspIfBuilt();
    void StopDspIfRunning();
    // [gui, audio quiet] Shows the message boxes (and handles the other messages) the audio
    // side has queued, and tells of events lost for want of room, without waiting for the idle
    // timer: a plug-in closed, or a render ended, before the timer fires still shows them.
    // Nothing while a pump already reads.
    void DeliverPendingMessages();
    void SetNotRunning();
    bool IsRunning() const;
    TlAudioMaster* Master() const { return master_.load(std::memory_order_acquire); }
    ug_base* DspRootModule() const { return dsp_root_module_.get(); }

    float GetSampleRate() override { return sample_rate_; }
    interThreadQue* GetDspToGuiQueue() override { return &dsp_to_gui_; }
    const void* GetHostTimeInfo(int32_t filter) override;
    intptr_t CallHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override;
    // The instance's shared lookup tables; they outlive every graph built from this
    // application, so a rebuild at the same sample rate finds them already filled.
    LookupTableRegistry* GetLookupTableRegistry() override { return &lookup_tables_; }

    uint64_t GuiThreadId() const { return gui_thread_id_; }
    void RecordGuiThread();

    // Embedded files (the document hands over the header's list; see TakeEmbeddedFiles).
    void TakeEmbeddedFiles(std::vector<imbedded_file*>& files);
    const std::vector<std::unique_ptr<imbedded_file>>& EmbeddedFiles() const { return embedded_files_; }
    // The embedded file whose file name (without folders) equals the file name of `name`,
    // ignoring case; null when the project carries none.
    const imbedded_file* FindEmbeddedFile(std::u16string_view name) const;
    // Opens a data file: the name completed by ResolveDataFilePath (DataFolders.h) on disk
    // first; when no disk file of that name opens, the project's embedded file of the same
    // file name (ignoring case) as a read-only memory file over its bytes, which this
    // application keeps owning (the file must not outlive it). Null when neither exists;
    // callers report that themselves. GUI thread.
    std::unique_ptr<platform::File> OpenDataFile(
        std::u16string_view name, std::u16string_view default_extension,
        platform::DiskFile::Mode mode = platform::DiskFile::Mode::read) const;
    std::unique_ptr<platform::File> OpenModuleDataFile(std::u16string_view name,
                                                       std::u16string_view default_extension) override {
        return OpenDataFile(name, default_extension);
    }
    std::u16string GetVendorString();

    // Where answers of file dialogs asked for by this instance's document objects arrive; the
    // idle pump runs them on the GUI side. Dialogs still open when the instance goes are
    // closed with it (the queue goes first).
    const std::shared_ptr<platform::window::GuiThreadQueue>& FileDialogReplies() const { return file_dialog_replies_; }
    // The same for answers that call into hosted plug-ins (file_question::answer_on_host_thread):
    // run by PumpHostThreadClients, on the host's editor thread.
    const std::shared_ptr<platform::window::GuiThreadQueue>& HostThreadFileDialogReplies() const {
        return host_thread_file_dialog_replies_;
    }

    // The feedback-loop message for a description.
    static std::u16string FeedbackMessage(const feedback_description& d);

    // The plug-in's own binary (the shared object) as a UTF-16 path; tests may set another.
    static std::u16string DllPath();
    static void SetDllPathForTests(const std::u16string& path);

protected:
    virtual TlVst* Effect() { return nullptr; }

private:
    // Writes a module file the plug-in's folder `folder` did not take (`problem`: why, as
    // WriteToFolder said) where recordings go instead; when no folder takes it, tells why
    // and answers an empty text.
    static std::u16string WriteModuleFileElsewhere(const imbedded_file& file, const std::string& folder,
                                                   int64_t dll_time, const std::string& problem);

    uint64_t gui_thread_id_ = 0;
    std::shared_ptr<platform::window::GuiThreadQueue> file_dialog_replies_ =
        std::make_shared<platform::window::GuiThreadQueue>();
    std::shared_ptr<platform::window::GuiThreadQueue> host_thread_file_dialog_replies_ =
        std::make_shared<platform::window::GuiThreadQueue>();
    // The thread inside this application's audio_scope (0: none) and the stamp of the scope's
    // start, so that the innermost of nested scopes on one thread wins.
    std::atomic<uint64_t> audio_thread_{0};
    std::atomic<uint64_t> audio_stamp_{0};
    std::vector<IdleClient*> idle_clients_;
    // Clients handed over by threads that are neither the GUI side nor the audio thread.
    std::mutex handed_over_mutex_;
    std::vector<IdleClient*> handed_over_;
    interThreadQue dsp_to_gui_;
    LookupTableRegistry lookup_tables_;  // before the master and graph: destroyed after them
    std::atomic<TlAudioMaster*> master_{nullptr};
    std::unique_ptr<TlAudioMaster> master_owner_;
    std::unique_ptr<ug_base> dsp_root_module_;
    project_model* dsp_root_ = nullptr;
    std::mutex notices_mutex_;
    std::vector<std::u16string> notices_;
    bool pumping_ = false;
    bool pumping_host_clients_ = false;
    bool tearing_down_ = false;
    std::vector<std::unique_ptr<imbedded_file>> embedded_files_;
    float sample_rate_ = 0.0f;
};

class CTessaLoomAppVST : public CTessaLoomAppBase, public vst_io_host {
public:
    CTessaLoomAppVST();
    ~CTessaLoomAppVST() override;

    void GetVendorTexts(std::u16string& vendor, std::u16string& second) override;
    // The first of the vendor texts: the loaded document's vendor text.
    std::u16string_view GetProjectOwnerText() override;
    bool InitInstance() override;
    bool PrepareMaster() override;
    CTessaLoomDocBase* GetDocument() override;

    void SetEffect(TlVst* effect) { effect_ = effect; }
    // The document's state was edited (IDocument::NoteStateEdited): the effect hears it.
    void NoteStateEdited();
    bool CreateAndLoadDocument(const std::u16string& dll_path);
    void HookUpHostIo();
    void DeleteDocument();
    CTessaLoomDocVST* Document() const { return document_.get(); }

    // vst_io_host: forwarded to the effect (the modules find it through the master's host).
    void RegisterVstInput(ug_vst_in* module) override;
    void RegisterVstOutput(ug_vst_out* module) override;
    bool IsReplacing() const override;

protected:
    TlVst* Effect() override { return effect_; }

private:
    TlVst* effect_ = nullptr;
    std::unique_ptr<CTessaLoomDocVST> document_;
};
