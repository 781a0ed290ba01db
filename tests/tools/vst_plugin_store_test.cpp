// A "VST Plugin" module's record written back and read into a fresh module: the plug-in's
// state as it is now (the bank chunk, or every program's values: the current one's from the
// plug-in, the others' as captured when they were left or as loaded), its names, current
// program, controllers and panel place; storing never selects another program. A module
// whose plug-in is missing writes back the record it read.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/vst-plugins/TestSynthProbe.h"
#include "document/CContainer.h"
#include "document/Ctl_VST_Plugin.h"
#include "document/VstPluginRecordWriter.h"
#include "hosting/parameter_vst.h"
#include "platform/MemFile.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "platform/archive/CArchive.h"
#include "shell/ContainerProjectModel.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "tools/loaded_project.h"

namespace {

namespace fs = std::filesystem;

// The kind sits in bits 24 and up with the controller number below it, so one int32_t comparison
// checks both. These are the ids the tests attach to parameters and expect to find again.
constexpr int32_t kStoreCc7 = (parameter_vst::kKindController << 24) | 7;
constexpr int32_t kStoreNrpn = (parameter_vst::kKindNrpn << 24) | 130;

// Falls back to the working directory when TL_BINARY_DIR is unset, because building a std::string
// from a null pointer is undefined behaviour.
std::string store_test_plugins() {
    const char* dir = std::getenv("TL_BINARY_DIR");
    return std::string(dir != nullptr ? dir : ".") + "/test-plugins";
}

// What a project stores for its one hosted plug-in (values exact in the description's text).
struct vst_stored_record {
    // The strings of this struct are pasted into the JSON without escaping, so they must hold no
    // quotes or backslashes.
    const char* plugin;
    bool chunks = false;
    int32_t parameter_count = 0;
    int32_t current = 0;
    std::vector<std::u16string> names;
    // When empty, the key is left out of the description altogether, while empty names, values and
    // controllers are still written as empty arrays.
    std::string chunk;
    // One inner list per program. A list may be shorter than parameter_count, and there may be
    // fewer lists than the plug-in has programs; the "three" record below relies on both.
    std::vector<std::vector<float>> values;
    std::vector<int32_t> controllers;
};

std::string VstStoredJson(const vst_stored_record& s) {
    std::string j = std::string(R"({ "plugin": ")") + s.plugin + R"(", "chunks": )" + (s.chunks ? "true" : "false") +
                    R"(, "parameter_count": )" + std::to_string(s.parameter_count) +
                    R"(, "current_program": )" + std::to_string(s.current) + R"(, "program_names": [)";
    // The separator carries the opening quote of the next name, so {A, B} gives "A", "B" and an
    // empty list gives nothing between the brackets.
    for (std::size_t i = 0; i < s.names.size(); ++i) j += (i ? ", \"" : "\"") + platform::utf16_to_utf8(s.names[i]) + "\"";
    j += "], \"values\": [";
    for (std::size_t p = 0; p < s.values.size(); ++p) {
        j += p ? ", [" : "[";
        for (std::size_t k = 0; k < s.values[p].size(); ++k) j += (k ? ", " : "") + std::to_string(s.values[p][k]);
        j += "]";
    }
    j += "], \"controllers\": [";
    for (std::size_t i = 0; i < s.controllers.size(); ++i) j += (i ? ", " : "") + std::to_string(s.controllers[i]);
    j += "]";
    if (!s.chunk.empty()) j += R"(, "chunk": ")" + s.chunk + "\"";
    return j + " }";
}

// The vst argument is spliced in as a finished JSON object, not as a string. With panel false the
// description has no panel place at all, which the test with an older file version uses.
std::string VstStoreProject(const std::string& vst, bool panel = true) {
    return R"({ "main": { "name": "Host", "inputs": ["In"], "outputs": ["Out"],
      "modules": [ { "id": "fx", "type": "VST Plugin", "vst": )" +
           vst + (panel ? R"(, "panel": { "x": 12, "y": 34, "width": 300, "height": 200 })" : "") + " } ] } }";
}

// Returns the first hosted plug-in among the main container's direct children, or null when the
// project did not load or has none, so callers assert on it. The pointer is borrowed from the
// project and must not be used after the project is gone or reloaded.
Ctl_VST_Plugin* StoreTestModule(tl_test::LoadedProject& project) {
    if (project.model == nullptr) return nullptr;
    auto* main = static_cast<ContainerMainContainer*>(project.model->FindMainContainer())->Container();
    for (CUG* m : main->ChildModules())
        if (auto* vst = dynamic_cast<Ctl_VST_Plugin*>(m)) return vst;
    return nullptr;
}

std::vector<uint8_t> VstStoreModule(Ctl_VST_Plugin& m) {
    CArchive out;
    out.WriteObject(&m);
    return out.TakeStoredBytes();
}

// Reads one module and hands it to the caller. Bytes left over after the read fail the test, which
// catches a reader and a writer that disagree on the record's length. The result can be null, so
// callers check it before use.
std::unique_ptr<Ctl_VST_Plugin> VstReadModule(const std::vector<uint8_t>& bytes) {
    CArchive in(bytes.data(), bytes.size());
    std::unique_ptr<Ctl_VST_Plugin> fresh;
    try {
        fresh.reset(in.ReadOwnedObject<Ctl_VST_Plugin>());
    } catch (...) {
        // The failing path needs the same release as the normal one below; the rethrow then lets
        // the test report the original exception.
        in.ReleaseUnclaimedObjects();
        throw;
    }
    EXPECT_TRUE(in.IsAtEnd());
    in.ReleaseUnclaimedObjects();
    return fresh;
}

// Asks the test plug-in itself how often its program was changed. Comparing the current program
// before and after a store would miss a switch there and back, but a count still shows it.
int32_t VstProgramChanges(Ctl_VST_Plugin& m) {
    return static_cast<int32_t>(m.Plugin().Dispatch(effVendorSpecific, kTestProbeProgramChanges));
}

// Every program's values, read by selecting each (tests only; the current program is kept).
std::vector<std::vector<float>> VstAllValues(Ctl_VST_Plugin& m) {
    // Selection goes straight to the hosted plug-in instead of through the module's
    // SetCurrentProgram. It also changes programs, so this must not run between two
    // VstProgramChanges readings that are to be equal.
    std::vector<std::vector<float>> all;
    HostedVstPlugin& plugin = m.Plugin();
    const int32_t current = plugin.GetProgram();
    // A plug-in that reports no programs still yields one row, holding its present parameter
    // values, and the selection below is skipped for it.
    for (int32_t p = 0; p < std::max(plugin.GetNumPrograms(), 1); ++p) {
        if (plugin.GetNumPrograms() > 0) plugin.SetProgram(p);
        std::vector<float> values;
        for (int32_t k = 0; k < plugin.GetNumParams(); ++k) values.push_back(plugin.GetParameter(k));
        all.push_back(values);
    }
    plugin.SetProgram(current);
    return all;
}

// Passing false asks for the whole bank instead of a single program. The bytes are copied because
// the pointer is not ours to keep, and a size of zero or less gives an empty vector, so two
// plug-ins without a chunk compare equal.
std::vector<uint8_t> VstBankChunk(Ctl_VST_Plugin& m) {
    const uint8_t* data = nullptr;
    const int32_t size = m.GetChunk(&data, false);
    return size > 0 ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>{};
}

// The module's state, field by field (`b` is the module read back from `a`'s record).
void VstExpectSameState(Ctl_VST_Plugin& a, Ctl_VST_Plugin& b) {
    EXPECT_EQ(b.IsPluginLoaded(), a.IsPluginLoaded());
    EXPECT_EQ(b.GetPluginFileName(), a.GetPluginFileName());
    EXPECT_EQ(b.GetStoredUniqueId(), a.GetStoredUniqueId());
    DocRect ra, rb;
    a.GetViewRect(ra, view_kind::panel);
    b.GetViewRect(rb, view_kind::panel);
    EXPECT_TRUE(ra == rb) << rb.left << "," << rb.top << "," << rb.right << "," << rb.bottom;
    // Without a plug-in there are no programs, parameters or chunk to ask for; the file name, id
    // and panel place above are all that can be compared.
    if (!a.IsPluginLoaded()) return;
    EXPECT_EQ(b.GetCurrentProgram(), a.GetCurrentProgram());
    // The counts are asserted, not just expected, because the loops below index both modules by
    // a's count. A failed assert leaves only this helper, and the calling test goes on.
    ASSERT_EQ(b.GetProgramCount(), a.GetProgramCount());
    for (int32_t p = 0; p < a.GetProgramCount(); ++p) EXPECT_EQ(b.GetProgramName(p), a.GetProgramName(p)) << p;
    ASSERT_EQ(b.ParameterCount(), a.ParameterCount());
    for (int32_t k = 0; k < a.ParameterCount(); ++k)
        EXPECT_EQ(b.Parameters()[k]->GetControllerId(), a.Parameters()[k]->GetControllerId()) << k;
    EXPECT_EQ(VstBankChunk(b), VstBankChunk(a));
    EXPECT_EQ(VstAllValues(b), VstAllValues(a));
}

// What the panel does: the table's knob and controller cell write the parameter's fields.
void VstSetParameterField(Ctl_VST_Plugin& m, int32_t index, int32_t field, const void* data, int32_t size) {
    // The size must match the field: the tests pass a float for FT_NORMALIZED and an int32_t for
    // FT_AUTOMATION. If the lookup fails, the assert returns before the null pointer is used.
    IGuiHostParameter* p = nullptr;
    ASSERT_EQ(m.GetParameter(index, &p), 0);
    p->SetValueRaw(field, -1, data, size);
}

// Holds VST_PATH on the test plug-ins for each test and lets a test take them away and bring them
// back midway. The recorded message boxes are cleared at both ends, since several tests finish by
// requiring that none appeared.
class VstPluginStore : public ::testing::Test {
protected:
    void SetUp() override {
        vst_path_.emplace("VST_PATH", store_test_plugins());
        platform::clear_message_boxes();
    }
    // The missing plug-ins' messages are not left to the tests that follow.
    void TearDown() override {
        vst_path_.reset();
        platform::clear_message_boxes();
    }
    // Points the search path at a directory that exists but is kept empty. Call it before the
    // project or module is built or read, since that is when the plug-in is looked up.
    void PluginsMissing() {
        const fs::path empty = fs::path(tl_test::ProcessTempDir()) / "vst-store-empty";
        fs::create_directories(empty);
        vst_path_.reset();
        vst_path_.emplace("VST_PATH", empty.string());
    }
    void PluginsBack() {
        vst_path_.reset();
        vst_path_.emplace("VST_PATH", store_test_plugins());
    }

private:
    // Optional, so that the override can be ended and replaced in the middle of a test.
    std::optional<tl_test::ScopedEnv> vst_path_;
};

// Edits through the panel (program selector, names, knobs, controller cells, the panel's
// place), then the record written and read into a fresh module. The test synth's programs are
// (gain, tune); its chunk is the current program's.
TEST_F(VstPluginStore, TheEditedStateIsWrittenAndReadBack) {
    // One edit: select the program, set the parameter's normalized value, then rename the program
    // if a name is given.
    struct step {
        int32_t program;
        int32_t parameter;
        float value;
        const char16_t* rename;  // null: the name stays
    };
    // The (gain, tune) pairs the test plug-ins start with. Each step overwrites one number, and
    // whatever no step touches must come back as it stands here. In the first case program 0 ends
    // as (0.9, 0.5), program 1 stays (1.0, 0.5) and program 2 ends as (0.25, 0.3).
    const float kFactory[3][2] = {{0.5f, 0.5f}, {1.0f, 0.5f}, {0.25f, 0.5f}};
    const struct {
        const char* what;
        const char* plugin;
        // The second case returns to program 0, so its values are captured twice: first with tune
        // 0.3, then with gain 0.6 as well. The later capture must hold both, (0.6, 0.3). The chunk
        // case edits only the program that is current at the store, as the chunk covers no other.
        std::vector<step> steps;
        int32_t current;  // the program selected last, before the store
    } kCases[] = {
        {"values: edits in the current and in another program",
         "tl_test_values.so",
         {{0, 0, 0.9f, u"Zero"}, {2, 1, 0.3f, u"Two"}},
         2},
        {"values: every program edited, the first revisited, an untouched one current",
         "tl_test_values.so",
         {{0, 1, 0.3f, nullptr}, {2, 0, 0.2f, u"Renamed"}, {0, 0, 0.6f, nullptr}},
         1},
        {"chunk: the current program edited and renamed", "tl_test_synth.so", {{2, 0, 0.7f, u"Mine"}}, 2},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        tl_test::LoadedProject project(VstStoreProject(R"({ "plugin": ")" + std::string(c.plugin) + "\" }").c_str());
        Ctl_VST_Plugin* m = StoreTestModule(project);
        ASSERT_NE(m, nullptr);
        ASSERT_TRUE(m->IsPluginLoaded());
        float expected[3][2];
        // Copied afresh for each case because the steps change it.
        std::memcpy(expected, kFactory, sizeof expected);
        std::vector<std::u16string> names;
        for (int32_t p = 0; p < kTestSynthPrograms; ++p) names.push_back(m->GetProgramName(p));
        for (const step& s : c.steps) {
            // The program must be selected first, as both the knob and the rename act on the
            // current one.
            m->SetCurrentProgram(s.program);
            VstSetParameterField(*m, s.parameter, FT_NORMALIZED, &s.value, sizeof s.value);
            expected[s.program][s.parameter] = s.value;
            if (s.rename != nullptr) {
                m->SetCurrentProgramName(s.rename);
                names[static_cast<std::size_t>(s.program)] = s.rename;
            }
        }
        // In the second case this leaves the program edited last, so its values reach the record
        // from the capture instead of from the plug-in.
        m->SetCurrentProgram(c.current);
        VstSetParameterField(*m, 1, FT_AUTOMATION, &kStoreCc7, sizeof kStoreCc7);
        // The size stays 300 by 200 but the place differs from the described 12, 34, so a record
        // that kept the loaded place would fail the comparison.
        m->SetViewRect(view_kind::panel, DocRect{40, 50, 340, 250});

        // The two counts enclose the store and nothing else; the helpers further down select
        // programs themselves.
        const int32_t changes = VstProgramChanges(*m);
        const std::vector<uint8_t> bytes = VstStoreModule(*m);
        EXPECT_EQ(VstProgramChanges(*m), changes) << "storing selected another program";
        std::unique_ptr<Ctl_VST_Plugin> fresh = VstReadModule(bytes);
        ASSERT_NE(fresh, nullptr);
        VstExpectSameState(*m, *fresh);
        // The comparison above only shows that the two modules agree. From here the fresh one is
        // held against the edits, which catches a mistake both modules share.
        EXPECT_EQ(fresh->GetCurrentProgram(), c.current);
        EXPECT_EQ(fresh->Parameters()[1]->GetControllerId(), kStoreCc7);
        for (int32_t p = 0; p < kTestSynthPrograms; ++p) EXPECT_EQ(fresh->GetProgramName(p), names[p]) << p;
        const std::vector<std::vector<float>> values = VstAllValues(*fresh);
        for (int32_t p = 0; p < kTestSynthPrograms; ++p)
            for (int32_t k = 0; k < kTestSynthParams; ++k) EXPECT_FLOAT_EQ(values[p][k], expected[p][k]) << p << "/" << k;
        EXPECT_TRUE(platform::recorded_message_boxes().empty());
    }
}

// Programs never touched are written as the project loaded them: the values described, the
// plug-in's own where none were; an edited program as edited.
TEST_F(VstPluginStore, UntouchedProgramsKeepWhatWasLoaded) {
    // Program 3, for example, gets 0.5625, 0.5, 0.25 and 0.375. All of these are exact in a float
    // and in six decimals, so the tables can be compared with plain equality.
    std::vector<std::vector<float>> eight;
    std::vector<std::u16string> eight_names;
    for (int p = 0; p < 8; ++p) {
        eight.push_back({0.75f - 0.0625f * p, 0.5f, 0.25f, 0.125f * p});
        eight_names.push_back(u"Stored " + platform::utf8_to_utf16(std::to_string(p)));
    }
    const vst_stored_record fitting{"tl_test_passthru.so", false, 4, 5, eight_names, {}, eight, {}};
    // Claims four parameters but gives one value for each of three programs, so parameters 1 to 3
    // of those programs, and the programs after them, must come from the plug-in.
    const vst_stored_record three{"tl_test_passthru.so", false, 4, 0, {u"A", u"B", u"C"}, {}, {{0.5f}, {0.5f}, {0.5f}}, {}};
    const struct {
        const char* what;
        vst_stored_record stored;
        // True when the described values cover every program and parameter, so that they alone are
        // the expected table.
        bool fits;
        bool built_without_plugin;  // the record as described, which the module fits to the plug-in
    } kCases[] = {{"every program described", fitting, true, false},
                  {"three programs of one value described", three, false, false},
                  {"three programs of one value, built without the plug-in", three, false, true}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        // The same plug-in with nothing described, loaded to learn the values it has of its own.
        tl_test::LoadedProject plain(VstStoreProject(R"({ "plugin": "tl_test_passthru.so" })").c_str());
        std::vector<std::vector<float>> expected = c.fits ? c.stored.values : VstAllValues(*StoreTestModule(plain));
        // What is described lands; the rest is the plug-in's own.
        if (!c.fits)
            for (std::size_t p = 0; p < c.stored.values.size(); ++p)
                for (std::size_t k = 0; k < c.stored.values[p].size(); ++k) expected[p][k] = c.stored.values[p][k];
        // Compiling without the plug-in leaves the short record as described, so fitting it has to
        // happen in the load below, after the plug-in is back.
        if (c.built_without_plugin) PluginsMissing();
        std::vector<uint8_t> bytes = tl_test::CompileDescription(VstStoreProject(VstStoredJson(c.stored)).c_str());
        PluginsBack();
        tl_test::LoadedProject project(std::move(bytes));
        Ctl_VST_Plugin* m = StoreTestModule(project);
        ASSERT_NE(m, nullptr);
        ASSERT_TRUE(m->IsPluginLoaded());
        // One program edited and left.
        const float edit = 0.875f;
        m->SetCurrentProgram(3);
        VstSetParameterField(*m, 2, FT_NORMALIZED, &edit, sizeof edit);
        expected[3][2] = edit;
        // Leaving program 3 makes its edit a captured one, while program 6, now current, is read
        // from the plug-in itself. The other programs were never selected here and must be stored
        // as loaded.
        m->SetCurrentProgram(6);

        std::unique_ptr<Ctl_VST_Plugin> fresh = VstReadModule(VstStoreModule(*m));
        ASSERT_NE(fresh, nullptr);
        VstExpectSameState(*m, *fresh);
        EXPECT_EQ(VstAllValues(*fresh), expected);
        EXPECT_EQ(fresh->GetProgramName(1), c.fits ? u"Stored 1" : u"B");
    }
}

// Where the plug-in is missing the module writes back exactly the record it read (after the
// module's own record, which ends with it); back where the plug-in is, that record loads as
// the project did.
TEST_F(VstPluginStore, AMissingPluginWritesBackWhatItRead) {
    const vst_stored_record values{"tl_test_passthru.so",
                            false,
                            4,
                            2,
                            {u"P0", u"P1", u"P2", u"P3", u"P4", u"P5", u"P6", u"P7"},
                            {},
                            {{0.5f, 0.25f, 0.75f, 0.125f},
                             {0.25f, 0.5f, 0.5f, 0.5f},
                             {0.875f, 0.5f, 0.5f, 0.5f},
                             {0.5f, 0.5f, 0.5f, 0.5f},
                             {0.5f, 0.5f, 0.5f, 0.5f},
                             {0.5f, 0.5f, 0.5f, 0.5f},
                             {0.5f, 0.5f, 0.5f, 0.5f},
                             {0.0f, 1.0f, 0.5f, 0.5f}},
                            {-1, kStoreNrpn, kStoreCc7, -1}};
    // The chunk is plain text, so the byte comparison below shows whether a module without its
    // plug-in passes it through unchanged.
    const vst_stored_record chunk{"tl_test_synth.so", true, 2, 1, {u"One", u"Two", u"Three"}, "opaque bank bytes", {}, {kStoreCc7, -1}};
    const struct {
        const char* what;
        vst_stored_record stored;
        // The file version the project is built in. Whatever it is, the module is expected to
        // write its record in the current version.
        int32_t version;
    } kCases[] = {
        {"values", values, CArchive::kCurrentFileVersion},
        {"chunk", chunk, CArchive::kCurrentFileVersion},
        {"values, from an older file", values, 110001},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        // The older version, 110001, falls below this limit, so its project is described without a
        // panel.
        const bool panel = c.version > 110999;
        const std::string json = VstStoreProject(VstStoredJson(c.stored), panel);
        PluginsMissing();
        std::vector<uint8_t> bytes;
        DocRect place;
        {
            // The scope ends this project before the plug-in is made available again.
            tl_test::LoadedProject project(json, c.version);
            Ctl_VST_Plugin* m = StoreTestModule(project);
            ASSERT_NE(m, nullptr);
            ASSERT_FALSE(m->IsPluginLoaded());
            // Taken from the module, not from the description, because the older project describes
            // no place to compare with.
            m->GetViewRect(place, view_kind::panel);
            bytes = VstStoreModule(*m);
            // Read back while the plug-in is still missing, it writes the same again.
            std::unique_ptr<Ctl_VST_Plugin> again = VstReadModule(bytes);
            ASSERT_NE(again, nullptr);
            EXPECT_EQ(VstStoreModule(*again), bytes);
        }
        // The expected record is put together from the description, not from the module, so data
        // the module lost or altered on reading shows up as a difference.
        VstPluginRecordFields read;
        read.plugin_file = platform::utf8_to_utf16(c.stored.plugin);
        read.chunks = c.stored.chunks;
        read.parameter_count = c.stored.parameter_count;
        read.current_program = c.stored.current;
        read.chunk.assign(c.stored.chunk.begin(), c.stored.chunk.end());
        read.program_names = c.stored.names;
        read.values = c.stored.values;
        read.controller_ids = c.stored.controllers;
        read.panel_rect = place;
        CArchive body;
        WriteVstPluginRecordBody(body, CArchive::kCurrentFileVersion, read);
        const std::vector<uint8_t> expected = body.TakeStoredBytes();
        // Guards the subtraction below, which would otherwise step back past the start of the
        // bytes.
        ASSERT_GE(bytes.size(), expected.size());
        EXPECT_EQ(std::vector<uint8_t>(bytes.end() - static_cast<std::ptrdiff_t>(expected.size()), bytes.end()), expected);

        PluginsBack();
        // Drops the messages recorded while the plug-in was missing, so the check at the end sees
        // only those from loading with it present.
        platform::clear_message_boxes();
        // The reference: the same description loaded with the plug-in available from the start.
        tl_test::LoadedProject original(json, c.version);
        Ctl_VST_Plugin* m = StoreTestModule(original);
        ASSERT_NE(m, nullptr);
        ASSERT_TRUE(m->IsPluginLoaded());
        std::unique_ptr<Ctl_VST_Plugin> fresh = VstReadModule(bytes);
        ASSERT_NE(fresh, nullptr);
        VstExpectSameState(*m, *fresh);
        EXPECT_TRUE(platform::recorded_message_boxes().empty());
    }
}

// A value that is no number in a record never reaches the plug-in, which keeps its own; where
// the plug-in is missing it is kept, and written back, as no number (the project tool's "not
// given"), so the plug-in keeps its own there too.
TEST_F(VstPluginStore, AValueThatIsNoNumberNeverReachesThePlugin) {
    // Every other value in the table is 0.5, so the marker's four bytes can be found in the stored
    // record.
    const float marker = 0.8125f;
    std::vector<std::vector<float>> values(8, std::vector<float>(4, 0.5f));
    values[3][1] = marker;
    std::vector<std::u16string> names;
    for (int p = 0; p < 8; ++p) names.push_back(u"P" + platform::utf8_to_utf16(std::to_string(p)));
    const std::string json =
        VstStoreProject(VstStoredJson({"tl_test_passthru.so", false, 4, 3, names, {}, values, {}}));
    tl_test::LoadedProject plain(VstStoreProject(R"({ "plugin": "tl_test_passthru.so" })").c_str());
    const float own = VstAllValues(*StoreTestModule(plain))[3][1];

    tl_test::LoadedProject project(json.c_str());
    std::vector<uint8_t> bytes = VstStoreModule(*StoreTestModule(project));
    uint8_t pattern[4];
    // Copies the float's bytes in memory order; the search works because the record holds floats
    // in that same form.
    std::memcpy(pattern, &marker, 4);
    const auto at = std::search(bytes.begin(), bytes.end(), std::begin(pattern), std::end(pattern));
    // Must stop the test here, as the copy below writes through this position.
    ASSERT_NE(at, bytes.end());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Four bytes replace four, so the rest of the record keeps its layout and only this one value
    // changes.
    std::memcpy(&*at, &nan, 4);

    std::unique_ptr<Ctl_VST_Plugin> fresh = VstReadModule(bytes);
    ASSERT_NE(fresh, nullptr);
    EXPECT_FLOAT_EQ(VstAllValues(*fresh)[3][1], own);

    PluginsMissing();
    std::vector<uint8_t> kept;
    {
        std::unique_ptr<Ctl_VST_Plugin> missing = VstReadModule(bytes);
        ASSERT_NE(missing, nullptr);
        ASSERT_FALSE(missing->IsPluginLoaded());
        // A NaN equals nothing, itself included, so the kept record is checked by loading it with
        // the plug-in back. Had the value been written as an ordinary number, that number would
        // reach the plug-in in place of its own.
        kept = VstStoreModule(*missing);
    }
    PluginsBack();
    fresh = VstReadModule(kept);
    ASSERT_NE(fresh, nullptr);
    EXPECT_FLOAT_EQ(VstAllValues(*fresh)[3][1], own);
}

// The whole project stored and reloaded in place: the hosted plug-in comes back with its
// programs' values, names, current program and controllers.
TEST_F(VstPluginStore, AStoredProjectReloadsWithTheHostedPluginsState) {
    tl_test::LoadedProject project(VstStoreProject(R"({ "plugin": "tl_test_values.so" })").c_str());
    Ctl_VST_Plugin* m = StoreTestModule(project);
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(m->IsPluginLoaded());
    const float gain = 0.9f, tune = 0.3f;
    m->SetCurrentProgram(0);
    VstSetParameterField(*m, 0, FT_NORMALIZED, &gain, sizeof gain);
    m->SetCurrentProgramName(u"Zero");
    // Moving to program 2 means program 0's gain and name must be stored from what the module
    // captured, while program 2's tune comes from the plug-in.
    m->SetCurrentProgram(2);
    VstSetParameterField(*m, 1, FT_NORMALIZED, &tune, sizeof tune);
    VstSetParameterField(*m, 0, FT_AUTOMATION, &kStoreCc7, sizeof kStoreCc7);

    platform::MemFile file;
    ASSERT_TRUE(project.document.StoreToFile(file));
    // Read only after the store, because reading selects each program in turn; the store thus
    // meets the plug-in just as the edits left it.
    const std::vector<std::vector<float>> values = VstAllValues(*m);
    EXPECT_EQ(values, (std::vector<std::vector<float>>{{gain, 0.5f}, {1.0f, 0.5f}, {0.25f, tune}}));
    ASSERT_TRUE(project.document.ReloadFromFile(file));
    // The reload can replace the root, so the model is fetched again and the module looked up
    // anew; m is not used past this point. A root of another type gives null here, which the
    // lookup passes on to the assert.
    project.model = dynamic_cast<ContainerProjectModel*>(project.document.Root());
    Ctl_VST_Plugin* r = StoreTestModule(project);
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(r->IsPluginLoaded());
    EXPECT_EQ(r->GetCurrentProgram(), 2);
    EXPECT_EQ(r->GetProgramName(0), u"Zero");
    EXPECT_EQ(r->Parameters()[0]->GetControllerId(), kStoreCc7);
    EXPECT_EQ(VstAllValues(*r), values);
    EXPECT_TRUE(platform::recorded_message_boxes().empty());
}

}  // namespace
