// The plug-in state chunk: writing, reading every accepted layout, and refusing bad data.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "document/values/MpBlob.h"
#include "param_fakes.h"
#include "params/CPatchManager.h"
#include "params/PatchParameter.h"
#include "params/patch_chunk.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "platform/archive/CArchive.h"
#include "registry/Module_Info.h"

namespace {

// Exercises the plug-in state chunk by saving it from one parameter model and loading it into
// another, or by loading bytes written by hand. Each instance registers the same parameters in the
// same order, so the handles stored in one instance's chunk also find the parameters of the next.
// GetChunk serves as writer and as measure: comparing its bytes before and after a load shows
// whether anything changed. Damaged chunks are refused silently, while chunks with unmatched
// parameters put up a message box, whose recorded text the tests compare.
ModuleParameterDescription parameter(int32_t id, int32_t datatype, std::u16string name,
                                     std::u16string metadata = {}, uint32_t flags = 0x1000000) {
    ModuleParameterDescription d;
    d.parameter_id = id;
    d.flags = flags;
    d.datatype = datatype;
    d.name = std::move(name);
    d.metadata = std::move(metadata);
    return d;
}

// One plug-in instance's parameter model: the same project always makes the same parameters
// with the same handles.
struct instance {
    // The handles come from a fresh registry and the fixed order of these add calls. Loading one
    // instance's chunk into another relies on that. The registry must be in the container before
    // the first parameter is registered.
    instance()
        : registry(7), container(100, u"Main"), module(200, u"Panel", &container), manager(&container) {
        container.registry = &registry;
        manager.SetPluginLink(&plugin);
        manager.SetMessageSink(&sink);
        gain = add(parameter(1, DT_FLOAT, u"Gain"));
        steps = add(parameter(2, DT_INT, u"Steps"));
        on = add(parameter(3, DT_BOOL, u"On"));
        label = add(parameter(4, DT_TEXT, u"Label"));
        // The list starts at 1, so the valid values are 1, 2 and 3, and 0 is not among them.
        mode = add(parameter(5, DT_ENUM, u"Mode", u"Off=1,Slow,Fast"));
        data = add(parameter(6, DT_BLOB, u"Data"));
        global = add(parameter(7, DT_FLOAT, u"Global", {}, 0x1000000 | 0x2));  // ignores program changes
        scratch = add(parameter(8, DT_FLOAT, u"Scratch", {}, 0));              // not persistent
    }
    PatchParameter_base* add(const ModuleParameterDescription& d) {
        return manager.RegisterParameter(&module, d);
    }

    // Writes voice 0 of one program. A parameter that ignores program changes has a single
    // program, so use program 0 for it.
    template <class T>
    static void set(PatchParameter_base* p, int32_t program, const T& v) {
        const auto b = BytesOf(v);
        p->SetField(FT_VALUE, b.data(), static_cast<int32_t>(b.size()), 0, program);
    }
    // Missing data comes back as an empty vector, so a comparison cannot tell it from an empty
    // blob or text.
    static std::vector<uint8_t> value(PatchParameter_base* p, int32_t program) {
        const PatchStorageBase* s = p->GetStorage(0);
        const auto* d = static_cast<const uint8_t*>(s->GetData(program));
        return d != nullptr ? std::vector<uint8_t>(d, d + s->GetSize(program)) : std::vector<uint8_t>{};
    }
    // A different value in every program of every persistent parameter, and every name.
    void fill() {
        for (int32_t i = 0; i < 128; ++i) {
            set(gain, i, 0.01f * i);
            set(steps, i, 1000 - i);
            set(on, i, uint8_t(i % 2));
            set(label, i, std::u16string(u"label ") + char16_t(u'A' + i % 26));
            set(mode, i, int32_t(1 + i % 3));
            // Lengths run from 0 to 4, so programs 0, 5, 10 and so on carry an empty blob, and the
            // length has to be stored for each program.
            const std::vector<uint8_t> blob(static_cast<size_t>(i % 5), static_cast<uint8_t>(i));
            data->SetField(FT_VALUE, blob.data(), static_cast<int32_t>(blob.size()), 0, i);
            // The accented letter is outside ASCII, so a name narrowed to plain bytes on the way
            // would not compare equal.
            manager.SetProgramName(i, u"Program " + std::u16string(1, char16_t(u'a' + i % 26)) + u"\u00e9");
        }
        set(global, 0, 0.5f);
        // The controller fields belong to the parameter and not to one program, hence -1 as the
        // program.
        gain->SetField(FT_AUTOMATION, BytesOf(int32_t{0x02000007}).data(), 4, 0, -1);
        const std::u16string sysex = u"F0 7F F7";
        // The size is in bytes, two for each UTF-16 character.
        gain->SetField(FT_AUTOMATION_SYSEX, sysex.data(), static_cast<int32_t>(2 * sysex.size()), 0, -1);
    }
    // Scratch is left out because its flags are 0 and it is not saved. The count of seven is also
    // what the tests below expect in a chunk.
    std::vector<PatchParameter_base*> persistent() const {
        return {gain, steps, on, label, mode, data, global};
    }

    // Members are constructed in the order declared: module and manager are given the container's
    // address, so the container has to come before them.
    HandleRegistry registry;
    FakeModule container;
    FakeModule module;
    CPatchManager manager;
    FakePlugin plugin;
    FakeSink sink;
    PatchParameter_base *gain, *steps, *on, *label, *mode, *data, *global, *scratch;
};

// The chunk's own bytes, written field by field.
struct chunk_bytes {
    CArchive ar;
    chunk_bytes& i32(int32_t v) {
        ar << v;
        return *this;
    }
    chunk_bytes& i16(int16_t v) {
        ar << v;
        return *this;
    }
    chunk_bytes& f32(float v) {
        ar << v;
        return *this;
    }
    chunk_bytes& text(std::u16string_view t) {
        ar << t;
        return *this;
    }
    // Writes the texts without their count. The caller writes that first, normally with the same
    // number.
    chunk_bytes& names(int32_t n) {
        for (int32_t i = 0; i < n; ++i) text(u"N" + std::u16string(1, char16_t(u'0' + i % 10)));
        return *this;
    }
    // Returns a new copy on each call. Taking data() and size() from two calls in one SetChunk
    // expression works because both copies last until the end of that expression.
    std::vector<uint8_t> bytes() const { return ar.GetStoredBytes(); }
};

// Gives 0 when the stored value is not four bytes long, so an expected 0 does not prove that a
// value is present.
float float_at(PatchParameter_base* p, int32_t program) {
    float v = 0;
    const auto b = instance::value(p, program);
    if (b.size() == 4) std::memcpy(&v, b.data(), 4);
    return v;
}
int32_t int_at(PatchParameter_base* p, int32_t program) {
    int32_t v = 0;
    const auto b = instance::value(p, program);
    if (b.size() == 4) std::memcpy(&v, b.data(), 4);
    return v;
}

class ChunkTest : public ::testing::Test {
protected:
    // The record of message boxes is shared by the whole process, so it is emptied before each
    // test. Otherwise boxes() could return texts from an earlier one.
    void SetUp() override {
        platform::set_message_box_echo(false);
        platform::clear_message_boxes();
    }
    void TearDown() override { platform::set_message_box_echo(true); }
    static std::vector<std::u16string> boxes() {
        std::vector<std::u16string> out;
        for (const auto& r : platform::recorded_message_boxes()) out.push_back(r.text);
        return out;
    }
};

// ---- Round trips ----

TEST_F(ChunkTest, BankRoundTripRestoresEverythingAndRewritesIdentically) {
    instance a;
    a.fill();
    a.manager.SetProgram(17);
    const std::vector<uint8_t> saved = patch_chunk::GetChunk(a.manager, false);
    ASSERT_FALSE(saved.empty());

    instance b;
    b.manager.SetProgram(17);
    // Counted after SetProgram, so that the difference comes from the load alone.
    const int updates_before = b.plugin.display_updates;
    ASSERT_TRUE(patch_chunk::SetChunk(b.manager, saved.data(), saved.size(), false));
    for (int32_t i = 0; i < 128; ++i) {
        EXPECT_EQ(b.manager.GetProgramName(i), a.manager.GetProgramName(i)) << i;
        for (size_t k = 0; k < a.persistent().size(); ++k) {
            // Global has one program, so only program 0 can be compared.
            if (a.persistent()[k]->GetProgramCount() <= i) continue;
            ASSERT_EQ(instance::value(b.persistent()[k], i), instance::value(a.persistent()[k], i))
                << "parameter " << k << " program " << i;
        }
    }
    EXPECT_EQ(b.gain->GetAutomation(), 0x02000007);
    EXPECT_EQ(b.gain->GetAutomationSysex(), u"F0 7F F7");
    EXPECT_EQ(b.manager.GetProgram(), 17);  // the current program is not changed
    EXPECT_TRUE(boxes().empty());
    EXPECT_GT(b.plugin.display_updates, updates_before);
    // Writing the chunk again also covers what the loop does not compare, such as the order of the
    // entries and the controller fields of the other parameters.
    EXPECT_EQ(patch_chunk::GetChunk(b.manager, false), saved);
}

// The manager keeps its parameters by owning module's address, which differs between two
// instances of one project: the chunk lists them by handle, so that a fresh instance writes a
// loaded chunk back byte for byte. Here the module at the lower address holds the higher handle.
TEST_F(ChunkTest, EntriesAreInHandleOrderWhateverTheModulesAddresses) {
    HandleRegistry registry(7);
    FakeModule container(100, u"Main");
    container.registry = &registry;
    auto one = std::make_unique<FakeModule>(201, u"One", &container);
    auto two = std::make_unique<FakeModule>(202, u"Two", &container);
    // The two modules are separate allocations, for which a plain < gives no specified order.
    // std::less does, so the test can pick the higher address whichever way the allocator placed
    // them.
    FakeModule* high = std::max(one.get(), two.get(), std::less<FakeModule*>());
    FakeModule* low = high == one.get() ? two.get() : one.get();
    CPatchManager manager(&container);
    FakePlugin plugin;
    FakeSink sink;
    manager.SetPluginLink(&plugin);
    manager.SetMessageSink(&sink);
    // The module at the higher address is registered first and so gets the lower handle. Writing
    // in the manager's own address order would put Second before First.
    PatchParameter_base* first = manager.RegisterParameter(high, parameter(1, DT_FLOAT, u"First"));
    PatchParameter_base* second = manager.RegisterParameter(low, parameter(2, DT_FLOAT, u"Second"));
    ASSERT_LT(first->GetHandle(), second->GetHandle());
    for (bool preset : {false, true}) {
        const std::vector<uint8_t> bytes = patch_chunk::GetChunk(manager, preset);
        CArchive ar(bytes.data(), bytes.size());
        int32_t tag = 0, count = 0, h0 = 0, h1 = 0;
        // Both kinds of chunk start with the tag, the number of entries and then their handles, so
        // four integers are enough here.
        ar >> tag >> count >> h0 >> h1;
        EXPECT_EQ(count, 2);
        EXPECT_EQ(h0, first->GetHandle()) << (preset ? "preset" : "bank");
        EXPECT_EQ(h1, second->GetHandle()) << (preset ? "preset" : "bank");
    }
}

TEST_F(ChunkTest, ValuesReachTheAudioSideMarkedAsChunkValues) {
    instance a;
    a.fill();
    const auto saved = patch_chunk::GetChunk(a.manager, true);
    instance b;
    // Drops what was logged while the instance was built, leaving the messages of the load.
    b.sink.log.clear();
    ASSERT_TRUE(patch_chunk::SetChunk(b.manager, saved.data(), saved.size(), true));
    int flagged = 0;
    for (const auto& m : b.sink.log) {
        // A value message starts with "ppc:" and ends in '1' when the value came from a chunk.
        if (m.rfind("ppc:", 0) == 0) {
            EXPECT_EQ(m.back(), '1') << m;
            ++flagged;
        }
    }
    EXPECT_EQ(flagged, 7);  // one value of each persistent parameter
    // The load must not leave host reports switched off, or later changes to the parameter would
    // go unreported.
    EXPECT_FALSE(b.gain->IsSuppressingHostReport());
}

TEST_F(ChunkTest, PresetCarriesOneProgramAndLoadsIntoTheCurrentOne) {
    instance a;
    a.fill();
    a.manager.SetProgram(5);
    const auto saved = patch_chunk::GetChunk(a.manager, true);
    // Tag, N, N handles, then P = 1 and program 5's name.
    CArchive in(saved.data(), saved.size());
    int32_t tag = 0, n = 0, handle = 0, p = 0;
    in >> tag >> n;
    // Skips the handles to reach the count of names.
    for (int32_t i = 0; i < n; ++i) in >> handle;
    in >> p;
    EXPECT_EQ(tag, patch_chunk::kTag);
    EXPECT_EQ(n, 7);
    EXPECT_EQ(p, 1);
    EXPECT_EQ(in.ReadString(), a.manager.GetProgramName(5));

    instance b;
    b.manager.SetProgram(2);
    ASSERT_TRUE(patch_chunk::SetChunk(b.manager, saved.data(), saved.size(), true));
    EXPECT_EQ(b.manager.GetProgramName(2), a.manager.GetProgramName(5));
    EXPECT_EQ(float_at(b.gain, 2), float_at(a.gain, 5));
    EXPECT_EQ(instance::value(b.label, 2), instance::value(a.label, 5));
    // The value was saved from program 5, where it was 0.05. Finding 0 here shows that a preset
    // goes by the loading side's current program and not by the number it was saved under.
    EXPECT_EQ(float_at(b.gain, 5), 0.0f);  // other programs untouched
    EXPECT_EQ(float_at(b.global, 0), 0.5f);
}

// Clients hear of an entry's value and controller fields only when the current program is
// among the programs the entry holds (or the parameter ignores program changes).
TEST_F(ChunkTest, ClientsAreToldOnlyWhenTheCurrentProgramWasRead) {
    instance a;
    a.fill();
    const auto saved = patch_chunk::GetChunk(a.manager, true);  // one program, read as a bank: program 0
    // The chunk holds one program and is read as a bank, so it fills program 0. That is the
    // current program in the first pass and not in the second.
    for (int32_t current : {0, 3}) {
        SCOPED_TRACE(current);
        instance b;
        b.manager.SetProgram(current);
        RecordingClient client;
        b.manager.AddGuiClient(&client);
        b.sink.log.clear();
        ASSERT_TRUE(patch_chunk::SetChunk(b.manager, saved.data(), saved.size(), false));
        int32_t gain_fields = 0, global_fields = 0;
        for (const auto& c : client.changes) {
            if (c.handle == b.gain->GetHandle()) ++gain_fields;
            if (c.handle == b.global->GetHandle()) ++global_fields;
        }
        // Comparing the two conditions covers both passes: with program 0 current there must be
        // changes, with program 3 there must be none.
        EXPECT_EQ(gain_fields > 0, current == 0);
        EXPECT_GT(global_fields, 0);  // ignores program changes: always told
        // The learned controller reaches the parameter and the audio side either way.
        EXPECT_EQ(b.gain->GetAutomation(), 0x02000007);
        EXPECT_EQ(b.gain->GetAutomationSysex(), u"F0 7F F7");
        int32_t controller_messages = 0;
        for (const auto& m : b.sink.log)
            if (m.rfind("CCID", 0) == 0 || m.rfind("CCSX", 0) == 0) ++controller_messages;
        // At least one message each for Gain's controller id and its sysex text. Other parameters
        // may add theirs.
        EXPECT_GE(controller_messages, 2);
        // The client is declared after b and destroyed before it, so it has to be removed or the
        // manager would be left with a dangling pointer.
        b.manager.RemoveGuiClient(&client);
    }
}

TEST_F(ChunkTest, BankWithoutPersistentParametersIsTagZeroAndTheNames) {
    HandleRegistry registry(7);
    FakeModule container(100, u"Main");
    container.registry = &registry;
    CPatchManager manager(&container);
    const auto saved = patch_chunk::GetChunk(manager, false);
    chunk_bytes expected;
    // No entries, therefore no handles: the count of names follows the zero directly.
    expected.i32(852174).i32(0).i32(128);
    for (int32_t i = 0; i < 128; ++i) expected.text(manager.GetProgramName(i));
    EXPECT_EQ(saved, expected.bytes());
}

// ---- Layout rules ----

TEST_F(ChunkTest, CountOneFillsEveryProgramAndOneNameAsBankChangesOnlyProgramZero) {
    instance a;
    chunk_bytes c;
    // The layout is tag, number of entries, their handles, number of names, names. Then each entry
    // has its class (6 is a float), a value count, the values, a controller id and a sysex text.
    // The single 0.25 is repeated for all 128 programs because there are 128 names.
    c.i32(852174).i32(1).i32(a.gain->GetHandle()).i32(128).names(128);
    c.i32(6).i32(1).f32(0.25f).i32(-1).text(u"");
    ASSERT_TRUE(patch_chunk::SetChunk(a.manager, c.bytes().data(), c.bytes().size(), false));
    for (int32_t i = 0; i < 128; ++i) ASSERT_EQ(float_at(a.gain, i), 0.25f) << i;

    instance b;
    chunk_bytes d;
    // With one name the chunk covers one program, so the single value is not spread and program 1
    // keeps its 0.
    d.i32(852174).i32(1).i32(b.gain->GetHandle()).i32(1).names(1);
    d.i32(6).i32(1).f32(0.75f).i32(-1).text(u"");
    ASSERT_TRUE(patch_chunk::SetChunk(b.manager, d.bytes().data(), d.bytes().size(), false));
    EXPECT_EQ(float_at(b.gain, 0), 0.75f);
    EXPECT_EQ(float_at(b.gain, 1), 0.0f);
    EXPECT_EQ(b.manager.GetProgramName(0), u"N0");
}

TEST_F(ChunkTest, MissingParameterIsConsumedAndCounted) {
    instance a;
    chunk_bytes c;
    c.i32(852174).i32(2).i32(999999).i32(a.steps->GetHandle()).i32(1).names(1);
    // The entry names its own class and the blob its length (4), so the reader can step over it
    // without a parameter and still find the Steps entry in the right place.
    c.i32(10).i32(1).i32(4).i32(0x01020304).i32(-1).text(u"");  // a blob for a parameter gone
    c.i32(8).i32(1).i32(42).i32(-1).text(u"");
    ASSERT_TRUE(patch_chunk::SetChunk(a.manager, c.bytes().data(), c.bytes().size(), true));
    EXPECT_EQ(int_at(a.steps, 0), 42);
    EXPECT_EQ(boxes(), std::vector<std::u16string>{u"Some parameters could not be loaded. (1 of 2)"});
}

TEST_F(ChunkTest, OldEntryOfAMissingParameterStopsTheReading) {
    instance a;
    a.gain->SetOldHandle(11);
    a.steps->SetOldHandle(12);
    chunk_bytes c;
    // In this layout the parameters are found by their old handles, and an entry is just a count
    // and its values, with no class and no controller fields.
    c.i32(852171).i32(0).i32(3).i32(11).i32(55).i32(12).i32(1).names(1);
    c.i32(1).f32(0.5f);  // Gain, by old handle
    c.i32(1).i32(1234);  // no parameter has old handle 55: its type is unknown
    c.i32(1).i32(77);
    a.manager.SetProgram(5);  // the name goes to program 0, which updates no display
    const int updates_before = a.plugin.display_updates;
    ASSERT_TRUE(patch_chunk::SetChunk(a.manager, c.bytes().data(), c.bytes().size(), false));
    EXPECT_EQ(float_at(a.gain, 0), 0.5f);
    // The entry holding 77 comes after the unknown one. Where it starts cannot be worked out, so
    // Steps keeps its 0, while Gain, read earlier, keeps what it was given and the load still
    // succeeds.
    EXPECT_EQ(int_at(a.steps, 0), 0);
    EXPECT_EQ(boxes(), std::vector<std::u16string>{u"Parameters could not be loaded (old file version)"});
    EXPECT_EQ(a.plugin.display_updates, updates_before);
}

TEST_F(ChunkTest, OldEnumZeroBecomesTheListsFirstValue) {
    instance a;
    a.mode->SetOldHandle(21);
    chunk_bytes c;
    c.i32(852172).i32(0).i32(1).i32(21).i32(128).names(128);
    // A count of 3 with 16-bit values, for programs 0 to 2. The list is 1, 2, 3, so the stored 0
    // becomes 1 and the other two values pass unchanged.
    c.i32(0).i32(3).i16(0).i16(3).i16(2);
    ASSERT_TRUE(patch_chunk::SetChunk(a.manager, c.bytes().data(), c.bytes().size(), false));
    EXPECT_EQ(int_at(a.mode, 0), 1);
    EXPECT_EQ(int_at(a.mode, 1), 3);
    EXPECT_EQ(int_at(a.mode, 2), 2);
}

TEST_F(ChunkTest, OldStyleTextsMatchByName) {
    instance a;
    // Only parameters marked as old style are looked up by name, so both need the mark before the
    // load.
    a.gain->SetOldStyle(true);
    a.steps->SetOldStyle(true);
    chunk_bytes c;
    // Entries here carry no count: each has one text per program, two in this chunk. That is why
    // the one for "Gone" can be passed over though nothing matches it.
    c.i32(852218).i32(3).text(u"Steps").text(u"Gain").text(u"Gone").i32(2).names(2);
    c.text(u"  -17xyz").text(u"");       // Steps: leading blanks and sign, then no digits
    c.text(u"0.5").text(u"1e-2 volts");  // Gain
    c.text(u"1").text(u"2");             // nothing of that name
    ASSERT_TRUE(patch_chunk::SetChunk(a.manager, c.bytes().data(), c.bytes().size(), false));
    EXPECT_EQ(int_at(a.steps, 0), -17);
    // An empty text reads as 0. Number texts are read as far as they make sense, so "1e-2 volts"
    // gives 0.01.
    EXPECT_EQ(int_at(a.steps, 1), 0);
    EXPECT_EQ(float_at(a.gain, 0), 0.5f);
    EXPECT_EQ(float_at(a.gain, 1), 0.01f);
    EXPECT_EQ(boxes(), std::vector<std::u16string>{u"Some parameters could not be loaded. (1 of 3)"});
}

TEST_F(ChunkTest, UnknownPersistenceClassEndsTheReadingAfterWhatWasRead) {
    instance a;
    chunk_bytes c;
    // Handle 12345 has no parameter either, but that alone would not stop the reading. The unknown
    // class does, since the size of its values cannot be known.
    c.i32(852174).i32(3).i32(a.gain->GetHandle()).i32(12345).i32(a.steps->GetHandle()).i32(1).names(1);
    c.i32(6).i32(1).f32(0.125f).i32(-1).text(u"");
    c.i32(9999).i32(1).i32(5).i32(-1).text(u"");  // no class 9999: the entry has no known length
    c.i32(8).i32(1).i32(5).i32(-1).text(u"");
    ASSERT_TRUE(patch_chunk::SetChunk(a.manager, c.bytes().data(), c.bytes().size(), true));
    EXPECT_EQ(float_at(a.gain, 0), 0.125f);
    EXPECT_EQ(int_at(a.steps, 0), 0);
    // Two are counted: the entry of class 9999 and the Steps entry after it, which was not
    // reached.
    EXPECT_EQ(boxes(), std::vector<std::u16string>{u"Some parameters could not be loaded. (2 of 3)"});
}

// ---- Bad data changes nothing ----

TEST_F(ChunkTest, EveryTruncationIsRefusedAndKeepsTheState) {
    instance a;
    a.fill();
    const auto saved = patch_chunk::GetChunk(a.manager, false);
    instance b;
    // Neither this name nor the value below occurs in program 3 of the saved chunk, so a refused
    // load that had already stored something would show in the final comparison.
    b.manager.SetProgramName(3, u"kept");
    instance::set(b.gain, 3, 0.875f);
    const auto before = patch_chunk::GetChunk(b.manager, false);
    // Every prefix (in steps, to keep the run short) and the last few bytes one by one.
    for (size_t n = 1; n < saved.size(); n += (n + 16 < saved.size() ? 13 : 1)) {
        ASSERT_FALSE(patch_chunk::SetChunk(b.manager, saved.data(), n, false)) << n;
    }
    EXPECT_EQ(patch_chunk::GetChunk(b.manager, false), before);
    EXPECT_TRUE(boxes().empty());
}

// The builder receives the instance because it needs real handles, and some cases first change a
// parameter to reach the check they are about.
struct bad_case {
    const char* what;
    std::function<void(chunk_bytes&, instance&)> build;
};

// Each builder writes a chunk that must be refused as a whole. The parameter count 0x10000000
// would need 1 GiB of handles, and only a few bytes follow it.
const bad_case kBadCases[] = {
    {"unknown tag", [](chunk_bytes& c, instance&) { c.i32(852175).i32(0).i32(128).names(128); }},
    {"negative parameter count", [](chunk_bytes& c, instance&) { c.i32(852174).i32(-1).i32(128); }},
    {"parameter count beyond the data",
     [](chunk_bytes& c, instance&) { c.i32(852174).i32(0x10000000).i32(1); }},
    {"more than 128 names", [](chunk_bytes& c, instance&) { c.i32(852174).i32(0).i32(129).names(129); }},
    {"value count above 128",
     [](chunk_bytes& c, instance& a) {
         c.i32(852174).i32(1).i32(a.gain->GetHandle()).i32(1).names(1).i32(6).i32(129);
         // All 129 values are really there, so the refusal comes from the limit of 128 programs
         // and not from running out of data.
         for (int i = 0; i < 129; ++i) c.f32(0.5f);
         c.i32(-1).text(u"");
     }},
    {"negative value count",
     [](chunk_bytes& c, instance& a) {
         c.i32(852174).i32(1).i32(a.gain->GetHandle()).i32(1).names(1).i32(6).i32(-5).i32(-1).text(u"");
     }},
    {"blob longer than the data",
     [](chunk_bytes& c, instance& a) {
         // The length is the largest 32-bit signed number, so adding even 1 to it in that type
         // would overflow. Four bytes follow.
         c.i32(852174).i32(1).i32(a.data->GetHandle()).i32(1).names(1).i32(10).i32(1).i32(0x7FFFFFFF).i32(0);
     }},
    {"old enum count above 128",
     [](chunk_bytes& c, instance& a) {
         // Gives Mode the old handle used in the chunk, so that the entry belongs to an enum and
         // its count of 1000 is what gets judged.
         a.mode->SetOldHandle(21);
         c.i32(852172).i32(0).i32(1).i32(21).i32(1).names(1).i32(0).i32(1000).i16(1);
     }},
    {"text longer than the data",
     [](chunk_bytes& c, instance& a) {
         c.i32(852174).i32(1).i32(a.label->GetHandle()).i32(1).names(1).i32(1).i32(1);
         // Writes the text's length prefix by hand: 0xFF and 0xFFFE announce 16-bit characters,
         // and the next 0xFF says that a 16-bit length follows. It claims 1000 characters and one
         // is present.
         c.ar << uint8_t{0xFF} << uint16_t{0xFFFE} << uint8_t{0xFF} << uint16_t{1000} << char16_t{u'x'};
     }},
};

class BadChunk : public ChunkTest, public ::testing::WithParamInterface<bad_case> {};

TEST_P(BadChunk, IsRefusedWithoutChanges) {
    const bad_case& bc = GetParam();
    instance a;
    a.fill();
    // Taken from a filled instance, so a load that reset values to their defaults would also be
    // noticed.
    const auto before = patch_chunk::GetChunk(a.manager, false);
    chunk_bytes c;
    bc.build(c, a);
    EXPECT_FALSE(patch_chunk::SetChunk(a.manager, c.bytes().data(), c.bytes().size(), false)) << bc.what;
    EXPECT_EQ(patch_chunk::GetChunk(a.manager, false), before) << bc.what;
    EXPECT_TRUE(boxes().empty()) << bc.what;
}

INSTANTIATE_TEST_SUITE_P(Table, BadChunk, ::testing::ValuesIn(kBadCases));

// A chunk another plug-in saved (two projects that keep one unique id): none of its entries
// is a parameter of this project, so its program names are not taken either.
struct foreign_case {
    const char* what;
    bool preset;
    std::function<void(chunk_bytes&, instance&)> build;
    int32_t parameters;  // in the message
};

const foreign_case kForeignCases[] = {
    {"bank of handles this project does not have", false,
     [](chunk_bytes& c, instance&) {
         // These entries are well formed and could be stepped over one by one. It is the lack of a
         // single match that refuses the chunk, where one match among several would let it load.
         c.i32(852174).i32(2).i32(999999).i32(888888).i32(128);
         for (int i = 0; i < 128; ++i) c.text(u"Unity");
         c.i32(6).i32(1).f32(0.5f).i32(-1).text(u"");
         c.i32(8).i32(1).i32(3).i32(-1).text(u"");
     },
     2},
    {"preset of a handle this project does not have", true,
     [](chunk_bytes& c, instance&) {
         c.i32(852174).i32(1).i32(999999).i32(1).text(u"Unity").i32(6).i32(1).f32(0.5f).i32(-1).text(u"");
     },
     1},
    {"a handle of this project holding a parameter of another class", false,
     [](chunk_bytes& c, instance& a) {
         // The handle exists, but a match also needs the entry's class to fit the parameter: class
         // 8 is an int and Gain is a float.
         c.i32(852174).i32(1).i32(a.gain->GetHandle()).i32(1).text(u"Unity");
         c.i32(8).i32(1).i32(3).i32(-1).text(u"");  // an int entry; the handle is a float here
     },
     1},
    {"old-style names this project does not have", false,
     [](chunk_bytes& c, instance& a) {
         // Gives the project a parameter that can be found by name, so the refusal comes from
         // "Volume" differing from "Gain" and not from having nothing to search.
         a.gain->SetOldStyle(true);
         c.i32(852218).i32(1).text(u"Volume").i32(2).text(u"Unity").text(u"Half");
         c.text(u"0.5").text(u"0.25");
     },
     1},
};

// GoogleTest finds this by its name and prints the case's description. Without it a failing case
// would be shown as raw bytes.
void PrintTo(const foreign_case& c, std::ostream* os) { *os << c.what; }

class ForeignChunk : public ChunkTest, public ::testing::WithParamInterface<foreign_case> {};

TEST_P(ForeignChunk, IsRefusedAndKeepsTheNamesAndValues) {
    const foreign_case& fc = GetParam();
    instance a;
    a.fill();
    chunk_bytes c;
    fc.build(c, a);
    // Taken after build, so that a change build makes to the instance is not mistaken for one made
    // by the load.
    const auto before = patch_chunk::GetChunk(a.manager, false);
    const std::u16string name = a.manager.GetProgramName(a.manager.GetProgram());
    EXPECT_FALSE(patch_chunk::SetChunk(a.manager, c.bytes().data(), c.bytes().size(), fc.preset)) << fc.what;
    EXPECT_EQ(patch_chunk::GetChunk(a.manager, false), before) << fc.what;
    EXPECT_EQ(a.manager.GetProgramName(a.manager.GetProgram()), name) << fc.what;
    const std::vector<std::u16string> said = boxes();
    // Unlike a damaged chunk, a foreign one is reported, with one box. The assertion also guards
    // the access to said[0] below.
    ASSERT_EQ(said.size(), 1u) << fc.what;
    // The wording depends on the number: one parameter has a sentence of its own, and two gives
    // "none of its 2 parameters is one of this plug-in's".
    const std::u16string expected = fc.parameters == 1 ? u"its one parameter is not one of this plug-in's"
                                                       : u"none of its " +
                                                             platform::utf8_to_utf16(std::to_string(fc.parameters)) +
                                                             u" parameters is one of this plug-in's";
    EXPECT_NE(said[0].find(expected), std::u16string::npos) << fc.what;
}

INSTANTIATE_TEST_SUITE_P(Table, ForeignChunk, ::testing::ValuesIn(kForeignCases));

// A chunk with no entries at all is a project without parameters, not another plug-in's: its
// names are taken.
TEST_F(ChunkTest, ChunkWithoutEntriesStillNamesThePrograms) {
    instance a;
    chunk_bytes c;
    // Zero entries also means zero matches, so a check for "nothing matched" has to leave this
    // case out or the two names would be lost.
    c.i32(852174).i32(0).i32(2).text(u"First").text(u"Second");
    ASSERT_TRUE(patch_chunk::SetChunk(a.manager, c.bytes().data(), c.bytes().size(), false));
    EXPECT_EQ(a.manager.GetProgramName(1), u"Second");
    EXPECT_TRUE(boxes().empty());
}

TEST_F(ChunkTest, EmptyOrNullBlockIsRefused) {
    instance a;
    // The pointer and the size are tested separately: null with a size of 10, then a valid pointer
    // with a size of 0.
    EXPECT_FALSE(patch_chunk::SetChunk(a.manager, nullptr, 10, false));
    const uint8_t one = 0;
    EXPECT_FALSE(patch_chunk::SetChunk(a.manager, &one, 0, false));
}

}  // namespace

namespace {

// A chunk carrying values a float parameter cannot hold: NaN is refused (the program keeps its
// value), infinities and far-out values end at the range's ends (the default range 0..10).
TEST_F(ChunkTest, NonFiniteAndOutOfRangeValuesNeverReachTheParameter) {
    const float inf = std::numeric_limits<float>::infinity();
    // The value stored in the chunk, and what program 3 of Gain must hold after the load.
    const struct {
        float stored;
        float loaded;
    } cases[] = {{std::numeric_limits<float>::quiet_NaN(), 2.5f}, {inf, 10.0f}, {-inf, 0.0f}, {1e6f, 10.0f}};
    for (const auto& c : cases) {
        instance a;
        instance::set(a.gain, 3, 7.0f);  // a value of its own, to find in the chunk
        // Gain's value is replaced in the finished bytes because a value set through the parameter
        // may be limited before it is ever saved. The new value has the same four bytes of length,
        // so the rest of the chunk stays readable.
        std::vector<uint8_t> saved = patch_chunk::GetChunk(a.manager, false);
        const float marker = 7.0f;
        uint8_t marker_bytes[4];
        std::memcpy(marker_bytes, &marker, 4);
        auto at = std::search(saved.begin(), saved.end(), marker_bytes, marker_bytes + 4);
        // Without a match the iterator would be the end of the vector, and the copy below would
        // write past it.
        ASSERT_NE(at, saved.end());
        std::memcpy(&*at, &c.stored, 4);

        instance b;
        // 2.5 lies between the ends of the range, so a kept value cannot be confused with one
        // limited to 0 or 10.
        instance::set(b.gain, 3, 2.5f);
        patch_chunk::SetChunk(b.manager, saved.data(), saved.size(), false);
        EXPECT_EQ(float_at(b.gain, 3), c.loaded) << c.stored;
    }
}

}  // namespace
