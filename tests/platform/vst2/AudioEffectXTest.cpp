// The plug-in side of our VST 2 layer: every opcode reaches its operation with the host's
// arguments, bad host input never reaches a subclass, effClose deletes the effect, and
// the host-callback helpers send the right opcodes.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/vst2/AudioEffectX.h"

namespace {

// One recorded call, used in both directions. For calls into the effect, op is the operation's
// name; for calls to the host it is the opcode in decimal digits. The tests compare ptr as an
// address and do not read through it.
struct Call {
    std::string op;
    intptr_t index = 0;
    intptr_t value = 0;
    const void* ptr = nullptr;
    float opt = 0.0f;
};

// The plug-in's calls to the host in the order they came, and the one value returned for all of
// them until a test changes it.
struct HostLog {
    std::vector<Call> calls;
    intptr_t answer = 0;
};
// The host callback is a plain function with no argument for test data, so it finds its log here.
// The pointer does not own the log, and it is null outside the fixture's SetUp and TearDown.
HostLog* g_host = nullptr;

intptr_t recording_host(AEffect*, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    // An effect can exist while no log is set: the fixture's own is constructed before SetUp and
    // destroyed after TearDown, and the lifetime test has no fixture. Calls made then are answered
    // with 0 and not recorded.
    if (g_host == nullptr) return 0;
    g_host->calls.push_back({std::to_string(opcode), index, value, ptr, opt});
    return g_host->answer;
}

// Set by a test that wants to learn of the destruction. The flag has to live outside the effect,
// whose members cannot be read once it is deleted.
bool* g_deleted = nullptr;

// Records the last operation reached with its arguments.
class RecordingEffect : public AudioEffectX {
public:
    // Four programs and three parameters, so valid programs are 0 to 3 and valid parameters 0 to
    // 2. The tables in the tests below depend on these counts.
    RecordingEffect() : AudioEffectX(&recording_host, 4, 3) {}
    ~RecordingEffect() override {
        if (g_deleted != nullptr) *g_deleted = true;
    }
    Call last;
    // Overwrites the previous record, so last holds just the latest operation. An empty op
    // therefore means that nothing was reached since the test reset it.
    void note(const char* op, intptr_t index = 0, intptr_t value = 0, const void* ptr = nullptr,
              float opt = 0) {
        last = {op, index, value, ptr, opt};
    }

    void open() override { note("open"); }
    void close() override { note("close"); }
    void setProgram(int32_t p) override { note("setProgram", 0, p); }
    int32_t getProgram() override {
        note("getProgram");
        // The returned values differ between operations, here 2 and for getChunk 77, so that the
        // tests can see the result travel back through the dispatcher.
        return 2;
    }
    void setProgramName(char* n) override { note("setProgramName", 0, 0, n); }
    void getProgramName(char* n) override { note("getProgramName", 0, 0, n); }
    void getParameterLabel(int32_t i, char* t) override { note("getParameterLabel", i, 0, t); }
    void getParameterDisplay(int32_t i, char* t) override { note("getParameterDisplay", i, 0, t); }
    void getParameterName(int32_t i, char* t) override { note("getParameterName", i, 0, t); }
    void setSampleRate(float r) override { note("setSampleRate", 0, 0, nullptr, r); }
    void setBlockSize(int32_t s) override { note("setBlockSize", 0, s); }
    void suspend() override { note("suspend"); }
    void resume() override { note("resume"); }
    int32_t getChunk(void** d, bool p) override {
        // The bool goes into the index slot as 1 or 0, the same place from which the host's index
        // argument is taken.
        note("getChunk", p, 0, d);
        return 77;
    }
    int32_t setChunk(void* d, int32_t s, bool p) override {
        note("setChunk", p, s, d);
        return 0;
    }
    int32_t processEvents(VstEvents* e) override {
        note("processEvents", 0, 0, e);
        return 1;
    }
    bool canParameterBeAutomated(int32_t i) override {
        note("canParameterBeAutomated", i);
        return true;
    }
    bool getProgramNameIndexed(int32_t c, int32_t i, char* t) override {
        // The two integers swap places here: the host's value arrives as the first parameter and
        // its index as the second. Recording them in the host's order lets the table use 3 and 5
        // to detect a mix-up.
        note("getProgramNameIndexed", i, c, t);
        return true;
    }
    bool copyProgram(int32_t d) override {
        note("copyProgram", d);
        return true;
    }
    bool getOutputProperties(int32_t i, VstPinProperties* p) override {
        note("getOutputProperties", i, 0, p);
        return true;
    }
    VstPlugCategory getPlugCategory() override {
        note("getPlugCategory");
        return kPlugCategSynth;
    }
    bool setSpeakerArrangement(VstSpeakerArrangement* in, VstSpeakerArrangement* out) override {
        // The input arrangement travels in the host's integer argument and the output in its
        // pointer, so the first is recorded as an integer.
        note("setSpeakerArrangement", 0, reinterpret_cast<intptr_t>(in), out);
        return true;
    }
    bool getSpeakerArrangement(VstSpeakerArrangement** in, VstSpeakerArrangement** out) override {
        note("getSpeakerArrangement", 0, reinterpret_cast<intptr_t>(in), out);
        return true;
    }
    bool getEffectName(char* n) override {
        note("getEffectName", 0, 0, n);
        return true;
    }
    bool getVendorString(char* t) override {
        note("getVendorString", 0, 0, t);
        return true;
    }
    bool getProductString(char* t) override {
        note("getProductString", 0, 0, t);
        return true;
    }
    int32_t canDo(char* t) override {
        note("canDo", 0, 0, t);
        // A negative answer is used to check that the sign survives the way back to the host.
        return -1;
    }
    int32_t fxIdle() override {
        note("fxIdle");
        return 0;
    }
    bool beginSetProgram() override {
        note("beginSetProgram");
        return false;
    }
    bool endSetProgram() override {
        note("endSetProgram");
        return false;
    }
};

// An editor that remembers the last operation it received, so a test can tell whether an editor
// opcode got through.
class RecordingEditor : public AEffEditor {
public:
    using AEffEditor::AEffEditor;
    ERect rect{0, 0, 300, 400};
    std::string last;
    bool getRect(ERect** r) override {
        last = "getRect";
        *r = &rect;
        return true;
    }
    bool open(void* parent) override {
        last = "open";
        // Storing the parent in the base class's field is what lets getSystemWindow return it
        // afterwards.
        system_window_ = parent;
        return true;
    }
    void close() override { last = "close"; }
    void idle() override { last = "idle"; }
};

class AudioEffectXTest : public ::testing::Test {
protected:
    void SetUp() override { g_host = &host; }
    // The effect member is destroyed after this runs, so both pointers are cleared first; its
    // destructor must not write to a flag that belonged to a finished test.
    void TearDown() override {
        g_host = nullptr;
        g_deleted = nullptr;
    }
    // Calls through the function pointer in the AEffect structure, the way a host does, so the
    // routing is tested along with the operation.
    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0) {
        AEffect* e = effect.getAeffect();
        return e->dispatcher(e, opcode, index, value, ptr, opt);
    }
    // Declared before the effect and therefore destroyed after it.
    HostLog host;
    RecordingEffect effect;
};

// Every opcode of the shell's table, with distinct arguments: the operation reached, and
// what it received in the index, value, pointer and float slots.
TEST_F(AudioEffectXTest, EachOpcodeReachesItsOperationWithItsArguments) {
    char text[64];
    void* chunk = nullptr;
    VstEvents events{};
    VstPinProperties pin{};
    VstSpeakerArrangement in_arr{}, out_arr{};
    VstSpeakerArrangement* in_ptr = nullptr;
    VstSpeakerArrangement* out_ptr = nullptr;
    // The first five fields are what the host sends, the want fields what the operation must have
    // recorded, and result what the dispatcher must return.
    struct Case {
        int32_t opcode;
        int32_t index;
        intptr_t value;
        void* ptr;
        float opt;
        const char* op;
        intptr_t want_index, want_value;
        const void* want_ptr;
        float want_opt;
        intptr_t result;
    };
    // Operations without a result answer 0, and those returning bool answer 1 for true.
    // effMainsChanged reaches two operations, suspend for the value 0 and resume for 1. The
    // arguments differ from the defaults where an operation takes them: a sample rate of 96000 in
    // the float slot cannot be confused with a block size of 256 in the value slot.
    const Case cases[] = {
        {effOpen, 0, 0, nullptr, 0, "open", 0, 0, nullptr, 0, 0},
        {effSetProgram, 0, 3, nullptr, 0, "setProgram", 0, 3, nullptr, 0, 0},
        {effGetProgram, 0, 0, nullptr, 0, "getProgram", 0, 0, nullptr, 0, 2},
        {effSetProgramName, 0, 0, text, 0, "setProgramName", 0, 0, text, 0, 0},
        {effGetProgramName, 0, 0, text, 0, "getProgramName", 0, 0, text, 0, 0},
        {effGetParamLabel, 2, 0, text, 0, "getParameterLabel", 2, 0, text, 0, 0},
        {effGetParamDisplay, 1, 0, text, 0, "getParameterDisplay", 1, 0, text, 0, 0},
        {effGetParamName, 2, 0, text, 0, "getParameterName", 2, 0, text, 0, 0},
        {effSetSampleRate, 0, 0, nullptr, 96000.0f, "setSampleRate", 0, 0, nullptr, 96000.0f, 0},
        {effSetBlockSize, 0, 256, nullptr, 0, "setBlockSize", 0, 256, nullptr, 0, 0},
        {effMainsChanged, 0, 0, nullptr, 0, "suspend", 0, 0, nullptr, 0, 0},
        {effMainsChanged, 0, 1, nullptr, 0, "resume", 0, 0, nullptr, 0, 0},
        {effGetChunk, 1, 0, &chunk, 0, "getChunk", 1, 0, &chunk, 0, 77},
        {effGetChunk, 0, 0, &chunk, 0, "getChunk", 0, 0, &chunk, 0, 77},
        {effSetChunk, 1, 12, text, 0, "setChunk", 1, 12, text, 0, 0},
        {effProcessEvents, 0, 0, &events, 0, "processEvents", 0, 0, &events, 0, 1},
        {effCanBeAutomated, 1, 0, nullptr, 0, "canParameterBeAutomated", 1, 0, nullptr, 0, 1},
        {effGetProgramNameIndexed, 3, 5, text, 0, "getProgramNameIndexed", 3, 5, text, 0, 1},
        {effCopyProgram, 2, 0, nullptr, 0, "copyProgram", 2, 0, nullptr, 0, 1},
        {effGetOutputProperties, 1, 0, &pin, 0, "getOutputProperties", 1, 0, &pin, 0, 1},
        {effGetPlugCategory, 0, 0, nullptr, 0, "getPlugCategory", 0, 0, nullptr, 0, kPlugCategSynth},
        {effSetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&in_arr), &out_arr, 0,
         "setSpeakerArrangement", 0, reinterpret_cast<intptr_t>(&in_arr), &out_arr, 0, 1},
        {effGetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&in_ptr), &out_ptr, 0,
         "getSpeakerArrangement", 0, reinterpret_cast<intptr_t>(&in_ptr), &out_ptr, 0, 1},
        {effGetEffectName, 0, 0, text, 0, "getEffectName", 0, 0, text, 0, 1},
        {effGetVendorString, 0, 0, text, 0, "getVendorString", 0, 0, text, 0, 1},
        {effGetProductString, 0, 0, text, 0, "getProductString", 0, 0, text, 0, 1},
        {effCanDo, 0, 0, text, 0, "canDo", 0, 0, text, 0, -1},
        {effIdle, 0, 0, nullptr, 0, "fxIdle", 0, 0, nullptr, 0, 0},
        {effBeginSetProgram, 0, 0, nullptr, 0, "beginSetProgram", 0, 0, nullptr, 0, 0},
        {effEndSetProgram, 0, 0, nullptr, 0, "endSetProgram", 0, 0, nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        // Without this reset, an opcode that reaches nothing would be judged by the record of the
        // case before it.
        effect.last = {};
        // Keeps text a terminated string, since some opcodes pass it in as input.
        std::strcpy(text, "x");
        EXPECT_EQ(dispatch(c.opcode, c.index, c.value, c.ptr, c.opt), c.result);
        EXPECT_EQ(effect.last.op, c.op);
        EXPECT_EQ(effect.last.index, c.want_index);
        EXPECT_EQ(effect.last.value, c.want_value);
        EXPECT_EQ(effect.last.ptr, c.want_ptr);
        EXPECT_EQ(effect.last.opt, c.want_opt);
    }
}

// Host input that would make a subclass read or write out of bounds stops in the routing.
TEST_F(AudioEffectXTest, OutOfRangeIndicesAndNullPointersNeverReachTheEffect) {
    char text[8] = "junk";
    struct Case {
        int32_t opcode, index;
        intptr_t value;
        void* ptr;
        bool text_cleared;
    };
    // The limits follow from the constructor: program 4 and parameter 3 are the first ones too
    // high, and -1 is one too low. The other rows leave out a pointer the operation needs, give a
    // negative chunk size, or use an opcode with no operation. Where a text buffer comes with a
    // bad index it must be emptied, because a host may show its contents without looking at the
    // result.
    const Case cases[] = {
        {effSetProgram, 0, 4, nullptr, false},
        {effSetProgram, 0, -1, nullptr, false},
        {effGetParamName, 3, 0, text, true},
        {effGetParamDisplay, -1, 0, text, true},
        {effGetParamLabel, 99, 0, text, true},
        {effGetParamName, 0, 0, nullptr, false},
        {effCanBeAutomated, 3, 0, nullptr, false},
        {effGetProgramNameIndexed, 4, 0, text, true},
        {effGetProgramNameIndexed, -1, 0, text, true},
        {effCopyProgram, 4, 0, nullptr, false},
        {effGetChunk, 0, 0, nullptr, false},
        {effSetChunk, 0, 10, nullptr, false},
        {effSetChunk, 0, -5, text, false},
        {effProcessEvents, 0, 0, nullptr, false},
        {effCanDo, 0, 0, nullptr, false},
        {effGetEffectName, 0, 0, nullptr, false},
        {effGetOutputProperties, -1, 0, text, false},
        {effGetSpeakerArrangement, 0, 0, text, false},
        {effSetProgramName, 0, 0, nullptr, false},
        {12345, 0, 0, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opcode);
        // Refilled for each row, so a cleared buffer can be told from one that an earlier row had
        // emptied.
        std::strcpy(text, "junk");
        effect.last = {};
        EXPECT_EQ(dispatch(c.opcode, c.index, c.value, c.ptr), 0);
        EXPECT_EQ(effect.last.op, "");
        if (c.text_cleared) {
            EXPECT_STREQ(text, "");
        }
    }
    AEffect* e = effect.getAeffect();
    // Parameters also have entry points of their own beside the dispatcher, and these need the
    // same range check: reading index 3 gives 0.
    EXPECT_EQ(e->getParameter(e, 3), 0.0f);
    // This call and the two audio calls below give no result to compare; getting through them is
    // the test.
    e->setParameter(e, -1, 0.5f);
    float left[4] = {}, right[4] = {};
    float* outs[2] = {left, right};
    e->processReplacing(e, nullptr, outs, 4);  // one input declared, none given
    e->processReplacing(e, nullptr, nullptr, 0);
}

TEST_F(AudioEffectXTest, EditorOpcodesReachTheEditorAndTheFlagFollowsIt) {
    AEffect* e = effect.getAeffect();
    ERect* rect = nullptr;
    // With no editor set the opcode answers 0 and leaves the caller's pointer as it was, which the
    // next check relies on.
    EXPECT_EQ(dispatch(effEditGetRect, 0, 0, &rect), 0);  // no editor yet
    EXPECT_EQ(rect, nullptr);
    // 0x1234 stands for a window handle. It is passed along and compared, so it need not point to
    // anything.
    EXPECT_EQ(dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(0x1234)), 0);

    auto* editor = new RecordingEditor(&effect);
    effect.setEditor(editor);
    // Hosts look at this flag to decide whether to offer an editor, so setEditor has to keep it in
    // step in both directions; the last line checks that it is dropped again.
    EXPECT_TRUE(e->flags & effFlagsHasEditor);
    EXPECT_EQ(dispatch(effEditGetRect, 0, 0, &rect), 1);
    EXPECT_EQ(rect, &editor->rect);
    EXPECT_EQ(dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(0x1234)), 1);
    EXPECT_EQ(editor->getSystemWindow(), reinterpret_cast<void*>(0x1234));
    dispatch(effEditIdle);
    EXPECT_EQ(editor->last, "idle");
    dispatch(effEditClose);
    EXPECT_EQ(editor->last, "close");
    // The host gave no place for the rectangle. The editor above would write through that pointer,
    // so the call has to stop before reaching it.
    EXPECT_EQ(dispatch(effEditGetRect, 0, 0, nullptr), 0);
    effect.setEditor(nullptr);
    EXPECT_FALSE(e->flags & effFlagsHasEditor);
}

TEST(AudioEffectXLifetime, CloseRunsCloseThenDeletesTheEffect) {
    bool deleted = false;
    g_deleted = &deleted;
    // Allocated with new because effClose deletes the effect; an object on the stack must not be
    // deleted.
    auto* effect = new RecordingEffect();
    AEffect* e = effect->getAeffect();
    EXPECT_EQ(e->magic, kEffectMagic);
    // The structure leads back to its C++ object, which is how a C callback can find the effect it
    // was called for.
    EXPECT_EQ(e->object, effect);
    // After this call neither effect nor e may be used, so the result and the local flag are all
    // that is left to check.
    EXPECT_EQ(e->dispatcher(e, effClose, 0, 0, nullptr, 0), 1);
    EXPECT_TRUE(deleted);
    // Cleared before the local flag goes out of scope.
    g_deleted = nullptr;
}

TEST_F(AudioEffectXTest, HostHelpersSendTheirOpcodes) {
    VstTimeInfo info{};
    // The host returns an integer, and getTimeInfo turns it back into a pointer. The answer is
    // therefore changed before each helper that reads it in another way.
    host.answer = reinterpret_cast<intptr_t>(&info);
    EXPECT_EQ(effect.getTimeInfo(0x603), &info);
    host.answer = 2400;
    EXPECT_EQ(effect.getMasterVersion(), 2400);
    // The helpers returning bool report true for this answer.
    host.answer = 1;
    effect.setParameterAutomated(2, 0.25f);
    effect.wantEvents();
    VstEvents events{};
    EXPECT_TRUE(effect.sendVstEventsToHost(&events));
    EXPECT_TRUE(effect.updateDisplay());

    struct Want {
        const char* opcode;
        intptr_t index, value;
        const void* ptr;
        float opt;
    };
    // Rows follow the order of the calls above. The time info request carries its flags in the
    // value slot, the automation call has the parameter in the index slot and 0.25 in the float
    // slot, and wantEvents sends a value of 1.
    const Want want[] = {{"7", 0, 0x603, nullptr, 0}, {"1", 0, 0, nullptr, 0}, {"0", 2, 0, nullptr, 0.25f},
                         {"6", 0, 1, nullptr, 0},     {"8", 0, 0, &events, 0}, {"42", 0, 0, nullptr, 0}};
    // Has to stop the test on a mismatch, since the loop runs over the recorded calls and would
    // otherwise read past the end of want.
    ASSERT_EQ(host.calls.size(), std::size(want));
    for (std::size_t i = 0; i < host.calls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(host.calls[i].op, want[i].opcode);
        EXPECT_EQ(host.calls[i].index, want[i].index);
        EXPECT_EQ(host.calls[i].value, want[i].value);
        EXPECT_EQ(host.calls[i].ptr, want[i].ptr);
        EXPECT_EQ(host.calls[i].opt, want[i].opt);
    }
    host.answer = 0;
    // A host that answers 0 has no time info to give, so the caller receives a null pointer and
    // must check for it.
    EXPECT_EQ(effect.getTimeInfo(0), nullptr);
    EXPECT_EQ(effect.getMasterVersion(), 0);
}

TEST_F(AudioEffectXTest, DefaultsAnswerNotSupported) {
    // Overrides nothing, so the results below are those of the base class. With one program and
    // one parameter, index 0 is the valid one for both.
    class Plain : public AudioEffectX {
    public:
        Plain() : AudioEffectX(&recording_host, 1, 1) {}
    } plain;
    AEffect* e = plain.getAeffect();
    char text[8] = "junk";
    VstPinProperties pin{};
    EXPECT_EQ(e->dispatcher(e, effGetInputProperties, 0, 0, &pin, 0), 0);
    EXPECT_EQ(e->dispatcher(e, effCanDo, 0, 0, text, 0), 0);
    EXPECT_EQ(e->dispatcher(e, effGetPlugCategory, 0, 0, nullptr, 0), kPlugCategUnknown);
    // Called without an argument, it marks the effect as a synth, and the default category answer
    // changes with it.
    plain.isSynth();
    EXPECT_EQ(e->dispatcher(e, effGetPlugCategory, 0, 0, nullptr, 0), kPlugCategSynth);
    EXPECT_EQ(e->dispatcher(e, effGetVstVersion, 0, 0, nullptr, 0), kVstVersion2400);
    EXPECT_EQ(e->dispatcher(e, effGetProgramName, 0, 0, text, 0), 0);
    // The default program name is empty text, so the junk in the host's buffer does not remain.
    EXPECT_STREQ(text, "");
    e->dispatcher(e, effSetProgram, 0, 0, nullptr, 0);
    EXPECT_EQ(e->dispatcher(e, effGetProgram, 0, 0, nullptr, 0), 0);
    // One opcode carries two settings, the block size in the value slot and the sample rate in the
    // float slot, and both must be stored.
    e->dispatcher(e, effSetBlockSizeAndSampleRate, 0, 128, nullptr, 22050.0f);
    EXPECT_EQ(plain.getBlockSize(), 128);
    EXPECT_EQ(plain.getSampleRate(), 22050.0f);
}

}  // namespace
