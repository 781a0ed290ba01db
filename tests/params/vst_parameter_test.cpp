// The VST parameter entries: ordering, host values taken by the GUI side, reports to the host.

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

#include "param_fakes.h"
#include "params/CPatchManager.h"
#include "params/PatchParameter.h"
#include "params/dsp_patch_manager.h"
#include "params/dsp_patch_parameter_base.h"
#include "params/param_info_new.h"
#include "registry/Module_Info.h"

namespace {

// The plug-in: forwards the manager's reports to the entries and records host calls and the
// GUI side's own changes.
struct FakeVstPlugin : patch_plugin_link, vst_parameter_host {
    void SetCurrentProgram(int32_t) override {}
    void UpdateDisplay() override {}
    // A parameter without an entry has index -1, which fails the first test before the entries
    // pointer is read. The upper bound covers changes made while the list is still empty.
    void NotifyHostParameterChange(int32_t index, float value) override {
        if (index >= 0 && index < static_cast<int32_t>(entries->size()))
            (*entries)[index]->ReportChange(value);
    }
    intptr_t CallHost(int32_t opcode, int32_t index, intptr_t, void*, float opt) override {
        calls.push_back({opcode, index, opt});
        return 0;
    }
    // The opcode is a filler 0, since these changes share the record type of the host calls; tests
    // look only at index and value.
    void GuiValueChanged(int32_t index, float value) override { gui_changes.push_back({0, index, value}); }

    struct call {
        int32_t opcode;
        int32_t index;
        float value;
    };
    std::vector<std::unique_ptr<vst_parameter>>* entries = nullptr;
    std::vector<call> calls;
    std::vector<call> gui_changes;
};

// The default flag 0x1000000 makes the parameter persistent; passing 0 gives one that is sorted
// behind the persistent ones.
ModuleParameterDescription float_parameter(std::u16string name, uint32_t flags = 0x1000000) {
    ModuleParameterDescription d;
    d.flags = flags;
    d.datatype = DT_FLOAT;
    d.name = std::move(name);
    return d;
}

class VstParameterTest : public ::testing::Test {
protected:
    // The manager is built with the container, so the container is declared before it. The
    // registry and the plug-in link are set here, before a test registers its first parameter.
    VstParameterTest()
        : registry(7), container(100, u"Main"), module(200, u"Knobs", &container), manager(&container) {
        container.registry = &registry;
        manager.SetPluginLink(&plugin);
        plugin.entries = &entries;
    }

    // Each call takes a new parameter id, so two parameters may share a name and still be separate
    // ones.
    PatchParameter_base* add(std::u16string name, uint32_t flags = 0x1000000) {
        ModuleParameterDescription d = float_parameter(std::move(name), flags);
        d.parameter_id = next_id++;
        return manager.RegisterParameter(&module, d);
    }

    // The plug-in constructor's steps.
    void build_list() {
        // Entries are first appended in the manager's order, then sorted and given their index and
        // host. Indexes are final only after the second step, so tests register their parameters
        // before calling this and expect no reports through an entry until then.
        std::vector<PatchParameter_base*> in_map_order;
        for (const auto& [m, p] : manager.GetParameters()) in_map_order.push_back(p);
        append_vst_parameters(in_map_order, entries);
        order_and_attach_vst_parameters(entries, &plugin);
    }

    // The cast is unchecked: it relies on the list holding param_info_new objects, and i must be
    // below the entry count.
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

    // Both names starting with 0 would sort ahead of the letters, so only the flags can put one
    // last and leave the other out. Z (0x5A) comes before a (0x61), and a before ab because a
    // prefix sorts first.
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

// The sort has to be stable: if equal names could swap, the host's index for a parameter would
// depend on the sorting and not on the manager's order.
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
    // Set before the list exists, so no report can carry it to the entry: the entry has to take
    // the current value when it is made or attached.
    p->SetNormalized(0.25f);
    build_list();
    EXPECT_EQ(entry(0)->GetName(), u"Cutoff");
    EXPECT_EQ(entry(0)->GetDisplay(), p->GetValueText());
    EXPECT_EQ(entry(0)->GetLabel(), u"");
    EXPECT_FLOAT_EQ(entry(0)->GetNormalizedAt(-1), 0.25f);
    EXPECT_FALSE(entry(0)->IgnoresPrograms());
    EXPECT_EQ(entry(0)->GetHandle(), p->GetHandle());
    EXPECT_TRUE(entry(0)->IsAutomatable());
    EXPECT_FALSE(entry(0)->IsAutomationDisabled());
}

// ---- Host values on the GUI thread, and reports ----

// The GUI side takes the host's value into the program it was set for: not reported back to
// the host, not written back as a change of the GUI side's, not sent to the audio side.
TEST_F(VstParameterTest, HostValueTakenByTheGuiSideGoesToItsProgramAndNowhereElse) {
    PatchParameter_base* p = add(u"Gain");
    build_list();
    FakeSink sink;
    manager.SetMessageSink(&sink);
    // Program 0 is the current one, which GetNormalized reads. Program 3 is not, so the second
    // value must be stored there without disturbing the 0.75 just set.
    entry(0)->TakeHostValue(0.75f, 0);
    entry(0)->TakeHostValue(0.25f, 3);
    EXPECT_FLOAT_EQ(p->GetNormalized(), 0.75f);
    EXPECT_FLOAT_EQ(p->GetNormalizedAt(3), 0.25f);
    EXPECT_FLOAT_EQ(entry(0)->GetNormalizedAt(3), 0.25f);
    EXPECT_FALSE(entry(0)->IsSettingFromHost());
    EXPECT_TRUE(plugin.calls.empty());
    EXPECT_TRUE(plugin.gui_changes.empty());
    EXPECT_TRUE(sink.log.empty());
    // The sink is local and goes before the manager, so the manager must let go of it here.
    manager.SetMessageSink(nullptr);
}

TEST_F(VstParameterTest, PanelEditIsReportedOnceAndAnEqualValueIsNot) {
    // A first parameter that is never edited moves the edited one to index 1, so a report that
    // carried a default index of 0 would fail.
    add(u"a");
    PatchParameter_base* p = add(u"b");
    build_list();
    // The edit travels from the parameter through the manager to the plug-in link, which hands it
    // to the entry, and the entry calls the host.
    p->SetNormalized(0.5f);
    ASSERT_EQ(plugin.calls.size(), 1u);
    EXPECT_EQ(plugin.calls[0].opcode, vst_parameter::kAudioMasterAutomate);
    EXPECT_EQ(plugin.calls[0].index, 1);
    EXPECT_FLOAT_EQ(plugin.calls[0].value, 0.5f);
    p->SetNormalized(0.5f);
    // Goes straight to the entry, past the parameter and the manager, so the entry itself has to
    // recognise a value it already reported.
    entry(1)->ReportChange(0.5f);
    EXPECT_EQ(plugin.calls.size(), 1u);
    // What the host reads follows the edit.
    ASSERT_FALSE(plugin.gui_changes.empty());
    EXPECT_EQ(plugin.gui_changes[0].index, 1);
    EXPECT_FLOAT_EQ(plugin.gui_changes[0].value, 0.5f);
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
    // The flags are set after the list is built because a parameter that is private beforehand
    // gets no entry, and there would be nothing to report through.
    p->SetSuppressHostReport(c.suppress);
    p->SetPrivate(c.make_private);
    entry(0)->ReportChange(0.3f);
    EXPECT_EQ(plugin.calls.size(), c.expect_report ? 1u : 0u) << c.what;
    ASSERT_EQ(plugin.gui_changes.size(), 1u) << c.what;  // what the host reads follows either way
    EXPECT_FLOAT_EQ(plugin.gui_changes[0].value, 0.3f) << c.what;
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
    const struct {
        float in;
        float stored;
    } cases[] = {{1.5f, 1.0f}, {-3.0f, 0.0f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f}, {0.4f, 0.4f}};
    // The rows run in order on one parameter, and the NaN row depends on it: it expects 0.0
    // because -3.0 was just clamped to that. Moved behind the 0.4 row, it would have to expect
    // 0.4.
    for (const auto& c : cases) {
        entry(0)->TakeHostValue(c.in, 0);
        EXPECT_FLOAT_EQ(p->GetNormalized(), c.stored) << c.in;
    }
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
        // Each row starts from 4.0, so a refused NaN has a known value to leave behind. The stored
        // column is not used for NaN; the check takes this value instead.
        p->SetField(FT_VALUE, &before, 4, 0, -1);
        p->SetField(FT_VALUE, &c.in, 4, 0, -1);
        ASSERT_EQ(p->GetFieldSize(FT_VALUE, 0, -1), 4);
        float stored = 0.0f;
        void* copy = p->GetField(FT_VALUE, 0, -1);  // malloc'd
        ASSERT_NE(copy, nullptr);
        std::memcpy(&stored, copy, 4);
        std::free(copy);
        const float expected = std::isnan(c.in) ? before : c.stored;
        // Exact comparison works here because 0, 4 and 10 have exact float forms and clamping
        // gives back the limit itself.
        EXPECT_EQ(stored, expected) << c.in;
        EXPECT_TRUE(std::isfinite(entry(0)->GetNormalizedAt(-1))) << c.in;
    }
    // Host values: NaN keeps the old value, infinity is the end of the range.
    entry(0)->TakeHostValue(0.5f, 0);
    entry(0)->TakeHostValue(std::numeric_limits<float>::quiet_NaN(), 0);
    EXPECT_FLOAT_EQ(p->GetNormalized(), 0.5f);
    // Host values are normalized, so infinity ends at 1.0 here, where the same input written as a
    // plain value above ended at 10.
    entry(0)->TakeHostValue(inf, 0);
    EXPECT_FLOAT_EQ(p->GetNormalized(), 1.0f);
}

// A parameter made at load (its module's description does not declare it, so the project
// stores no handle for it) gets the same handle in every process: chunks and presets saved in
// one process find it in another, whatever the time of day.
TEST(ParameterHandles, ParameterMadeAtLoadHasTheSameHandleInEveryProcess) {
    // Everything but the seed is the same in both: the handles 100 and 200, the parameter ids and
    // the names. A handle that drew on the registry's time seed would therefore differ between the
    // two.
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
    // Equal handles across processes would also come from one constant, so the two parameters of a
    // single process must differ as well.
    EXPECT_NE(saved_a->GetHandle(), saved_b->GetHandle());
    EXPECT_GT(saved_a->GetHandle(), 0);
}

}  // namespace
