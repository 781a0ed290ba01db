// The effect object in process, as a host drives it: the project comes from in-process
// resources and a small project model of the test's own (the document classes are not
// needed to exercise the shell).

#include "shell/TlVst.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <thread>

#include "document/ProjectWriter.h"
#include "engine/TlException.h"
#include "modules/signal/ug_inverter.h"
#include "platform/MessageBox.h"
#include "platform/Resources.h"
#include "platform/archive/CArchive.h"
#include "shell/CTessaLoomAppBase.h"
#include "shell/CTessaLoomDocBase.h"
#include "shell/PluginInstanceList.h"
#include "shell/project_model.h"
#include "shell/shell_test_graph.h"

namespace {

// ---- A parameter and a project model of the test's own ----

struct test_param : vst_parameter {
    std::u16string name;
    bool persistent = false;
    bool excluded = false;
    std::atomic<float> cached{0.0f};
    std::atomic<float> queued{0.0f};
    std::atomic<float> dsp_value{-1.0f};
    float gui_value = -1.0f;
    test_param(std::u16string n, bool p, bool x = false) : name(std::move(n)), persistent(p), excluded(x) {}
    std::u16string GetName() override { return name; }
    std::u16string GetDisplay() override { return u"disp"; }
    std::u16string GetLabel() override { return {}; }
    float GetValue() override { return cached; }
    bool IsAutomatable() override { return true; }
    bool IsAutomationDisabled() override { return excluded; }
    bool IsPersistent() override { return persistent; }
    void Attach(vst_parameter_host*, int32_t) override {}
    void SetFromHost(float v) override {
        cached = v;
        gui_value = v;
    }
    void QueueFromHost(float v, TlAudioMaster* master) override {
        cached = v;
        queued = v;
        if (master == nullptr)
            KeepPending();
        else
            Enqueue(master);
    }
    void ApplyQueued(TlAudioMaster*) override {
        ClearQueued();
        dsp_value = queued.load();
    }
};

struct project_settings {
    int32_t channels = 2;
    bool automator = false;
    bool feedback = false;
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
    void CopyProgram(int32_t d) override { names[d] = names[program]; }
    std::vector<uint8_t> GetChunk(bool) override { return state; }
    void SetChunk(std::span<const uint8_t> d, bool) override {
        if (d.size() < 2 || d[0] != 1) throw CArchiveException(CArchiveException::endOfFile);
        state.assign(d.begin(), d.end());
    }
    void CollectVstParameters(std::vector<vst_parameter*>& list) override {
        list.push_back(new test_param(u"beta", false));
        list.push_back(new test_param(u"alpha", false));
        list.push_back(new test_param(u"gamma", true));
        list.push_back(new test_param(u"aardvark", false, true));
    }
};

struct test_model : project_model {
    test_container main;
    bool feedback;
    explicit test_model(const project_settings& s) : main(s.channels, s.automator), feedback(s.feedback) {}
    void FinishLoad(bool) override {}
    project_main_container* FindMainContainer() override { return &main; }
    void HookUpHostIo() override {}
    ug_base* BuildDsp(TlAudioMaster& master) override {
        if (feedback) throw TlException(TlException::kFeedbackLoop, nullptr, nullptr);
        return new shell_test_root(master, main.channels, &ug_inverter::CreateInstance, true);
    }
    void ForgetDsp() override {}
    void ClearConnectedPlugs() override {}
    feedback_description DescribeFeedback(const TlException&) override { return {}; }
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
    h.unique_id = u"TtFx";
    h.flag_word = flag_word;
    h.program_count = 8;
    h.panel_width = 320;
    h.panel_height = 200;
    h.accepts_mono = false;
    h.vendor_text = u"Test Vendor";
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
    EXPECT_EQ(call(e, effGetPlugCategory), kPlugCategSynth);
    ERect* rect = nullptr;
    EXPECT_EQ(call(e, effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right, 320);
    EXPECT_EQ(rect->bottom, 200);
    call(e, effClose);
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
    EXPECT_EQ(note.deltaFrames, 0);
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
    call(e, effSetChunk, 0, static_cast<intptr_t>(good.size()), good.data());
    EXPECT_EQ(call(e, effGetChunk, 0, 0, &data), 4);
    call(e, effClose);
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

}  // namespace
