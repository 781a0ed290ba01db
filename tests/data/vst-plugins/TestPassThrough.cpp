// A VST 2 effect built on our layer for the tests of the "VST Plugin" module: one input
// copied to one output (processReplacing copies, process adds), every call and every event
// recorded in a log the test reads through effVendorSpecific, four parameters in eight
// named programs that are not chunks, and each note-on it receives sent back to the host
// at the same frame. The even parameters take typed text (hundredths, as they show); the odd
// ones do not. A build with TL_PASSTHROUGH_GROWING_EDITOR has an editor (see GrowingEditor).
//
// Built with TL_PASSTHROUGH_CHATTY (tl_test_chatty) it prints to standard output, through stdio
// and straight to file descriptor 1, as it is loaded, as its parameters are named and as it
// closes, as some plug-ins do: every line starts with "chatty:".
//
// Built with TL_PASSTHROUGH_EDITOR (tl_test_editor_threads) it has an editor that draws
// nothing and records on which thread each editor call (open, close, idle, size, keys, top,
// sleep), each effIdle, each request for a parameter's texts (display, label, name), each
// program and chunk call (effSetProgram, effGetProgram, effSetProgramName, effGetChunk,
// effSetChunk) and each getParameter and setParameter arrives: on the thread that made the
// plug-in (the host's), on the thread that last processed audio (where its own move, below,
// sets its parameter too), or on another.
// It asks for effIdle when its editor opens, and from inside every processing call it moves
// its first parameter (audioMasterAutomate), so that the host asks for the new value's text.
// With TL_EDITOR_THREADS_CHUNKS set to 1 in its environment its programs are chunks (the
// bank chunk holds every program's name and values, a preset chunk the current one's). When
// the plug-in closes, the counts are appended to the file named by TL_EDITOR_CALLS_LOG, one
// line per call kind: "<kind> <calls on the host's thread> <calls on other threads> <calls on
// the audio thread>".

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <pthread.h>

#include "platform/vst2/AEffEditor.h"
#include "platform/vst2/AudioEffectX.h"
#include "platform/vst2/VstEntry.h"
#include "tests/data/vst-plugins/TestPassThroughProbe.h"

namespace {

#ifdef TL_PASSTHROUGH_GROWING_EDITOR
// An editor that tells its size only by asking the host for it (audioMasterSizeWindow) from
// inside effEditOpen; its rectangle stays the small one it answers before opening.
class GrowingEditor : public AEffEditor {
public:
    explicit GrowingEditor(AudioEffectX* effect) : AEffEditor(effect) {}
    bool getRect(ERect** rect) override {
        *rect = &rect_;
        return true;
    }
    bool open(void* parent) override;

private:
    ERect rect_{0, 0, 30, 40};
};
#endif

struct Program {
    char name[28];
    float values[kPassThroughParams];
};

// The editor calls and the threads they came on.
struct editor_thread_log {
    enum kind {
        open, close, idle, rect, key, top, sleep, fx_idle, display, label, name,
        set_program, get_program, set_program_name, get_chunk, set_chunk, get_parameter, set_parameter,
        kinds
    };
    pthread_t home = pthread_self();
    // The thread of the last processing call (0 before the first).
    std::atomic<pthread_t> audio{0};
    std::atomic<int> on_home[kinds] = {};
    std::atomic<int> elsewhere[kinds] = {};
    std::atomic<int> on_audio[kinds] = {};

    void note(kind k) {
        const pthread_t self = pthread_self();
        if (pthread_equal(self, home) != 0)
            ++on_home[k];
        else if (audio.load() != 0 && pthread_equal(self, audio.load()) != 0)
            ++on_audio[k];
        else
            ++elsewhere[k];
    }
    void write() const {
        const char* path = std::getenv("TL_EDITOR_CALLS_LOG");
        if (path == nullptr) return;
        FILE* f = std::fopen(path, "a");
        if (f == nullptr) return;
        static const char* const names[kinds] = {
            "open", "close", "idle", "rect", "key", "top", "sleep", "fx_idle", "display", "label", "name",
            "set_program", "get_program", "set_program_name", "get_chunk", "set_chunk", "get_parameter",
            "set_parameter"};
        for (int k = 0; k < kinds; ++k)
            std::fprintf(f, "%s %d %d %d\n", names[k], on_home[k].load(), elsewhere[k].load(), on_audio[k].load());
        std::fclose(f);
    }
};

class thread_recording_editor : public AEffEditor {
public:
    thread_recording_editor(AudioEffectX* effect, editor_thread_log& log) : AEffEditor(effect), log_(log) {}
    bool getRect(ERect** rect) override {
        log_.note(editor_thread_log::rect);
        *rect = &rect_;
        return true;
    }
    bool open(void* parent) override {
        log_.note(editor_thread_log::open);
        system_window_ = parent;
        effect_->callHost(audioMasterNeedIdle);
        return true;
    }
    void close() override {
        log_.note(editor_thread_log::close);
        system_window_ = nullptr;
    }
    void idle() override { log_.note(editor_thread_log::idle); }
    bool keyDown(int32_t, int32_t, int32_t) override {
        log_.note(editor_thread_log::key);
        return false;
    }
    bool keyUp(int32_t, int32_t, int32_t) override {
        log_.note(editor_thread_log::key);
        return false;
    }

private:
    editor_thread_log& log_;
    ERect rect_{0, 0, 60, 120};
};

class TestPassThrough : public AudioEffectX {
public:
    explicit TestPassThrough(audioMasterCallback host)
        : AudioEffectX(host, kPassThroughPrograms, kPassThroughParams) {
#ifdef TL_PASSTHROUGH_EDITOR
        setEditor(new thread_recording_editor(this, editor_log_));
        const char* chunks = std::getenv("TL_EDITOR_THREADS_CHUNKS");
        if (chunks != nullptr && std::strcmp(chunks, "1") == 0) programsAreChunks();
#endif
        setUniqueID(kPassThroughUniqueId);
        setNumInputs(1);
        setNumOutputs(1);
        setVersion(7);
        canProcessReplacing();
#ifdef TL_PASSTHROUGH_GROWING_EDITOR
        setEditor(new GrowingEditor(this));
#endif
        for (int32_t p = 0; p < kPassThroughPrograms; ++p) {
            std::snprintf(programs_[p].name, sizeof(programs_[p].name), "Program %d", p);
            for (int32_t i = 0; i < kPassThroughParams; ++i)
                programs_[p].values[i] = static_cast<float>(p * kPassThroughParams + i) / 64.0f;
        }
    }

    void setParameter(int32_t index, float value) override {
#ifdef TL_PASSTHROUGH_EDITOR
        editor_log_.note(editor_thread_log::set_parameter);
#endif
        programs_[curProgram].values[index] = value;
        ++log_.set_parameter_calls;
        log_.last_parameter_index = index;
        log_.last_parameter_value = value;
    }
    float getParameter(int32_t index) override {
#ifdef TL_PASSTHROUGH_EDITOR
        editor_log_.note(editor_thread_log::get_parameter);
#endif
        return programs_[curProgram].values[index];
    }
    void getParameterName(int32_t index, char* text) override {
#ifdef TL_PASSTHROUGH_CHATTY
        std::printf("chatty: naming parameter %d\n", index);
#endif
        std::snprintf(text, 8, "P%d", index);
    }
    // The value in hundredths; the even parameters carry a label, the odd ones none.
    void getParameterDisplay(int32_t index, char* text) override {
        std::snprintf(text, 8, "%d", static_cast<int>(std::lround(programs_[curProgram].values[index] * 100.0f)));
    }
    bool string2parameter(int32_t index, char* text) override {
        if (index % 2 != 0) return false;
        char* end = nullptr;
        const double hundredths = std::strtod(text, &end);
        if (end == text || !std::isfinite(hundredths)) return false;
        setParameter(index, static_cast<float>(std::clamp(hundredths / 100.0, 0.0, 1.0)));
        return true;
    }
    void getParameterLabel(int32_t index, char* text) override { std::snprintf(text, 8, "%s", index % 2 == 0 ? "%" : ""); }
    void setProgramName(char* name) override {
        std::snprintf(programs_[curProgram].name, sizeof(programs_[curProgram].name), "%s", name);
    }
    void getProgramName(char* name) override { std::strcpy(name, programs_[curProgram].name); }
    bool getProgramNameIndexed(int32_t, int32_t index, char* text) override {
        std::strcpy(text, programs_[index].name);
        return true;
    }
    bool getEffectName(char* name) override {
        std::strcpy(name, "TL Pass Through");
        return true;
    }
    int32_t canDo(char* text) override {
        if (std::strcmp(text, "receiveVstEvents") == 0 || std::strcmp(text, "receiveVstMidiEvent") == 0 ||
            std::strcmp(text, "sendVstMidiEvent") == 0)
            return 1;
        return -1;
    }
    intptr_t vendorSpecific(int32_t index, intptr_t, void* ptr, float) override {
        if (index == kPassThroughLog && ptr != nullptr) {
            *static_cast<PassThroughLog**>(ptr) = &log_;
            return 1;
        }
        return 0;
    }
    void setSampleRate(float rate) override {
        sampleRate = rate;
        log_.sample_rate = rate;
    }
    void setBlockSize(int32_t size) override {
        blockSize = size;
        log_.block_size = size;
    }
#ifdef TL_PASSTHROUGH_CHATTY
    ~TestPassThrough() override {
        std::printf("chatty: goodbye\n");
        const char raw[] = "chatty: goodbye, unbuffered\n";
        (void)!::write(1, raw, sizeof raw - 1);
    }
#endif
#ifdef TL_PASSTHROUGH_EDITOR
    ~TestPassThrough() override { editor_log_.write(); }
    intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override {
        if (opcode == effEditTop) editor_log_.note(editor_thread_log::top);
        if (opcode == effEditSleep) editor_log_.note(editor_thread_log::sleep);
        if (opcode == effGetParamDisplay) editor_log_.note(editor_thread_log::display);
        if (opcode == effGetParamLabel) editor_log_.note(editor_thread_log::label);
        if (opcode == effGetParamName) editor_log_.note(editor_thread_log::name);
        if (opcode == effSetProgram) editor_log_.note(editor_thread_log::set_program);
        if (opcode == effGetProgram) editor_log_.note(editor_thread_log::get_program);
        if (opcode == effSetProgramName) editor_log_.note(editor_thread_log::set_program_name);
        if (opcode == effGetChunk) editor_log_.note(editor_thread_log::get_chunk);
        if (opcode == effSetChunk) editor_log_.note(editor_thread_log::set_chunk);
        return AudioEffectX::dispatcher(opcode, index, value, ptr, opt);
    }
    // The bank chunk: every program; a preset chunk: the current one.
    int32_t getChunk(void** data, bool isPreset) override {
        *data = isPreset ? static_cast<void*>(&programs_[curProgram]) : static_cast<void*>(programs_);
        return static_cast<int32_t>(isPreset ? sizeof(Program) : sizeof(programs_));
    }
    int32_t setChunk(void* data, int32_t size, bool isPreset) override {
        const std::size_t wanted = isPreset ? sizeof(Program) : sizeof(programs_);
        if (data == nullptr || size < 0 || static_cast<std::size_t>(size) != wanted) return 0;
        std::memcpy(isPreset ? static_cast<void*>(&programs_[curProgram]) : static_cast<void*>(programs_), data, wanted);
        for (Program& p : programs_) p.name[sizeof(p.name) - 1] = 0;
        return 1;
    }
    int32_t fxIdle() override {
        editor_log_.note(editor_thread_log::fx_idle);
        return 1;
    }
#endif
    void resume() override { ++log_.resumes; }
    void suspend() override { ++log_.suspends; }

    int32_t processEvents(VstEvents* events) override {
        for (int32_t i = 0; i < events->numEvents; ++i) {
            const VstEvent* e = events->events[i];
            if (e == nullptr) continue;
            if (log_.event_count < PassThroughLog::kMaxEvents) {
                PassThroughLog::event& r = log_.events[log_.event_count++];
                r = {};
                r.type = e->type;
                r.delta = e->deltaFrames;
                r.at = log_.frames + e->deltaFrames;
                if (e->type == kVstMidiType) {
                    const auto* midi = reinterpret_cast<const VstMidiEvent*>(e);
                    r.size = 4;
                    std::memcpy(r.bytes, midi->midiData, 4);
                    if ((r.bytes[0] & 0xF0) == 0x90 && r.bytes[2] != 0 && echo_count_ < kMaxEcho) {
                        echo_[echo_count_] = *midi;
                        echo_pointers_[echo_count_] = reinterpret_cast<VstEvent*>(&echo_[echo_count_]);
                        ++echo_count_;
                    }
                } else if (e->type == kVstSysExType) {
                    const auto* sysex = reinterpret_cast<const VstMidiSysexEvent*>(e);
                    r.size = sysex->dumpBytes;
                    log_.last_sysex_size = sysex->dumpBytes;
                    if (sysex->dumpBytes > 0 && sysex->dumpBytes <= PassThroughLog::kMaxSysex)
                        std::memcpy(log_.last_sysex, sysex->sysexDump, static_cast<std::size_t>(sysex->dumpBytes));
                }
            }
        }
        return 1;
    }

    void processReplacing(float** inputs, float** outputs, int32_t frames) override {
#ifdef TL_PASSTHROUGH_EDITOR
        editor_log_.audio.store(pthread_self());
#endif
        ++log_.replacing_calls;
        note(inputs, outputs, frames);
        std::memcpy(outputs[0], inputs[0], sizeof(float) * static_cast<std::size_t>(frames));
#ifdef TL_PASSTHROUGH_EDITOR
        // A value of its own, as a plug-in's envelope follower or LFO moves one.
        setParameterAutomated(0, (log_.replacing_calls % 2) != 0 ? 0.25f : 0.75f);
#endif
        finish(frames);
    }
    void process(float** inputs, float** outputs, int32_t frames) override {
#ifdef TL_PASSTHROUGH_EDITOR
        editor_log_.audio.store(pthread_self());
#endif
        ++log_.accumulating_calls;
        note(inputs, outputs, frames);
        for (int32_t s = 0; s < frames; ++s) outputs[0][s] += inputs[0][s];
        finish(frames);
    }

private:
    static constexpr int32_t kMaxEcho = 16;

    void note(float** inputs, float** outputs, int32_t frames) {
        if (frames < log_.min_frames) log_.min_frames = frames;
        if (frames > log_.max_frames) log_.max_frames = frames;
        if (reinterpret_cast<uintptr_t>(inputs[0]) % 16 != 0 || reinterpret_cast<uintptr_t>(outputs[0]) % 16 != 0)
            log_.aligned = false;
    }
    void finish(int32_t frames) {
        if (echo_count_ > 0) {
            struct {
                int32_t numEvents;
                intptr_t reserved;
                VstEvent* events[kMaxEcho];
            } block{echo_count_, 0, {}};
            std::memcpy(block.events, echo_pointers_, sizeof(VstEvent*) * static_cast<std::size_t>(echo_count_));
            sendVstEventsToHost(reinterpret_cast<VstEvents*>(&block));
            echo_count_ = 0;
        }
        log_.frames += frames;
    }

    Program programs_[kPassThroughPrograms];
    PassThroughLog log_;
    editor_thread_log editor_log_;
    VstMidiEvent echo_[kMaxEcho] = {};
    VstEvent* echo_pointers_[kMaxEcho] = {};
    int32_t echo_count_ = 0;
};

#ifdef TL_PASSTHROUGH_GROWING_EDITOR
bool GrowingEditor::open(void* parent) {
    AEffEditor::open(parent);
    effect_->callHost(audioMasterSizeWindow, kGrowingEditorWidth, kGrowingEditorHeight);
    return true;
}
#endif

AEffect* create_pass_through(audioMasterCallback host) {
    // A plug-in that ends its host when it is loaded, for the tests of what survives one.
    if (std::getenv("TL_TEST_PLUGIN_CRASH_ON_LOAD") != nullptr) std::abort();
    // One that never comes back from being loaded.
    if (std::getenv("TL_TEST_PLUGIN_HANG_ON_LOAD") != nullptr)
        for (;;) ::pause();
    if (host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
#ifdef TL_PASSTHROUGH_CHATTY
    std::printf("chatty: hello from the plug-in being loaded\n");
    const char raw[] = "chatty: hello, unbuffered\n";
    (void)!::write(1, raw, sizeof raw - 1);
#endif
    return (new TestPassThrough(host))->getAeffect();
}

}  // namespace

TL_VST_ENTRY_POINTS(create_pass_through)
