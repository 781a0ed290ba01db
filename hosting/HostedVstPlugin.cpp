#include "hosting/HostedVstPlugin.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include <pthread.h>

#include "platform/MessageBox.h"
#include "platform/Path.h"
#include "platform/Text.h"

namespace {

// Held around every call of a plug-in's entry point, in every instance of the process.
std::mutex& entry_mutex() {
    static std::mutex mutex;
    return mutex;
}

// The wrapper whose plug-in's entry point is running: a plug-in that calls the host from
// inside its entry point has no record yet (or one without our wrapper in resvd1).
std::atomic<HostedVstPlugin*> g_wrapper_being_loaded{nullptr};

// How deep the calling thread is in calls the hosted plug-ins make to the host.
thread_local int g_host_callback_depth = 0;

// See HostedVstPlugin::MarkIdleTimerThread.
std::atomic<uint64_t> g_idle_timer_thread{0};

uint64_t this_thread_handle() {
    return static_cast<uint64_t>(pthread_self());
}

constexpr intptr_t kHostVersion = 2200;
constexpr intptr_t kTempoAt120Bpm = 1200000;  // beats per minute x 10000
// Buffers handed to the plug-in for texts. Larger than the conventional limits, so that a
// plug-in that writes past them stays inside our memory; the last byte is forced to 0.
constexpr std::size_t kTextBuffer = 256;

bool is_valid_utf8(const char* text, std::size_t length) {
    std::size_t i = 0;
    while (i < length) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        if (c < 0x80)
            extra = 0;
        else if (c >= 0xC2 && c <= 0xDF)
            extra = 1;
        else if (c >= 0xE0 && c <= 0xEF)
            extra = 2;
        else if (c >= 0xF0 && c <= 0xF4)
            extra = 3;
        else
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            if (i + k >= length) return false;
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        i += extra + 1;
    }
    return true;
}

// Text a plug-in wrote into one of our buffers: UTF-8 when it is valid UTF-8 (what Linux
// plug-ins write), else the ANSI code page.
std::u16string plugin_text(const char* buffer, std::size_t size) {
    const std::size_t length = strnlen(buffer, size);
    if (is_valid_utf8(buffer, length)) return platform::utf8_to_utf16(std::string_view(buffer, length));
    return platform::cp1252_to_utf16(std::string_view(buffer, length));
}

// Narrow text for the plug-in: UTF-8, cut at a character boundary to fit `size` bytes
// with the terminating zero.
void to_plugin_text(const std::u16string& text, char* out, std::size_t size) {
    std::string narrow = platform::utf16_to_utf8(text);
    std::size_t length = narrow.size();
    if (length > size - 1) {
        length = size - 1;
        while (length > 0 && (static_cast<unsigned char>(narrow[length]) & 0xC0) == 0x80) --length;
    }
    std::memcpy(out, narrow.data(), length);
    out[length] = 0;
}

void write_host_text(void* ptr, const char* text) {
    if (ptr != nullptr) std::memcpy(ptr, text, std::strlen(text) + 1);
}

}  // namespace

// A state_call, unless the calling thread is inside an audio-thread call of the plug-in (the
// audio side reads its program while it changes it).
class HostedVstPlugin::state_scope {
public:
    explicit state_scope(HostedVstPlugin& plugin) : plugin_(plugin.InAudioCall() ? nullptr : &plugin) {
        if (plugin_ != nullptr) plugin_->EnterStateCall();
    }
    ~state_scope() {
        if (plugin_ != nullptr) plugin_->LeaveStateCall();
    }
    state_scope(const state_scope&) = delete;
    state_scope& operator=(const state_scope&) = delete;

private:
    HostedVstPlugin* plugin_;
};

HostedVstPlugin::HostedVstPlugin(VST_HostApp* owner) : owner_(owner) {}

HostedVstPlugin::~HostedVstPlugin() {
    Unload();
    program_names_.clear();
    path_.clear();
}

void HostedVstPlugin::Fail(const std::u16string& message, LoadFailure failure) {
    if (library_.is_open()) library_.close();
    effect_ = nullptr;
    load_error_ = message;
    load_failure_ = failure;
    if (!quiet_load_) platform::message_box(message, platform::MB_OK);
}

std::u16string HostedVstPlugin::LibraryFailureText(const std::u16string& path, std::u16string reason) {
    // One sentence that names the file once: the loader's reason names it as a rule; where it
    // does not, the path follows it.
    while (!reason.empty() && (reason.back() == u'.' || reason.back() == u' ' || reason.back() == u'\n'))
        reason.pop_back();
    if (reason.empty()) reason = u"the file did not load";
    if (reason.find(path) == std::u16string::npos) reason += u" (" + path + u")";
    return u"Can't load VST Plugin: " + reason + u".";
}

int HostedVstPlugin::Load(const std::u16string& path) {
    // A second Load on a loaded wrapper first closes the plug-in it holds.
    Unload();
    path_.clear();
    program_names_.clear();
    load_error_.clear();
    load_failure_ = LoadFailure::none;
    if (!library_.open(path)) {
        Fail(LibraryFailureText(path, platform::utf8_to_utf16(library_.error())), LoadFailure::library);
        return 1;
    }
    // Linux hosts look for VSTPluginMain first; old plug-ins export only main.
    auto entry = reinterpret_cast<VstPluginMainProc>(library_.symbol("VSTPluginMain"));
    if (entry == nullptr) entry = reinterpret_cast<VstPluginMainProc>(library_.symbol("main"));
    if (entry == nullptr) {
        Fail(u"Can't open VST Plugin " + path +
                 u": Plugin Entrypoint call failed (it exports neither VSTPluginMain nor main: not a VST 2 plug-in).",
             LoadFailure::no_entry);
        return 1;
    }
    path_ = path;
    {
        // audioMasterGetDirectory names the plug-in's folder, without a separator at the end.
        std::u16string folder = platform::folder_of(path_);
        while (folder.size() > 1 && (folder.back() == u'/' || folder.back() == u'\\')) folder.pop_back();
        to_plugin_text(folder, directory_, sizeof(directory_));
    }
    AEffect* effect = nullptr;
    {
        std::lock_guard<std::mutex> lock(entry_mutex());
        g_wrapper_being_loaded.store(this);
        try {
            effect = entry(&HostedVstPlugin::HostCallback);
        } catch (...) {
            effect = nullptr;
        }
        g_wrapper_being_loaded.store(nullptr);
    }
    if (effect != nullptr && effect->magic == kEffectMagic && effect->dispatcher != nullptr) {
        effect->resvd1 = reinterpret_cast<intptr_t>(this);
        // Counts no plug-in has would have the host step through every program or make a
        // parameter and a plug for each: such a record is refused, and the plug-in freed.
        const std::u16string too_large = DescribeTooLarge(*effect);
        if (!too_large.empty()) {
            try {
                effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
            } catch (...) {
            }
            path_.clear();
            directory_[0] = 0;
            Fail(u"Can't open VST Plugin " + path + u": " + too_large + u".", LoadFailure::too_large);
            return 1;
        }
        effect_ = effect;
        OpenEffect();
        return 0;
    }
    path_.clear();
    directory_[0] = 0;
    Fail(u"Can't open VST Plugin " + path + u": not a vst plugin (its entry point did not answer a VST 2 effect).",
         LoadFailure::not_vst);
    return 1;
}

std::u16string HostedVstPlugin::DescribeTooLarge(const AEffect& effect) {
    const struct {
        int32_t count;
        int32_t most;
        const char* what;
    } kCounts[] = {
        {effect.numPrograms, kMaxPrograms, "programs"},
        {effect.numParams, kMaxParameters, "parameters"},
        {effect.numInputs, kMaxChannels, "inputs"},
        {effect.numOutputs, kMaxChannels, "outputs"},
    };
    for (const auto& c : kCounts)
        if (c.count < 0 || c.count > c.most)
            return platform::uformat("it declares %d %s; at most %d are taken", c.count, c.what, c.most);
    return {};
}

void HostedVstPlugin::OpenEffect() {
    Dispatch(effOpen);
    ReadProgramNames();
}

void HostedVstPlugin::ReadProgramNames() {
    if (effect_ == nullptr) return;
    const state_scope hold(*this);
    const int current = GetProgram();
    const int count = effect_->numPrograms;
    const int version = GetVstVersion();
    program_names_.clear();
    program_names_.reserve(count > 0 ? static_cast<std::size_t>(count) : 0);
    bool switched = false;
    for (int i = 0; i < count; ++i) {
        char buffer[kTextBuffer] = {};
        bool named = false;
        if (version > 1) named = Dispatch(effGetProgramNameIndexed, i, -1, buffer) == 1;
        if (!named) {
            std::memset(buffer, 0, sizeof(buffer));
            Dispatch(effSetProgram, 0, i);
            Dispatch(effGetProgramName, 0, 0, buffer);
            switched = true;
        }
        buffer[sizeof(buffer) - 1] = 0;
        program_names_.push_back(plugin_text(buffer, sizeof(buffer)));
    }
    // Only a plug-in that was switched is set back: one that loads a preset of its own at
    // every program change would lose what its current program holds.
    if (switched) Dispatch(effSetProgram, 0, current);
}

int HostedVstPlugin::Unload() {
    if (effect_ != nullptr && owner_ != nullptr) owner_->StopIdle();
    if (library_.is_open()) {
        if (effect_ != nullptr) {
            // A plug-in closed with its editor open may still draw into the host's window.
            if (editor_open_) CloseEditor();
            Dispatch(effClose);
        }
        effect_ = nullptr;
        library_.close();
    }
    effect_ = nullptr;
    need_idle_ = false;
    editor_open_ = false;
    closed_rect_known_ = false;
    return 0;
}

intptr_t HostedVstPlugin::Dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    if (effect_ == nullptr || effect_->dispatcher == nullptr) return 0;
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

// ---- Wrappers ----

void HostedVstPlugin::SetSampleRate(float rate) {
    Dispatch(effSetSampleRate, 0, 0, nullptr, rate);
}
void HostedVstPlugin::SetBlockSize(int size) {
    Dispatch(effSetBlockSize, 0, size);
}
void HostedVstPlugin::Suspend() {
    Dispatch(effMainsChanged, 0, 0);
}
void HostedVstPlugin::Resume() {
    Dispatch(effMainsChanged, 0, 1);
}
void HostedVstPlugin::SetProgram(int program) {
    if (InAudioCall()) {
        Dispatch(effSetProgram, 0, program);
        return;
    }
    const state_call hold(*this);
    struct selecting {
        std::atomic<int>& count;
        explicit selecting(std::atomic<int>& c) : count(c) { count.fetch_add(1, std::memory_order_relaxed); }
        ~selecting() { count.fetch_sub(1, std::memory_order_relaxed); }
    } scope(selecting_program_);
    Dispatch(effSetProgram, 0, program);
}
int HostedVstPlugin::GetProgram() {
    const state_scope hold(*this);
    return static_cast<int>(Dispatch(effGetProgram));
}

void HostedVstPlugin::GetCurrentProgramName(char* buffer) {
    if (buffer == nullptr) return;
    buffer[0] = 0;
    const state_scope hold(*this);
    Dispatch(effGetProgramName, 0, 0, buffer);
}

void HostedVstPlugin::SetProgramName(const std::u16string& name) {
    if (effect_ == nullptr) return;
    const state_scope hold(*this);
    if (!program_names_.empty()) {
        const int current = GetProgram();
        if (current >= 0 && static_cast<std::size_t>(current) < program_names_.size())
            program_names_[current] = name;
    }
    char narrow[50];
    to_plugin_text(name, narrow, sizeof(narrow));
    Dispatch(effSetProgramName, 0, 0, narrow);
}

std::u16string HostedVstPlugin::GetStoredProgramName(int program) const {
    if (program < 0 || static_cast<std::size_t>(program) >= program_names_.size()) return {};
    return program_names_[program];
}

std::u16string HostedVstPlugin::GetParameterName(int index) {
    if (effect_ == nullptr) return {};
    char buffer[kTextBuffer] = {};
    Dispatch(effGetParamName, index, 0, buffer);
    // The name is what stands before the first byte among the first 20 that is 0 or not ASCII.
    buffer[20] = 0;
    std::size_t length = 0;
    while (length < 20 && buffer[length] != 0 && static_cast<unsigned char>(buffer[length]) <= 0x7F) ++length;
    return platform::cp1252_to_utf16(std::string_view(buffer, length));
}

std::u16string HostedVstPlugin::GetParameterDisplay(int index) {
    if (effect_ == nullptr) return {};
    char buffer[kTextBuffer] = {};
    Dispatch(effGetParamDisplay, index, 0, buffer);
    buffer[sizeof(buffer) - 1] = 0;
    return plugin_text(buffer, sizeof(buffer));
}

std::u16string HostedVstPlugin::GetParameterLabel(int index) {
    if (effect_ == nullptr) return {};
    char buffer[kTextBuffer] = {};
    Dispatch(effGetParamLabel, index, 0, buffer);
    buffer[sizeof(buffer) - 1] = 0;
    return plugin_text(buffer, sizeof(buffer));
}

bool HostedVstPlugin::SetParameterFromText(int index, const std::u16string& text) {
    if (effect_ == nullptr || index < 0 || index >= effect_->numParams) return false;
    // Room to spare beyond what any parameter text needs: a plug-in may write into it.
    char buffer[kTextBuffer] = {};
    to_plugin_text(text, buffer, 64);
    return Dispatch(effString2Parameter, index, 0, buffer) != 0;
}

bool HostedVstPlugin::CanBeAutomated(int index) {
    return Dispatch(effCanBeAutomated, index) == 1;
}

int HostedVstPlugin::GetChunk(void** data, bool isPreset) {
    if (data == nullptr) return 0;
    *data = nullptr;
    const state_scope hold(*this);
    return static_cast<int>(Dispatch(effGetChunk, isPreset ? 1 : 0, 0, data));
}

int HostedVstPlugin::SetChunk(const void* data, int size, bool isPreset) {
    if (data == nullptr || size < 0 || effect_ == nullptr) return 0;
    // A copy (the caller's bytes may be the plug-in's own chunk, which the call replaces)
    // with a zero after the end, for plug-ins that read the chunk as a C string.
    const auto* bytes = static_cast<const uint8_t*>(data);
    chunk_copy_.assign(bytes, bytes + size);
    chunk_copy_.push_back(0);
    const state_scope hold(*this);
    return static_cast<int>(Dispatch(effSetChunk, isPreset ? 1 : 0, size, chunk_copy_.data()));
}

int HostedVstPlugin::GetVstVersion() {
    return static_cast<int>(Dispatch(effGetVstVersion));
}

bool HostedVstPlugin::CanDo(const std::u16string& text) {
    if (effect_ == nullptr) return false;
    if (text == u"sendVstMidiEvent" && effect_->uniqueID == vst_fourcc("RNBW")) return true;
    char narrow[50];
    to_plugin_text(text, narrow, sizeof(narrow));
    return Dispatch(effCanDo, 0, 0, narrow) == 1;
}

std::u16string HostedVstPlugin::GetEffectName() {
    if (effect_ == nullptr) return {};
    if (GetVstVersion() > 1) {
        char buffer[kTextBuffer] = {};
        Dispatch(effGetEffectName, 0, 0, buffer);
        buffer[sizeof(buffer) - 1] = 0;
        if (buffer[0] != 0) return plugin_text(buffer, sizeof(buffer));
    }
    // The file name without folder (either separator) and without extension.
    const std::size_t slash = path_.find_last_of(u"/\\");
    std::u16string name = slash == std::u16string::npos ? path_ : path_.substr(slash + 1);
    const std::size_t dot = name.find_last_of(u'.');
    if (dot != std::u16string::npos) name.resize(dot);
    return name;
}

int HostedVstPlugin::GetNumParams() {
    if (effect_ == nullptr) return 0;
    const std::u16string name = GetEffectName();
    // Other makers' plug-ins whose own counts are not to be used.
    if (name == u"GakStoar Delta") return 1000;
    if (name == u"SampleTank") return 0;
    return effect_->numParams;
}

void HostedVstPlugin::EditTop() {
    if (OnIdleTimerThread()) return;
    Dispatch(effEditTop);
}
void HostedVstPlugin::EditSleep() {
    if (OnIdleTimerThread()) return;
    Dispatch(effEditSleep);
}

void HostedVstPlugin::MarkIdleTimerThread(bool on) {
    const uint64_t self = this_thread_handle();
    if (on) {
        g_idle_timer_thread.store(self, std::memory_order_release);
        return;
    }
    // A later timer thread may have marked itself already: only this thread's mark goes.
    uint64_t expected = self;
    g_idle_timer_thread.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
}

bool HostedVstPlugin::OnIdleTimerThread() {
    const uint64_t timer = g_idle_timer_thread.load(std::memory_order_acquire);
    return timer != 0 && timer == this_thread_handle();
}
int HostedVstPlugin::GetNumPrograms() const {
    return effect_ != nullptr ? effect_->numPrograms : 0;
}
int HostedVstPlugin::GetNumInputs() const {
    return effect_ != nullptr ? effect_->numInputs : 0;
}
int HostedVstPlugin::GetNumOutputs() const {
    return effect_ != nullptr ? effect_->numOutputs : 0;
}
int HostedVstPlugin::GetUniqueId() const {
    return effect_ != nullptr ? effect_->uniqueID : 0;
}
bool HostedVstPlugin::CanReplacing() const {
    return effect_ != nullptr && (effect_->flags & effFlagsCanReplacing);
}
bool HostedVstPlugin::ProgramsAreChunks() const {
    return effect_ != nullptr && (effect_->flags & effFlagsProgramChunks);
}
bool HostedVstPlugin::HasEditor() const {
    return effect_ != nullptr && (effect_->flags & effFlagsHasEditor);
}

// ---- Audio thread ----

void HostedVstPlugin::SetParameter(int index, float value) {
    if (effect_ == nullptr || effect_->setParameter == nullptr || index < 0 || index >= effect_->numParams)
        return;
    effect_->setParameter(effect_, index, value);
}

float HostedVstPlugin::GetParameter(int index) {
    if (effect_ == nullptr || effect_->getParameter == nullptr || index < 0 || index >= effect_->numParams)
        return 0.0f;
    return effect_->getParameter(effect_, index);
}

void HostedVstPlugin::EnterStateCall() {
    // Dekker's handshake with audio_program_change: each side announces itself, then looks
    // at the other (sequentially consistent, so at least one of them sees the other).
    state_calls_.fetch_add(1, std::memory_order_seq_cst);
    // Inside a call the plug-in makes to the host it may hold a lock of its own that its
    // program change on the audio side needs: no waiting there (no new change begins, one
    // under way may still run).
    if (g_host_callback_depth > 0) return;
    while (audio_changing_program_.load(std::memory_order_seq_cst)) std::this_thread::yield();
}

void HostedVstPlugin::LeaveStateCall() {
    state_calls_.fetch_sub(1, std::memory_order_seq_cst);
}

HostedVstPlugin::state_call::state_call(HostedVstPlugin& plugin) : plugin_(plugin) {
    plugin_.EnterStateCall();
}

HostedVstPlugin::state_call::~state_call() {
    plugin_.LeaveStateCall();
}

HostedVstPlugin::audio_program_change::audio_program_change(HostedVstPlugin& plugin) : plugin_(plugin) {
    plugin_.audio_changing_program_.store(true, std::memory_order_seq_cst);
    entered_ = plugin_.state_calls_.load(std::memory_order_seq_cst) == 0;
    if (!entered_) plugin_.audio_changing_program_.store(false, std::memory_order_seq_cst);
}

HostedVstPlugin::audio_program_change::~audio_program_change() {
    if (entered_) plugin_.audio_changing_program_.store(false, std::memory_order_seq_cst);
}

HostedVstPlugin::audio_call::audio_call(HostedVstPlugin& plugin)
    : plugin_(plugin), previous_(plugin.audio_thread_.exchange(this_thread_handle(), std::memory_order_relaxed)) {}

HostedVstPlugin::audio_call::~audio_call() {
    plugin_.audio_thread_.store(previous_, std::memory_order_relaxed);
}

bool HostedVstPlugin::InAudioCall() const {
    return audio_thread_.load(std::memory_order_relaxed) == this_thread_handle();
}

int HostedVstPlugin::ProcessEvents(VstEvents* events) {
    if (events == nullptr) return 0;
    const audio_call scope(*this);
    return static_cast<int>(Dispatch(effProcessEvents, 0, 0, events));
}

void HostedVstPlugin::ProcessReplacing(float** inputs, float** outputs, int frames) {
    if (effect_ == nullptr || frames <= 0) return;
    const audio_call scope(*this);
    if (CanReplacing() && effect_->processReplacing != nullptr) {
        effect_->processReplacing(effect_, inputs, outputs, frames);
        return;
    }
    if (outputs != nullptr)
        for (int channel = 0; channel < effect_->numOutputs; ++channel)
            if (outputs[channel] != nullptr)
                std::memset(outputs[channel], 0, static_cast<std::size_t>(frames) * sizeof(float));
    if (effect_->process != nullptr) effect_->process(effect_, inputs, outputs, frames);
}

void HostedVstPlugin::ProcessAccumulating(float** inputs, float** outputs, int frames) {
    if (effect_ == nullptr || frames <= 0 || effect_->process == nullptr) return;
    const audio_call scope(*this);
    effect_->process(effect_, inputs, outputs, frames);
}

// ---- Editor ----

void HostedVstPlugin::OpenEditor(void* parentWindow) {
    if (effect_ == nullptr) return;
    Dispatch(effEditOpen, 0, 0, parentWindow);
    if (owner_ != nullptr) owner_->StartIdle();
    editor_open_ = true;
}

void HostedVstPlugin::CloseEditor() {
    if (effect_ == nullptr) return;
    // The size the open editor had is the closed one's from now on.
    closed_rect_known_ = false;
    if (editor_open_) {
        int left = 0, top = 0, right = 0, bottom = 0;
        GetEditorRect(left, top, right, bottom);
        closed_rect_[0] = left;
        closed_rect_[1] = top;
        closed_rect_[2] = right;
        closed_rect_[3] = bottom;
        closed_rect_known_ = true;
    }
    editor_open_ = false;
    open_rect_known_ = false;
    if (!need_idle_ && owner_ != nullptr) owner_->StopIdle();
    Dispatch(effEditClose);
}

void HostedVstPlugin::GetEditorRect(int& left, int& top, int& right, int& bottom) {
    if (!editor_open_ && closed_rect_known_) {
        left = closed_rect_[0];
        top = closed_rect_[1];
        right = closed_rect_[2];
        bottom = closed_rect_[3];
        return;
    }
    if (editor_open_ && OnIdleTimerThread()) {
        left = open_rect_known_ ? open_rect_[0] : 0;
        top = open_rect_known_ ? open_rect_[1] : 0;
        right = open_rect_known_ ? open_rect_[2] : 20;
        bottom = open_rect_known_ ? open_rect_[3] : 20;
        return;
    }
    left = 0;
    top = 0;
    right = 20;
    bottom = 20;
    ERect* rect = nullptr;
    Dispatch(effEditGetRect, 0, 0, &rect);
    if (rect != nullptr) {
        left = rect->left;
        top = rect->top;
        right = rect->right;
        bottom = rect->bottom;
    }
    if (editor_open_) {
        open_rect_[0] = left;
        open_rect_[1] = top;
        open_rect_[2] = right;
        open_rect_[3] = bottom;
        open_rect_known_ = true;
    }
    if (!editor_open_ && effect_ != nullptr) {
        closed_rect_[0] = left;
        closed_rect_[1] = top;
        closed_rect_[2] = right;
        closed_rect_[3] = bottom;
        closed_rect_known_ = true;
    }
}

namespace {

// The record's file kind: the first type's Unix extension, else its DOS one.
std::u16string first_extension(const VstFileSelect& select) {
    if (select.nbFileTypes <= 0 || select.fileTypes == nullptr) return {};
    const VstFileType& type = select.fileTypes[0];
    std::string text(type.unixType, strnlen(type.unixType, sizeof type.unixType));
    if (text.empty()) text.assign(type.dosType, strnlen(type.dosType, sizeof type.dosType));
    while (!text.empty() && (text.front() == '.' || text.front() == '*')) text.erase(0, 1);
    return platform::utf8_to_utf16(text);
}

char* copy_of(const std::string& text) {
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// Marks the paths of a record that this host allocated (freed on close).
constexpr intptr_t kHostAllocatedPaths = 0x544c6670;  // "TLfp"

}  // namespace

intptr_t HostedVstPlugin::OpenFileSelector(VstFileSelect* select) {
    if (owner_ == nullptr) return 0;
    std::u16string name;
    if (select == nullptr) {
        owner_->OpenFileSelector(1, std::u16string(), name);
        return 0;
    }
    // Folders are not offered by the desktop dialog; several files come back as one.
    if (select->command != kVstFileLoad && select->command != kVstFileSave &&
        select->command != kVstMultipleFilesLoad)
        return 0;
    if (select->initialPath != nullptr)
        name = platform::utf8_to_utf16(std::string(select->initialPath, strnlen(select->initialPath, 4096)));
    const int mode = select->command == kVstFileSave ? 2 : 1;
    if (owner_->OpenFileSelector(mode, first_extension(*select), name) == 0 || name.empty()) return 0;
    const std::string path = platform::utf16_to_utf8(name);
    if (select->command == kVstMultipleFilesLoad) {
        select->returnMultiplePaths = new char*[1]{copy_of(path)};
        select->nbReturnPath = 1;
        select->reserved = kHostAllocatedPaths;
        return 1;
    }
    if (select->returnPath == nullptr) {
        select->returnPath = copy_of(path);
        select->sizeReturnPath = static_cast<int32_t>(path.size() + 1);
        select->reserved = kHostAllocatedPaths;
    } else {
        // The plug-in's own buffer: a path that does not fit is not handed over cut.
        if (select->sizeReturnPath <= 0 || path.size() + 1 > static_cast<std::size_t>(select->sizeReturnPath))
            return 0;
        std::memcpy(select->returnPath, path.c_str(), path.size() + 1);
    }
    select->nbReturnPath = 1;
    return 1;
}

void HostedVstPlugin::CloseFileSelector(VstFileSelect* select) {
    if (select == nullptr || select->reserved != kHostAllocatedPaths) return;
    if (select->command == kVstMultipleFilesLoad) {
        if (select->returnMultiplePaths != nullptr) {
            delete[] select->returnMultiplePaths[0];
            delete[] select->returnMultiplePaths;
        }
        select->returnMultiplePaths = nullptr;
    } else {
        delete[] select->returnPath;
        select->returnPath = nullptr;
    }
    select->nbReturnPath = 0;
    select->reserved = 0;
}

bool HostedVstPlugin::Idle() {
    if (effect_ == nullptr || OnIdleTimerThread()) return true;
    if (editor_open_) Dispatch(effEditIdle);
    if (need_idle_ && Dispatch(effIdle) != 1) need_idle_ = false;
    return true;
}

// ---- Host callback ----

intptr_t HostedVstPlugin::HostCallback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                       void* ptr, float opt) {
    HostedVstPlugin* wrapper = nullptr;
    if (effect != nullptr && effect->resvd1 != 0)
        wrapper = reinterpret_cast<HostedVstPlugin*>(effect->resvd1);
    else
        wrapper = g_wrapper_being_loaded.load();
    if (opcode == audioMasterVersion) return kHostVersion;
    if (wrapper == nullptr) return 0;
    struct in_callback {
        in_callback() { ++g_host_callback_depth; }
        ~in_callback() { --g_host_callback_depth; }
    } scope;
    try {
        return wrapper->Answer(opcode, index, value, ptr, opt);
    } catch (...) {
        return 0;
    }
}

intptr_t HostedVstPlugin::Answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    VST_HostApp* owner = owner_;
    switch (opcode) {
        case audioMasterAutomate:
            if (owner != nullptr) owner->OnAutomate(index, opt);
            return 0;
        case audioMasterVersion:
            return kHostVersion;
        case audioMasterIdle:
            if (owner != nullptr) owner->StartIdle();
            return 0;
        case audioMasterWantMidi:
            return 1;
        case audioMasterGetTime:
            return owner != nullptr
                       ? reinterpret_cast<intptr_t>(owner->GetTimeInfo(static_cast<int32_t>(value)))
                       : 0;
        case audioMasterProcessEvents:
            if (owner != nullptr && ptr != nullptr) owner->OnPluginEvents(static_cast<VstEvents*>(ptr));
            return 0;
        case audioMasterSetTime:
            if (owner != nullptr && ptr != nullptr) owner->SetTime(static_cast<VstTimeInfo*>(ptr));
            return 1;
        case audioMasterTempoAt:
            return kTempoAt120Bpm;
        case audioMasterGetParameterQuantization:
            return 1;
        case audioMasterNeedIdle:
            need_idle_ = true;
            if (owner != nullptr) owner->StartIdle();
            return 0;
        case audioMasterGetCurrentProcessLevel:
            return owner != nullptr ? owner->GetProcessLevel() : 0;
        case audioMasterGetSampleRate:
            return owner != nullptr ? owner->GetSampleRate() : 0;
        case audioMasterGetBlockSize:
            return owner != nullptr ? owner->GetBlockSize() : 0;
        case audioMasterGetVendorString:
            write_host_text(ptr, "Fenwarde");
            return 0;
        case audioMasterGetProductString:
            write_host_text(ptr, "TessaLoom");
            return 0;
        case audioMasterGetVendorVersion:
            return 1;
        case audioMasterGetLanguage:
            return 1;  // English
        case audioMasterGetDirectory:
            return reinterpret_cast<intptr_t>(directory_);
        case audioMasterUpdateDisplay:
            if (owner != nullptr) owner->OnUpdateDisplay();
            return 0;
        case audioMasterBeginEdit:
            if (owner != nullptr) owner->OnBeginEdit(index);
            return 1;
        case audioMasterEndEdit:
            if (owner != nullptr) owner->OnEndEdit(index);
            return 1;
        case audioMasterSizeWindow:
            // Sizes beyond any screen are not followed.
            if (index <= 0 || value <= 0 || index > 16384 || value > 16384 || !editor_size_listener_) return 0;
            return editor_size_listener_(index, static_cast<int>(value)) ? 1 : 0;
        case audioMasterOpenFileSelector:
            return OpenFileSelector(static_cast<VstFileSelect*>(ptr));
        case audioMasterCloseFileSelector:
            CloseFileSelector(static_cast<VstFileSelect*>(ptr));
            return 0;
        default:
            return 0;
    }
}
