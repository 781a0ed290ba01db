// Patch parameters end to end: the GUI-side manager builds the audio side of a real container
// graph, edits and program changes travel as frames through the audio master's GUI-to-DSP
// queue into module inputs, and values the audio side produces (a learned MIDI controller)
// come back through the DSP-to-GUI queue to the GUI parameter and its clients.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <memory>

#include "engine/ConnectPlugs.h"
#include "engine/HandleRegistry.h"
#include "engine/TlAudioMaster.h"
#include "engine/UPlug.h"
#include "engine/VoiceList.h"
#include "engine/my_output_stream.h"
#include "engine/ug_container.h"
#include "params/CPatchManager.h"
#include "params/ParameterMessages.h"
#include "params/PatchParameter.h"
#include "params/byte_streams.h"
#include "params/dsp_patch_container_host.h"
#include "params/dsp_patch_manager.h"
#include "params/dsp_patch_parameter.h"
#include "params/param_fakes.h"
#include "params/patch_queue_sink.h"
#include "params/ug_patch_param_setter.h"
#include "registry/ModuleFactory.h"
#include "registry/Module_Info.h"
#include "registry/pin_list_helpers.h"
#include "params/ug_patch_param_watcher.h"
#include "modules/graph/graph_test_modules.h"
#include "support/AllocationCounter.h"

namespace {

constexpr int32_t kContainerHandle = 3000;
constexpr int32_t kModuleHandle = 5000;
constexpr int32_t kCc7 = 0x02000007;  // controller 7 on the container's channel

// Records every value event of its float input (fixed array: recording never allocates).
class float_target : public ug_base {
public:
    ug_base* Create() override { return new float_target(); }
    void ListInterface(std::vector<InterfaceObject*>& d) override {
        module_pins::value(d, &value_, u"Value", DR_IN, DT_FLOAT, u"0", u"", 0);
    }
    void Open() override {
        ug_base::Open();
        SetProcessRoutine(&ug_base::SleepWhenIdle);
    }
    void OnPlugStateChange(int64_t time, UPlug*, int32_t) override {
        if (count < static_cast<int32_t>(got.size())) got[static_cast<size_t>(count++)] = {time, value_};
    }
    float Last() const { return count > 0 ? got[static_cast<size_t>(count - 1)].value : -1.0f; }

    struct value_event {
        int64_t time;
        float value;
    };
    std::array<value_event, 64> got{};
    int32_t count = 0;

private:
    float value_ = 0.0f;
};

struct queue_host : audio_master_host {
    float GetSampleRate() override { return 44100.0f; }
    interThreadQue* GetDspToGuiQueue() override { return &to_gui; }
    const void* GetHostTimeInfo(int32_t) override { return nullptr; }
    intptr_t CallHost(int32_t, int32_t, intptr_t, void*, float) override { return 0; }
    interThreadQue to_gui{10000, que_realtime_side::writer};
};

struct plugin_program : dsp_plugin_link {
    void SetPluginProgram(int32_t p) override { program.store(p); }
    // The GUI side's programs are not the plug-in's here: "setp" plays its own number.
    int32_t GetPluginProgram() override { return -1; }
    int32_t GetPluginProgramCount() override { return 128; }
    void AddTimeInfoConsumer(ug_patch_automator*) override {}
    std::atomic<int32_t> program{-1};
};

// Delivers DSP-to-GUI frames to the GUI-side manager, as the application's idle pump does.
struct gui_receiver : interThreadQueUser {
    explicit gui_receiver(CPatchManager& m) : manager(m) {}
    void OnQueMessage(int32_t handle, int32_t id, my_input_stream* stream) override {
        ids.push_back(id);
        manager.OnMessage(handle, id, *stream);
    }
    CPatchManager& manager;
    std::vector<int32_t> ids;
};

// Saves and restores the process-wide hooks the wiring installs.
struct hooks_guard {
    hooks_guard()
        : services(ug_container::Services()),
          voice_hook(VoiceList::update_voice_parameters),
          connect(UPlug::connect_routine),
          hidden(UPlug::hidden_source_owner),
          voice_event(ug_base::Services().voice_event),
          plug_index(PatchParameter_base::audio_plug_index),
          pin_parameter(register_pin_parameter) {}
    ~hooks_guard() {
        ug_container::Services() = services;
        VoiceList::update_voice_parameters = voice_hook;
        UPlug::connect_routine = connect;
        UPlug::hidden_source_owner = hidden;
        ug_base::Services().voice_event = voice_event;
        PatchParameter_base::audio_plug_index = plug_index;
        register_pin_parameter = pin_parameter;
        ug_container::UseModuleRegistry(nullptr);
    }
    ug_container::services services;
    void (*voice_hook)(dsp_patch_manager*, int64_t, int32_t, bool, bool);
    void (*connect)(UPlug*, UPlug*);
    ug_base* (*hidden)(UPlug*, bool);
    void (*voice_event)(ug_base&, const TessaLoomEvent&);
    int32_t (*plug_index)(const PatchParameter_base&, bool*);
    void (*pin_parameter)(ug_base*, Module_Info*, UPlug*, const InterfaceObject&);
};

struct WireFixture : ::testing::Test {
    hooks_guard guard;
    ModuleFactory registry;
    queue_host host;
    TlAudioMaster master{&host};
    std::unique_ptr<ug_container> root{new ug_container()};
    float_target* target = nullptr;

    HandleRegistry handles;
    FakeModule container_link{kContainerHandle, u"Root"};
    FakeModule module_link{kModuleHandle, u"Slider", &container_link};
    CPatchManager gui{&container_link};
    patch_queue_sink sink{&master.GuiToDspQueue(), kContainerHandle};
    plugin_program plugin;
    RecordingClient client;
    PatchParameterFloat* parameter = nullptr;
    dsp_patch_manager* audio = nullptr;

    void SetUp() override {
        InstallGraphBuildHooks();
        InstallPatchParameterServices();
        registry.RegisterModule(Module_Info::ConstructBuiltIn(u"TL Patch Parameter Setter", 0, 0, nullptr,
                                                              &ug_patch_param_setter::CreateInstance, 0));
        ug_container::UseModuleRegistry(&registry);
        container_link.registry = &handles;
        gui.AddGuiClient(&client);

        master.ChooseSubBlockSize(64);
        root->master = &master;
        master.RegisterObjectAs(root.get(), kContainerHandle);
        target = new float_target();
        target->master = &master;
        master.RegisterObjectAs(target, kModuleHandle);
        root->AddModule(target);
        target->CreatePlugsFromDescriptions();
        target->SetupAllPlugStorage();

        ModuleParameterDescription d;
        d.parameter_id = 0;
        d.datatype = DT_FLOAT;
        d.name = u"Level";
        d.default_value = u"2";
        parameter = static_cast<PatchParameterFloat*>(gui.RegisterParameter(&module_link, d));
        ASSERT_NE(parameter, nullptr);
        parameter->GetMetaData().SetRange(0.0f, 10.0f);
    }

    void TearDown() override {
        gui.SetMessageSink(nullptr);
        root.reset();  // modules and the audio manager before the master
    }

    // The graph build: the parameter's host-connected plug is the target's input.
    void BuildAndStart() {
        parameter->AddConnectedPlug(target->GetPlug(0));
        audio = gui.CreateDspPatchManager(root.get(), &plugin);
        ASSERT_NE(audio, nullptr);
        root->FlattenConnections();
        root->ComputeSortOrder();
        root->CreateVoices();
        master.Start(root.get());
        master.SetRunning(true);
        gui.SetMessageSink(&sink);
        AudioBlock();
    }

    // One host block with the queue service the "VST Output" module runs.
    void AudioBlock() {
        master.ServiceQueues();
        master.ProcessBlock(64);
    }

    void SetGui(float value, int32_t program = -1) { parameter->SetField(FT_VALUE, &value, 4, 0, program); }

    float GuiValue() {
        float v = -1.0f;
        void* block = parameter->GetField(FT_VALUE, 0, -1);
        if (block != nullptr) std::memcpy(&v, block, 4);
        std::free(block);
        return v;
    }
};

TEST_F(WireFixture, BuiltTwinCarriesGuiStateAndStartsWithIt) {
    SetGui(4.0f, 0);
    BuildAndStart();
    ASSERT_EQ(audio->Parameters().size(), 1u);
    dsp_patch_parameter_base* twin = audio->Parameters()[0];
    EXPECT_EQ(twin->GetHandle(), parameter->GetHandle());
    EXPECT_EQ(master.FindObject(parameter->GetHandle()), twin);
    EXPECT_EQ(twin->ProgramCount(), 128);
    EXPECT_FLOAT_EQ(twin->GetNormalized(), 0.4f);  // range copied: 4 of 0..10
    EXPECT_TRUE(parameter->GetConnectedPlugs().empty());
    // The container's open sends the stored value into the module input.
    ASSERT_GE(target->count, 1);
    EXPECT_FLOAT_EQ(target->Last(), 4.0f);
}

TEST_F(WireFixture, GuiEditTravelsAsFrameAndReachesModuleAtNextBlock) {
    BuildAndStart();
    const int32_t before = target->count;
    SetGui(2.5f);
    // handle, id, length, then flag, program, float, the count of values sent
    EXPECT_EQ(master.GuiToDspQueue().readable_bytes(), 12 + 13);
    EXPECT_EQ(target->count, before);  // nothing reaches the module before the audio thread reads

    {
        tl_test::AllocationCounter allocations;
        AudioBlock();
        AudioBlock();
        EXPECT_EQ(allocations.Count(), 0);
    }
    ASSERT_EQ(target->count, before + 1);
    EXPECT_FLOAT_EQ(target->Last(), 2.5f);
    // A value from the GUI is not echoed back.
    host.to_gui.ServiceWriters();
    gui_receiver r(gui);
    host.to_gui.ReadMessages(&r);
    EXPECT_TRUE(r.ids.empty());
}

TEST_F(WireFixture, ProgramChangeRecallsEachProgramsValueOnTheAudioSide) {
    SetGui(1.0f, 0);
    SetGui(7.0f, 3);
    BuildAndStart();
    SetGui(9.0f, 5);  // an edit of a program that is not current travels too
    AudioBlock();

    struct step {
        int32_t program;
        float expected;
    };
    const step steps[] = {{3, 7.0f}, {5, 9.0f}, {0, 1.0f}, {3, 7.0f}};
    for (const step& s : steps) {
        gui.SetProgram(s.program);
        {
            tl_test::AllocationCounter allocations;
            AudioBlock();
            EXPECT_EQ(allocations.Count(), 0) << "program " << s.program;
        }
        EXPECT_EQ(audio->GetCurrentProgram(), s.program);
        EXPECT_FLOAT_EQ(target->Last(), s.expected) << "program " << s.program;
    }
    // Setting the current program again sends nothing new to the module.
    const int32_t count = target->count;
    gui.SetProgram(3);
    AudioBlock();
    EXPECT_EQ(target->count, count);
}

TEST_F(WireFixture, VoiceModeMessageReachesTheAudioManager) {
    BuildAndStart();
    gui.SetVoiceAllocationMode(voice_mode::Mono(voice_mode::kLast));
    AudioBlock();
    EXPECT_EQ(audio->GetVoiceAllocationMode(), voice_mode::Mono(voice_mode::kLast));
}

TEST_F(WireFixture, LearnedControllerDrivesModuleAndGuiHearsItBack) {
    BuildAndStart();
    const int32_t learn = dsp_patch_manager::kLearning;
    parameter->SetField(FT_AUTOMATION, &learn, 4, 0, -1);  // "CCID" -2
    AudioBlock();
    ASSERT_EQ(audio->GetLearningParameter(), audio->Parameters()[0]);

    {
        tl_test::AllocationCounter allocations;
        audio->OnController(master.Clock(), kCc7, 0.5f);
        AudioBlock();  // the twin writes its "ppc" in the queue service
        EXPECT_EQ(allocations.Count(), 0);
    }
    EXPECT_FLOAT_EQ(target->Last(), 5.0f);
    EXPECT_EQ(audio->GetLearningParameter(), nullptr);

    gui_receiver r(gui);
    host.to_gui.ReadMessages(&r);
    EXPECT_EQ(r.ids, (std::vector<int32_t>{ParameterMessages::kLearned, ParameterMessages::kValue}));
    EXPECT_EQ(parameter->GetAutomation(), kCc7);
    EXPECT_FLOAT_EQ(GuiValue(), 5.0f);
    EXPECT_FALSE(parameter->IsUpdatingFromAudio());
    EXPECT_FALSE(parameter->IsSuppressingHostReport());
    // The GUI stored the value without sending it back to the audio side.
    EXPECT_EQ(master.GuiToDspQueue().readable_bytes(), 0);
    const auto fields = client.fields();
    EXPECT_NE(std::find(fields.begin(), fields.end(), FT_AUTOMATION), fields.end());

    // The learned mapping stays: the next value of the same controller moves the module again.
    audio->OnController(master.Clock(), kCc7, 0.25f);
    AudioBlock();
    EXPECT_FLOAT_EQ(target->Last(), 2.5f);
    host.to_gui.ReadMessages(&r);
    EXPECT_FLOAT_EQ(GuiValue(), 2.5f);
}

TEST_F(WireFixture, MidiProgramChangeUpdatesPluginAndGui) {
    SetGui(6.0f, 2);
    BuildAndStart();
    audio->OnMidiProgramChange(2);
    AudioBlock();
    EXPECT_EQ(plugin.program.load(), 2);
    EXPECT_FLOAT_EQ(target->Last(), 6.0f);
    gui_receiver r(gui);
    host.to_gui.ReadMessages(&r);
    EXPECT_EQ(gui.GetProgram(), 2);
}

TEST_F(WireFixture, MalformedAudioFramesLeaveGuiParameterUnchanged) {
    BuildAndStart();
    SetGui(3.0f);
    struct bad_case {
        const char* what;
        std::vector<uint8_t> payload;
    };
    auto i32 = [](int32_t v) {
        std::vector<uint8_t> b(4);
        std::memcpy(b.data(), &v, 4);
        return b;
    };
    auto join = [](std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> r;
        for (const auto& p : parts) r.insert(r.end(), p.begin(), p.end());
        return r;
    };
    const bad_case cases[] = {
        {"empty", {}},
        {"flag only, no end marker", {0}},
        {"record cut in the value", join({{0}, i32(0), i32(0), {0, 0}})},
        {"voice outside the storage", join({{0}, i32(7), i32(0), i32(0x40000000), i32(-1)})},
        {"program outside the storage", join({{0}, i32(0), i32(200), i32(0x40000000), i32(-1)})},
    };
    for (const bad_case& c : cases) {
        byte_input_stream in(c.payload);
        EXPECT_TRUE(gui.OnMessage(parameter->GetHandle(), ParameterMessages::kValue, in)) << c.what;
        EXPECT_FLOAT_EQ(GuiValue(), 3.0f) << c.what;
        EXPECT_FALSE(parameter->IsSuppressingHostReport()) << c.what;
        EXPECT_FALSE(parameter->IsUpdatingFromAudio()) << c.what;
    }
    byte_input_stream none({});
    EXPECT_FALSE(gui.OnMessage(123456, ParameterMessages::kValue, none));
}

}  // namespace

namespace {

// A container with a voice controller: the voice allocator drives the real parameter setter,
// whose "Gate" and "VoiceActive" outputs reach the module of the voice that plays.
TEST_F(WireFixture, VoiceStartAndReleaseDriveGateAndVoiceActive) {
    struct controller : ug_base {
        controller() { flags |= kVoiceControllerFlag; }
    };
    auto* c = new controller();
    c->master = &master;
    root->AddModule(c);
    auto* active = new float_target();
    active->master = &master;
    root->AddModule(active);
    active->CreatePlugsFromDescriptions();
    active->SetupAllPlugStorage();
    BuildAndStart();
    auto* setter = dynamic_cast<ug_patch_param_setter*>(root->parameter_setter);
    ASSERT_NE(setter, nullptr);
    ASSERT_EQ(root->VoiceParameters(), static_cast<voice_parameter_target*>(setter));
    // Joined after the build, as the build joins a host-control pin to its hidden source.
    UPlug::Connect(setter->GetPlug(ug_patch_param_setter::PN_GATE), target->GetPlug(0));
    UPlug::Connect(setter->GetPlug(ug_patch_param_setter::PN_VOICE_ACTIVE), active->GetPlug(0));
    const int32_t voice = root->VoiceAt(0)->number;
    target->voice_id = voice;
    active->voice_id = voice;
    target->count = 0;
    active->count = 0;

    {
        tl_test::AllocationCounter allocations;
        ASSERT_NE(root->NoteOn(master.Clock(), 60, 100, voice_mode::kHardSteal, -1), nullptr);
        AudioBlock();
        root->ReleaseVoicesOfNote(master.Clock(), 60);
        AudioBlock();
        EXPECT_EQ(allocations.Count(), 0);
    }
    ASSERT_EQ(target->count, 2);
    EXPECT_FLOAT_EQ(target->got[0].value, 1.0f);
    EXPECT_FLOAT_EQ(target->got[1].value, 0.0f);
    EXPECT_GE(active->count, 1);
    EXPECT_FLOAT_EQ(active->Last(), 0.0f);
}

}  // namespace

namespace {

// Without host-connected plugs the twin binds to the module's own parameter plug, which the
// build fed from a hidden source output of the setter.
TEST_F(WireFixture, TwinBoundToModulesOwnPlugFeedsItThroughItsHiddenSource) {
    auto* setter = dynamic_cast<ug_patch_param_setter*>(root->GetParameterSetter());
    ASSERT_NE(setter, nullptr);
    setter->master = &master;
    UPlug::Connect(setter->AddParameterOutput(UPlug::DT_FLOAT), target->GetPlug(0));
    PatchParameter_base::audio_plug_index = [](const PatchParameter_base&, bool* feeds) {
        *feeds = false;
        return 0;
    };
    SetGui(8.0f, 0);
    audio = gui.CreateDspPatchManager(root.get(), &plugin);
    root->FlattenConnections();
    root->ComputeSortOrder();
    root->CreateVoices();
    master.Start(root.get());
    gui.SetMessageSink(&sink);
    AudioBlock();
    ASSERT_EQ(audio->Parameters().size(), 1u);
    EXPECT_EQ(audio->Parameters()[0]->own_plug, target->GetPlug(0));
    EXPECT_FLOAT_EQ(target->Last(), 8.0f);

    SetGui(3.5f);
    AudioBlock();
    EXPECT_FLOAT_EQ(target->Last(), 3.5f);
}

// The watcher the engine makes for a container takes "Voice/VirtualVoiceId" as a host
// control: the build gives it an audio-only parameter fed by the setter, so each voice's copy
// of a per-voice watcher learns the virtual id of its own voice.
TEST_F(WireFixture, PerVoiceWatcherLearnsItsOwnVoicesVirtualId) {
    registry.RegisterModule(Module_Info::ConstructBuiltIn(u"TL Patch Parameter Watcher", 0, 0, nullptr,
                                                          &ug_patch_param_watcher::CreateInstance, 0));
    root->SetPolyphony(4);
    // The voices' controller: voice 0 is cloned into the others.
    auto* controller = new graph_test::recording_controller();
    controller->master = &master;
    root->AddModule(controller);
    controller->CreatePlugsFromDescriptions();
    controller->SetupAllPlugStorage();
    audio = gui.CreateDspPatchManager(root.get(), &plugin);
    ASSERT_NE(audio, nullptr);
    auto* watcher = dynamic_cast<ug_patch_param_watcher*>(root->GetParameterWatcher());
    ASSERT_NE(watcher, nullptr);
    // One audio-only parameter for the host control, joined to the watcher's input.
    dsp_patch_parameter_base* voice_ids = nullptr;
    for (dsp_patch_parameter_base* p : audio->Parameters())
        if (p->automation_id == dsp_patch_parameter_base::kIdVirtualVoiceId) voice_ids = p;
    ASSERT_NE(voice_ids, nullptr);
    UPlug* id_in = watcher->GetPlug(ug_patch_param_watcher::PN_VOICE_ID);
    ASSERT_TRUE(id_in->IsConnected());
    auto* setter = dynamic_cast<ug_patch_param_setter*>(root->GetParameterSetter());
    ASSERT_NE(setter, nullptr);
    EXPECT_EQ(id_in->connections.front()->from, setter->GetPlug(ug_patch_param_setter::PN_VOICE_ID));

    watcher->SetPerVoice(true);  // it watches a per-voice module's output
    root->FlattenConnections();
    root->ComputeSortOrder();
    root->CreateVoices();
    master.Start(root.get());
    master.SetRunning(true);
    AudioBlock();
    ASSERT_GE(root->VoiceCount(), 4);
    setter->SetVoiceId(master.Clock(), 3, 67);
    setter->SetVoiceId(master.Clock(), 1, 41);
    AudioBlock();
    std::array<int32_t, 4> ids{};
    for (int32_t v = 0; v < 4; ++v) {
        auto* w = dynamic_cast<ug_patch_param_watcher*>(root->VoiceAt(v)->FindModuleWithFlag(ug_base::kParameterWatcher));
        ASSERT_NE(w, nullptr) << v;
        ids[static_cast<size_t>(v)] = w->GetPlug(ug_patch_param_watcher::PN_VOICE_ID)->IntValue();
    }
    EXPECT_EQ(ids[3], 67);
    EXPECT_EQ(ids[1], 41);
    EXPECT_EQ(ids[0], 0);
    EXPECT_EQ(ids[2], 0);
}

}  // namespace
