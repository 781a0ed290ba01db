// The audio-side patch manager and parameters, driven through the audio master's queue like
// the GUI side drives them, with a recording container stand-in.

#include <gtest/gtest.h>

#include <cstring>

#include "params/ParameterMessages.h"
#include "params/byte_streams.h"
#include "params/PatchParameter.h"
#include "params/dsp_fake_host.h"
#include "params/dsp_patch_parameter.h"
#include "support/AllocationCounter.h"
#include "support/TestGraph.h"

namespace {

constexpr int32_t kModuleHandle = 500;

struct DspPatchFixture : ::testing::Test {
    TestGraph graph{64};
    fake_patch_host host{&graph.Master()};
    dsp_patch_manager manager{&host};
    value_recorder* target = nullptr;  // the module whose input the parameter feeds
    ug_base* source_owner = nullptr;   // holds the hidden source outputs

    void SetUp() override {
        target = graph.Add(new value_recorder());
        source_owner = graph.Add(new value_recorder());
        host.modules.push_back({kModuleHandle, target});
        target->got.reserve(4096);  // the recorder must not allocate inside counted passes
    }

    // A float parameter of range 0..1 wired to the target's float input through a hidden
    // source output, as the graph build wires parameter pins.
    dsp_patch_parameter_float* Float(int32_t handle, int32_t programs = 128, bool poly = false,
                                     int32_t id = -1) {
        auto* p = static_cast<dsp_patch_parameter_float*>(manager.AddParameter(22));
        p->handle = handle;
        p->SetFlags(poly, false, false);
        p->AllocateStorage(programs, poly ? 128 : 1);
        p->SetRange(0.0f, 1.0f);
        p->SetGuiModuleHandle(kModuleHandle);
        UPlug* src = UPlug::ConstructDynamic(source_owner, UPlug::DR_OUT, UPlug::DT_FLOAT);
        source_owner->AddPlug(src);
        src->AllocateStorage();
        UPlug::Connect(src, target->GetPlug(0));
        p->ConnectToOwnPlug(0);
        p->SetAutomationId(id);
        return p;
    }

    void SendFromGui(int32_t handle, int32_t program, float value, uint8_t flag = 0) {
        my_msg_que_output_stream out(&graph.Master().GuiToDspQueue());
        ParameterMessages::WriteValueToDsp(out, handle, flag, program, 0, false, false, &value, 4, 1);
        out.Send();
    }

    std::vector<frame_reader::frame> GuiFrames() {
        host.to_gui.ServiceWriters();
        frame_reader r;
        host.to_gui.ReadMessages(&r);
        return r.frames;
    }

    static float StoredFloat(const dsp_patch_parameter_base* p, int32_t voice, int32_t program) {
        float v;
        std::memcpy(&v, p->Storage(voice)->GetData(program), 4);
        return v;
    }
};

TEST_F(DspPatchFixture, GuiValueReachesConnectedInputOnlyForTheCurrentProgram) {
    auto* p = Float(1000);
    graph.Start();
    graph.Run(1);
    target->got.clear();
    SendFromGui(1000, 3, 0.25f);  // not the current program: stored only
    SendFromGui(1000, 0, 0.75f);
    graph.Master().ServiceQueues();
    graph.Run(2);
    EXPECT_FLOAT_EQ(StoredFloat(p, 0, 3), 0.25f);
    ASSERT_EQ(target->got.size(), 1u);
    EXPECT_FLOAT_EQ(target->got[0].v, 0.75f);
    // A value that came from the GUI is never reported back.
    EXPECT_TRUE(GuiFrames().empty());
}

TEST_F(DspPatchFixture, ProgramChangeRecallsValuesAndSameProgramDoesNothing) {
    auto* p = Float(1000);
    p->StoreValue(0, 5, &(const float&)0.5f, 4);
    graph.Start();
    graph.Run(1);
    target->got.clear();
    manager.SetProgram(5);
    graph.Run(1);
    ASSERT_EQ(target->got.size(), 1u);
    EXPECT_FLOAT_EQ(target->got[0].v, 0.5f);
    const auto calls = host.calls.size();
    manager.SetProgram(5);
    graph.Run(1);
    EXPECT_EQ(target->got.size(), 1u);
    EXPECT_EQ(host.calls.size(), calls);
    // Programs outside the storages are refused.
    manager.SetProgram(128);
    EXPECT_EQ(manager.GetCurrentProgram(), 5);
}

// A MIDI program change inside a block plays the program from its own sample: the modules
// and the voices get the program's values there, not at the start of their sub-block.
TEST_F(DspPatchFixture, MidiProgramChangeTakesEffectAtItsSample) {
    auto* p = Float(1000);
    p->StoreValue(0, 5, &(const float&)0.5f, 4);
    graph.Start();
    graph.Run(1);
    target->got.clear();
    host.calls.clear();
    const int64_t at = target->clock + 37;  // inside the next block of 64
    manager.OnMidiProgramChange(5, at);
    graph.Run(1);
    ASSERT_EQ(target->got.size(), 1u);
    EXPECT_EQ(target->got[0].time, at);
    EXPECT_FLOAT_EQ(target->got[0].v, 0.5f);
    ASSERT_FALSE(host.calls.empty());
    EXPECT_EQ(host.calls[0].what, 'p');
    EXPECT_EQ(host.calls[0].time, at);
}

// A change the audio side makes itself to a parameter the host sees (MIDI, a watched plug)
// goes into what the host reads at once, as (entry, program, value).
TEST_F(DspPatchFixture, OwnChangeOfAHostParameterIsToldToThePlugin) {
    auto* p = Float(1000, 128, false, 0x02000007);
    auto* unseen = Float(1001, 128, false, 0x02000008);
    p->host_index = 4;
    (void)unseen;
    manager.SetProgram(2);
    manager.OnController(0, 0x02000007, 0.5f);
    manager.OnController(0, 0x02000008, 0.5f);
    ASSERT_EQ(host.host_values.size(), 1u);
    EXPECT_EQ(host.host_values[0].index, 4);
    EXPECT_EQ(host.host_values[0].program, 2);
    EXPECT_FLOAT_EQ(host.host_values[0].value, 0.5f);
}

TEST_F(DspPatchFixture, MidiProgramChangeTellsPluginAndGui) {
    Float(1000);
    manager.OnMidiProgramChange(9);
    EXPECT_EQ(host.plugin_program, 9);
    EXPECT_EQ(manager.GetCurrentProgram(), 9);
    auto frames = GuiFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].handle, 77);
    EXPECT_EQ(frames[0].id, ParameterMessages::kProgramFromDsp);
    ASSERT_EQ(frames[0].payload.size(), 4u);
    EXPECT_EQ(std::vector<uint8_t>(frames[0].payload.begin(), frames[0].payload.begin() + 4), le32(9));
}

// The plug-in's selected program is one word the host's threads and MIDI write: the GUI side's
// "setp", which may arrive after a later change was selected, plays the selected program, and
// a block's start plays a program selected since, telling the GUI side once.
TEST_F(DspPatchFixture, ThePluginsSelectedProgramIsTheOneThatPlays) {
    Float(1000);
    graph.Start();
    host.follows_plugin = true;
    manager.OnMidiProgramChange(6);
    ASSERT_EQ(manager.GetCurrentProgram(), 6);
    (void)GuiFrames();
    byte_output_stream payload;
    payload << int32_t{3};
    byte_input_stream in(payload.data);
    manager.HandleMessage(ParameterMessages::kSetProgram, &in);
    EXPECT_EQ(manager.GetCurrentProgram(), 6) << "a late \"setp\" undid a later selection";
    EXPECT_TRUE(GuiFrames().empty());

    host.plugin_program = 2;  // the host selects program 2 on any thread
    manager.PlayPluginProgram();
    EXPECT_EQ(manager.GetCurrentProgram(), 2);
    auto frames = GuiFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].id, ParameterMessages::kProgramFromDsp);
    EXPECT_EQ(frames[0].payload, le32(2));
    manager.PlayPluginProgram();
    EXPECT_TRUE(GuiFrames().empty());

    host.follows_plugin = false;  // no plug-in: "setp" plays its number
    byte_input_stream again(payload.data);
    manager.HandleMessage(ParameterMessages::kSetProgram, &again);
    EXPECT_EQ(manager.GetCurrentProgram(), 3);
}

TEST_F(DspPatchFixture, LearningTakesNextControllerReportsItAndAppliesValue) {
    auto* p = Float(1000, 128, false, dsp_patch_manager::kLearning);
    EXPECT_EQ(manager.GetLearningParameter(), p);
    manager.OnController(0, 0x02000007, 0.5f);
    EXPECT_EQ(manager.GetLearningParameter(), nullptr);
    EXPECT_EQ(p->GetAutomationId(), 0x02000007);
    EXPECT_FLOAT_EQ(StoredFloat(p, 0, 0), 0.5f);
    auto frames = GuiFrames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].id, ParameterMessages::kLearned);
    EXPECT_EQ(frames[0].handle, 1000);
    EXPECT_EQ(frames[0].payload, le32(0x02000007));
    // The value change goes back as "ppc" with flag 0 (report to host): voice 0, program 0.
    EXPECT_EQ(frames[1].id, ParameterMessages::kValue);
    EXPECT_EQ(records_of(frames[1].payload), cat({{0}, le32(0), le32(0), lef(0.5f), le32(-1)}));
    // Later controllers of that id drive it; others do not.
    manager.OnController(0, 0x02000008, 1.0f);
    EXPECT_FLOAT_EQ(StoredFloat(p, 0, 0), 0.5f);
    manager.OnController(0, 0x02000007, 1.0f);
    EXPECT_FLOAT_EQ(StoredFloat(p, 0, 0), 1.0f);
}

TEST_F(DspPatchFixture, PerKeyControllerReachesPolyVoiceAndExactNonPolyOnly) {
    auto* poly = Float(1001, 128, true, 0x13000000);
    auto* exact = Float(1002, 128, false, 0x1300003C);
    auto* key0 = Float(1003, 128, false, 0x13000000);  // non-polyphonic on key 0 of the kind
    manager.OnController(0, 0x1300003C, 0.5f);
    EXPECT_FLOAT_EQ(StoredFloat(poly, 60, 0), 0.5f);
    EXPECT_FLOAT_EQ(StoredFloat(poly, 0, 0), 0.0f);
    EXPECT_FLOAT_EQ(StoredFloat(exact, 0, 0), 0.5f);
    EXPECT_FLOAT_EQ(StoredFloat(key0, 0, 0), 0.0f);
    manager.OnController(0, 0x13000000, 0.25f);
    EXPECT_FLOAT_EQ(StoredFloat(poly, 0, 0), 0.25f);
    EXPECT_FLOAT_EQ(StoredFloat(key0, 0, 0), 0.25f);
}

TEST_F(DspPatchFixture, RemapRulesForSpecialIds) {
    auto* p = Float(1000, 128, false, 0x02000001);
    struct row {
        int32_t id;
        bool mapped;
        bool learning;
    } rows[] = {{-1, false, false},
                {static_cast<int32_t>(0xFF000001), false, false},
                {-2, false, true},
                {0x02000002, true, false}};
    for (const row& r : rows) {
        manager.Remap(p, r.id);
        EXPECT_EQ(manager.ParametersUnderKey(r.id).size(), r.mapped ? 1u : 0u) << r.id;
        EXPECT_EQ(manager.GetLearningParameter() == p, r.learning) << r.id;
        EXPECT_TRUE(manager.ParametersUnderKey(0x02000001).empty());
    }
}

// The host's values play and go to their program; the GUI side takes them from the plug-in's
// record, so nothing goes back to it, and the host is not told of its own value.
TEST_F(DspPatchFixture, HostAutomationPlaysAndIsNotEchoed) {
    auto* p = Float(1000);
    graph.Start();
    p->SetNormalizedFromHost(0.0f);
    graph.Run(1);
    target->got.clear();
    p->SetNormalizedFromHost(0.5f);
    p->SetNormalizedFromHost(0.25f, 3);
    graph.Run(1);
    ASSERT_EQ(target->got.size(), 1u);
    EXPECT_FLOAT_EQ(StoredFloat(p, 0, 3), 0.25f);
    EXPECT_TRUE(GuiFrames().empty());
    EXPECT_TRUE(host.host_values.empty());
}

TEST_F(DspPatchFixture, DirtyProgramsAreSentHighestFirstInOneFrame) {
    auto* p = Float(1000);
    p->StoreValue(0, 2, &(const float&)0.2f, 4);
    p->StoreValue(0, 7, &(const float&)0.7f, 4);
    manager.SetProgram(2);
    p->MarkDirtyAndQueue(0);
    manager.SetProgram(7);
    p->MarkDirtyAndQueue(0);
    auto frames = GuiFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(records_of(frames[0].payload),
              cat({{0}, le32(0), le32(7), lef(0.7f), le32(0), le32(2), lef(0.2f), le32(-1)}));
    EXPECT_FALSE(p->Storage(0)->AnyDirty());
    EXPECT_TRUE(GuiFrames().empty());
}

TEST_F(DspPatchFixture, RetriggerChangesTriggerValueEachTime) {
    auto* trig = Float(1000, 1, true, 0x18000000);
    manager.InitialiseParameters();
    ASSERT_EQ(manager.PerVoiceParameters().size(), 1u);
    manager.UpdateVoiceParameters(0, 60, true);
    int32_t first;
    std::memcpy(&first, trig->Storage(60)->GetData(0), 4);
    manager.UpdateVoiceParameters(0, 60, true);
    int32_t second;
    std::memcpy(&second, trig->Storage(60)->GetData(0), 4);
    EXPECT_NE(first, second);
    manager.UpdateVoiceParameters(0, 60, false);
    int32_t third;
    std::memcpy(&third, trig->Storage(60)->GetData(0), 4);
    EXPECT_EQ(second, third);
}

TEST_F(DspPatchFixture, GateStartsAndReleasesVoicesAndStopsWhenNoneFree) {
    auto* gate = Float(1000, 1, true, 0x14000000);
    gate->polyphonic_gate = true;
    manager.OnController(10, 0x1400003C, 1.0f);
    manager.OnController(20, 0x1400003C, 0.0f);
    host.voices_free = false;
    manager.OnController(30, 0x1400003D, 1.0f);
    std::string seq;
    for (auto& c : host.calls) seq += c.what;
    EXPECT_EQ(seq, "nvrvn");  // no value goes out when no voice could start
    EXPECT_EQ(host.calls[0].key, 60);
}

TEST_F(DspPatchFixture, MalformedMessagesStoreNothing) {
    auto* p = Float(1000);
    struct row {
        std::vector<uint8_t> payload;
    } rows[] = {
        {cat({{0}, le32(200), lef(0.5f)})},  // program outside the storage
        {cat({{0}, le32(0)})},               // value missing
        {{0}},                               // truncated header
    };
    for (const row& r : rows) {
        bytes_in in(r.payload);
        p->OnMessage(ParameterMessages::kValue, &in);
        EXPECT_FLOAT_EQ(StoredFloat(p, 0, 0), 0.0f);
    }
}

TEST_F(DspPatchFixture, MetaAndAutomationMessagesUpdateParameter) {
    auto* p = Float(1000);
    bytes_in meta(cat({lef(-1.0f), lef(3.0f)}));
    p->OnMessage(ParameterMessages::kMetaData, &meta);
    EXPECT_FLOAT_EQ(p->GetMinimum(), -1.0f);
    EXPECT_FLOAT_EQ(p->GetMaximum(), 3.0f);
    bytes_in ccid(le32(0x02000040));
    p->OnMessage(ParameterMessages::kAutomationId, &ccid);
    EXPECT_EQ(manager.ParametersUnderKey(0x02000040).size(), 1u);
    bytes_in ccsx(cat({le32(2), {'F', 0, '0', 0}}));
    p->OnMessage(ParameterMessages::kAutomationSysex, &ccsx);
    EXPECT_EQ(p->sysex_template, u"F0");
}

// An enum list edited on the GUI side arrives as "meta" with its value table made there: the
// audio side takes it without parsing or allocating, and maps positions through it.
TEST_F(DspPatchFixture, EnumMetaTakesTheGuiTableWithoutAllocating) {
    auto* e = static_cast<dsp_patch_parameter_enum*>(manager.AddParameter(21));
    e->handle = 1001;
    e->AllocateStorage(1, 1);
    e->SetEnumList(u"a,b");
    e->ConnectOutputs({});  // registers with the master (its text buffer)
    struct row {
        std::u16string list;
        float x;
        int32_t value;
    } rows[] = {
        {u"x=3,y,z=9", 1.0f, 9},
        {u"x=3,y,z=9", 0.4f, 4},
        {u"p=-2,q", 0.0f, -2},
        {u"range 10,2000", 1.0f, 2000},  // longer than a table: mapped through the text
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.x);
        PatchParameterEnum gui;
        gui.GetMetaData().SetEnumList(r.list);
        byte_output_stream payload;
        gui.WriteMetaData(payload);
        bytes_in meta(payload.data);
        {
            tl_test::AllocationCounter allocations;
            e->OnMessage(ParameterMessages::kMetaData, &meta);
            EXPECT_EQ(allocations.Count(), 0);
        }
        EXPECT_EQ(e->GetEnumList(), r.list);
        e->SetFromNormalized(0, 0, r.x);
        int32_t v = 0;
        std::memcpy(&v, e->Storage(0)->GetData(0), 4);
        EXPECT_EQ(v, r.value);
    }
    // A text without a table (an older writer) still sets the list and its table.
    byte_output_stream old_form;
    old_form << std::u16string(u"m=7,n");
    bytes_in meta(old_form.data);
    e->OnMessage(ParameterMessages::kMetaData, &meta);
    e->SetFromNormalized(0, 0, 1.0f);
    int32_t v = 0;
    std::memcpy(&v, e->Storage(0)->GetData(0), 4);
    EXPECT_EQ(v, 8);
}

TEST_F(DspPatchFixture, TypedNormalisedConversions) {
    auto* e = static_cast<dsp_patch_parameter_enum*>(manager.AddParameter(21));
    e->AllocateStorage(1, 1);
    e->SetEnumList(u"a=5,b,c=10");
    auto* i = static_cast<dsp_patch_parameter_int*>(manager.AddParameter(24));
    i->AllocateStorage(1, 1);
    i->SetRange(0, 10);
    auto* b = static_cast<dsp_patch_parameter_bool*>(manager.AddParameter(23));
    b->AllocateStorage(1, 1);
    struct row {
        dsp_patch_parameter_base* p;
        float x;
        int32_t expected;  // the stored int (or bool byte)
    } rows[] = {{e, 0.0f, 5},  {e, 0.5f, 6},  {e, 1.0f, 10}, {e, -3.0f, 5},
                {i, 0.57f, 5}, {i, 1.0f, 10}, {b, 0.49f, 0}, {b, 0.5f, 1}};
    for (const row& r : rows) {
        r.p->SetFromNormalized(0, 0, r.x);
        int32_t v = 0;
        std::memcpy(&v, r.p->Storage(0)->GetData(0), static_cast<size_t>(r.p->GetFixedSize()));
        EXPECT_EQ(v, r.expected) << r.x;
    }
    e->SetFromNormalized(0, 0, 0.5f);
    EXPECT_FLOAT_EQ(e->GetNormalized(), 0.5f);
}

TEST_F(DspPatchFixture, AudioOnlyParameterFromDescriptionHoldsVoiceIds) {
    auto* setter_owner = graph.Add(new ug_patch_param_setter());
    host.setter = static_cast<ug_patch_param_setter*>(setter_owner);
    ModuleParameterDescription d;
    d.parameter_id = 0x1B000000;
    d.flags = 2;
    d.datatype = DT_INT;
    InterfaceObject pin(nullptr, DT_INT, u"Voice/VirtualVoiceId", DR_IN, DT_INT, u"", u"", 0xE00000, u"",
                        nullptr);
    auto* p = manager.CreateParameterFromDescription(d, pin, target->GetPlug(1));
    ASSERT_NE(p, nullptr);
    EXPECT_LT(p->GetHandle(), 0);
    EXPECT_TRUE(p->IsAudioOnly());
    EXPECT_EQ(p->ProgramCount(), 1);
    EXPECT_EQ(p->VoiceCount(), 128);
    int32_t v;
    std::memcpy(&v, p->Storage(7)->GetData(0), 4);
    EXPECT_EQ(v, 7);
    ASSERT_EQ(p->destinations.size(), 1u);
    EXPECT_EQ(p->destinations[0], host.setter->GetPlug(ug_patch_param_setter::PN_VOICE_ID));
    // An audio-only parameter never writes to the GUI.
    p->MarkDirtyAndQueue(0);
    EXPECT_TRUE(GuiFrames().empty());
}

TEST_F(DspPatchFixture, ControllerAndReportPathDoNotAllocate) {
    auto* p = Float(1000, 128, false, 0x02000007);
    graph.Start();
    graph.Run(1);
    float x = 0.0f;
    tl_test::AllocationCounter counter;
    for (int i = 0; i < 50; ++i) {
        x += 0.01f;
        manager.OnController(graph.Clock(), 0x02000007, x);
        p->SetNormalizedFromHost(x + 0.5f);
        host.to_gui.ServiceWriters();
        graph.Run(1);
    }
    EXPECT_EQ(counter.Count(), 0);
}

}  // namespace
