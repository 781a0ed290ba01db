// The effect object in process, as a host drives it: the project comes from in-process
// resources and a small project model of the test's own (the document classes are not
// needed to exercise the shell).

#include "shell/TlVst.h"
#include "shell/tl_vst_editor.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <limits>
#include <thread>

#include "shell/ContainerProjectModel.h"
#include "document/IdleClient.h"
#include "document/ProjectWriter.h"
#include "engine/EventProcessor.h"
#include "engine/TlAudioMaster.h"
#include "engine/TlException.h"
#include "modules/signal/ug_inverter.h"
#include "platform/MessageBox.h"
#include "platform/Resources.h"
#include "platform/Text.h"
#include "platform/archive/CArchive.h"
#include "shell/CTessaLoomAppBase.h"
#include "shell/CTessaLoomDocBase.h"
#include "shell/PluginInstanceList.h"
#include "shell/project_model.h"
#include "shell/shell_test_graph.h"
#include "support/BlockingCallCounter.h"
#include "panel/CVisualOb.h"
#include "params/ParameterMessages.h"
#include "platform/vst2/ERect.h"
#include "platform/window/HeadlessScreen.h"
#include "platform/window/HostWindow.h"
#include "platform/window/WindowTypes.h"

namespace {

// ---- A parameter and a project model of the test's own ----

struct test_param : vst_parameter {
    std::u16string name;
    bool persistent = false;
    bool excluded = false;
    float initial = 0.0f;
    // The values the audio side played, as (program, value), and the last one.
    struct played_value {
        int32_t program;
        float value;
    };
    std::vector<played_value> played;  // [audio]
    std::atomic<float> dsp_value{-1.0f};
    float gui_value = -1.0f;
    test_param(std::u16string n, bool p, bool x = false, float v = 0.0f)
        : name(std::move(n)), persistent(p), excluded(x), initial(v) {
        played.reserve(64);
        std::fill(std::begin(gui_values), std::end(gui_values), -1.0f);
    }
    std::u16string GetName() override { return name; }
    // The GUI side's value as text.
    std::u16string GetDisplay() override {
        char text[32];
        std::snprintf(text, sizeof text, "%.4f", gui_value);
        return platform::utf8_to_utf16(text);
    }
    std::u16string GetLabel() override { return {}; }
    bool IsAutomatable() override { return true; }
    bool IsAutomationDisabled() override { return excluded; }
    bool IsPersistent() override { return persistent; }
    void Attach(vst_parameter_host*, int32_t) override {}
    // The GUI side's value of each program: the project's, then what it took from the host.
    float GetNormalizedAt(int32_t program) override {
        return program >= 0 && program < 128 && gui_values[program] >= 0.0f ? gui_values[program] : initial;
    }
    void TakeHostValue(float v, int32_t program) override {
        gui_value = v;
        if (program >= 0 && program < 128) gui_values[program] = v;
    }
    float gui_values[128] = {-1.0f};
    void PlayHostValue(float v, int32_t program, TlAudioMaster*) override {
        if (played.size() < played.capacity()) played.push_back({program, v});
        dsp_value = v;
    }
};

// An inverter that can fail to start, as a module running out of memory does (the first
// g_failing_starts opens throw), and that talks through the message queue when it opens and
// closes.
std::atomic<int32_t> g_failing_starts{0};
struct fragile_inverter : ug_inverter {
    static ug_base* Make() { return new fragile_inverter(); }
    void Open() override {
        if (g_failing_starts.load() > 0) {
            --g_failing_starts;
            throw std::bad_alloc();
        }
        ug_inverter::Open();
        ShowMessage(u"opened");
    }
    void Close() override {
        ShowMessage(u"closed");
        ug_inverter::Close();
    }
};

struct project_settings {
    std::u16string unique_id = u"TtFx";
    int32_t channels = 2;
    bool automator = false;
    bool feedback = false;
    ug_base* (*middle)() = &ug_inverter::CreateInstance;
    int32_t program_count = 8;
    bool accepts_mono = false;
    int32_t extra_parameters = 0;  // more host parameters, named after the four above
};
project_settings g_settings;

struct test_container : project_main_container {
    int32_t channels;
    bool automator;
    std::vector<std::u16string> names = std::vector<std::u16string>(16);
    int32_t program = 0;
    std::vector<uint8_t> state{1, 2, 3};
    test_container(int32_t c, bool a) : channels(c), automator(a) {}
    std::u16string GetName() override { return u"Tessa Test Effect Long Name"; }
    bool HasMidiInputPlug() override { return true; }
    bool HasMidiOutputPlug() override { return false; }
    int32_t CountAudioPlugs(int32_t) override { return channels; }
    bool GetAudioOutputName(int32_t i, std::u16string& n) override {
        if (i < 0 || i >= channels) return false;
        n = u"Output channel " + std::u16string(1, char16_t(u'1' + i));
        return true;
    }
    bool PatchAutomatorInScope() override { return automator; }
    void SetCurrentProgram(int32_t p) override { program = p; }
    std::u16string GetProgramName(int32_t i) override {
        if (i < 0) i = program;
        return names[i].empty() ? u"Patch" : names[i];
    }
    void SetProgramName(const std::u16string& n) override { names[program] = n; }
    // The GUI side's values of the current program go to `d`, and what the host reads follows
    // (as the patch manager copies).
    void CopyProgram(int32_t d) override {
        names[d] = names[program];
        for (test_param* p : params) p->TakeHostValue(p->GetNormalizedAt(program), d);
        if (plugin != nullptr) plugin->ValuesLoaded();
    }
    std::vector<test_param*> params;
    patch_plugin_link* plugin = nullptr;
    std::vector<uint8_t> GetChunk(bool) override { return state; }
    void SetChunk(std::span<const uint8_t> d, bool) override {
        if (d.size() < 2 || d[0] != 1) throw CArchiveException(CArchiveException::endOfFile);
        state.assign(d.begin(), d.end());
    }
    void CollectVstParameters(std::vector<vst_parameter*>& list) override {
        params.push_back(new test_param(u"beta", false));
        params.push_back(new test_param(u"alpha", false));
        params.push_back(new test_param(u"gamma", true));
        params.push_back(new test_param(u"aardvark", false, true));
        for (int32_t i = 0; i < g_settings.extra_parameters; ++i)
            params.push_back(new test_param(u"z" + std::u16string(1, char16_t(u'a' + i / 676)) +
                                                std::u16string(1, char16_t(u'a' + i / 26 % 26)) +
                                                std::u16string(1, char16_t(u'a' + i % 26)),
                                            false));
        list.insert(list.end(), params.begin(), params.end());
    }
};

struct test_model : project_model {
    test_container main;
    bool feedback;
    ug_base* (*middle)();
    explicit test_model(const project_settings& s)
        : main(s.channels, s.automator), feedback(s.feedback), middle(s.middle) {}
    void FinishLoad(bool) override {}
    project_main_container* FindMainContainer() override { return &main; }
    void HookUpHostIo() override {}
    ug_base* BuildDsp(TlAudioMaster& master) override {
        if (feedback) throw TlException(TlException::kFeedbackLoop, nullptr, nullptr);
        return new shell_test_root(master, main.channels, middle, true);
    }
    void ForgetDsp() override {}
    void ClearConnectedPlugs() override {}
    feedback_description DescribeFeedback(const TlException&) override { return {}; }
    void StoreRoot(CArchive& ar) override { ar << int32_t{0x7E57}; }
};

std::unique_ptr<project_model> read_test_root(CArchive& ar, CTessaLoomDocBase&) {
    int32_t marker = 0;
    ar >> marker;
    if (marker != 0x7E57) throw CArchiveException(CArchiveException::badClass);
    return std::make_unique<test_model>(g_settings);
}

std::vector<uint8_t> make_project(int32_t version, int32_t flag_word, bool truncate = false) {
    ProjectWriter w;
    ProjectHeader h;
    h.file_version = version;
    h.unique_id = g_settings.unique_id;
    h.flag_word = flag_word;
    h.program_count = g_settings.program_count;
    h.panel_width = 320;
    h.panel_height = 200;
    h.accepts_mono = g_settings.accepts_mono;
    h.vendor_text = u"Test Vendor";
    h.about_text = u"Tessa test effect";
    w.WriteHeader(h);
    if (version <= 115800) {
        w.Archive() << int32_t{0x7E57};
        w.WriteTrailer();
    }
    std::vector<uint8_t> bytes = w.TakeScrambledBytes();
    if (truncate) bytes.resize(bytes.size() / 3);
    return bytes;
}

// ---- A host ----

struct host_record {
    int automations = 0;
    int wanted_events = 0;
    std::vector<std::vector<uint8_t>> midi;  // events the plug-in sent
    std::vector<int32_t> deltas;
    // Runs when the plug-in hands the host its events (on the plug-in's audio thread).
    std::function<void()> on_events;
};
host_record g_host;

intptr_t host_callback(AEffect*, int32_t opcode, int32_t, intptr_t, void* ptr, float) {
    switch (opcode) {
        case audioMasterVersion:
            return 2400;
        case audioMasterAutomate:
            ++g_host.automations;
            return 0;
        case audioMasterWantMidi:
            ++g_host.wanted_events;
            return 1;
        case audioMasterProcessEvents: {
            if (g_host.on_events) g_host.on_events();
            auto* ev = static_cast<VstEvents*>(ptr);
            for (int32_t i = 0; i < ev->numEvents; ++i) {
                VstEvent* e = ev->events[i];
                g_host.deltas.push_back(e->deltaFrames);
                if (e->type == kVstMidiType) {
                    auto* m = reinterpret_cast<VstMidiEvent*>(e);
                    g_host.midi.emplace_back(m->midiData, m->midiData + 3);
                } else {
                    auto* s = reinterpret_cast<VstMidiSysexEvent*>(e);
                    g_host.midi.emplace_back(s->sysexDump, s->sysexDump + s->dumpBytes);
                }
            }
            return 1;
        }
        default:
            return 0;
    }
}

intptr_t no_host(AEffect*, int32_t, int32_t, intptr_t, void*, float) {
    return 0;
}

class TlVstTest : public ::testing::Test {
protected:
    void SetUp() override {
        PluginInstanceList::SetTimerEnabled(false);
        platform::set_message_box_echo(false);
        platform::clear_message_boxes();
        SetProjectReader(&read_test_root);
        CTessaLoomAppBase::SetDllPathForTests(u"/tmp/tl-shell-test/TestFx.so");
        g_settings = {};
        g_host = {};
    }
    void TearDown() override {
        platform::clear_test_resources();
        SetProjectReader(nullptr);
        platform::set_message_box_echo(true);
    }
    AEffect* load(int32_t version = 115800, int32_t flags = 0, bool truncate = false) {
        platform::install_test_resources({{"TL1", 165, make_project(version, flags, truncate)}});
        return TlVst::CreateEffect(&host_callback);
    }
    static intptr_t call(AEffect* e, int32_t op, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                         float opt = 0.0f) {
        return e->dispatcher(e, op, index, value, ptr, opt);
    }
    static void start(AEffect* e, int32_t block) {
        call(e, effSetSampleRate, 0, 0, nullptr, 44100.0f);
        call(e, effSetBlockSize, 0, block);
        call(e, effMainsChanged, 0, 1);
    }
    static TlVst* vst(AEffect* e) { return static_cast<TlVst*>(AudioEffectX::fromAeffect(e)); }
    static std::u16string last_box() {
        auto boxes = platform::recorded_message_boxes();
        return boxes.empty() ? u"" : boxes.back().text;
    }
};

TEST_F(TlVstTest, ReportsNameCountsFlagsAndIdFromTheProject) {
    AEffect* e = load(115800, CTessaLoomDocBase::kFlagSynth);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->numInputs, 2);
    EXPECT_EQ(e->numOutputs, 2);
    EXPECT_EQ(e->numParams, 4);
    EXPECT_EQ(e->numPrograms, 1);  // no patch automator in scope
    EXPECT_EQ(e->uniqueID, vst_fourcc("TtFx"));
    EXPECT_TRUE(e->flags & effFlagsIsSynth);
    EXPECT_TRUE(e->flags & effFlagsCanReplacing);
    EXPECT_TRUE(e->flags & effFlagsProgramChunks);
    EXPECT_TRUE(e->flags & effFlagsHasEditor);
    EXPECT_FALSE(e->flags & effFlagsCanMono);
    char name[64];
    call(e, effGetEffectName, 0, 0, name);
    EXPECT_STREQ(name, "Tessa Test Effect L");  // 19 characters and the NUL
    call(e, effGetVendorString, 0, 0, name);
    EXPECT_STREQ(name, "Test Vendor");
    // Module plug-ins asking for the project's owner text get the same text.
    EXPECT_EQ(vst(e)->App().GetProjectOwnerText(), u"Test Vendor");
    EXPECT_EQ(call(e, effGetPlugCategory), kPlugCategSynth);
    ERect* rect = nullptr;
    EXPECT_EQ(call(e, effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right, 320);
    EXPECT_EQ(rect->bottom, 200);
    call(e, effClose);
}

// The program count comes from the project; a damaged one never leaves the range the patch
// storage keeps (a host asks for the name of every program it is told of).
TEST_F(TlVstTest, ProgramCountStaysWithinThePatchStorage) {
    const struct {
        int32_t stored;
        int32_t reported;
    } cases[] = {{8, 8}, {128, 128}, {129, 128}, {0x40000000, 128}, {-7, 1}, {0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        g_settings.automator = true;
        g_settings.program_count = c.stored;
        AEffect* e = load();
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->numPrograms, c.reported);
        call(e, effClose);
    }
}

TEST_F(TlVstTest, ParametersArePersistentFirstThenAutomatableThenByName) {
    AEffect* e = load();
    ASSERT_NE(e, nullptr);
    const char* expected[] = {"gamma", "alpha", "beta", "aardvark"};
    for (int i = 0; i < 4; ++i) {
        char text[32];
        call(e, effGetParamName, i, 0, text);
        EXPECT_STREQ(text, expected[i]) << i;
    }
    EXPECT_EQ(call(e, effCanBeAutomated, 3), 0);  // excluded from automation
    EXPECT_EQ(call(e, effCanBeAutomated, 0), 1);
    call(e, effClose);
}

TEST_F(TlVstTest, CanDoAndOutputPropertiesFollowTheProject) {
    g_settings.channels = 4;
    AEffect* e = load(115800, CTessaLoomDocBase::kFlagStereoPairs);
    ASSERT_NE(e, nullptr);
    struct {
        const char* text;
        intptr_t answer;
    } can_do[] = {{"receiveVstMidiEvent", 1},
                  {"sendVstMidiEvent", -1},
                  {"sendVstTimeInfo", -1},
                  {"ReceiveVstMidiEvent", 0}};
    for (auto& c : can_do) EXPECT_EQ(call(e, effCanDo, 0, 0, const_cast<char*>(c.text)), c.answer) << c.text;
    EXPECT_EQ(call(e, effGetPlugCategory), kPlugSurroundFx);
    for (int i = 0; i < 4; ++i) {
        VstPinProperties p;
        ASSERT_EQ(call(e, effGetOutputProperties, i, 0, &p), 1);
        EXPECT_EQ(p.flags, i % 2 == 0 ? 3 : 1) << i;
        EXPECT_STREQ(p.shortLabel, "Output ");
    }
    VstPinProperties p;
    EXPECT_EQ(call(e, effGetOutputProperties, 4, 0, &p), 0);
    call(e, effClose);
}

TEST_F(TlVstTest, SpeakerArrangementAcceptsOnlyMatchingCountsWithoutMono) {
    AEffect* e = load();
    ASSERT_NE(e, nullptr);
    VstSpeakerArrangement* mono = nullptr;
    VstSpeakerArrangement* stereo = nullptr;
    AudioEffectX::allocateArrangement(&mono, 1);
    AudioEffectX::allocateArrangement(&stereo, 2);
    EXPECT_EQ(call(e, effSetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(stereo), stereo), 1);
    EXPECT_EQ(call(e, effSetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(mono), stereo), 0);
    VstSpeakerArrangement *in = nullptr, *out = nullptr;
    call(e, effGetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&in), &out);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->numChannels, 2);  // reset to the plug-in's own
    EXPECT_EQ(in->type, kSpeakerArrStereo);
    AudioEffectX::deallocateArrangement(&mono);
    AudioEffectX::deallocateArrangement(&stereo);
    call(e, effClose);
}

// A stereo effect that accepts mono on a mono track: the host's one input reaches both
// channels, so both outputs carry it.
TEST_F(TlVstTest, MonoInputArrangementFeedsEveryInputChannel) {
    g_settings.accepts_mono = true;
    AEffect* e = load();
    ASSERT_NE(e, nullptr);
    VstSpeakerArrangement* mono = nullptr;
    VstSpeakerArrangement* stereo = nullptr;
    AudioEffectX::allocateArrangement(&mono, 1);
    AudioEffectX::allocateArrangement(&stereo, 2);
    EXPECT_EQ(call(e, effSetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(mono), stereo), 1);
    AudioEffectX::deallocateArrangement(&mono);
    AudioEffectX::deallocateArrangement(&stereo);
    start(e, 64);
    std::vector<float> in(64, 0.3f), ol(64, 5.0f), orr(64, 5.0f);
    float* ins[] = {in.data()};  // the host has one input buffer
    float* outs[] = {ol.data(), orr.data()};
    for (int b = 0; b < 3; ++b) {
        e->processReplacing(e, ins, outs, 64);
        for (int i = 0; i < 64; ++i) {
            ASSERT_EQ(ol[i], -0.3f) << b << " " << i;
            ASSERT_EQ(orr[i], -0.3f) << b << " " << i;
        }
    }
    call(e, effClose);
}

// Silence before resume; bit-exact negation afterwards; process adds.
TEST_F(TlVstTest, ProcessingWritesSilenceWhenOffAndNegatesWhenOn) {
    AEffect* e = load();
    ASSERT_NE(e, nullptr);
    std::vector<float> l(100, 0.3f), r(100, -0.2f), ol(100, 5.0f), orr(100, 5.0f);
    float* ins[] = {l.data(), r.data()};
    float* outs[] = {ol.data(), orr.data()};
    e->processReplacing(e, ins, outs, 100);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(ol[i], 0.0f);
    // Empty and negative blocks from a faulty host touch nothing, before and after resume.
    for (const int32_t frames : {0, -1, INT32_MIN}) {
        ol.assign(100, 5.0f);
        e->processReplacing(e, ins, outs, frames);
        ASSERT_EQ(ol[0], 5.0f) << frames;
    }
    start(e, 100);
    for (const int32_t frames : {0, -1}) {
        ol.assign(100, 5.0f);
        e->processReplacing(e, ins, outs, frames);
        ASSERT_EQ(ol[0], 5.0f) << frames;
    }
    e->processReplacing(e, ins, outs, 100);
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(std::bit_cast<uint32_t>(ol[i]), std::bit_cast<uint32_t>(0.3f) ^ 0x80000000u);
        ASSERT_EQ(orr[i], 0.2f);
    }
    call(e, effClose);

    // A host that calls process before the first block after resume gets the output added to
    // its buffers.
    AEffect* adder = load();
    ASSERT_NE(adder, nullptr);
    start(adder, 100);
    std::fill(ol.begin(), ol.end(), 1.0f);
    adder->process(adder, ins, outs, 100);
    for (int i = 0; i < 100; ++i) ASSERT_FLOAT_EQ(ol[i], 0.7f);
    e = adder;
    call(e, effClose);
}

TEST_F(TlVstTest, HostMidiWithNegativeDeltaArrivesAtTheBlockStartAndReturnsInTheSameBlock) {
    AEffect* e = load();
    ASSERT_NE(e, nullptr);
    start(e, 64);
    std::vector<float> buf(64 * 4, 0.0f);
    float* ins[] = {buf.data(), buf.data() + 64};
    float* outs[] = {buf.data() + 128, buf.data() + 192};
    e->processReplacing(e, ins, outs, 64);  // the resume's All Notes Off leaves here
    g_host = {};
    VstMidiEvent note{};
    note.type = kVstMidiType;
    note.byteSize = 24;
    note.deltaFrames = -5;
    note.midiData[0] = static_cast<char>(0x90);
    note.midiData[1] = 60;
    note.midiData[2] = 100;
    struct {
        int32_t numEvents;
        intptr_t reserved;
        VstEvent* events[2];
    } block{1, 0, {reinterpret_cast<VstEvent*>(&note), nullptr}};
    call(e, effProcessEvents, 0, 0, &block);
    e->processReplacing(e, ins, outs, 64);
    EXPECT_EQ(note.deltaFrames, -5) << "the host's event is read, never written";
    ASSERT_EQ(g_host.midi.size(), 1u);
    EXPECT_EQ(g_host.deltas[0], 0);
    EXPECT_EQ(g_host.midi[0], (std::vector<uint8_t>{0x90, 60, 100}));
    call(e, effClose);
}

// Host MIDI is untrusted: channel messages with a data byte of 0x80 or above, or without a
// status byte, stop at the plug-in's door; the good ones around them pass.
TEST_F(TlVstTest, HostMidiWithBadDataBytesIsDropped) {
    AEffect* e = load();
    ASSERT_NE(e, nullptr);
    start(e, 64);
    std::vector<float> buf(64 * 4, 0.0f);
    float* ins[] = {buf.data(), buf.data() + 64};
    float* outs[] = {buf.data() + 128, buf.data() + 192};
    e->processReplacing(e, ins, outs, 64);
    g_host = {};
    const uint8_t messages[][3] = {
        {0x90, 60, 100}, {0x90, 0xBC, 100}, {0x90, 60, 0x80}, {0x3C, 60, 1}, {0xC0, 0x85, 0}, {0x80, 60, 0},
    };
    constexpr int kCount = sizeof messages / sizeof messages[0];
    VstMidiEvent notes[kCount]{};
    struct {
        int32_t numEvents;
        intptr_t reserved;
        VstEvent* events[kCount];
    } block{kCount, 0, {}};
    for (int i = 0; i < kCount; ++i) {
        notes[i].type = kVstMidiType;
        notes[i].byteSize = 24;
        notes[i].deltaFrames = i;
        for (int b = 0; b < 3; ++b) notes[i].midiData[b] = static_cast<char>(messages[i][b]);
        block.events[i] = reinterpret_cast<VstEvent*>(&notes[i]);
    }
    call(e, effProcessEvents, 0, 0, &block);
    e->processReplacing(e, ins, outs, 64);
    ASSERT_EQ(g_host.midi.size(), 2u);
    EXPECT_EQ(g_host.midi[0], (std::vector<uint8_t>{0x90, 60, 100}));
    EXPECT_EQ(g_host.midi[1], (std::vector<uint8_t>{0x80, 60, 0}));
    call(e, effClose);
}

// Far more MIDI in one block than one event block holds (a MIDI file's first tick, a host's
// burst): every message reaches the host in order, what does not fit at the start of the next
// block, and the same events are used again each block.
TEST_F(TlVstTest, AllOfABurstOfMidiReachesTheHostInOrder) {
    AEffect* e = load();
    ASSERT_NE(e, nullptr);
    start(e, 64);
    std::vector<float> buf(64 * 4, 0.0f);
    float* ins[] = {buf.data(), buf.data() + 64};
    float* outs[] = {buf.data() + 128, buf.data() + 192};
    e->processReplacing(e, ins, outs, 64);
    g_host = {};
    constexpr int kCount = vst_event_block::kCapacity + 476;
    std::vector<VstMidiEvent> notes(kCount);
    struct {
        int32_t numEvents;
        intptr_t reserved;
        VstEvent* events[kCount];
    } block{kCount, 0, {}};
    std::vector<std::vector<uint8_t>> sent;
    for (int i = 0; i < kCount; ++i) {
        const uint8_t m[3] = {static_cast<uint8_t>(i % 2 == 0 ? 0x90 : 0x80), static_cast<uint8_t>(i / 2 % 128),
                              static_cast<uint8_t>(i % 100 + 1)};
        notes[i] = VstMidiEvent{};
        notes[i].type = kVstMidiType;
        notes[i].byteSize = 24;
        notes[i].deltaFrames = i * 64 / kCount;
        for (int b = 0; b < 3; ++b) notes[i].midiData[b] = static_cast<char>(m[b]);
        block.events[i] = reinterpret_cast<VstEvent*>(&notes[i]);
        sent.emplace_back(m, m + 3);
    }
    call(e, effProcessEvents, 0, 0, &block);
    e->processReplacing(e, ins, outs, 64);
    EXPECT_EQ(g_host.midi.size(), static_cast<size_t>(vst_event_block::kCapacity));
    e->processReplacing(e, ins, outs, 64);
    EXPECT_EQ(g_host.midi, sent);
    ASSERT_EQ(g_host.deltas.size(), sent.size());
    for (size_t i = vst_event_block::kCapacity; i < sent.size(); ++i) EXPECT_EQ(g_host.deltas[i], 0);
    call(e, effClose);
}

// A SysEx that wraps the ring's end reaches the host whole.
TEST_F(TlVstTest, WrappedSysexReachesTheHostWhole) {
    AEffect* e = load();
    ASSERT_NE(e, nullptr);
    TlVst* v = vst(e);
    TimedMessageRing ring;
    ring.Init(1024);
    std::vector<uint8_t> filler(900, 0x11);
    ring.Write(0, filler.data(), 900);
    timed_message_view view;
    ring.Advance(ring.ReadMessage(view));
    std::vector<uint8_t> sysex(200);
    for (size_t i = 0; i < sysex.size(); ++i) sysex[i] = static_cast<uint8_t>(i & 0x7F);
    sysex[0] = 0xF0;
    sysex.back() = 0xF7;
    ASSERT_TRUE(ring.Write(5, sysex.data(), 200));
    v->SendOutgoingMidi(ring, 0, 64);
    VstEvents* ev = v->OutgoingEvents().Events();
    ASSERT_EQ(ev->numEvents, 1);
    auto* s = reinterpret_cast<VstMidiSysexEvent*>(ev->events[0]);
    EXPECT_EQ(s->type, kVstSysExType);
    EXPECT_EQ(s->deltaFrames, 5);
    ASSERT_EQ(s->dumpBytes, 200);
    EXPECT_EQ(std::memcmp(s->sysexDump, sysex.data(), 200), 0);
    call(e, effClose);
}

// Values set from another thread before the first resume reach the audio side once it runs.
TEST_F(TlVstTest, ParameterFromAnotherThreadBeforeResumeIsAppliedWhenAudioStarts) {
    AEffect* e = load();
    ASSERT_NE(e, nullptr);
    std::thread([e] { e->setParameter(e, 1, 0.75f); }).join();
    EXPECT_FLOAT_EQ(e->getParameter(e, 1), 0.75f);
    auto* p = static_cast<test_param*>(vst(e)->ParameterAt(1));
    EXPECT_EQ(p->dsp_value.load(), -1.0f);
    start(e, 64);
    std::vector<float> buf(256, 0.0f);
    float* ins[] = {buf.data(), buf.data() + 64};
    float* outs[] = {buf.data() + 128, buf.data() + 192};
    e->processReplacing(e, ins, outs, 64);
    EXPECT_FLOAT_EQ(p->dsp_value.load(), 0.75f);
    EXPECT_EQ(g_host.automations, 0);  // a host change is not reported back
    // On the GUI thread the value is set at once.
    e->setParameter(e, 1, 0.5f);
    EXPECT_FLOAT_EQ(p->gui_value, 0.5f);
    call(e, effClose);
}

// Buffers for one block of two channels: inputs 0.3 and -0.2, outputs prefilled.
struct block_buffers {
    explicit block_buffers(int32_t frames, float fill = 5.0f)
        : l(frames, 0.3f), r(frames, -0.2f), ol(frames, fill), orr(frames, fill) {}
    std::vector<float> l, r, ol, orr;
    float* ins[2] = {l.data(), r.data()};
    float* outs[2] = {ol.data(), orr.data()};
    void fill(float v) {
        std::fill(ol.begin(), ol.end(), v);
        std::fill(orr.begin(), orr.end(), v);
    }
};

// ---- Host values and programs ----
//
// The rule: a host value goes to the program the host had selected when it was set, and is
// never dropped; once a call has returned, getParameter and what the next block plays agree
// with the calls made so far, whichever thread made them. Each case runs its calls on the
// thread named (the GUI thread, the audio thread between two blocks, or a third thread), then
// checks what the host reads at once and what the next block plays.

enum class call_thread { gui, audio, third };

const char* ThreadName(call_thread t) {
    switch (t) {
        case call_thread::gui: return "GUI thread";
        case call_thread::audio: return "audio thread";
        case call_thread::third: return "third thread";
    }
    return "?";
}

class TlVstHostValues : public TlVstTest, public ::testing::WithParamInterface<call_thread> {
protected:
    void SetUp() override {
        TlVstTest::SetUp();
        g_settings.automator = true;
        e = load();
        ASSERT_NE(e, nullptr);
        start(e, 64);
        p = static_cast<test_param*>(vst(e)->ParameterAt(0));
        static_cast<test_container*>(vst(e)->MainContainer())->plugin = vst(e);
    }
    void TearDown() override {
        if (e != nullptr) call(e, effClose);
        TlVstTest::TearDown();
    }
    // Runs `calls` on the case's thread (the audio thread's calls come between two blocks).
    void On(call_thread t, const std::function<void()>& calls) {
        if (t == call_thread::gui)
            calls();
        else
            std::thread(calls).join();
    }
    void Block() {
        p->played.clear();
        e->processReplacing(e, io.ins, io.outs, 64);
    }
    // The value the block played for `program`, or -1 when it played none.
    float Played(int32_t program) const {
        float v = -1.0f;
        for (const auto& pv : p->played)
            if (pv.program == program) v = pv.value;
        return v;
    }

    AEffect* e = nullptr;
    test_param* p = nullptr;
    block_buffers io{128};
};

TEST_P(TlVstHostValues, AValueEqualToTheOldProgramsAfterAProgramChangeIsKept) {
    const call_thread t = GetParam();
    SCOPED_TRACE(ThreadName(t));
    e->setParameter(e, 0, 0.1f);  // program 0 holds 0.1
    call(e, effSetProgram, 0, 1);
    e->setParameter(e, 0, 0.2f);  // program 1 holds 0.2
    call(e, effSetProgram, 0, 0);
    Block();
    On(t, [&] {
        call(e, effSetProgram, 0, 1);
        e->setParameter(e, 0, 0.1f);
    });
    EXPECT_EQ(call(e, effGetProgram), 1);
    EXPECT_FLOAT_EQ(e->getParameter(e, 0), 0.1f);
    Block();
    EXPECT_FLOAT_EQ(Played(1), 0.1f);
    EXPECT_FLOAT_EQ(e->getParameter(e, 0), 0.1f);
    if (t == call_thread::gui) {
        EXPECT_FLOAT_EQ(p->gui_value, 0.1f);
    }
    call(e, effSetProgram, 0, 0);
    EXPECT_FLOAT_EQ(e->getParameter(e, 0), 0.1f);
}

TEST_P(TlVstHostValues, ValuesForTwoProgramsInOneTurnAreBothKept) {
    const call_thread t = GetParam();
    SCOPED_TRACE(ThreadName(t));
    On(t, [&] {
        e->setParameter(e, 0, 0.33f);
        call(e, effSetProgram, 0, 1);
        e->setParameter(e, 0, 0.77f);
    });
    Block();
    EXPECT_FLOAT_EQ(Played(0), 0.33f);
    EXPECT_FLOAT_EQ(Played(1), 0.77f);
    EXPECT_FLOAT_EQ(e->getParameter(e, 0), 0.77f);
    call(e, effSetProgram, 0, 0);
    EXPECT_FLOAT_EQ(e->getParameter(e, 0), 0.33f);
}

// getParameter answers the new program's value as soon as setProgram returns, on any thread.
TEST_P(TlVstHostValues, TheNewProgramsValuesAreReadAtOnceAfterAProgramChange) {
    const call_thread t = GetParam();
    SCOPED_TRACE(ThreadName(t));
    e->setParameter(e, 0, 0.6f);
    call(e, effSetProgram, 0, 2);
    e->setParameter(e, 0, 0.4f);
    call(e, effSetProgram, 0, 0);
    Block();
    On(t, [&] { call(e, effSetProgram, 0, 2); });
    EXPECT_FLOAT_EQ(e->getParameter(e, 0), 0.4f);
    On(t, [&] { call(e, effSetProgram, 0, 0); });
    EXPECT_FLOAT_EQ(e->getParameter(e, 0), 0.6f);
}

// getParameterDisplay shows the text of what getParameter answers: a value the host set on
// any thread, and one the audio side played of its own (a MIDI controller, which it stores
// in the record itself).
TEST_P(TlVstHostValues, TheDisplayIsOfTheValueGetParameterAnswers) {
    const call_thread t = GetParam();
    SCOPED_TRACE(ThreadName(t));
    Block();
    auto display = [&] {
        char text[64] = {};
        call(e, effGetParamDisplay, 0, 0, text);
        return std::string(text);
    };
    On(t, [&] { e->setParameter(e, 0, 0.77f); });
    EXPECT_EQ(display(), "0.7700");
    On(t, [&] { vst(e)->HostValueChanged(0, 0, 0.0866f); });
    EXPECT_FLOAT_EQ(e->getParameter(e, 0), 0.0866f);
    EXPECT_EQ(display(), "0.0866");
}

// A value the audio side played of its own (a MIDI controller) in program 0 stays there when a
// preset is loaded into program 3 or a program is copied before the GUI side heard of it.
TEST_P(TlVstHostValues, AValueTheAudioSidePlayedSurvivesAPresetAndACopy) {
    const call_thread t = GetParam();
    SCOPED_TRACE(ThreadName(t));
    Block();
    On(t, [&] { vst(e)->HostValueChanged(0, 0, 0.0866f); });
    call(e, effSetProgram, 0, 3);
    uint8_t preset[] = {1, 9, 9};
    EXPECT_EQ(call(e, effSetChunk, 1, sizeof preset, preset), 1);
    call(e, effSetProgram, 0, 0);
    EXPECT_FLOAT_EQ(e->getParameter(e, 0), 0.0866f);
    Block();
    EXPECT_NE(Played(0), 0.0f) << "an older value played";

    On(t, [&] { vst(e)->HostValueChanged(0, 0, 0.25f); });
    call(e, effCopyProgram, 5);
    EXPECT_FLOAT_EQ(e->getParameter(e, 0), 0.25f);
    call(e, effSetProgram, 0, 5);
    EXPECT_FLOAT_EQ(e->getParameter(e, 0), 0.25f);
}

// effCopyProgram copies what the record holds, also a value another thread set just before.
TEST_P(TlVstHostValues, CopyProgramCopiesTheValuesJustSet) {
    const call_thread t = GetParam();
    SCOPED_TRACE(ThreadName(t));
    Block();
    On(t, [&] { e->setParameter(e, 0, 0.77f); });
    call(e, effCopyProgram, 6);
    EXPECT_FLOAT_EQ(e->getParameter(e, 0), 0.77f);
    call(e, effSetProgram, 0, 6);
    EXPECT_FLOAT_EQ(e->getParameter(e, 0), 0.77f);
    Block();
    EXPECT_FLOAT_EQ(Played(6), 0.77f);
}

INSTANTIATE_TEST_SUITE_P(Threads, TlVstHostValues,
                         ::testing::Values(call_thread::gui, call_thread::audio, call_thread::third));

// The host automates more parameters in one block than any ring would hold: every one plays.
TEST_F(TlVstTest, AutomationOfThousandsOfParametersInOneBlockIsNeverLost) {
    g_settings.extra_parameters = 1500;
    AEffect* e = load();
    ASSERT_NE(e, nullptr);
    start(e, 64);
    ASSERT_EQ(e->numParams, 1504);
    block_buffers io(128);
    e->processReplacing(e, io.ins, io.outs, 64);
    for (int round = 1; round <= 2; ++round) {
        std::thread([&] {
            for (int32_t i = 0; i < e->numParams; ++i) e->setParameter(e, i, 0.001f * static_cast<float>(round * 100 + i % 97));
        }).join();
        e->processReplacing(e, io.ins, io.outs, 64);
        for (int32_t i = 0; i < e->numParams; ++i) {
            auto* p = static_cast<test_param*>(vst(e)->ParameterAt(i));
            ASSERT_FLOAT_EQ(p->dsp_value.load(), 0.001f * static_cast<float>(round * 100 + i % 97)) << i;
        }
    }
    call(e, effClose);
}

// A program chosen on the panel is the program the host reads, and the one its values go to.
TEST_F(TlVstTest, ProgramChosenOnThePanelIsTheHostsProgram) {
    g_settings.automator = true;
    AEffect* e = load();
    ASSERT_NE(e, nullptr);
    vst(e)->SetCurrentProgram(3);
    EXPECT_EQ(call(e, effGetProgram), 3);
    std::thread([e] { e->setParameter(e, 1, 0.25f); }).join();
    EXPECT_FLOAT_EQ(vst(e)->HostValues()->Get(1, 3), 0.25f);
    EXPECT_FLOAT_EQ(vst(e)->HostValues()->Get(1, 0), 0.0f);
    call(e, effClose);
}

TEST_F(TlVstTest, ChunkRoundTripsAndBadChunksKeepTheState) {
    AEffect* e = load();
    ASSERT_NE(e, nullptr);
    void* data = nullptr;
    const intptr_t size = call(e, effGetChunk, 0, 0, &data);
    ASSERT_EQ(size, 3);
    std::vector<uint8_t> good{1, 9, 9, 9};
    std::vector<uint8_t> bad{7, 7};
    EXPECT_EQ(call(e, effSetChunk, 0, static_cast<intptr_t>(bad.size()), bad.data()), 0);
    call(e, effGetChunk, 0, 0, &data);
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + 3),
              (std::vector<uint8_t>{1, 2, 3}));
    // A chunk taken is answered 1 (a refused one 0), so that a host can tell the user.
    EXPECT_EQ(call(e, effSetChunk, 0, static_cast<intptr_t>(good.size()), good.data()), 1);
    EXPECT_EQ(call(e, effGetChunk, 0, 0, &data), 4);
    call(e, effClose);
}

// The unique id is the project text's four-character code, read the same way as module fx
// ids (short texts padded with spaces, wide characters keep their high bits).
TEST_F(TlVstTest, UniqueIdFollowsTheFourCharacterCodeOfTheText) {
    struct row {
        std::u16string text;
        int32_t id;
    } rows[] = {
        {u"TtFx", vst_fourcc("TtFx")},
        {u"ab", vst_fourcc("ab  ")},
        {u"", vst_fourcc("    ")},
        {u"Toolong", vst_fourcc("Tool")},
        {u"a\u0101cd", static_cast<int32_t>(0x61000000u + 0x01010000u + 0x6300u + 0x64u)},
    };
    for (const row& r : rows) {
        g_settings.unique_id = r.text;
        AEffect* e = load();
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->uniqueID, r.id) << r.text.size();
        call(e, effClose);
    }
}

TEST_F(TlVstTest, LoadFailuresGiveNoPluginAndAClearMessage) {
    EXPECT_EQ(TlVst::CreateEffect(&no_host), nullptr);

    platform::clear_test_resources();
    platform::install_test_resources({{"OTHER", 1, {1, 2, 3}}});
    EXPECT_EQ(TlVst::CreateEffect(&host_callback), nullptr);
    EXPECT_EQ(last_box(), u"TestFx: Can't find plugin resource data. (/tmp/tl-shell-test/TestFx.dat)");

    EXPECT_EQ(load(115801), nullptr);
    EXPECT_EQ(
        last_box(),
        u"Load Cancelled.  File created by a newer version of TessaLoom (V1158.01). See TessaLoom web site "
        u"for latest version.");

    platform::clear_message_boxes();
    EXPECT_EQ(load(115800, 0, /*truncate=*/true), nullptr);
    EXPECT_NE(last_box().find(u"damaged"), std::u16string::npos);
}

TEST_F(TlVstTest, FeedbackLoopShowsTheMessageAndLeavesSilentOutputs) {
    g_settings.feedback = true;
    AEffect* e = load();
    ASSERT_NE(e, nullptr);
    start(e, 64);
    EXPECT_EQ(last_box().rfind(u"This patch contains a FEEDBACK path", 0), 0u);
    std::vector<float> buf(256, 3.0f);
    float* ins[] = {buf.data(), buf.data() + 64};
    float* outs[] = {buf.data() + 128, buf.data() + 192};
    e->processReplacing(e, ins, outs, 64);
    for (int i = 128; i < 256; ++i) ASSERT_EQ(buf[i], 0.0f);
    call(e, effClose);
}

// The message names the loop's two ends and says what plays a loop in this system.
TEST(FeedbackMessage, NamesTheEndsAndTellsHowToBreakTheLoop) {
    const std::u16string remedy =
        u"\nPut a \"Feedback Delay\" module in the loop: it passes the signal on one block later, which lets the "
        u"loop play.";
    struct Case {
        feedback_description d;
        std::u16string text;
    } cases[] = {
        {{false, false, {}, {}, {}, {}}, u"This patch contains a FEEDBACK path, Please remove." + remedy},
        {{true, true, u"Main", u"A", u"Voice", u"B"},
         u"This patch contains a FEEDBACK path (highlighed in red), Please remove.\n Main.A -> Voice.B" + remedy},
        {{true, false, u"Main", u"A", u"Main", u"B"},
         u"This patch contains a FEEDBACK path, Please remove.\n Main.A -> Main.B" + remedy},
    };
    for (const Case& c : cases) EXPECT_EQ(CTessaLoomAppBase::FeedbackMessage(c.d), c.text);
}

TEST_F(TlVstTest, ManyInstancesLoadRunAndCloseSeveralAtOnce) {
    for (int round = 0; round < 25; ++round) {
        std::vector<AEffect*> effects;
        for (int i = 0; i < 4; ++i) {
            AEffect* e = load();
            ASSERT_NE(e, nullptr);
            start(e, 128);
            effects.push_back(e);
        }
        std::vector<float> buf(512, 0.1f);
        float* ins[] = {buf.data(), buf.data() + 128};
        float* outs[] = {buf.data() + 256, buf.data() + 384};
        for (AEffect* e : effects) e->processReplacing(e, ins, outs, 128);
        PluginInstanceList::PumpAll();
        for (AEffect* e : effects) call(e, effClose);
    }
    EXPECT_TRUE(PluginInstanceList::Instances().empty());
}

// ---- Host threads against the plug-in ----

// A note the host hands in before the next block; with the test graph's MIDI through, it comes
// back to the host in that block.
struct note_block {
    note_block() {
        note.type = kVstMidiType;
        note.byteSize = 24;
        note.midiData[0] = static_cast<char>(0x90);
        note.midiData[1] = 60;
        note.midiData[2] = 100;
    }
    VstMidiEvent note{};
    struct {
        int32_t numEvents = 1;
        intptr_t reserved = 0;
        VstEvent* events[2] = {nullptr, nullptr};
    } block;
    void* events() {
        block.events[0] = reinterpret_cast<VstEvent*>(&note);
        return &block;
    }
};

bool has_box_starting(const std::u16string& start) {
    for (const auto& b : platform::recorded_message_boxes())
        if (b.text.rfind(start, 0) == 0) return true;
    return false;
}

// suspend, a block-size change from another thread's point of view, resume: the graph and its
// master are built again. A value set from another thread while that happens is applied by the
// new graph, and later values still get through.
TEST_F(TlVstTest, HostValueSetWhileTheGraphIsRebuiltIsAppliedAndNeverSticks) {
    AEffect* e = load();
    ASSERT_NE(e, nullptr);
    start(e, 64);
    block_buffers io(128);
    e->processReplacing(e, io.ins, io.outs, 64);
    auto* p = static_cast<test_param*>(vst(e)->ParameterAt(1));
    call(e, effMainsChanged, 0, 0);
    std::thread([e] { e->setParameter(e, 1, 0.25f); }).join();
    call(e, effSetBlockSize, 0, 128);
    call(e, effMainsChanged, 0, 1);
    e->processReplacing(e, io.ins, io.outs, 128);
    EXPECT_FLOAT_EQ(p->dsp_value.load(), 0.25f);
    std::thread([e] { e->setParameter(e, 1, 0.75f); }).join();
    e->processReplacing(e, io.ins, io.outs, 128);
    EXPECT_FLOAT_EQ(p->dsp_value.load(), 0.75f);
    EXPECT_FLOAT_EQ(e->getParameter(e, 1), 0.75f);
    call(e, effClose);
}

// An exception on the audio path (here the host's own event callback throws) costs one block:
// the block is silence, suspend and resume do not wait it out, the next block runs normally and
// the fault is reported once however often it happens.
TEST_F(TlVstTest, ExceptionOnTheAudioPathCostsOneBlockAndIsReportedOnce) {
    AEffect* e = load();
    ASSERT_NE(e, nullptr);
    start(e, 64);
    block_buffers io(64);
    e->processReplacing(e, io.ins, io.outs, 64);  // the resume's All Notes Off leaves here
    g_host.on_events = [] { throw std::runtime_error("host fault"); };
    note_block notes;
    for (int i = 0; i < 2; ++i) {
        io.fill(5.0f);
        call(e, effProcessEvents, 0, 0, notes.events());
        e->processReplacing(e, io.ins, io.outs, 64);
        for (int k = 0; k < 64; ++k) ASSERT_EQ(io.ol[k], 0.0f) << k;
    }
    g_host.on_events = nullptr;
    platform::clear_message_boxes();
    call(e, effMainsChanged, 0, 0);
    call(e, effMainsChanged, 0, 1);
    EXPECT_FALSE(has_box_starting(u"Timeout"));
    e->processReplacing(e, io.ins, io.outs, 64);
    for (int k = 0; k < 64; ++k) ASSERT_FLOAT_EQ(io.ol[k], -0.3f) << k;
    PluginInstanceList::PumpAll();
    int reports = 0;
    for (const auto& b : platform::recorded_message_boxes())
        if (b.text.find(u"audio thread") != std::u16string::npos) ++reports;
    EXPECT_EQ(reports, 1);
    call(e, effClose);
}

int32_t count_boxes(const std::u16string& part) {
    int32_t n = 0;
    for (const auto& b : platform::recorded_message_boxes())
        if (b.text.find(part) != std::u16string::npos) ++n;
    return n;
}

// One module whose start fails (out of memory) stays silent with a message naming why; the
// rest of the graph plays, and the next resume builds the graph again, which starts it.
TEST_F(TlVstTest, AModuleThatCannotStartStaysSilentAndTheNextResumeTriesAgain) {
    g_settings.middle = &fragile_inverter::Make;
    g_failing_starts = 1;
    AEffect* e = load();
    ASSERT_NE(e, nullptr);
    start(e, 64);
    block_buffers io(64);
    for (int i = 0; i < 2; ++i) e->processReplacing(e, io.ins, io.outs, 64);
    for (int k = 0; k < 64; ++k) {
        ASSERT_EQ(io.ol[k], 0.0f) << k;
        ASSERT_FLOAT_EQ(io.orr[k], 0.2f) << k;
    }
    PluginInstanceList::PumpAll();
    EXPECT_EQ(count_boxes(u"could not start (there was not enough memory)"), 1);
    call(e, effMainsChanged, 0, 0);
    call(e, effMainsChanged, 0, 1);
    for (int i = 0; i < 2; ++i) e->processReplacing(e, io.ins, io.outs, 64);
    for (int k = 0; k < 64; ++k) {
        ASSERT_FLOAT_EQ(io.ol[k], -0.3f) << k;
        ASSERT_FLOAT_EQ(io.orr[k], 0.2f) << k;
    }
    call(e, effClose);
}

// With no idle timer ever firing (a short render), what the modules said still reaches the
// user: at suspend what was queued until then, at close what the close itself said.
TEST_F(TlVstTest, MessagesReachTheUserAtSuspendAndCloseWithoutTheIdleTimer) {
    g_settings.middle = &fragile_inverter::Make;
    AEffect* e = load();
    ASSERT_NE(e, nullptr);
    start(e, 64);
    block_buffers io(64);
    e->processReplacing(e, io.ins, io.outs, 64);
    EXPECT_EQ(count_boxes(u"opened"), 0);
    call(e, effMainsChanged, 0, 0);
    EXPECT_EQ(count_boxes(u"opened"), 2);
    EXPECT_EQ(count_boxes(u"closed"), 0);
    call(e, effClose);
    EXPECT_EQ(count_boxes(u"closed"), 2);
}

// Events lost for want of room (counted on the audio thread) are told at suspend too, when no
// idle timer looked since, and once only.
TEST_F(TlVstTest, LostEventsAreToldAtSuspendWithoutTheIdleTimer) {
    AEffect* e = load();
    ASSERT_NE(e, nullptr);
    start(e, 64);
    block_buffers io(64);
    e->processReplacing(e, io.ins, io.outs, 64);
    // The pool runs dry once, as a burst on the audio thread would leave it.
    EventPool& pool = vst(e)->App().Master()->Events();
    std::vector<TessaLoomEvent*> taken;
    while (TessaLoomEvent* ev = pool.Take()) taken.push_back(ev);
    for (TessaLoomEvent* ev : taken) pool.Give(ev);
    ASSERT_EQ(pool.LostCount(), 1u);
    EXPECT_EQ(count_boxes(u"ran out of room for its events"), 0);
    call(e, effMainsChanged, 0, 0);
    EXPECT_EQ(count_boxes(u"ran out of room for its events: 1 was lost"), 1);
    PluginInstanceList::PumpAll();
    call(e, effClose);
    EXPECT_EQ(count_boxes(u"ran out of room for its events"), 1);
}

// Each entry does what its name says, whichever the host called before.
TEST_F(TlVstTest, ProcessAddsAndProcessReplacingReplacesInAnyOrder) {
    AEffect* e = load();
    ASSERT_NE(e, nullptr);
    start(e, 64);
    block_buffers io(64);
    const struct {
        bool replacing;
        float expected;
    } calls[] = {{true, -0.3f}, {false, 0.7f}, {true, -0.3f}, {false, 0.7f}, {false, 0.7f}, {true, -0.3f}};
    int n = 0;
    for (const auto& c : calls) {
        io.fill(1.0f);
        if (c.replacing)
            e->processReplacing(e, io.ins, io.outs, 64);
        else
            e->process(e, io.ins, io.outs, 64);
        for (int k = 0; k < 64; ++k) ASSERT_FLOAT_EQ(io.ol[k], c.expected) << "call " << n << " sample " << k;
        ++n;
    }
    call(e, effClose);
}

// NaN and infinite samples never reach the host: each goes out as silence (or adds nothing),
// the finite samples beside it as they are, and the user is told once, however many blocks
// and resumes carry them.
TEST_F(TlVstTest, NonFiniteOutputSamplesReachTheHostAsSilenceWithOneMessage) {
    AEffect* e = load();
    ASSERT_NE(e, nullptr);
    start(e, 64);
    block_buffers io(64);
    e->processReplacing(e, io.ins, io.outs, 64);
    PluginInstanceList::PumpAll();
    EXPECT_EQ(count_boxes(u"not numbers"), 0);
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), kInf, -kInf};
    for (int round = 0; round < 2; ++round) {
        for (const bool replacing : {true, false}) {
            for (const float b : bad) {
                for (int k = 0; k < 64; ++k) io.l[k] = k % 7 == 3 ? b : 0.001f * static_cast<float>(k);
                io.r.assign(64, b);
                io.fill(1.0f);
                if (replacing)
                    e->processReplacing(e, io.ins, io.outs, 64);
                else
                    e->process(e, io.ins, io.outs, 64);
                const float base = replacing ? 0.0f : 1.0f;
                for (int k = 0; k < 64; ++k) {
                    const float want = base + (k % 7 == 3 ? 0.0f : -0.001f * static_cast<float>(k));
                    ASSERT_FLOAT_EQ(io.ol[k], want) << b << " replacing " << replacing << " at " << k;
                    ASSERT_EQ(io.orr[k], base) << b << " replacing " << replacing << " at " << k;
                }
            }
        }
        call(e, effMainsChanged, 0, 0);
        call(e, effMainsChanged, 0, 1);
    }
    PluginInstanceList::PumpAll();
    EXPECT_EQ(count_boxes(u"not numbers"), 1);
    call(e, effClose);
}

// The host closes the plug-in while its audio thread is still inside a block and stays there
// past suspend's wait: nothing may be freed under that thread.
TEST_F(TlVstTest, CloseWaitsForAnAudioThreadStillInsideAfterSuspendGaveUp) {
    AEffect* e = load();
    ASSERT_NE(e, nullptr);
    start(e, 64);
    block_buffers io(64);
    e->processReplacing(e, io.ins, io.outs, 64);
    std::atomic<bool> inside{false}, closed{false}, closed_while_inside{false};
    g_host.on_events = [&] {
        inside.store(true);
        // Stay until the close has given up waiting, and a little longer.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!has_box_starting(u"Timeout during suspend()") && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        closed_while_inside.store(closed.load());
    };
    note_block notes;
    call(e, effProcessEvents, 0, 0, notes.events());
    std::thread audio([&] { e->processReplacing(e, io.ins, io.outs, 64); });
    while (!inside.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    call(e, effClose);
    closed.store(true);
    audio.join();
    g_host.on_events = nullptr;
    EXPECT_FALSE(closed_while_inside.load());
}

class TlVstThreads : public TlVstTest {};

// What hosts call on their audio thread answers while another thread holds the GUI lock (the
// idle pump does, for as long as its clients take).
TEST_F(TlVstThreads, AudioThreadCallsNeverWaitForTheGuiLock) {
    g_settings.automator = true;  // eight programs
    AEffect* e = load();
    ASSERT_NE(e, nullptr);
    start(e, 64);
    block_buffers io(64);
    note_block notes;
    char receive[] = "receiveVstMidiEvent";
    const struct {
        const char* what;
        std::function<void()> run;
    } calls[] = {
        {"effSetProgram", [&] { call(e, effSetProgram, 0, 2); }},
        {"effGetProgram", [&] { call(e, effGetProgram); }},
        {"effCanDo", [&] { call(e, effCanDo, 0, 0, receive); }},
        {"effGetTailSize", [&] { call(e, effGetTailSize); }},
        {"effGetVstVersion", [&] { call(e, effGetVstVersion); }},
        {"effGetPlugCategory", [&] { call(e, effGetPlugCategory); }},
        {"effCanBeAutomated", [&] { call(e, effCanBeAutomated, 1); }},
        {"effProcessEvents", [&] { call(e, effProcessEvents, 0, 0, notes.events()); }},
        {"setParameter", [&] { e->setParameter(e, 1, 0.4f); }},
        {"getParameter", [&] { e->getParameter(e, 1); }},
        {"processReplacing", [&] { e->processReplacing(e, io.ins, io.outs, 64); }},
    };
    std::unique_lock<std::recursive_mutex> held(vst(e)->GuiLock());
    for (const auto& c : calls) {
        auto done = std::async(std::launch::async, c.run);
        const bool answered = done.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
        if (!answered) {
            held.unlock();
            done.wait();
            held.lock();
        }
        EXPECT_TRUE(answered) << c.what << " waited for the GUI lock";
    }
    held.unlock();
    EXPECT_EQ(call(e, effGetProgram), 2);
    e->processReplacing(e, io.ins, io.outs, 64);
    EXPECT_FLOAT_EQ(static_cast<test_param*>(vst(e)->ParameterAt(1))->dsp_value.load(), 0.4f);
    call(e, effClose);
}

// Idle clients join the instance whose pump (or host call) registers them, on whatever thread
// that runs: never re-posted for ever, never added to the newest instance instead.
struct counting_client : IdleClient {
    std::atomic<int> calls{0};
    IdleClient* add_on_second_call = nullptr;
    bool OnIdle() override {
        if (++calls == 2 && add_on_second_call != nullptr) IdleClient::Add(add_on_second_call);
        return true;
    }
};

TEST_F(TlVstThreads, IdleClientsJoinTheInstanceThatRegistersThem) {
    AEffect* a = load();
    AEffect* b = load();  // the newest instance
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    counting_client first, second;
    first.add_on_second_call = &second;
    vst(a)->App().AddIdleClient(&first);
    // The pump runs on a timer thread of its own, not on the thread that made the instances.
    for (int i = 0; i < 4; ++i) std::thread([] { PluginInstanceList::PumpAll(); }).join();
    EXPECT_EQ(vst(a)->App().IdleClientCount(), 2u);
    EXPECT_EQ(vst(b)->App().IdleClientCount(), 0u);
    EXPECT_GE(second.calls.load(), 2);
    vst(a)->App().RemoveIdleClient(&first);
    vst(a)->App().RemoveIdleClient(&second);
    call(b, effClose);
    call(a, effClose);
}

// Hosts create instances on several threads at once.
TEST_F(TlVstThreads, ProjectReaderInstalledFromSeveralThreadsAtOnce) {
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back([] { InstallContainerProjectReader(); });
    for (auto& t : threads) t.join();
    EXPECT_NE(GetProjectReader(), nullptr);
}

// A host audio thread (blocks, its parameter, programs, the audio-thread opcodes), a second
// thread (another parameter, the chunk both ways) and the GUI thread (suspend, block size,
// resume) all at once. Afterwards the last value each thread set is what the audio side has
// and what the host reads; nothing deadlocked; no audio-thread call waited on the others.
// TL_STRESS_SECONDS sets the length (CI runs it briefly).
TEST_F(TlVstThreads, StressHostThreadsAgainstSuspendResumeCycles) {
    const char* env = std::getenv("TL_STRESS_SECONDS");
    const double seconds = env != nullptr ? std::atof(env) : 10.0;
    g_settings.automator = true;
    AEffect* e = load();
    ASSERT_NE(e, nullptr);
    start(e, 64);
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::atomic<bool> stop{false};
    // The audio thread's last value of parameter 0 in each program (it alone selects programs).
    float audio_values[8] = {-1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f};
    std::atomic<float> last_other_value{-1.0f};
    std::atomic<int32_t> last_program{0};
    // What the audio thread called that makes a thread wait (a lock, a sleep, a condition).
    std::atomic<int64_t> audio_waits{0};
    std::string audio_wait_call;
    std::atomic<int64_t> blocks{0};

    std::thread audio([&] {
        block_buffers io(128);
        char receive[] = "receiveVstMidiEvent";
        int i = 0;
        tl_test::SetBlockingCallCounting(true);
        const int64_t waits_before = tl_test::BlockingCallCount();
        const auto timed = [&](auto&& f) {
            const int64_t before = tl_test::BlockingCallCount();
            f();
            if (tl_test::BlockingCallCount() != before && audio_wait_call.empty())
                audio_wait_call = tl_test::LastBlockingCall();
        };
        while (!stop.load()) {
            const float v = static_cast<float>(i % 1000) / 1000.0f;
            timed([&] { e->setParameter(e, 0, v); });
            audio_values[last_program.load()] = v;
            if (i % 7 == 0) {
                const int32_t program = i % 8;
                timed([&] { call(e, effSetProgram, 0, program); });
                last_program.store(program);
            }
            timed([&] { call(e, effGetProgram); });
            timed([&] { call(e, effCanDo, 0, 0, receive); });
            timed([&] { call(e, effGetTailSize); });
            timed([&] { e->getParameter(e, 1); });
            timed([&] { e->processReplacing(e, io.ins, io.outs, 64); });
            ++blocks;
            ++i;
        }
        audio_waits.store(tl_test::BlockingCallCount() - waits_before);
        tl_test::SetBlockingCallCounting(false);
    });
    std::thread other([&] {
        int i = 0;
        while (!stop.load()) {
            const float v = static_cast<float>(i % 997) / 997.0f;
            e->setParameter(e, 1, v);
            last_other_value.store(v);
            if (i % 16 == 0) {
                void* data = nullptr;
                const intptr_t size = call(e, effGetChunk, 0, 0, &data);
                std::vector<uint8_t> copy(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
                call(e, effSetChunk, 0, static_cast<intptr_t>(copy.size()), copy.data());
            }
            ++i;
            std::this_thread::yield();
        }
    });
    int cycles = 0;
    while (std::chrono::steady_clock::now() < until) {
        call(e, effMainsChanged, 0, 0);
        call(e, effSetBlockSize, 0, cycles % 2 == 0 ? 128 : 64);
        call(e, effMainsChanged, 0, 1);
        ++cycles;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stop.store(true);
    audio.join();
    other.join();

    // One more block after the storm applies whatever is still waiting.
    block_buffers io(64);
    e->processReplacing(e, io.ins, io.outs, 64);
    // Each program keeps the audio thread's last value of parameter 0 in it; the other thread's
    // last value is in the program selected when it set it; nothing is left to play.
    const HostValueRecord& record = *vst(e)->HostValues();
    for (int32_t program = 0; program < 8; ++program)
        if (audio_values[program] >= 0.0f) {
            EXPECT_FLOAT_EQ(record.Get(0, program), audio_values[program]) << program;
        }
    bool kept = false;
    for (int32_t program = 0; program < 8; ++program) kept = kept || record.Get(1, program) == last_other_value.load();
    EXPECT_TRUE(kept) << "the other thread's last value was lost";
    auto* p0 = static_cast<test_param*>(vst(e)->ParameterAt(0));
    p0->played.clear();
    e->processReplacing(e, io.ins, io.outs, 64);
    EXPECT_TRUE(p0->played.empty());
    EXPECT_EQ(call(e, effGetProgram), last_program.load());
    EXPECT_FALSE(has_box_starting(u"Timeout"));
    EXPECT_GT(cycles, 0);
    EXPECT_GT(blocks.load(), 0);
    // No audio-thread call waited for the GUI lock, a suspend or anything else (counted where
    // the build counts such calls: not under a sanitizer).
    EXPECT_EQ(audio_waits.load(), 0) << "an audio-thread call waited: " << audio_wait_call;
    call(e, effClose);
}

}  // namespace

namespace {

// The host's editor window, on a headless screen.
struct HeadlessHost {
    platform::window::HeadlessScreen screen;
    platform::window::Window window;
    HeadlessHost() {
        window.CreateTopLevel(screen, RECT{0, 0, 640, 480}, platform::window::WS_VISIBLE);
        platform::window::SetHostWindowResolver(
            {[](void* handle) { return static_cast<platform::window::Window*>(handle); }, nullptr,
             [](platform::window::Window* w) { w->GetScreen()->Turn(); }});
    }
    ~HeadlessHost() { platform::window::SetHostWindowResolver({}); }
};

}  // namespace

TEST_F(TlVstTest, EditorShowsThePanelAtTheProjectSizeAndOffersTheAboutBox) {
    // Messages an earlier test raised off any instance's GUI side wait for the next editor
    // to open, which would show them beside the panel: this editor opens on the panel alone.
    CTessaLoomAppBase::DropUnclaimedNotices();
    AEffect* e = load();
    ASSERT_NE(e, nullptr);
    HeadlessHost host;
    ERect* r = nullptr;
    ASSERT_EQ(call(e, effEditGetRect, 0, 0, &r), 1);
    EXPECT_EQ(r->right, 320);
    EXPECT_EQ(r->bottom, 200);
    for (int round = 0; round < 2; ++round) {  // open, close and open again
        ASSERT_EQ(call(e, effEditOpen, 0, 0, &host.window), 1);
        ASSERT_EQ(host.window.Children().size(), 1u);
        platform::window::Window* view = host.window.Children()[0];
        EXPECT_EQ(view->GetWindowRect(), (RECT{0, 0, 320, 200}));
        call(e, effEditIdle);
        // The panel is painted (the window colour, not the black of an unpainted image).
        EXPECT_NE(host.screen.Pixel(host.window, 100, 100), 0u);
        EXPECT_EQ(host.screen.Pixel(host.window, 400, 300), 0u);
        host.screen.SetMenuScript([](const platform::window::PopupMenu&, int, int) { return 0; });
        host.screen.ContextMenuEvent(50, 50);
        ASSERT_FALSE(host.screen.ShownMenus().empty());
        EXPECT_EQ(host.screen.ShownMenus().back().FindCommand(u"About..."), 34923);
        call(e, effEditClose);
        EXPECT_TRUE(host.window.Children().empty());
        tl_vst_editor_view& closed = static_cast<tl_vst_editor*>(vst(e)->getEditor())->View();
        EXPECT_EQ(closed.GetFocusedVisual(), nullptr);
        EXPECT_EQ(closed.GetCapturedVisual(), nullptr);
    }
    call(e, effClose);
}
