// A small VST 2 instrument built on our layer, loaded by the hosting tests and the host
// tool: sine voices that follow MIDI notes sample-accurately, two parameters ("Gain" and
// "Tune"), three programs with names, and a chunk of the current program (the "values"
// variant has no chunks: a host keeps its programs' parameter values; the "reloads" variant
// loads its own preset of a program whenever that program is selected, the current one too,
// over the values it was given, also by a MIDI program change, as amsynth does).

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/vst2/AudioEffectX.h"
#include "platform/vst2/VstEntry.h"
#include "tests/data/vst-plugins/TestSynthProbe.h"

namespace {

// Limits the polyphony: when all of these voices are sounding, apply() gives the next note the
// first one.
constexpr int kVoices = 8;
// Once this many notes wait, processEvents() drops further ones until processReplacing() or
// resume() empties the queue.
constexpr int kMaxPending = 256;

// Also the chunk format: getChunk() and setChunk() move this struct as raw bytes, so changing a
// field changes the size setChunk() accepts.
struct Program {
    char name[24];
    float gain;
    float tune;
};

// A key of -1 marks a free voice. The phase is in radians and step is the radians added per
// sample.
struct Voice {
    int key = -1;
    double phase = 0.0;
    double step = 0.0;
    float level = 0.0f;
};

// A MIDI message copied out of the host's event list; frame is its offset into the block processed
// next.
struct PendingNote {
    int32_t frame;
    unsigned char status, key, velocity;
};

// Filled by create_test_synth() before the synth exists, so it cannot be a member. Instances in
// one process share it, and each later creation that gets a version overwrites it.
TestEntryAnswers g_entry_answers;

constexpr Program kFactory[kTestSynthPrograms] = {{"Init", 0.5f, 0.5f}, {"Bright", 1.0f, 0.5f}, {"Soft", 0.25f, 0.5f}};

// Notes go from processEvents() into pending_, and processReplacing() turns them into voices at
// their frames. Parameters live directly in the current Program, so switching programs switches
// gain and tune too.
class TestSynth : public AudioEffectX {
public:
    explicit TestSynth(audioMasterCallback host) : AudioEffectX(host, kTestSynthPrograms, kTestSynthParams) {
        setUniqueID(kTestSynthUniqueId);
        setNumInputs(0);
        setNumOutputs(2);
        isSynth();
        canProcessReplacing();
#if !defined(TL_TEST_VARIANT_VALUES)
        programsAreChunks();
#endif
        std::memcpy(programs_, kFactory, sizeof(programs_));
        curProgram = 1;  // tests check that a host leaves the plug-in on the program it had
    }

    // Index 0 is the gain and every other index lands on the tune. The value is stored as given,
    // without clamping.
    void setParameter(int32_t index, float value) override {
        (index == 0 ? programs_[curProgram].gain : programs_[curProgram].tune) = value;
    }
    float getParameter(int32_t index) override {
        return index == 0 ? programs_[curProgram].gain : programs_[curProgram].tune;
    }
    void getParameterName(int32_t index, char* text) override {
        std::strcpy(text, index == 0 ? "Gain" : "Tune");
    }
    void getParameterLabel(int32_t index, char* text) override {
        std::strcpy(text, index == 0 ? "%" : "cents");
    }
    void getParameterDisplay(int32_t index, char* text) override {
        // A gain of 0.25 shows as 25. Below, a tune of 0.75 shows as 50, because 0.5 is the centre
        // and the range 0 to 1 spans -100 to 100 cents.
        if (index == 0)
            std::snprintf(text, 8, "%d", static_cast<int>(std::lround(programs_[curProgram].gain * 100.0f)));
        else
            std::snprintf(text, 8, "%d",
                          static_cast<int>(std::lround((programs_[curProgram].tune - 0.5f) * 200.0f)));
    }
    void setProgram(int32_t program) override {
        const state_call inside(*this);
#if defined(TL_TEST_VARIANT_RELOADS)
        if (program >= 0 && program < kTestSynthPrograms) programs_[program] = kFactory[program];
#endif
        // Must come before the reports below, since getParameter() reads through curProgram and
        // would otherwise give the old program's values.
        curProgram = program;
        ++program_changes_;
        // The state_call is still open here, so a program or state call the host makes from within
        // this callback counts as an overlap, even on the same thread.
        if (automate_on_program_)
            for (int32_t i = 0; i < kTestSynthParams; ++i) callHost(audioMasterAutomate, i, 0, nullptr, getParameter(i));
    }
    void setProgramName(char* name) override {
        const state_call inside(*this);
        std::snprintf(programs_[curProgram].name, sizeof(programs_[curProgram].name), "%s", name);
    }
    void getProgramName(char* name) override {
        const state_call inside(*this);
        std::strcpy(name, programs_[curProgram].name);
    }
    bool getProgramNameIndexed(int32_t, int32_t index, char* text) override {
        const state_call inside(*this);
#if defined(TL_TEST_VARIANT_NOINDEXED)
        (void)index;
        (void)text;
        return false;
#else
        std::strcpy(text, programs_[index].name);
        return true;
#endif
    }
    int32_t getChunk(void** data, bool) override {
        const state_call inside(*this);
        // The copy gives the host a pointer that stays valid after the return and does not change
        // with later parameter moves; the next getChunk() overwrites it.
        chunk_ = programs_[curProgram];
        *data = &chunk_;
        return sizeof(chunk_);
    }
    int32_t setChunk(void* data, int32_t size, bool) override {
        const state_call inside(*this);
        // Taken before the size check, so a refused chunk updates it as well. The caller must keep
        // one readable byte after the chunk; a negative size records -1.
        chunk_end_ = size >= 0 ? static_cast<const unsigned char*>(data)[size] : -1;
        if (size != static_cast<int32_t>(sizeof(Program))) return 0;
        std::memcpy(&programs_[curProgram], data, sizeof(Program));
        // The name bytes come from the caller, and getProgramName() copies with strcpy, which
        // needs the terminator.
        programs_[curProgram].name[sizeof(programs_[curProgram].name) - 1] = 0;
        return 1;
    }
    bool getEffectName(char* name) override {
        std::strcpy(name, "TL Test Synth");
        return true;
    }
    bool getVendorString(char* text) override {
        std::strcpy(text, "TessaLoom Tests");
        return true;
    }
    bool getProductString(char* text) override {
        std::strcpy(text, "Test Synth");
        return true;
    }
    int32_t getVendorVersion() override {
        return 1000;
    }
    int32_t canDo(char* text) override {
        if (std::strcmp(text, "receiveVstEvents") == 0 || std::strcmp(text, "receiveVstMidiEvent") == 0)
            return 1;
        return -1;
    }
    // Requests answer 1 when handled, and an unknown index or a missing pointer answers 0. The
    // counters return their value directly, so 0 there can also mean that nothing has been
    // counted.
    intptr_t vendorSpecific(int32_t index, intptr_t value, void* ptr, float opt) override {
        if (index == kTestProbeAutomateInProcess) {
            automate_value_ = opt;
            // Stored after the value, with release order: the acquire exchange in
            // processReplacing() that sees this index then also sees its value. A second request
            // before the next block replaces the first.
            automate_index_.store(static_cast<int32_t>(value), std::memory_order_release);
            return 1;
        }
        if (index == kTestProbeAutomateOnProgram) {
            automate_on_program_ = value != 0;
            return 1;
        }
        if (index == kTestProbeHostCall && ptr != nullptr) {
            auto* call = static_cast<TestHostCall*>(ptr);
            call->result = callHost(call->opcode, call->index, call->value, call->ptr, call->opt);
            return 1;
        }
        if (index == kTestProbeChunkEnd) return chunk_end_;
        if (index == kTestProbeProgramChanges) return program_changes_;
        if (index == kTestProbeOverlaps) return overlaps_.load();
        if (index == kTestProbeEntryAnswers && ptr != nullptr) {
            std::memcpy(ptr, &g_entry_answers, sizeof(g_entry_answers));
            return 1;
        }
        return 0;
    }
    void resume() override {
        for (Voice& voice : voices_) voice = Voice{};
        pending_count_ = 0;
    }

    int32_t processEvents(VstEvents* events) override {
        for (int32_t i = 0; i < events->numEvents && pending_count_ < kMaxPending; ++i) {
            const VstEvent* event = events->events[i];
            // Skipped events take no slot in the queue.
            if (event == nullptr || event->type != kVstMidiType) continue;
            const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
            pending_[pending_count_++] = {midi->deltaFrames, static_cast<unsigned char>(midi->midiData[0]),
                                          static_cast<unsigned char>(midi->midiData[1]),
                                          static_cast<unsigned char>(midi->midiData[2])};
        }
        return 1;
    }

    void processReplacing(float**, float** outputs, int32_t frames) override {
        // Swapping in -1 takes the request and clears it in one step, so it is carried out once.
        // An index out of range is dropped.
        const int32_t automate = automate_index_.exchange(-1, std::memory_order_acquire);
        if (automate >= 0 && automate < kTestSynthParams) {
            // Set before any rendering, so a new gain holds from the block's first frame. A new
            // tune reaches only notes that start afterwards, as apply() fixes a voice's pitch at
            // note-on.
            setParameter(automate, automate_value_);
            callHost(audioMasterAutomate, automate, 0, nullptr, automate_value_);
        }
        int32_t done = 0;
        // Events arrive in time order within a block; each splits the block.
        for (int i = 0; i < pending_count_; ++i) {
            // With 512 frames and notes at 100 and 300, the block renders as 0 to 100, 100 to 300
            // and 300 to 512, with each note applied in between. A frame of 600 is clamped to 512,
            // so that note is first heard in the next block.
            int32_t at = pending_[i].frame < 0 ? 0 : pending_[i].frame;
            if (at > frames) at = frames;
            render(outputs, done, at);
            done = at;
            apply(pending_[i]);
        }
        pending_count_ = 0;
        render(outputs, done, frames);
    }

private:
    // Counts a call on the program or the state that begins while another runs; each lingers
    // a moment.
    struct state_call {
        TestSynth& synth;
        explicit state_call(TestSynth& s) : synth(s) {
            // fetch_add returns the count before this call, so anything but 0 means another call
            // is still inside.
            if (synth.inside_.fetch_add(1) != 0) synth.overlaps_.fetch_add(1);
            for (int i = 0; i < 200; ++i) synth.linger_.fetch_add(1, std::memory_order_relaxed);
        }
        // Runs on every way out, so early returns such as setChunk() refusing a size still lower
        // the count.
        ~state_call() { synth.inside_.fetch_sub(1); }
    };

    void apply(const PendingNote& note) {
        // Drops the channel: 0x93 and 0x90 are both note-ons here.
        const int kind = note.status & 0xF0;
        // A note-on with velocity 0 falls through to the branch below and ends the note, as MIDI
        // defines it.
        if (kind == 0x90 && note.velocity > 0) {
            // The loop does not stop at the first match, so the last free voice wins; if none is
            // free, voice 0 is cut off and reused.
            Voice* free_voice = &voices_[0];
            for (Voice& voice : voices_)
                if (voice.key < 0) free_voice = &voice;
            const double cents = (programs_[curProgram].tune - 0.5) * 200.0;
            // Key 69 at tune 0.5 gives 440 Hz and key 81 gives 880 Hz. At tune 1.0, key 69 rises
            // by 100 cents to about 466.2 Hz.
            const double hz = 440.0 * std::pow(2.0, (note.key - 69 + cents / 100.0) / 12.0);
            *free_voice = Voice{note.key, 0.0, 2.0 * M_PI * hz / sampleRate, note.velocity / 127.0f};
        } else if (kind == 0x80 || kind == 0x90) {
            // Frees every voice on that key, as repeated note-ons can start several. The sound
            // stops at once, with no release.
            for (Voice& voice : voices_)
                if (voice.key == note.key) voice.key = -1;
        }
#if defined(TL_TEST_VARIANT_RELOADS)
        // A MIDI program change selects the program, and with it the program's own preset.
        else if (kind == 0xC0 && note.key < kTestSynthPrograms) {
            // Going through setProgram() reloads the preset, counts the change and reports the
            // parameters if that was asked for.
            setProgram(note.key);
        }
#endif
    }

    void render(float** outputs, int32_t from, int32_t to) {
        const float gain = programs_[curProgram].gain;
        // Cleared first because the voices below add to it; with no voice sounding the range stays
        // silent.
        for (int32_t s = from; s < to; ++s) {
            outputs[0][s] = 0.0f;
        }
        for (Voice& voice : voices_) {
            if (voice.key < 0) continue;
            // One voice at velocity 127 and gain 1 peaks at 0.25, so four in step reach full
            // scale.
            const float level = voice.level * gain * 0.25f;
            for (int32_t s = from; s < to; ++s) {
                outputs[0][s] += level * static_cast<float>(std::sin(voice.phase));
                voice.phase += voice.step;
            }
            // Wrapping keeps the phase small, so a long note does not lose precision; the waveform
            // continues unbroken into the next call.
            voice.phase = std::fmod(voice.phase, 2.0 * M_PI);
        }
        // The check keeps an empty range from reaching memcpy, where a negative length would
        // become a huge one.
        if (to > from) std::memcpy(outputs[1] + from, outputs[0] + from, sizeof(float) * (to - from));
    }

    Program programs_[kTestSynthPrograms];
    Program chunk_{};
    int32_t chunk_end_ = -1;
    int32_t program_changes_ = 0;
    std::atomic<int32_t> inside_{0};
    std::atomic<int32_t> overlaps_{0};
    std::atomic<int32_t> linger_{0};
    std::atomic<int32_t> automate_index_{-1};
    float automate_value_ = 0.0f;
    bool automate_on_program_ = false;
    Voice voices_[kVoices];
    PendingNote pending_[kMaxPending];
    int pending_count_ = 0;
};

// The build without an entry point never refers to this function, hence the attribute.
[[maybe_unused]] AEffect* create_test_synth(audioMasterCallback host) {
    // The host must answer before anything exists; a host without a version gets nothing.
    const intptr_t version = host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f);
    if (version == 0) return nullptr;
    // Clears the answers of an earlier load, so product stays an empty string if the host writes
    // nothing.
    g_entry_answers = TestEntryAnswers{};
    g_entry_answers.version = version;
    g_entry_answers.sample_rate = host(nullptr, audioMasterGetSampleRate, 0, 0, nullptr, 0.0f);
    host(nullptr, audioMasterGetProductString, 0, 0, g_entry_answers.product, 0.0f);
    auto* synth = new TestSynth(host);
#if defined(TL_TEST_VARIANT_MANYPROGRAMS)
    // A record that claims counts no plug-in has; the host must not step through them.
    synth->getAeffect()->numPrograms = 1 << 28;
#elif defined(TL_TEST_VARIANT_MANYPARAMS)
    // Only the count in the record changes; the synth still has kTestSynthParams parameters.
    synth->getAeffect()->numParams = 1 << 28;
#endif
#if defined(TL_TEST_VARIANT_BADMAGIC)
    // Answers a record that is not a VST effect; the host must refuse it.
    static AEffect not_an_effect{};
    // The record handed out is static and outlives this call, while the synth, which the host
    // never learns of, has to be deleted here.
    delete synth;
    return &not_an_effect;
#else
    return synth->getAeffect();
#endif
}

}  // namespace

#if defined(TL_TEST_VARIANT_MAINONLY)
TL_VST_ENTRY_MAIN(create_test_synth)
#elif defined(TL_TEST_VARIANT_NOENTRY)
// No entry point at all: a shared object that is not a plug-in.
#else
TL_VST_ENTRY_POINTS(create_test_synth)
#endif
