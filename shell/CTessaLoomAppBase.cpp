#include "shell/CTessaLoomAppBase.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "document/CContainer.h"
#include "document/CUG_with_patches.h"
#include "document/IdleClient.h"
#include "document/ModuleBaseServices.h"
#include "document/imbedded_file.h"
#include "document/ui_msg_target.h"
#include "engine/ConnectPlugs.h"
#include "engine/TlException.h"
#include "engine/my_output_stream.h"
#include "engine/ug_base.h"
#include "params/CPatchManager.h"
#include "params/PatchParameter_base.h"
#include "shell/EditorDialogs.h"
#include "params/dsp_patch_container_host.h"
#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/MemFile.h"
#include "platform/MessageBox.h"
#include "platform/Path.h"
#include "platform/PluginFolders.h"
#include "platform/Resources.h"
#include "platform/Text.h"
#include "platform/archive/CObject.h"
#include "registry/ModuleFactory.h"
#include "shell/CTessaLoomDocBase.h"
#include "shell/DataFolders.h"
#include "shell/TlVst.h"
#include "shell/project_model.h"

namespace {

constexpr int32_t fourcc(const char (&c)[5]) {
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<unsigned char>(c[0])) << 24) |
                                (static_cast<uint32_t>(static_cast<unsigned char>(c[1])) << 16) |
                                (static_cast<uint32_t>(static_cast<unsigned char>(c[2])) << 8) |
                                static_cast<uint32_t>(static_cast<unsigned char>(c[3])));
}

// Extensions of embedded files that stay in memory: every other file is a module file.
// A stored module file name that names a file in the per-plug-in folder and nothing else.
bool IsPlainModuleFileName(std::u16string_view name) {
    if (name.empty() || name.size() > 255 || platform::is_absolute(name)) return false;
    if (!platform::is_safe_relative_name(name)) return false;
    for (char16_t c : name)
        if (platform::is_path_separator(c) || c == u':') return false;
    return true;
}

bool is_data_file(const std::u16string& name) {
    const std::u16string file = platform::file_name_of(name);
    const std::size_t dot = file.rfind(u'.');
    if (dot == std::u16string::npos) return false;
    const std::u16string ext = platform::to_lower(file.substr(dot + 1));
    return ext == u"mid" || ext == u"wav" || ext == u"sf2";
}

// The document's links to the application's file services (process-wide: every instance
// of this runtime has the same folders and no dialogs of its own).
bool run_file_dialog_service(bool load, const std::u16string& extension, std::u16string& path) {
    return RunFileDialog(load, extension, path);
}
std::u16string resolve_data_file_path_service(const std::u16string& name, const std::u16string& extension) {
    return ResolveDataFilePath(name, extension);
}
// The program-copy dialog, over the module's open editor; the request is recorded too.
void open_copy_dialog_service(CUG_with_patches* module) {
    file_dialog_request request;
    request.what = file_dialog_request::kind::patch_copy;
    if (module != nullptr) request.file_name = module->GetTitle();
    RecordDialogRequest(request);
    editor_dialogs::ShowPatchCopy(module);
}
std::u16string plugin_id_text_service(IDocument* document) {
    auto* doc = dynamic_cast<CTessaLoomDocBase*>(document);
    return doc != nullptr ? doc->UniqueIdText() : std::u16string();
}

void InstallDocumentFileServices() {
    CUG_with_patches::services& modules = CUG_with_patches::Services();
    modules.run_file_dialog = &run_file_dialog_service;
    modules.resolve_data_file_path = &resolve_data_file_path_service;
    modules.open_copy_dialog = &open_copy_dialog_service;
    CContainer::Services().plugin_id_text = &plugin_id_text_service;
}

}  // namespace

namespace {
thread_local CTessaLoomAppBase* t_gui_app = nullptr;
// The applications of this library, for CurrentAudioApp on an audio thread: a fixed table read
// without a lock. An application beyond it is not found there (its audio thread then works for
// no application as far as the idle hooks can tell).
constexpr std::size_t kAudioApps = 256;
std::atomic<CTessaLoomAppBase*> g_audio_apps[kAudioApps];
std::atomic<uint64_t> g_audio_stamps{0};
}  // namespace

CTessaLoomAppBase::CTessaLoomAppBase() : dsp_to_gui_(kDspToGuiQueueBytes, que_realtime_side::writer) {
    for (std::atomic<CTessaLoomAppBase*>& slot : g_audio_apps) {
        CTessaLoomAppBase* empty = nullptr;
        if (slot.compare_exchange_strong(empty, this, std::memory_order_acq_rel)) break;
    }
}

CTessaLoomAppBase::gui_scope::gui_scope(CTessaLoomAppBase* app) : previous_(t_gui_app) {
    t_gui_app = app;
}
CTessaLoomAppBase::gui_scope::~gui_scope() {
    t_gui_app = previous_;
}
CTessaLoomAppBase::audio_scope::audio_scope(CTessaLoomAppBase* app)
    : app_(app),
      previous_thread_(app != nullptr ? app->audio_thread_.load(std::memory_order_relaxed) : 0),
      previous_stamp_(app != nullptr ? app->audio_stamp_.load(std::memory_order_relaxed) : 0) {
    if (app_ == nullptr) return;
    app_->audio_stamp_.store(g_audio_stamps.fetch_add(1, std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    app_->audio_thread_.store(platform::current_thread_id(), std::memory_order_release);
}
CTessaLoomAppBase::audio_scope::~audio_scope() {
    if (app_ == nullptr) return;
    app_->audio_thread_.store(previous_thread_, std::memory_order_release);
    app_->audio_stamp_.store(previous_stamp_, std::memory_order_relaxed);
}
CTessaLoomAppBase* CTessaLoomAppBase::CurrentGuiApp() {
    return t_gui_app;
}
CTessaLoomAppBase* CTessaLoomAppBase::CurrentAudioApp() {
    const uint64_t me = platform::current_thread_id();
    CTessaLoomAppBase* found = nullptr;
    uint64_t newest = 0;
    for (std::atomic<CTessaLoomAppBase*>& slot : g_audio_apps) {
        CTessaLoomAppBase* app = slot.load(std::memory_order_acquire);
        if (app == nullptr || app->audio_thread_.load(std::memory_order_acquire) != me) continue;
        const uint64_t stamp = app->audio_stamp_.load(std::memory_order_relaxed);
        if (found == nullptr || stamp > newest) {
            found = app;
            newest = stamp;
        }
    }
    return found;
}

CTessaLoomAppBase::~CTessaLoomAppBase() {
    for (std::atomic<CTessaLoomAppBase*>& slot : g_audio_apps) {
        CTessaLoomAppBase* self = this;
        if (slot.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel)) break;
    }
}

void CTessaLoomAppBase::RecordGuiThread() {
    gui_thread_id_ = platform::current_thread_id();
}

bool CTessaLoomAppBase::InitInstance() {
    InitFpuControlWords();
    // Process-wide links between the graph build, the engine and the patch parameters: set
    // once, before any instance builds a graph or loads a project.
    static std::once_flag hooks;
    std::call_once(hooks, [] {
        InstallGraphBuildHooks();
        InstallModuleBaseServices();
        InstallPatchParameterServices();
        RegisterPatchManagerClasses(CClassRegistry::Global());
        InstallDocumentFileServices();
    });
    return true;
}

void CTessaLoomAppBase::GetVendorTexts(std::u16string& vendor, std::u16string& second) {
    vendor.clear();
    second.clear();
}

void CTessaLoomAppBase::GetDefaultExtent(int32_t& width, int32_t& height) {
    width = 1000;
    height = 1000;
}

std::u16string CTessaLoomAppBase::GetVendorString() {
    std::u16string vendor, second;
    GetVendorTexts(vendor, second);
    if (vendor.empty()) return u"TessaLoom https://tessaloom.org";
    return vendor;
}

std::u16string CTessaLoomAppBase::DllPath() {
    return platform::PluginBinaryPath();
}

void CTessaLoomAppBase::SetDllPathForTests(const std::u16string& path) {
    platform::SetPluginBinaryPathForTests(path);
}

// ---- Idle pump and messages ----

void CTessaLoomAppBase::IdlePump() {
    if (pumping_) return;
    gui_scope scope(this);
    pumping_ = true;
    if (TlAudioMaster* m = Master()) {
        m->GuiToDspQueue().ServiceWriters();
        m->ReportLostEvents();  // the audio thread only counts them
    }
    dsp_to_gui_.ReadMessages(this);
    std::vector<IdleClient*> handed;
    {
        std::lock_guard<std::mutex> lock(handed_over_mutex_);
        handed.swap(handed_over_);
    }
    for (IdleClient* c : handed) AddIdleClient(c);
    file_dialog_replies_->RunPending();
    // A client may add or remove clients while it runs: walk a copy. Clients that run a
    // hosted plug-in's code wait for the host's own call (PumpHostThreadClients).
    const std::vector<IdleClient*> clients = idle_clients_;
    for (IdleClient* c : clients) {
        if (c->IdlesOnHostThread()) continue;
        if (std::find(idle_clients_.begin(), idle_clients_.end(), c) == idle_clients_.end()) continue;
        if (!c->OnIdle()) RemoveIdleClient(c);
    }
    if (idle_clients_.empty()) idle_clients_.shrink_to_fit();
    pumping_ = false;
}

bool CTessaLoomAppBase::PumpHostThreadClients() {
    if (pumping_host_clients_) return false;
    gui_scope scope(this);
    pumping_host_clients_ = true;
    bool any = false;
    try {
        host_thread_file_dialog_replies_->RunPending();
        const std::vector<IdleClient*> clients = idle_clients_;
        for (IdleClient* c : clients) {
            if (!c->IdlesOnHostThread()) continue;
            if (std::find(idle_clients_.begin(), idle_clients_.end(), c) == idle_clients_.end()) continue;
            if (c->OnIdle())
                any = true;
            else
                RemoveIdleClient(c);
        }
    } catch (...) {
        pumping_host_clients_ = false;
        throw;
    }
    pumping_host_clients_ = false;
    return any;
}

namespace {

// Message boxes raised by no instance's GUI side (a worker thread's), for the next editor.
struct unclaimed_notices {
    std::mutex mutex;
    std::vector<std::u16string> texts;
};

unclaimed_notices& unclaimed() {
    static unclaimed_notices u;
    return u;
}

void keep_notice(std::vector<std::u16string>& list, const std::u16string& text) {
    list.push_back(text);
    if (list.size() > CTessaLoomAppBase::kMaxPendingNotices) list.erase(list.begin());
}

void notice_listener(const platform::MessageBoxRecord& record) {
    if (CTessaLoomAppBase* app = CTessaLoomAppBase::CurrentGuiApp())
        app->QueueNotice(record.text);
    else
        CTessaLoomAppBase::QueueUnclaimedNotice(record.text);
}

}  // namespace

void CTessaLoomAppBase::QueueNotice(const std::u16string& text) {
    std::lock_guard<std::mutex> lock(notices_mutex_);
    keep_notice(notices_, text);
}

void CTessaLoomAppBase::QueueUnclaimedNotice(const std::u16string& text) {
    unclaimed_notices& u = unclaimed();
    std::lock_guard<std::mutex> lock(u.mutex);
    keep_notice(u.texts, text);
}

void CTessaLoomAppBase::DropUnclaimedNotices() {
    unclaimed_notices& u = unclaimed();
    std::lock_guard<std::mutex> lock(u.mutex);
    u.texts.clear();
}

std::vector<std::u16string> CTessaLoomAppBase::TakeNotices() {
    std::vector<std::u16string> taken;
    {
        unclaimed_notices& u = unclaimed();
        std::lock_guard<std::mutex> lock(u.mutex);
        taken.swap(u.texts);
    }
    std::lock_guard<std::mutex> lock(notices_mutex_);
    taken.insert(taken.end(), notices_.begin(), notices_.end());
    notices_.clear();
    return taken;
}

void CTessaLoomAppBase::InstallNoticeListener() {
    platform::set_message_box_listener(&notice_listener);
}

void CTessaLoomAppBase::OnMessage(int32_t handle, int32_t id, my_input_stream* stream) {
    if (handle == kAppHandle) {
        if (id == fourcc("idle")) {
            int64_t pointer = 0;
            stream->Read(&pointer, sizeof pointer);
            if (!stream->failed() && pointer != 0)
                AddIdleClient(reinterpret_cast<IdleClient*>(static_cast<intptr_t>(pointer)));
        } else if (id == fourcc("mbox")) {
            std::u16string text;
            int32_t flags = 0;
            *stream >> text >> flags;
            if (!stream->failed()) platform::message_box(text, static_cast<unsigned>(flags));
        } else if (id == fourcc("refr")) {
            TlAudioMaster* m = Master();
            if (m != nullptr && !m->IsRunning()) TearDownDsp();
        }
        return;
    }
    CTessaLoomDocBase* doc = GetDocument();
    if (doc == nullptr) return;
    UniqueSnowflake* object = doc->GetHandleRegistry().Find(handle);
    // Patch parameters read their frames ("ppc", "lern", "ppca") straight from the queue.
    if (auto* parameter = dynamic_cast<PatchParameter_base*>(object)) {
        if (stream != nullptr) parameter->OnMessage(id, *stream);
        return;
    }
    auto* target = dynamic_cast<ui_msg_target*>(object);
    if (target == nullptr) return;
    auto* queued = dynamic_cast<my_msg_que_input_stream*>(stream);
    const int64_t left = queued != nullptr ? queued->remaining() : 0;
    std::vector<uint8_t> payload(left > 0 ? static_cast<std::size_t>(left) : 0);
    if (!payload.empty()) stream->Read(payload.data(), static_cast<int32_t>(payload.size()));
    if (!stream->failed()) target->OnMessage(id, payload);
}

void CTessaLoomAppBase::AddIdleClient(IdleClient* client) {
    if (client == nullptr) return;
    if (OnGuiSide()) {
        // A client that runs a hosted plug-in's code is not called here: this may be the idle
        // timer's thread (a client handed over from another thread is added by the pump).
        const bool stays = client->IdlesOnHostThread() || client->OnIdle();
        if (stays && std::find(idle_clients_.begin(), idle_clients_.end(), client) == idle_clients_.end())
            idle_clients_.push_back(client);
        return;
    }
    if (CurrentAudioApp() == this) {
        // The audio thread, the queue's one writer: post to ourselves. The pointer is widened
        // to 8 bytes: the layout between our own threads is ours.
        my_msg_que_output_stream out(&dsp_to_gui_, kAppHandle, fourcc("idle"));
        const int64_t pointer = static_cast<int64_t>(reinterpret_cast<intptr_t>(client));
        out.Write(&pointer, sizeof pointer);
        out.Send();
        return;
    }
    // Any other thread must not write the queue (it has one writer): hand the client over.
    std::lock_guard<std::mutex> lock(handed_over_mutex_);
    handed_over_.push_back(client);
}

void CTessaLoomAppBase::RemoveIdleClient(IdleClient* client) {
    auto it = std::find(idle_clients_.begin(), idle_clients_.end(), client);
    if (it != idle_clients_.end()) idle_clients_.erase(it);
    std::lock_guard<std::mutex> lock(handed_over_mutex_);
    handed_over_.erase(std::remove(handed_over_.begin(), handed_over_.end(), client), handed_over_.end());
}

// ---- Embedded files ----

std::u16string CTessaLoomAppBase::WriteModuleFileElsewhere(const imbedded_file& file, const std::string& folder,
                                                           int64_t dll_time, const std::string& problem) {
    // A plug-in installed where its user cannot write: module files follow the recordings
    // into the user's data folder (the user is told once where they go).
    const std::u16string plugin_folder = platform::utf8_to_utf16(folder);
    const std::u16string recordings = GetRecordingFolder();
    std::u16string written;
    std::string problem_elsewhere;
    const bool elsewhere = !recordings.empty() && recordings != plugin_folder;
    if (elsewhere) {
        platform::make_directories(platform::to_native_path(recordings));
        written = file.WriteToFolder(recordings, dll_time, &problem_elsewhere);
    }
    if (!written.empty()) return written;
    const std::u16string path = platform::join(plugin_folder, file.GetFileName());
    // A folder that takes no file says so for both folders; otherwise what each write met.
    std::u16string cause = WriteFailureText(path);
    if (cause.empty() && !problem.empty()) {
        cause = u" (" + platform::utf8_to_utf16(problem);
        if (elsewhere) {
            const std::u16string other = platform::join(recordings, file.GetFileName());
            const std::u16string folder_problem = FolderWriteProblem(recordings);
            cause += u"; nor can " +
                     (folder_problem.empty() ? other + u" be written: " + platform::utf8_to_utf16(problem_elsewhere)
                                             : recordings + u": " + folder_problem);
        }
        cause += u")";
    }
    platform::message_box(u"File open error : " + path +
                              (cause.empty() ? u" (the disk did not take it)" : cause) +
                              u": the project's module file could not be written, and its modules stay silent.",
                          platform::MB_OK | platform::MB_ICONWARNING);
    ModuleFactory::Instance().NoteUnwrittenModuleFile(file.GetFileName());
    return {};
}

void CTessaLoomAppBase::TakeEmbeddedFiles(std::vector<imbedded_file*>& files) {
    if (files.empty()) return;
    if (!embedded_files_.empty()) {
        for (imbedded_file* f : files) delete f;
        files.clear();
        return;
    }
    for (imbedded_file* f : files) embedded_files_.emplace_back(f);
    files.clear();
    ModuleFactory& registry = ModuleFactory::Instance();
    if (registry.IsSetUp()) return;
    std::string folder;
    int64_t dll_time = 0;
    for (auto it = embedded_files_.begin(); it != embedded_files_.end();) {
        if (is_data_file((*it)->GetName())) {
            ++it;
            continue;
        }
        if (folder.empty()) {
            const std::string dll = platform::utf16_to_utf8(DllPath());
            // Without a time for the binary, a module file that is missing is still written.
            dll_time = std::max<int64_t>(platform::file_modification_time(dll), 1);
            // The per-plug-in folder as the module types find their files later (absolute,
            // whatever path the host loaded the plug-in by).
            folder = platform::utf16_to_utf8(GetPluginDataFolder());
            if (folder.empty()) folder = platform::plugin_folder(dll);
            platform::make_directories(folder);
        }
        // Module files run code in this process: one is written only under a bare stored
        // name (no folders, drive, absolute path or ".."), checked on disk after writing, and
        // only then offered to the registry, which loads nothing else of project data.
        if (!IsPlainModuleFileName((*it)->GetName())) {
            platform::message_box(u"Module file refused: its name leaves the plug-in folder.\n" + (*it)->GetName(),
                                  platform::MB_OK | platform::MB_ICONWARNING);
            it = embedded_files_.erase(it);
            continue;
        }
        std::string problem;
        std::u16string written = (*it)->WriteToFolder(platform::utf8_to_utf16(folder), dll_time, &problem);
        if (written.empty()) written = WriteModuleFileElsewhere(**it, folder, dll_time, problem);
        if (!written.empty() && !(*it)->MatchesFile(platform::to_native_path(written))) {
            platform::message_box(u"Module file refused: the copy written out differs from the project's.\n" + written,
                                  platform::MB_OK | platform::MB_ICONWARNING);
            it = embedded_files_.erase(it);
            continue;
        }
        if (!written.empty()) registry.NoteWrittenModuleFile(written);
        // A module file refused for its content is not left behind: the next start would
        // find it beside the plug-in and offer it again.
        if (!written.empty() && !registry.ScanPluginFile(u"", (*it)->GetFileName(), written)) {
            platform::remove_file(platform::to_native_path(written));
            registry.ForgetWrittenModuleFile(written);
        }
        it = embedded_files_.erase(it);
    }
}

const imbedded_file* CTessaLoomAppBase::FindEmbeddedFile(std::u16string_view name) const {
    const std::u16string wanted = platform::to_lower(platform::file_name_of(name));
    for (const auto& f : embedded_files_)
        if (platform::to_lower(f->GetFileName()) == wanted) return f.get();
    return nullptr;
}

std::unique_ptr<platform::File> CTessaLoomAppBase::OpenDataFile(std::u16string_view name,
                                                                std::u16string_view default_extension,
                                                                platform::DiskFile::Mode mode) const {
    const std::u16string path = ResolveDataFilePath(name, default_extension);
    if (path.empty()) return nullptr;
    const std::string native = platform::to_native_path(path);
    // Reading needs a regular file: a folder of that name opens but reads nothing.
    if (mode != platform::DiskFile::Mode::read || platform::file_exists(native)) {
        auto disk = std::make_unique<platform::DiskFile>();
        if (disk->open(native, mode)) return disk;
    }
    const imbedded_file* embedded = FindEmbeddedFile(path);
    if (embedded == nullptr) return nullptr;
    auto file = std::make_unique<platform::MemFile>(embedded->GetBytes(),
                                                    static_cast<std::size_t>(embedded->GetLength()));
    file->set_reader_cache(embedded->Cache());
    return file;
}

// ---- DSP start and teardown ----

void CTessaLoomAppBase::StartAudio(project_model* root) {
    if (Master() == nullptr) {
        dsp_root_ = root;
        if (StartDsp()) {
            // A module that cannot start stays silent by itself (ug_base::OpenOrSilence); what
            // fails beyond one module leaves no graph, so the next start builds it again.
            try {
                Master()->Start(dsp_root_module_.get());
            } catch (const std::exception& e) {
                platform::message_box(
                    platform::utf8_to_utf16(std::string("The sound could not start: ") + e.what()),
                    platform::MB_ICONERROR);
                StopDspIfBuilt();
                if (dsp_root_ != nullptr) dsp_root_->ClearConnectedPlugs();
            }
        }
    }
    if (TlAudioMaster* m = Master()) m->SetRunning(true);
}

bool CTessaLoomAppBase::StartDsp() {
    if (dsp_root_ == nullptr || Master() != nullptr) return false;
    master_owner_ = std::make_unique<TlAudioMaster>(this);
    master_.store(master_owner_.get(), std::memory_order_release);
    if (!PrepareMaster()) {
        TearDownDsp();
        return false;
    }
    try {
        dsp_root_module_.reset(dsp_root_->BuildDsp(*master_owner_));
        if (!dsp_root_module_) throw std::runtime_error("the project has no DSP graph");
        return true;
    } catch (const TlException& e) {
        if (e.Code() == TlException::kFeedbackLoop) {
            platform::message_box(FeedbackMessage(dsp_root_->DescribeFeedback(e)), platform::MB_OK);
        }
    } catch (const std::exception& e) {
        platform::message_box(
            platform::utf8_to_utf16(std::string("The DSP graph could not be built: ") + e.what()),
            platform::MB_ICONERROR);
    }
    TearDownDsp();
    dsp_root_->ClearConnectedPlugs();
    return false;
}

std::u16string CTessaLoomAppBase::FeedbackMessage(const feedback_description& d) {
    // How such a loop is played: a "Feedback Delay" hands its input on one block later.
    static constexpr char16_t kRemedy[] =
        u"\nPut a \"Feedback Delay\" module in the loop: it passes the signal on one block later, which "
        u"lets the loop play.";
    if (!d.named) return std::u16string(u"This patch contains a FEEDBACK path, Please remove.") + kRemedy;
    std::u16string text = u"This patch contains a FEEDBACK path";
    if (d.lines_marked) text += u" (highlighed in red)";
    text += u", Please remove.\n ";
    text += d.parent_a + u"." + d.name_a + u" -> " + d.parent_b + u"." + d.name_b;
    text += kRemedy;
    return text;
}

void CTessaLoomAppBase::DeliverPendingMessages() {
    if (pumping_) return;
    gui_scope scope(this);
    pumping_ = true;
    try {
        dsp_to_gui_.ReadMessages(this);
        // Events lost since the idle side last looked (a render shorter than its timer).
        if (TlAudioMaster* m = Master()) m->ReportLostEvents();
    } catch (...) {
        pumping_ = false;
        throw;
    }
    pumping_ = false;
}

void CTessaLoomAppBase::TearDownDsp() {
    if (Master() == nullptr || tearing_down_) return;
    // What the modules said up to their close reaches the user before the queue goes.
    tearing_down_ = true;
    try {
        DeliverPendingMessages();
    } catch (...) {
    }
    tearing_down_ = false;
    dsp_to_gui_.reset();
    if (dsp_root_ != nullptr) dsp_root_->ForgetDsp();
    // Modules before the master: their events go back to the master's pool.
    dsp_root_module_.reset();
    master_.store(nullptr, std::memory_order_release);
    master_owner_.reset();
    OnDspTornDown();
}

void CTessaLoomAppBase::StopDspIfBuilt() {
    if (dsp_root_module_) dsp_root_module_->Close();
    TearDownDsp();
}

void CTessaLoomAppBase::StopDspIfRunning() {
    if (IsRunning()) StopDspIfBuilt();
}

void CTessaLoomAppBase::SetNotRunning() {
    if (TlAudioMaster* m = Master()) m->SetRunning(false);
}

bool CTessaLoomAppBase::IsRunning() const {
    TlAudioMaster* m = Master();
    return m != nullptr && m->IsRunning();
}

const void* CTessaLoomAppBase::GetHostTimeInfo(int32_t filter) {
    TlVst* effect = Effect();
    return effect != nullptr ? effect->getTimeInfo(filter) : nullptr;
}

intptr_t CTessaLoomAppBase::CallHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    TlVst* effect = Effect();
    return effect != nullptr ? effect->callHost(opcode, index, value, ptr, opt) : 0;
}

// ---- The plug-in form ----

namespace {
// The idle-client hooks reach the application the calling thread works for: the one whose
// GUI side it is on, else the one whose audio thread it is. A thread that works for no
// instance registers nothing (it could not say which instance's list it means).
void hook_add(IdleClient* c) {
    CTessaLoomAppBase* app = CTessaLoomAppBase::CurrentGuiApp();
    if (app == nullptr) app = CTessaLoomAppBase::CurrentAudioApp();
    if (app != nullptr) app->AddIdleClient(c);
}
void hook_remove(IdleClient* c) {
    if (CTessaLoomAppBase* app = CTessaLoomAppBase::CurrentGuiApp()) app->RemoveIdleClient(c);
}
}  // namespace

CTessaLoomAppVST::CTessaLoomAppVST() = default;

CTessaLoomAppVST::~CTessaLoomAppVST() {
    // The document's objects leave this application's idle list as they go.
    gui_scope scope(this);
    DeleteDocument();
}

void CTessaLoomAppVST::GetVendorTexts(std::u16string& vendor, std::u16string& second) {
    vendor = document_ ? document_->VendorText() : std::u16string();
    second.clear();
}

std::u16string_view CTessaLoomAppVST::GetProjectOwnerText() {
    return document_ ? std::u16string_view(document_->VendorText()) : std::u16string_view();
}

bool CTessaLoomAppVST::InitInstance() {
    if (!CTessaLoomAppBase::InitInstance()) return false;
    RecordGuiThread();
    const std::u16string path = DllPath();
    if (path.empty()) return false;
    InstallNoticeListener();
    // Message boxes (standard error and the sink) carry the plug-in's name.
    platform::set_message_box_caption(
        platform::utf8_to_utf16(platform::file_stem(platform::utf16_to_utf8(platform::file_name_of(path)))));
    ModuleFactory::Instance().SetFileFolders(
        platform::utf8_to_utf16(platform::plugin_folder(platform::utf16_to_utf8(path))));
    const bool loaded = CreateAndLoadDocument(path);
    ModuleFactory::Instance().MarkSetUp();
    return loaded;
}

bool CTessaLoomAppVST::PrepareMaster() {
    if (effect_ != nullptr && Master() != nullptr) Master()->ChooseSubBlockSize(effect_->getBlockSize());
    return true;
}

CTessaLoomDocBase* CTessaLoomAppVST::GetDocument() {
    return document_.get();
}

bool CTessaLoomAppVST::CreateAndLoadDocument(const std::u16string& dll_path) {
    DeleteDocument();
    document_ = std::make_unique<CTessaLoomDocVST>(this);
    const bool loaded = document_->LoadFromResource(dll_path) == 1;
    if (loaded) {
        // The same two functions for every instance: setting them again changes nothing.
        IdleClient::SetHooks(&hook_add, &hook_remove);
    }
    return loaded;
}

void CTessaLoomAppVST::HookUpHostIo() {
    if (document_ && document_->Root() != nullptr) document_->Root()->HookUpHostIo();
}

void CTessaLoomAppVST::DeleteDocument() {
    document_.reset();
}

void CTessaLoomAppVST::NoteStateEdited() {
    // A hosted plug-in may call back on a thread of its own (its audio thread): only what
    // reaches the GUI side counts.
    if (effect_ != nullptr && OnGuiSide()) effect_->OnStateEdited();
}

void CTessaLoomAppVST::RegisterVstInput(ug_vst_in* module) {
    if (effect_ != nullptr) effect_->RegisterVstInput(module);
}
void CTessaLoomAppVST::RegisterVstOutput(ug_vst_out* module) {
    if (effect_ != nullptr) effect_->RegisterVstOutput(module);
}
bool CTessaLoomAppVST::IsReplacing() const {
    return effect_ == nullptr || effect_->IsReplacing();
}
