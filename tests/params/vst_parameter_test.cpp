// The VST parameter entries: ordering, host values on either thread, reports to the host.

#include "params/vst_parameter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "engine/TlAudioMaster.h"
#include "param_fakes.h"
#include "params/CPatchManager.h"
#include "params/PatchParameter.h"
#include "params/dsp_patch_manager.h"
#include "params/dsp_patch_parameter_base.h"
#include "params/param_info_new.h"
#include "params/param_info_patch.h"
#include "registry/Module_Info.h"

namespace {

// The plug-in: forwards the manager's reports to the entries and records host calls.
struct FakeVstPlugin : patch_plugin_link, vst_parameter_host {
    void SetCurrentProgram(int32_t) override {}
    void UpdateDisplay() override {}
    void NotifyHostParameterChange(int32_t index, float value) override {
        if (index >= 0 && index < static_cast<int32_t>(entries->size()))
            (*entries)[index]->ReportChange(value);
    }
    intptr_t CallHost(int32_t opcode, int32_t index, intptr_t, void*, float opt) override {
        calls.push_back({opcode, index, opt});
        return 0;
    }
    dsp_patch_manager* GetMainDspPatchManager() override { return dsp_manager; }
    void ReapplyHostValuesAfter(uint64_t stamp, TlAudioMaster* master) override {
        if (entries != nullptr)
            for (auto& e : *entries) e->ReapplyIfNewer(stamp, master);
    }
    void SetReportStamp(uint64_t stamp) override { report_stamp = stamp; }
    uint64_t GetReportStamp() const override { return report_stamp; }
    uint64_t ReportStamp() override { return report_stamp; }
    uint64_t ProgramCallStamp() override { return program_stamp; }
    int32_t HostProgram() override { return host_program; }

    struct call {
        int32_t opcode;
        int32_t index;
        float value;
    };
    std::vector<std::unique_ptr<vst_parameter>>* entries = nullptr;
    std::vector<call> calls;
    dsp_patch_manager* dsp_manager = nullptr;
    uint64_t report_stamp = 0;
    uint64_t program_stamp = 0;
    int32_t host_program = -1;
};

// An audio twin that records the host values it receives.
class FakeTwin : public dsp_patch_parameter_base {
public:
    void SetFromNormalized(int64_t, int32_t, float) override {}
    bool IsVariableSize() const override { return false; }
    int32_t GetFixedSize() const override { return 4; }
    void ReadMetaData(my_input_stream&) override {}
    void TakeValueFromPlug(int32_t, UPlug*) override {}
    float GetNormalized() override { return last.load(); }
    void SetNormalizedFromHost(float x, int32_t program = -1) override {
        last.store(x);
        last_program.store(program);
        applied.fetch_add(1);
    }
    void SetDefaultFromText(const std::u16string&) override {}

    std::atomic<float> last{-1.0f};
    std::atomic<int32_t> last_program{-1};  // as given: -1 for the effective program
    std::atomic<int> applied{0};
};

ModuleParameterDescription float_parameter(std::u16string name, uint32_t flags = 0x1000000) {
    ModuleParameterDescription d;
    d.flags = flags;
    d.datatype = DT_FLOAT;
    d.name = std::move(name);
    return d;
}

class VstParameterTest : public ::testing::Test {
protected:
    VstParameterTest()
        : registry(7), container(100, u"Main"), module(200, u"Knobs", &container), manager(&container) {
        container.registry = &registry;
        manager.SetPluginLink(&plugin);
        plugin.entries = &entries;
    }

    PatchParameter_base* add(std::u16string name, uint32_t flags = 0x1000000) {
        ModuleParameterDescription d = float_parameter(std::move(name), flags);
        d.parameter_id = next_id++;
        return manager.RegisterParameter(&module, d);
    }

    // The plug-in constructor's steps.
    void build_list() {
        std::vector<PatchParameter_base*> in_map_order;
        for (const auto& [m, p] : manager.GetParameters()) in_map_order.push_back(p);
        append_vst_parameters(in_map_order, entries);
        order_and_attach_vst_parameters(entries, &plugin);
    }

    param_info_new* entry(int32_t i) {
        return static_cast<param_info_new*>(entries[static_cast<size_t>(i)].get());
    }

    HandleRegistry registry;
    FakeModule container;
    FakeModule module;
    CPatchManager manager;
    FakeVstPlugin plugin;
    std::vector<std::unique_ptr<vst_parameter>> entries;
    int32_t next_id = 0;
};

// ---- The list ----

TEST_F(VstParameterTest, OrderIsPersistentFirstThenByNameAndPrivateParametersGetNoEntry) {
    PatchParameter_base* b = add(u"b");
    PatchParameter_base* hidden = add(u"0 private", 0x1000000 | 0x20000);
    PatchParameter_base* a = add(u"a");
    PatchParameter_base* volatile_one = add(u"0 not persistent", 0);
    PatchParameter_base* c = add(u"c");
    PatchParameter_base* ab = add(u"ab");
    PatchParameter_base* capital = add(u"Z");  // code units: upper case before lower case
    build_list();

    const std::vector<PatchParameter_base*> expected = {capital, a, ab, b, c, volatile_one};
    ASSERT_EQ(entries.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(entry(static_cast<int32_t>(i))->GetParameter(), expected[i]) << i;
        EXPECT_EQ(expected[i]->GetVstIndex(), static_cast<int32_t>(i));
        EXPECT_EQ(entry(static_cast<int32_t>(i))->GetIndex(), static_cast<int32_t>(i));
    }
    EXPECT_EQ(hidden->GetVstIndex(), -1);
    EXPECT_TRUE(entry(0)->IsPersistent());
    EXPECT_FALSE(entry(5)->IsPersistent());
}

TEST_F(VstParameterTest, EqualNamesKeepCollectionOrder) {
    PatchParameter_base* first = add(u"Level");
    PatchParameter_base* second = add(u"Level");
    build_list();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entry(0)->GetParameter(), first);
    EXPECT_EQ(entry(1)->GetParameter(), second);
}

TEST_F(VstParameterTest, EntryShowsNameDisplayAndCachedValue) {
    PatchParameter_base* p = add(u"Cutoff");
    p->SetNormalized(0.25f);
    build_list();
    EXPECT_EQ(entry(0)->GetName(), u"Cutoff");
    EXPECT_EQ(entry(0)->GetDisplay(), p->GetValueText());
    EXPECT_EQ(entry(0)->GetLabel(), u"");
    EXPECT_FLOAT_EQ(entry(0)->GetValue(), 0.25f);
    EXPECT_TRUE(entry(0)->IsAutomatable());
    EXPECT_FALSE(entry(0)->IsAutomationDisabled());
}

// ---- Host values on the GUI thread, and reports ----

TEST_F(VstParameterTest, HostValueOnGuiThreadReachesParameterAndIsNotReportedBack) {
    PatchParameter_base* p = add(u"Gain");
    build_list();
    entry(0)->SetFromHost(0.75f, 0);
    EXPECT_FLOAT_EQ(p->GetNormalized(), 0.75f);
    EXPECT_FLOAT_EQ(entry(0)->GetValue(), 0.75f);
    EXPECT_FALSE(entry(0)->IsSettingFromHost());
    EXPECT_TRUE(plugin.calls.empty());
}

TEST_F(VstParameterTest, PanelEditIsReportedOnceAndAnEqualValueIsNot) {
    add(u"a");
    PatchParameter_base* p = add(u"b");
    build_list();
    p->SetNormalized(0.5f);
    ASSERT_EQ(plugin.calls.size(), 1u);
    EXPECT_EQ(plugin.calls[0].opcode, vst_parameter::kAudioMasterAutomate);
    EXPECT_EQ(plugin.calls[0].index, 1);
    EXPECT_FLOAT_EQ(plugin.calls[0].value, 0.5f);
    p->SetNormalized(0.5f);
    entry(1)->ReportChange(0.5f);
    EXPECT_EQ(plugin.calls.size(), 1u);
}

struct report_case {
    const char* what;
    bool suppress;
    bool make_private;
    bool expect_report;
};

class ReportRules : public VstParameterTest, public ::testing::WithParamInterface<report_case> {};

TEST_P(ReportRules, ReportFollowsTheParameterFlags) {
    const report_case& c = GetParam();
    PatchParameter_base* p = add(u"x");
    build_list();
    p->SetSuppressHostReport(c.suppress);
    p->SetPrivate(c.make_private);
    entry(0)->ReportChange(0.3f);
    EXPECT_EQ(plugin.calls.size(), c.expect_report ? 1u : 0u) << c.what;
    EXPECT_FLOAT_EQ(entry(0)->GetValue(), 0.3f) << c.what;  // cached either way
}

const report_case kReportCases[] = {
    {"plain change", false, false, true},
    {"suppressed while a chunk loads", true, false, false},
    {"private parameter", false, true, false},
};

INSTANTIATE_TEST_SUITE_P(Table, ReportRules, ::testing::ValuesIn(kReportCases));

TEST_F(VstParameterTest, HostValuesAreClampedAndNaNIgnored) {
    PatchParameter_base* p = add(u"x");
    build_list();
    TlAudioMaster master(nullptr);
    const struct {
        float in;
        float cached;
    } cases[] = {{1.5f, 1.0f}, {-3.0f, 0.0f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f}, {0.4f, 0.4f}};
    for (const auto& c : cases) {
        entry(0)->SetFromHost(c.in, 0);
        EXPECT_FLOAT_EQ(entry(0)->GetValue(), c.cached) << c.in;
        EXPECT_FLOAT_EQ(p->GetNormalized(), c.cached) << c.in;
    }
    entry(0)->QueueFromHost(std::numeric_limits<float>::quiet_NaN(), &master.HostParameters());
    EXPECT_FALSE(entry(0)->IsQueued());
    EXPECT_FLOAT_EQ(entry(0)->GetValue(), 0.4f);
}

// ---- Host values on other threads ----

class QueuedValues : public VstParameterTest {
protected:
    void SetUp() override {
        parameter = add(u"Level");
        build_list();
        master.RegisterObjectAs(&twin, parameter->GetHandle());
    }
    void TearDown() override { master.UnregisterObject(&twin); }

    TlAudioMaster master{nullptr};
    FakeTwin twin;
    PatchParameter_base* parameter = nullptr;
};

TEST_F(QueuedValues, TwoValuesBeforeTheBlockApplyOnlyTheSecond) {
    entry(0)->QueueFromHost(0.2f, &master.HostParameters());
    entry(0)->QueueFromHost(0.6f, &master.HostParameters());
    EXPECT_TRUE(entry(0)->IsQueued());
    EXPECT_EQ(twin.applied.load(), 0);
    master.ProcessBlock(64);
    EXPECT_EQ(twin.applied.load(), 1);
    EXPECT_FLOAT_EQ(twin.last.load(), 0.6f);
    EXPECT_FALSE(entry(0)->IsQueued());
    // The GUI side is not touched from the host's thread.
    EXPECT_FLOAT_EQ(parameter->GetNormalized(), 0.0f);
    EXPECT_TRUE(plugin.calls.empty());
    // The entry is queued again by the next value.
    entry(0)->QueueFromHost(0.1f, &master.HostParameters());
    master.ProcessBlock(64);
    EXPECT_EQ(twin.applied.load(), 2);
    EXPECT_FLOAT_EQ(twin.last.load(), 0.1f);
}

TEST_F(QueuedValues, ValueWithoutTwinIsDroppedAndTheEntryCanQueueAgain) {
    master.UnregisterObject(&twin);
    entry(0)->QueueFromHost(0.3f, &master.HostParameters());
    master.ProcessBlock(64);
    EXPECT_FALSE(entry(0)->IsQueued());
    EXPECT_EQ(twin.applied.load(), 0);
    master.RegisterObjectAs(&twin, parameter->GetHandle());
    entry(0)->QueueFromHost(0.9f, &master.HostParameters());
    master.ProcessBlock(64);
    EXPECT_FLOAT_EQ(twin.last.load(), 0.9f);
}

TEST_F(QueuedValues, ValueBeforeTheMasterExistsIsQueuedWhenItStarts) {
    entry(0)->QueueFromHost(0.35f, nullptr);
    EXPECT_FALSE(entry(0)->IsQueued());
    EXPECT_FLOAT_EQ(entry(0)->GetValue(), 0.35f);
    EXPECT_TRUE(entry(0)->QueuePending(&master.HostParameters()));
    EXPECT_FALSE(entry(0)->QueuePending(&master.HostParameters()));  // once
    master.ProcessBlock(64);
    EXPECT_FLOAT_EQ(twin.last.load(), 0.35f);
}

TEST_F(QueuedValues, ConcurrentHostThreadNeverLosesTheLastValue) {
    // A host thread sends rising values while the audio thread runs blocks; whatever the
    // interleaving, the value applied last is the value sent last.
    constexpr int kValues = 20000;
    std::atomic<bool> done{false};
    std::thread audio([&] {
        while (!done.load()) master.ProcessBlock(16);
        master.ProcessBlock(16);
    });
    for (int i = 1; i <= kValues; ++i) entry(0)->QueueFromHost(static_cast<float>(i) / kValues, &master.HostParameters());
    done.store(true);
    audio.join();
    EXPECT_FLOAT_EQ(twin.last.load(), 1.0f);
    EXPECT_FALSE(entry(0)->IsQueued());
}

// ---- The program entry ----

TEST(ParamInfoPatch, ShowsAsAHiddenProgramEntry) {
    param_info_patch e;
    EXPECT_EQ(e.GetName(), u"Program");
    EXPECT_EQ(e.GetDisplay(), u"");
    EXPECT_EQ(e.GetLabel(), u"");
    EXPECT_EQ(e.GetValue(), 0.0f);
    EXPECT_FALSE(e.IsAutomatable());
    EXPECT_FALSE(e.IsAutomationDisabled());
    EXPECT_FALSE(e.IsPersistent());
    e.SetFromHost(0.5f, 0);  // nothing to do
}

TEST(ParamInfoPatch, QueuedProgramIsSelectedOnTheAudioSideAtTheNextBlock) {
    TlAudioMaster master(nullptr);
    dsp_patch_manager dsp(nullptr);
    FakeVstPlugin plugin;
    plugin.dsp_manager = &dsp;
    param_info_patch e;
    e.Attach(&plugin, 0);
    e.QueueFromHost(3.0f, &master.HostParameters());
    e.QueueProgram(7, &master.HostParameters());  // a second change before the block replaces the first
    EXPECT_EQ(dsp.GetCurrentProgram(), 0);
    master.ProcessBlock(32);
    EXPECT_EQ(dsp.GetCurrentProgram(), 7);
    EXPECT_FALSE(e.IsQueued());
    // Not a program number: ignored.
    e.QueueFromHost(-1.0f, &master.HostParameters());
    e.QueueFromHost(std::numeric_limits<float>::infinity(), &master.HostParameters());
    EXPECT_FALSE(e.IsQueued());
    // Without an audio-side manager the change is dropped, and the entry queues again later.
    plugin.dsp_manager = nullptr;
    e.QueueProgram(9, &master.HostParameters());
    master.ProcessBlock(32);
    EXPECT_FALSE(e.IsQueued());
    EXPECT_EQ(dsp.GetCurrentProgram(), 7);
}

// ---- What the host reads back, and the order of host calls ----

// A change the host is not told of (a chunk loading, an echo of the host's own value from the
// audio side) still moves the entry's value: getParameter answers what the parameter holds.
TEST_F(VstParameterTest, ValueReadBackFollowsChangesTheHostIsNotToldOf) {
    PatchParameter_base* p = add(u"Level");
    build_list();
    for (const bool suppress : {true, false}) {
        p->SetSuppressHostReport(suppress);
        const float x = suppress ? 0.3f : 0.6f;
        p->SetNormalized(x);
        EXPECT_FLOAT_EQ(entry(0)->GetValue(), p->GetNormalized()) << suppress;
    }
    p->SetSuppressHostReport(false);
    ASSERT_EQ(plugin.calls.size(), 1u);  // only the change that was not suppressed
    EXPECT_FLOAT_EQ(plugin.calls[0].value, 0.6f);
}

// A twin that notes which program the audio side had when each host value reached it.
class ProgramNotingTwin : public FakeTwin {
public:
    void SetNormalizedFromHost(float x, int32_t program = -1) override {
        FakeTwin::SetNormalizedFromHost(x, program);
        programs.push_back(program >= 0 ? program : dsp != nullptr ? dsp->GetCurrentProgram() : -1);
    }
    dsp_patch_manager* dsp = nullptr;
    std::vector<int32_t> programs;
};

// The host sets a value, changes the program, then sets the value again, all before the next
// block: the entry already waits in the ring ahead of the program, yet its second value came
// last and must be what plays after the program.
TEST_F(VstParameterTest, ValueSetAfterAProgramChangeWinsWhateverItsPlaceInTheRing) {
    PatchParameter_base* parameter = add(u"Level");
    build_list();
    TlAudioMaster master(nullptr);
    dsp_patch_manager dsp(nullptr);
    plugin.dsp_manager = &dsp;
    ProgramNotingTwin twin;
    twin.dsp = &dsp;
    master.RegisterObjectAs(&twin, parameter->GetHandle());
    param_info_patch program;
    program.Attach(&plugin, -1);
    HostParameterRing& ring = master.HostParameters();

    entry(0)->QueueFromHost(0.2f, &ring);
    program.QueueProgram(3, &ring);
    entry(0)->QueueFromHost(0.137f, &ring);
    master.ProcessBlock(32);
    EXPECT_EQ(dsp.GetCurrentProgram(), 3);
    ASSERT_FALSE(twin.programs.empty());
    EXPECT_EQ(twin.programs.back(), 3);  // applied after the program
    EXPECT_FLOAT_EQ(twin.last.load(), 0.137f);

    // The other order: a value set before the program, applied after it, does not undo it.
    twin.programs.clear();
    entry(0)->QueueFromHost(0.9f, &ring);  // not in the ring yet: pushed now
    program.QueueProgram(5, &ring);        // numbered after the value
    master.ProcessBlock(32);
    EXPECT_EQ(dsp.GetCurrentProgram(), 5);
    for (int32_t p : twin.programs) EXPECT_NE(p, 5) << "a value older than the program was applied after it";

    // A value one block after the program plays and stays.
    entry(0)->QueueFromHost(0.4f, &ring);
    master.ProcessBlock(32);
    EXPECT_FLOAT_EQ(twin.last.load(), 0.4f);
    EXPECT_FLOAT_EQ(entry(0)->GetValue(), 0.4f);
    master.UnregisterObject(&twin);
}

// A value the host sets away from the GUI thread is for the program the host reads at that
// moment, whatever the audio side plays when it applies the value (a program chosen on the GUI
// thread may still be on its way there); applied again after a GUI-side call's messages, it
// goes to that program again. A value set on the GUI thread went as a message of its own and
// is never applied again from here (it would land in whatever program plays by then).
TEST_F(VstParameterTest, HostValuesGoToTheProgramTheHostReadWhenSettingThem) {
    PatchParameter_base* parameter = add(u"Level");
    build_list();
    TlAudioMaster master(nullptr);
    dsp_patch_manager dsp(nullptr);
    plugin.dsp_manager = &dsp;
    ProgramNotingTwin twin;
    twin.dsp = &dsp;
    master.RegisterObjectAs(&twin, parameter->GetHandle());
    HostParameterRing& ring = master.HostParameters();
    dsp.SetProgram(1);

    plugin.host_program = 5;  // chosen on the GUI thread, not played yet
    entry(0)->QueueFromHost(0.3f, &ring);
    master.ProcessBlock(32);
    ASSERT_EQ(twin.programs.size(), 1u);
    EXPECT_EQ(twin.programs.back(), 5);

    // A GUI-side call numbered before the value: the value goes to its program again.
    const uint64_t gui_call = entry(0)->Stamp() - 1;
    plugin.ReapplyHostValuesAfter(gui_call, &master);
    ASSERT_EQ(twin.programs.size(), 2u);
    EXPECT_EQ(twin.programs.back(), 5);
    EXPECT_FLOAT_EQ(twin.last.load(), 0.3f);

    // The host's latest value was set on the GUI thread: nothing is applied from here.
    const uint64_t earlier = ring.NextStamp();
    entry(0)->SetFromHost(0.6f, ring.NextStamp());
    dsp.SetProgram(6);  // a MIDI program change meanwhile
    plugin.ReapplyHostValuesAfter(earlier, &master);
    EXPECT_EQ(twin.programs.size(), 2u) << "a GUI-thread value was applied to program " << twin.programs.back();
    master.UnregisterObject(&twin);
}

// After the audio side changed the program (on the host's audio thread, or by MIDI) the host
// reads that program's values at once, until the host sets a newer value; the news of an
// older change does not replace a newer value.
TEST_F(VstParameterTest, TheHostReadsTheProgramTheAudioSideChangedTo) {
    PatchParameter_base* parameter = add(u"Level");
    build_list();
    TlAudioMaster master(nullptr);
    FakeTwin twin;
    master.RegisterObjectAs(&twin, parameter->GetHandle());
    HostParameterRing& ring = master.HostParameters();
    parameter->SetNormalized(0.2f);
    ASSERT_NEAR(entry(0)->GetValue(), 0.2f, 1e-6f);

    twin.last.store(0.7f);  // the new program's value on the audio side
    const uint64_t change = ring.NextStamp();
    entry(0)->TakeProgramValue(change, &master);
    EXPECT_NEAR(entry(0)->GetValue(), 0.7f, 1e-6f);

    entry(0)->QueueFromHost(0.4f, &ring);  // set after the change
    EXPECT_NEAR(entry(0)->GetValue(), 0.4f, 1e-6f);
    twin.last.store(0.9f);
    entry(0)->TakeProgramValue(change, &master);
    EXPECT_NEAR(entry(0)->GetValue(), 0.4f, 1e-6f);
    master.UnregisterObject(&twin);
}

// What the host reads back after the audio side reports the current program's value, written
// at ring number `stamp`: a program change the GUI side made after that report showed the
// program's value as the GUI side knew it then, and the report is newer news of that same
// program, so it stands; a host value set after both the report and the last program change
// is still on its way to the audio side and stands over it.
TEST_F(VstParameterTest, TheAudioSidesNewsOfTheCurrentProgramOutranksAnEarlierViewOfIt) {
    PatchParameter_base* p = add(u"Level");
    build_list();
    TlAudioMaster master(nullptr);
    HostParameterRing& ring = master.HostParameters();
    auto report = [&](float normalized, uint64_t stamp) {
        const auto* typed = static_cast<PatchParameterFloat*>(p);
        const float minimum = typed->GetMetaData().GetMinimum();
        const float value = minimum + (typed->GetMetaData().GetMaximum() - minimum) * normalized;
        const std::vector<uint8_t> bytes = AudioReport(0, value, stamp, 0, false);
        byte_input_stream in(bytes);
        p->OnMessage(ParameterMessages::kValue, in);
    };

    // The audio side reports at 1; the GUI side changes the program at 2, showing 0.5.
    const uint64_t reported = ring.NextStamp();
    plugin.program_stamp = plugin.report_stamp = ring.NextStamp();
    p->SetNormalized(0.5f);
    plugin.report_stamp = 0;
    report(0.25f, reported);
    EXPECT_NEAR(entry(0)->GetValue(), 0.25f, 1e-6f);

    // The host sets a value on its audio thread; a report written before that value does not
    // replace it.
    const uint64_t before_host = ring.NextStamp();
    entry(0)->QueueFromHost(0.8f, &ring);
    report(0.1f, before_host);
    EXPECT_NEAR(entry(0)->GetValue(), 0.8f, 1e-6f);

    // A program change after that host value: the host value is superseded, the report stands.
    plugin.program_stamp = ring.NextStamp();
    report(0.3f, before_host);
    EXPECT_NEAR(entry(0)->GetValue(), 0.3f, 1e-6f);

    // The audio side changes to program 1 as change `older`; before its news arrives the GUI
    // side loads a state (which picks no program) as a later change. Program 1's value, as
    // the state left it, is what plays, and what the host reads.
    const uint64_t older = ring.NextStamp();
    plugin.program_stamp = plugin.report_stamp = ring.NextStamp();
    p->SetNormalized(0.6f);
    const auto* typed = static_cast<PatchParameterFloat*>(p);
    const float minimum = typed->GetMetaData().GetMinimum();
    const float program1 = minimum + (typed->GetMetaData().GetMaximum() - minimum) * 0.35f;
    p->SetField(FT_VALUE, &program1, 4, 0, 1);
    plugin.report_stamp = 0;
    manager.SetProgramFromAudio(1, older);
    EXPECT_EQ(manager.GetProgram(), 1);
    EXPECT_NEAR(entry(0)->GetValue(), 0.35f, 1e-6f);
}

// Values from outside (a chunk, a preset, a project, the host) are finite and in range; a NaN
// is refused and the old value stays.
TEST_F(VstParameterTest, StoredValuesAreFiniteAndInRange) {
    PatchParameter_base* p = add(u"Level");  // 0..10
    build_list();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float in;
        float stored;
    } cases[] = {{4.0f, 4.0f},  {1e6f, 10.0f}, {-1e6f, 0.0f}, {inf, 10.0f},
                 {-inf, 0.0f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
    for (const auto& c : cases) {
        const float before = 4.0f;
        p->SetField(FT_VALUE, &before, 4, 0, -1);
        p->SetField(FT_VALUE, &c.in, 4, 0, -1);
        ASSERT_EQ(p->GetFieldSize(FT_VALUE, 0, -1), 4);
        float stored = 0.0f;
        void* copy = p->GetField(FT_VALUE, 0, -1);  // malloc'd
        ASSERT_NE(copy, nullptr);
        std::memcpy(&stored, copy, 4);
        std::free(copy);
        const float expected = std::isnan(c.in) ? before : c.stored;
        EXPECT_EQ(stored, expected) << c.in;
        EXPECT_TRUE(std::isfinite(entry(0)->GetValue())) << c.in;
    }
    // Host values: NaN keeps the old value, infinity is the end of the range.
    entry(0)->SetFromHost(0.5f, 0);
    entry(0)->SetFromHost(std::numeric_limits<float>::quiet_NaN(), 0);
    EXPECT_FLOAT_EQ(p->GetNormalized(), 0.5f);
    entry(0)->SetFromHost(inf, 0);
    EXPECT_FLOAT_EQ(p->GetNormalized(), 1.0f);
}

// A parameter made at load (its module's description does not declare it, so the project
// stores no handle for it) gets the same handle in every process: chunks and presets saved in
// one process find it in another, whatever the time of day.
TEST(ParameterHandles, ParameterMadeAtLoadHasTheSameHandleInEveryProcess) {
    struct process {
        explicit process(uint32_t time_seed)
            : registry(time_seed), container(100, u"Main"), module(200, u"Knobs", &container), manager(&container) {
            container.registry = &registry;
        }
        HandleRegistry registry;
        FakeModule container;
        FakeModule module;
        CPatchManager manager;
    };
    process saved(1700000000u);
    process loaded(1700000001u);  // one second later
    ModuleParameterDescription a = float_parameter(u"Level");
    a.parameter_id = 3;
    ModuleParameterDescription b = float_parameter(u"Pan");
    b.parameter_id = 4;
    PatchParameter_base* saved_a = saved.manager.RegisterParameter(&saved.module, a);
    PatchParameter_base* saved_b = saved.manager.RegisterParameter(&saved.module, b);
    PatchParameter_base* loaded_a = loaded.manager.RegisterParameter(&loaded.module, a);
    PatchParameter_base* loaded_b = loaded.manager.RegisterParameter(&loaded.module, b);
    ASSERT_NE(saved_a, nullptr);
    ASSERT_NE(loaded_b, nullptr);
    EXPECT_EQ(saved_a->GetHandle(), loaded_a->GetHandle());
    EXPECT_EQ(saved_b->GetHandle(), loaded_b->GetHandle());
    EXPECT_NE(saved_a->GetHandle(), saved_b->GetHandle());
    EXPECT_GT(saved_a->GetHandle(), 0);
}

}  // namespace
