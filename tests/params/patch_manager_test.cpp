/*
 * Checks the parameter manager from two sides: live calls among fakes, and project records written
 * to an archive and loaded again. The first fixture joins a manager to a container, a plug-in, an
 * audio sink and a GUI client, so that what a call sets off can be read from their logs and
 * counters. The second writes a module and then a manager record, and loads both in that order,
 * because the record refers back to the module. Some of its tests shorten or overwrite the bytes
 * between writing and loading.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "param_fakes.h"
#include "params/CPatchManager.h"
#include "params/HostControls.h"
#include "params/ParameterMessages.h"
#include "params/ParameterRecordWriters.h"
#include "params/PatchParameter.h"
#include "params/PatchParameter_host.h"
#include "params/PersistanceRegistry.h"
#include "params/byte_streams.h"
#include "platform/MessageBox.h"
#include "platform/archive/CArchive.h"
#include "support/AllocationCounter.h"
#include "registry/Module_Info.h"

namespace {

// `registry` is declared first and so outlives the container and the manager that use it.
class PatchManagerTest : public ::testing::Test {
protected:
    // The container has its registry before the manager is given the container, so parameters made
    // later can be entered there. Recorded message boxes are shared by the whole process; they are
    // cleared so that a test counts just its own.
    PatchManagerTest() : registry(11), container(100, u"Synth") {
        container.registry = &registry;
        manager.SetContainer(&container);
        manager.SetPluginLink(&plugin);
        manager.SetMessageSink(&sink);
        manager.AddGuiClient(&client);
        platform::set_message_box_echo(false);
        platform::clear_message_boxes();
    }
    // The echo switch is global too, so it is put back for tests outside this fixture.
    ~PatchManagerTest() override { platform::set_message_box_echo(true); }

    HandleRegistry registry;
    FakeModule container;
    CPatchManager manager;
    FakePlugin plugin;
    FakeSink sink;
    RecordingClient client;
};

// Type 6 makes a PatchParameterFloat, which is why the tests may cast to it. The default is given
// as text: `2` is read back as 2.0f.
ModuleParameterDescription float_description(int32_t id) {
    ModuleParameterDescription d;
    d.parameter_id = id;
    d.datatype = 6;
    d.name = u"Level";
    d.default_value = u"2";
    return d;
}

}  // namespace

// Programs count from 0, names from 1, padded to three places: index 9 gives `Patch  10` and 128
// gives `Patch 129`. An index below 0 is answered with the first name. Names set outside 0 to 127
// are dropped, so 128 still shows its default afterwards.
TEST_F(PatchManagerTest, ProgramNamesDefaultToPatchAndTheNumber) {
    EXPECT_EQ(manager.GetProgramName(9), u"Patch  10");
    EXPECT_EQ(manager.GetProgramName(-1), u"Patch   1");
    manager.SetProgramName(9, u"Bass");
    EXPECT_EQ(manager.GetProgramName(9), u"Bass");
    manager.SetProgramName(128, u"Nowhere");
    manager.SetProgramName(-5, u"Nowhere");
    EXPECT_EQ(manager.GetProgramName(128), u"Patch 129");
}

TEST_F(PatchManagerTest, RenamingToTheSameTextTellsNobody) {
    // Made before the first rename because the client hears of names through this parameter, as
    // the handle checked at the end shows.
    PatchParameter_base* name = manager.FindHostControl(u"ProgramName", true);
    manager.SetProgramName(0, u"Lead");
    EXPECT_EQ(plugin.display_updates, 1);
    client.changes.clear();
    manager.SetProgramName(0, u"Lead");
    EXPECT_EQ(plugin.display_updates, 1);
    EXPECT_TRUE(client.changes.empty());
    manager.SetProgramName(0, u"Pad");
    ASSERT_FALSE(client.changes.empty());
    EXPECT_EQ(client.changes.back().handle, name->GetHandle());
    EXPECT_EQ(client.changes.back().bytes, BytesOf(std::u16string(u"Pad")));
}

// Unlike a rename, setting the same program again is not suppressed: both rounds set 5, and the
// counters must equal the round number.
TEST_F(PatchManagerTest, SetProgramAlwaysSendsNotifiesAndUpdatesTheHost) {
    PatchParameter_base* program = manager.FindHostControl(u"Program", true);
    for (int round = 1; round <= 2; ++round) {
        client.changes.clear();
        manager.SetProgram(5);
        EXPECT_EQ(sink.log.back(), "setp:5");
        EXPECT_EQ(container.program_changed, round);
        EXPECT_EQ(plugin.current_program, 5);
        EXPECT_EQ(plugin.display_updates, round);
        ASSERT_EQ(client.changes.size(), 1u);
        EXPECT_EQ(client.changes[0].handle, program->GetHandle());
        EXPECT_EQ(client.changes[0].bytes, BytesOf(int32_t{5}));
    }
    // 128 is the first number past the end. A refused program leaves 5 in place and sends nothing,
    // so the log still has one entry per round.
    for (int32_t bad : {-1, 128, 1000}) manager.SetProgram(bad);
    EXPECT_EQ(manager.GetProgram(), 5);
    EXPECT_EQ(sink.log.size(), 2u);
}

// The audio side's news of a program change is taken without sending it back, as the program
// the plug-in's host has selected now (a later change may have overtaken the news).
TEST_F(PatchManagerTest, NewsOfTheAudioSidesProgramTakesTheSelectedProgram) {
    manager.SetProgram(3);
    ASSERT_EQ(sink.log.back(), "setp:3");
    const std::size_t sent = sink.log.size();
    // No selection yet (-1), so the reported 6 is taken. Once the host has selected 4, the same
    // news of 6 leads to 4.
    manager.SetProgramFromAudio(6);
    EXPECT_EQ(manager.GetProgram(), 6);
    plugin.selected_program = 4;
    manager.SetProgramFromAudio(6);
    EXPECT_EQ(manager.GetProgram(), 4);
    EXPECT_EQ(sink.log.size(), sent) << "the audio side's own change went back to it";
}

// Each row gives what the control's name must turn into. The automation number holds the kind in
// its top byte and the key below: 0x02000040 is kind 2, key 64. A value of -1 means no automation
// source.
TEST_F(PatchManagerTest, HostControlsAreMadeOnceFromTheTable) {
    struct row {
        const char* name;
        std::u16string parameter_name;
        int32_t datatype;
        int32_t automation;
        bool poly;
        bool gate;
    } rows[] = {
        {"HoldPedal", u"Hold Pedal", 6, 0x02000040, false, false},
        {"Voice/VelocityKeyOn", u"Voice/VelOn", 6, 0x15000000, true, false},
        {"Voice/Gate", u"Voice/Gate", 6, 0x14000000, true, true},
        {"Voice/VirtualVoiceId", u"Voice/VirtualVoiceId", 8, 0x1B000000, true, true},
        {"Bender", u"Bender", 6, 0x06000000, false, false},
        {"Time/TransportPlaying", u"Time/TransportPlaying", 4, 0x09000000, false, false},
        {"Program", u"Program", 8, -1, false, false},
        {"ProgramName", u"Program Name", 1, -1, false, false},
        {"PatchCommands", u"Patch Commands", 8, -1, false, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Widens the name character by character, which works because the names in the table are
        // plain ASCII. They are kept as char for SCOPED_TRACE.
        const std::u16string name(r.name, r.name + std::char_traits<char>::length(r.name));
        PatchParameter_base* p = manager.FindHostControl(name, true);
        ASSERT_NE(p, nullptr);
        // A second request to create must return the existing parameter, and a plain search must
        // find that same one.
        EXPECT_EQ(manager.FindHostControl(name, true), p);
        EXPECT_EQ(manager.FindHostControl(name, false), p);
        EXPECT_EQ(p->GetName(), r.parameter_name);
        EXPECT_EQ(p->GetHostControlName(), name);
        EXPECT_EQ(p->GetDatatype(), r.datatype);
        EXPECT_EQ(p->GetAutomation(), r.automation);
        EXPECT_EQ(p->IsPolyphonic(), r.poly);
        EXPECT_EQ(p->IsPolyphonicGate(), r.gate);
        EXPECT_TRUE(p->IsPrivate());
        EXPECT_FALSE(p->IsPersistent());
        EXPECT_EQ(p->GetOwner(), &container);
        EXPECT_EQ(registry.Find(p->GetHandle()), p);
        // Voice storages are checked just for parameters with an audio twin; Program, for example,
        // has none because its value is kept by the manager.
        if (p->HasAudioTwin()) {
            EXPECT_EQ(p->GetVoiceStorageCount(), r.poly ? 128 : 1);
        }
    }
    // The cast is valid because the row above gave this control type 6. Its range runs to both
    // sides of zero, unlike a plain 0 to 1 control.
    auto* bender = static_cast<PatchParameterFloat*>(manager.FindHostControl(u"Bender", false));
    EXPECT_EQ(bender->GetMetaData().GetMinimum(), -1.0f);
    EXPECT_EQ(bender->GetMetaData().GetMaximum(), 1.0f);
    EXPECT_TRUE(platform::recorded_message_boxes().empty());
}

TEST_F(PatchManagerTest, UnknownHostControlsShowTheMessageAndMakeNothing) {
    // The bare lookup answers with an index, or -1 when there is no match, and shows no message.
    EXPECT_EQ(LookupHostControl(u"HoldPedal"), 16);
    EXPECT_EQ(LookupHostControl(u""), -1);
    EXPECT_TRUE(platform::recorded_message_boxes().empty());
    EXPECT_EQ(manager.FindHostControl(u"XXXXXXXXXX", true), nullptr);
    // `Hold Pedal` is the name shown on the parameter; the control is found by `HoldPedal`, so
    // this search fails and its text appears in the box.
    EXPECT_EQ(manager.FindHostControl(u"Hold Pedal", true), nullptr);
    const auto boxes = platform::recorded_message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"ERROR. module XML: parameter id 'Hold Pedal' unknown HOST CONTROL.");
    // The mask leaves the icon bits, so other flags of the box do not affect the comparison.
    EXPECT_EQ(boxes[0].flags & platform::MB_ICONMASK, platform::MB_ICONERROR);
    EXPECT_TRUE(manager.GetParameters().empty());
}

// Kind 0x14 and key 0x3C go into one number and come out as 0x14 and 60. A negative id is not
// split: -2 is its own kind.
TEST_F(PatchManagerTest, ControllerIdsCarryKindAndKey) {
    const automation_source_id id = MakeAutomationId(automation_kind::voice_gate, 0x3C);
    EXPECT_EQ(AutomationKind(id), 0x14);
    EXPECT_EQ(AutomationKey(id), 60);
    EXPECT_EQ(AutomationKind(-2), -2);
}

TEST_F(PatchManagerTest, HostParametersStandForProgramState) {
    auto* program = manager.FindHostControl(u"Program", true);
    // The top of the normalized range is program 127. After 0.5, a value past the top, 1.5, must
    // end at 127 again.
    program->SetNormalized(1.0f);
    EXPECT_EQ(manager.GetProgram(), 127);
    program->SetNormalized(0.5f);
    program->SetNormalized(1.5f);
    EXPECT_EQ(manager.GetProgram(), 127);
    int32_t v = 3;
    program->SetField(FT_VALUE, &v, 4, 0, -1);
    EXPECT_EQ(manager.GetProgram(), 3);

    auto* list = manager.FindHostControl(u"ProgramNamesList", true);
    // An entry is number, colon, name and comma, so the first takes 12 characters. The last one
    // ends in a comma as well.
    const std::u16string text = static_cast<PatchParameter_host_ProgramNamesList*>(list)->GetHostValue();
    EXPECT_EQ(text.substr(0, 12), u"1:Patch   1,");
    EXPECT_EQ(text.back(), u',');

    auto* channel = manager.FindHostControl(u"MidiChannelIn", true);
    v = 4;
    channel->SetField(FT_VALUE, &v, 4, 0, -1);
    EXPECT_EQ(manager.GetMidiChannel(), 4);
    auto* mode = manager.FindHostControl(u"VoiceAllocationMode", true);
    v = 2;
    mode->SetField(FT_VALUE, &v, 4, 0, -1);
    EXPECT_EQ(manager.GetVoiceAllocationMode(), 2);
    EXPECT_EQ(sink.log.back(), "mono:2");
    // The channel was sent before the voice mode, so it is no longer the last entry and has to be
    // searched for.
    EXPECT_NE(std::find(sink.log.begin(), sink.log.end(), "setc:4"), sink.log.end());

    auto* commands = manager.FindHostControl(u"PatchCommands", true);
    // A command is passed to the container as it is; the list shows it arrived exactly once.
    v = 4;
    commands->SetField(FT_VALUE, &v, 4, 0, -1);
    EXPECT_EQ(container.commands, (std::vector<int32_t>{4}));

    // These parameters keep no value of their own: the normalized value reads 0 even though the
    // program is 3. They are not saved either, hence the persistence id of -1.
    for (PatchParameter_base* p : {program, list, channel, mode, commands}) {
        EXPECT_FALSE(p->HasAudioTwin());
        EXPECT_EQ(p->GetPersistId(), -1);
        EXPECT_EQ(p->GetNormalized(), 0.0f);
        void* block = p->GetField(FT_IS_HOST_PARAMETER, 0, -1);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(*static_cast<uint8_t*>(block), 1);
        // GetField hands over a block from malloc, so the caller must release it with free, not
        // delete.
        std::free(block);
    }
}

// Follows one parameter from its description to its removal. The module has no registry of its own
// here; handles are entered in the container's.
TEST_F(PatchManagerTest, RegisteringMakesFindsAndRemovesParameters) {
    FakeModule module(200, u"Osc", &container);
    module.generation = 1;
    ModuleParameterDescription d = float_description(3);
    d.flags = 0x1000000 | 0x20000 | 0x400000;
    PatchParameter_base* p = manager.RegisterParameter(&module, d);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->IsPrivate());
    EXPECT_TRUE(p->IsPolyphonic());
    EXPECT_TRUE(p->IsSdkGeneration1());
    EXPECT_EQ(registry.Find(p->GetHandle()), p);
    // Arguments are voice, then program. The default must have reached the last voice and a
    // program in the middle, not just the first of each.
    EXPECT_FLOAT_EQ(static_cast<PatchParameterFloat*>(p)->GetValue(127, 64), 2.0f);
    // Module and parameter id identify a parameter, so registering the pair again returns the
    // first object and makes no duplicate.
    EXPECT_EQ(manager.RegisterParameter(&module, d), p);
    EXPECT_EQ(manager.FindParameter(&module, 3), p);
    EXPECT_EQ(manager.FindParameter(&module, -1), nullptr);

    IGuiHostParameter* view = nullptr;
    // The interface pointer handed to GUI clients is the same object, found by its handle.
    manager.GetParameter(p->GetHandle(), &view);
    EXPECT_EQ(view, p);

    ModuleParameterDescription midi = float_description(4);
    midi.datatype = 2;
    // Type 2 has no parameter class, so the caller must be ready for null.
    EXPECT_EQ(manager.RegisterParameter(&module, midi), nullptr);

    manager.RemoveModuleParameters(&module);
    EXPECT_EQ(manager.FindParameter(&module, 3), nullptr);
    // Removal must take the handles out as well; a handle left behind would lead to a deleted
    // parameter.
    EXPECT_EQ(registry.size(), 0u);
}

// `deep` sits two levels down, inside `inner`. Asking for the outer container yields 3: one
// parameter each from `deep` and `top`, and the hold pedal, which belongs to the container itself.
// Asking for `inner` yields just the one from `deep`, and an unknown handle yields nothing instead
// of failing.
TEST_F(PatchManagerTest, TheIteratorYieldsEverythingNestedInsideAContainer) {
    FakeModule inner(300, u"Sub", &container);
    FakeModule deep(400, u"Filter", &inner);
    FakeModule top(500, u"Osc", &container);
    manager.RegisterParameter(&deep, float_description(1));
    manager.RegisterParameter(&top, float_description(1));
    manager.FindHostControl(u"HoldPedal", true);

    auto count = [&](int32_t handle) {
        PmParameterIterator* it = nullptr;
        manager.CreateParameterIterator(handle, &it);
        int n = 0;
        bool done = false;
        // IsDone is asked after First and after each Next, before Current is called, so an empty
        // iteration never touches a parameter.
        for (it->First(), it->IsDone(&done); !done; it->Next(), it->IsDone(&done)) {
            IGuiHostParameter* p = nullptr;
            it->Current(&p);
            EXPECT_NE(p, nullptr);
            ++n;
        }
        // The iterator is given back through Release, not deleted, and must not be used
        // afterwards.
        it->Release();
        return n;
    };
    EXPECT_EQ(count(100), 3);
    EXPECT_EQ(count(300), 1);
    EXPECT_EQ(count(400), 1);
    EXPECT_EQ(count(500), 1);
    EXPECT_EQ(count(999), 0);
}

TEST_F(PatchManagerTest, CopyingTheCurrentProgramSkipsParametersThatIgnoreProgramChanges) {
    FakeModule module(200, u"Osc", &container);
    auto* a = static_cast<PatchParameterFloat*>(manager.RegisterParameter(&module, float_description(1)));
    ModuleParameterDescription fixed = float_description(2);
    // With this flag the parameter stores one program instead of 128, so a copy across 0 to 127
    // has nowhere to go and must leave it alone. The other parameter shows the copy worked: its 7
    // turns up in program 100.
    fixed.flags |= 0x2;
    auto* b = static_cast<PatchParameterFloat*>(manager.RegisterParameter(&module, fixed));
    a->SetValue(7.0f);
    b->SetValue(8.0f);
    manager.CopyProgramToRange(0, 127);
    EXPECT_FLOAT_EQ(a->GetValue(0, 100), 7.0f);
    EXPECT_EQ(b->GetStorage(0)->GetProgramCount(), 1);
}

// ---- Project records ----

namespace {

// Classes are registered before any load, because the archive creates objects by the class names
// it reads. `module` owns the module loaded last.
class PatchManagerRecordTest : public ::testing::Test {
protected:
    PatchManagerRecordTest() {
        classes.Register({TL_RUNTIME_CLASS(FakeModule)});
        RegisterPatchManagerClasses(classes);
    }

    // Writes a module object, then the manager whose records refer to it (module_ref 1);
    // answers the loaded manager.
    std::unique_ptr<CPatchManager> load(int32_t version, PatchManagerRecord record,
                                        std::vector<uint8_t>* bytes_out = nullptr) {
        CArchive out;
        // The header is the whole module, since FakeModule stores nothing. Its index in the
        // archive is what later records use to refer to it.
        const uint32_t module_index = out.WriteNewObjectHeader("FakeModule", 1);
        // A module_ref of 1 is a mark for the module just written and is replaced by its real
        // index; other values stay. `record` is a copy, so the caller's marks are untouched.
        for (ParameterRecord& r : record.parameters)
            if (r.module_ref == 1) r.module_ref = module_index;
        WritePatchManagerObject(out, version, record);
        std::vector<uint8_t> bytes = out.TakeStoredBytes();
        // Handed out before loading, so the caller has the bytes even when the load throws. The
        // test of hostile records depends on this order.
        if (bytes_out != nullptr) *bytes_out = bytes;
        return load_bytes(version, bytes);
    }
    std::unique_ptr<CPatchManager> load_bytes(int32_t version, const std::vector<uint8_t>& bytes) {
        CArchive in(bytes.data(), bytes.size(), classes);
        // Set before the first read, because the version decides which fields the reader expects.
        in.SetFileVersion(version);
        try {
            // Same order as written: the manager's records refer to a module that must have been
            // read already. This replaces the module of an earlier load, so a manager from that
            // load must not be used with its owner any more.
            module.reset(in.ReadOwnedObject<FakeModule>());
            std::unique_ptr<CPatchManager> m(in.ReadOwnedObject<CPatchManager>());
            return m;
        } catch (...) {
            // Objects read before the failure that nobody has taken over are freed here; the
            // exception then goes on to the test.
            in.ReleaseUnclaimedObjects();
            throw;
        }
    }

    // One float parameter with each field away from its default. `values` lists voices, then
    // programs, so this is one voice with one program. The handle 1234 and the old handle 55
    // differ on purpose: tests can tell which one was read.
    static ParameterRecord float_record() {
        ParameterRecord r;
        r.persist_id = 6;
        r.handle = 1234;
        r.name = u"Cutoff";
        r.automation = 0x02000007;
        r.automation_sysex = u"F0 F7";
        r.is_private = true;
        r.old_style = true;
        r.old_handle = 55;
        r.module_ref = 1;
        r.parameter_id = 2;
        r.values = {{BytesOf(3.5f)}};
        r.minimum = -1.0f;
        r.maximum = 5.0f;
        return r;
    }

    CClassRegistry classes;
    std::unique_ptr<FakeModule> module;
};

}  // namespace

TEST_F(PatchManagerRecordTest, ACurrentRecordLoadsEveryField) {
    PatchManagerRecord record;
    record.program = 3;
    record.midi_channel = 2;
    record.voice_allocation_mode = 4;
    // Name 500 lies past the last program and must do no harm to the load.
    record.names = {{0, u"Init"}, {500, u"Dropped"}};
    record.parameters = {float_record()};
    // Version 115800 lies above the last version step tested below, so the record carries its full
    // set of fields.
    auto m = load(115800, record);
    EXPECT_EQ(m->GetProgram(), 3);
    EXPECT_EQ(m->GetMidiChannel(), 2);
    EXPECT_EQ(m->GetVoiceAllocationMode(), 4);
    EXPECT_EQ(m->GetProgramName(0), u"Init");
    ASSERT_EQ(m->GetParameters().size(), 1u);
    // The persistence id 6 chose the class, so the cast is checked before anything is read through
    // it.
    auto* p = dynamic_cast<PatchParameterFloat*>(m->GetParameters().begin()->second);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetHandle(), 1234);
    EXPECT_EQ(p->GetName(), u"Cutoff");
    EXPECT_EQ(p->GetAutomation(), 0x02000007);
    EXPECT_EQ(p->GetAutomationSysex(), u"F0 F7");
    EXPECT_TRUE(p->IsPrivate());
    EXPECT_TRUE(p->IsOldStyle());
    EXPECT_EQ(p->GetOldHandle(), 55);
    EXPECT_EQ(p->GetOwner(), module.get());
    EXPECT_EQ(p->GetParameterId(), 2);
    EXPECT_EQ(p->GetManager(), m.get());
    EXPECT_EQ(p->GetMetaData().GetMinimum(), -1.0f);
    EXPECT_EQ(p->GetMetaData().GetMaximum(), 5.0f);
    // Saved with one program: every one of 128 programs holds it.
    ASSERT_EQ(p->GetStorage(0)->GetProgramCount(), 128);
    for (int32_t prog : {0, 77, 127}) EXPECT_FLOAT_EQ(p->GetValue(0, prog), 3.5f);
}

TEST_F(PatchManagerRecordTest, VersionGatesDecideWhichFieldsAreThere) {
    // The same record is written and read at versions on either side of a format step. 95300 has
    // no parameters; 95311 has them without names; 95391 adds the name. From 111000 the parameter
    // id and old handle are stored; before that they come out as -1 and as the handle itself,
    // 1234. The voice mode is 0x300 until 111001, and the old-style mark arrives at 111360.
    struct row {
        int32_t version;
        int32_t mode;          // expected voice allocation mode
        bool old_style;        // expected
        std::u16string name;   // expected parameter name
        int32_t parameter_id;  // expected
        int32_t old_handle;    // expected
        std::size_t parameters;
    } rows[] = {
        {95300, 0x300, false, u"", 0, 0, 0},           {95311, 0x300, false, u"", -1, 1234, 1},
        {95391, 0x300, false, u"Cutoff", -1, 1234, 1}, {110999, 0x300, false, u"Cutoff", -1, 1234, 1},
        {111000, 0x300, false, u"Cutoff", 2, 55, 1},   {111001, 4, false, u"Cutoff", 2, 55, 1},
        {111359, 4, false, u"Cutoff", 2, 55, 1},       {111360, 4, true, u"Cutoff", 2, 55, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.version);
        PatchManagerRecord record;
        record.voice_allocation_mode = 4;
        record.parameters = {float_record()};
        auto m = load(r.version, record);
        EXPECT_EQ(m->GetVoiceAllocationMode(), r.mode);
        ASSERT_EQ(m->GetParameters().size(), r.parameters);
        // Nothing to look at: begin() would be the end of an empty list.
        if (r.parameters == 0) continue;
        PatchParameter_base* p = m->GetParameters().begin()->second;
        EXPECT_EQ(p->IsOldStyle(), r.old_style);
        EXPECT_EQ(p->GetName(), r.name);
        EXPECT_EQ(p->GetParameterId(), r.parameter_id);
        EXPECT_EQ(p->GetOldHandle(), r.old_handle);
    }
}

TEST_F(PatchManagerRecordTest, AnUnregisteredPersistenceIdEndsTheList) {
    PatchManagerRecord record;
    ParameterRecord unknown = float_record();
    unknown.persist_id = 77;
    // Known, unknown, known: what came before the unknown id is kept, and the valid record after
    // it is not reached.
    record.parameters = {float_record(), unknown, float_record()};
    auto m = load(115800, record);
    EXPECT_EQ(m->GetParameters().size(), 1u);
    EXPECT_FALSE(PersistanceRegistry::IsRegistered(77));
    EXPECT_TRUE(PersistanceRegistry::IsRegistered(27));
}

TEST_F(PatchManagerRecordTest, ValuesOfMissingVoicesAreReadAndDropped) {
    PatchManagerRecord record;
    ParameterRecord r = float_record();
    // Two voices with two programs each, for a parameter that has one voice. The second voice's 8
    // and 9 must still be read, or the text record that follows would start at the wrong byte.
    r.values = {{BytesOf(1.0f), BytesOf(2.0f)}, {BytesOf(8.0f), BytesOf(9.0f)}};
    ParameterRecord text = r;
    text.persist_id = 1;
    text.values = {{BytesOf(std::u16string(u"a")), {}}};
    text.metadata_text = u"wav";
    record.parameters = {r, text};
    auto m = load(115800, record);
    ASSERT_EQ(m->GetParameters().size(), 2u);
    auto it = m->GetParameters().begin();
    auto* p = dynamic_cast<PatchParameterFloat*>(it->second);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetVoiceStorageCount(), 1);
    // Fewer than 128 programs stored: growing to 128 copies program 0 over all of them.
    EXPECT_FLOAT_EQ(p->GetValue(0, 1), 1.0f);
    EXPECT_FLOAT_EQ(p->GetValue(0, 127), 1.0f);
    auto* t = dynamic_cast<PatchParameterText*>((++it)->second);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetValue(0, 0), u"a");
    EXPECT_EQ(t->GetMetaData().GetFileType(), u"wav");
}

TEST_F(PatchManagerRecordTest, TruncatedOrHostileRecordsFailCleanly) {
    PatchManagerRecord record;
    record.names = {{1, u"One"}};
    record.parameters = {float_record()};
    std::vector<uint8_t> bytes;
    load(115800, record, &bytes);
    // Cuts the record at every length from 0 to one byte short. Each must end in the archive's own
    // exception, not in a crash or a half-loaded manager.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_THROW(load_bytes(115800, part), CArchiveException) << cut;
    }
    // Huge voice and program counts are refused before anything is allocated.
    ParameterRecord hostile = float_record();
    // With no values both counts are written as 0, ready to be overwritten below.
    hostile.values = {};
    PatchManagerRecord h;
    h.parameters = {hostile};
    // Leaves out the end of the parameter list, so that the counts and the range are the last
    // bytes written. That also makes this load fail, but `hb` is filled by then.
    h.terminate = false;
    std::vector<uint8_t> hb;
    EXPECT_THROW(load(115800, h, &hb), CArchiveException);
    // Patch the zero counts to 0x7FFFFFFF and 0x10000 in place: find them after the
    // polyphonic bytes (the record ends with the counts and the range).
    const std::size_t counts = hb.size() - 8 - 8;
    const int32_t big[2] = {0x10000, 0x7FFFFFFF};
    std::memcpy(hb.data() + counts, big, 8);
    EXPECT_THROW(load_bytes(115800, hb), CArchiveException);
    // No voice stored but a program count far beyond the record: the storages would still be
    // made for every program (of every voice, for a polyphonic parameter).
    // Two counts near 2^31 make a product beyond 64 bits.
    for (const std::array<int32_t, 2> c : {std::array<int32_t, 2>{0, 0x1000000},
                                           std::array<int32_t, 2>{0x76000000, 0x76000000}}) {
        std::memcpy(hb.data() + counts, c.data(), 8);
        // Started after the bytes are patched. The exception alone is not enough: the largest
        // request must stay below 1 MiB (1 << 20), which shows the counts were refused before
        // storage was made for them.
        tl_test::AllocationCounter allocations;
        EXPECT_THROW(load_bytes(115800, hb), CArchiveException) << c[0] << " x " << c[1];
        EXPECT_LT(allocations.Largest(), 1u << 20) << c[0] << " x " << c[1];
    }
}

// The audio side reports host-class values ("ppc": flag byte, then an int32 or a text); each
// reaches the class's own setter.
TEST_F(PatchManagerTest, AudioSideValueReachesTheHostClasses) {
    struct row {
        const char16_t* control;
        int32_t number;
        std::u16string text;
    } rows[] = {
        {u"MidiChannelIn", 6, {}},
        {u"Program", 9, {}},
        {u"ProgramName", 0, u"From audio"},
    };
    // The order of the rows matters: Program moves to 9 first, so the name in the last row belongs
    // to program 9.
    for (const row& r : rows) {
        SCOPED_TRACE(r.number);
        PatchParameter_base* p = manager.FindHostControl(r.control, true);
        ASSERT_NE(p, nullptr);
        byte_output_stream out;
        const uint8_t flag = 1;
        out.Write(&flag, 1);
        // An empty text marks a numeric row; the 0 in the name row is not sent.
        if (r.text.empty()) {
            out << r.number;
        } else {
            out << r.text;
        }
        byte_input_stream in(out.data);
        p->OnMessage(ParameterMessages::kValue, in);
        // The parameter is marked as updating while it takes a value from the audio side; the mark
        // must be gone once the message is done, or later changes would still look like the audio
        // side's.
        EXPECT_FALSE(p->IsUpdatingFromAudio());
    }
    EXPECT_EQ(manager.GetMidiChannel(), 6);
    EXPECT_EQ(manager.GetProgram(), 9);
    EXPECT_EQ(manager.GetProgramName(9), u"From audio");
}
