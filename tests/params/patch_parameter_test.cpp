/*
 * Puts patch parameters of six data types through a CPatchManager, with fakes standing in for the
 * module tree, the plug-in, the audio side and a GUI client. The fixture registers parameters on a
 * single module below a container, and the tests then write through SetField, SetNormalized or the
 * typed setters. A change can leave traces in three places: messages in sink.log, field
 * notifications in client.changes and normalised values in plugin.reports. These records
 * accumulate, so tests clear them right before the step whose effects they compare. A program
 * argument of -1 means the current program, which is 0 until SetProgram is called.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>

#include "param_fakes.h"
#include "params/CPatchManager.h"
#include "params/PatchParameter.h"
#include "registry/Module_Info.h"

namespace {

// Builds a parameter with the fixed id 3, so a test that keeps several parameters registered on
// the module at once must give the later ones an id of their own.
ModuleParameterDescription description(int32_t datatype, std::u16string default_text = {},
                                       std::u16string metadata = {}, uint32_t flags = 0x1000000) {
    ModuleParameterDescription d;
    d.parameter_id = 3;
    d.flags = flags;
    d.datatype = datatype;
    d.name = u"Knob";
    d.default_value = std::move(default_text);
    d.metadata = std::move(metadata);
    return d;
}

class PatchParameterTest : public ::testing::Test {
protected:
    // The container is declared, and so constructed, ahead of the module and the manager that take
    // its address; keep that order when adding members. The registry comes first because the
    // container is pointed at it here.
    PatchParameterTest()
        : registry(7), container(100, u"Synth"), module(200, u"Osc", &container), manager(&container) {
        container.registry = &registry;
        manager.SetPluginLink(&plugin);
        manager.SetMessageSink(&sink);
        manager.AddGuiClient(&client);
    }
    // Everything is registered on the one module, which is why RemoveModuleParameters(&module)
    // lets a loop start its next row afresh.
    PatchParameter_base* add(const ModuleParameterDescription& d) {
        return manager.RegisterParameter(&module, d);
    }
    // Reads a field as plain bytes, so that values of different types can be compared the same
    // way. A null block becomes an empty vector, which is also what a field of size zero gives.
    template <class T>
    std::vector<uint8_t> field(PatchParameter_base* p, int32_t f, int32_t voice = 0, int32_t program = -1) {
        void* block = p->GetField(f, voice, program);
        const int32_t size = p->GetFieldSize(f, voice, program);
        std::vector<uint8_t> out;
        if (block != nullptr) out.assign(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + size);
        // The block from GetField belongs to the caller and is released with free, not delete; the
        // bytes have been copied out by now.
        std::free(block);
        return out;
    }

    HandleRegistry registry;
    FakeModule container;
    FakeModule module;
    CPatchManager manager;
    FakePlugin plugin;
    FakeSink sink;
    RecordingClient client;
};

// One data type with a value to write and what must be read back. The value is held as raw bytes
// because that is the form SetField takes.
struct type_case {
    const char* name;
    ModuleParameterDescription description;
    std::vector<uint8_t> value;
    std::u16string text;
    float normalized;
    int32_t datatype;
    int32_t persist_id;
    int32_t audio_persist_id;
    bool variable;
};

// The numeric positions follow from a default range of 0 to 10: 2.5 gives 0.25 and 7 gives 0.7.
// The enum has indexes 0 to 2, so index 1 lies at 0.5. Text and blob have no position and report
// 0.
std::vector<type_case> type_cases() {
    return {
        {"float", description(6, u"1.5"), BytesOf(2.5f), u"2.50", 0.25f, 6, 6, 22, false},
        {"int", description(8, u"3"), BytesOf(int32_t{7}), u"7", 0.7f, 8, 8, 24, false},
        {"enum", description(0, u"0", u"a,b,c"), BytesOf(int32_t{1}), u"b", 0.5f, 0, 0, 21, false},
        {"bool", description(4, u"0"), {1}, u"true", 1.0f, 4, 4, 23, false},
        {"text", description(1, u"x", u"wav"), BytesOf(std::u16string(u"hi")), u"hi", 0.0f, 1, 1, 20, true},
        {"blob", description(10), {9, 8, 7}, u"", 0.0f, 10, 10, 28, true},
    };
}

}  // namespace

TEST_F(PatchParameterTest, EveryTypeHoldsConvertsAndNamesItsValue) {
    for (const type_case& c : type_cases()) {
        SCOPED_TRACE(c.name);
        PatchParameter_base* p = add(c.description);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->GetDatatype(), c.datatype);
        EXPECT_EQ(p->GetPersistId(), c.persist_id);
        EXPECT_EQ(p->GetAudioPersistId(), c.audio_persist_id);
        EXPECT_EQ(p->IsVariableSize(), c.variable);
        EXPECT_TRUE(p->HasAudioTwin());

        // Program -1 writes the current program, and the reads below use the same voice and
        // program through the defaults of field().
        p->SetField(FT_VALUE, c.value.data(), static_cast<int32_t>(c.value.size()), 0, -1);
        EXPECT_EQ(field<void>(p, FT_VALUE), c.value);
        EXPECT_EQ(p->GetValueText(), c.text);
        EXPECT_FLOAT_EQ(p->GetNormalized(), c.normalized);
        // The temporary vector lives until the end of this statement, so the float is copied
        // before its bytes are released. Keeping the pointer instead would leave it dangling.
        const float normalized = *reinterpret_cast<const float*>(field<void>(p, FT_NORMALIZED).data());
        EXPECT_FLOAT_EQ(normalized, c.normalized);
        // The next row registers id 3 again, so this parameter has to go first.
        manager.RemoveModuleParameters(&module);
    }
}

TEST_F(PatchParameterTest, DefaultsFillEveryProgram) {
    auto* f = static_cast<PatchParameterFloat*>(add(description(6, u"1.5")));
    // The first, a middle and the last of the 128 programs, none of which has been written since
    // registration.
    for (int32_t p : {0, 64, 127}) EXPECT_FLOAT_EQ(f->GetValue(0, p), 1.5f);
    ModuleParameterDescription td = description(1, u"abc");
    // The float above stays registered under id 3, so the text parameter needs another id.
    td.parameter_id = 5;
    auto* t = static_cast<PatchParameterText*>(add(td));
    EXPECT_EQ(t->GetValue(0, 0), u"abc");
    // Ignoring program changes (bit 1): one program.
    ModuleParameterDescription d = description(8, u"4", u"", 0x1000002);
    d.parameter_id = 9;
    auto* i = static_cast<PatchParameterInt*>(add(d));
    EXPECT_EQ(i->GetStorage(0)->GetProgramCount(), 1);
    EXPECT_EQ(i->GetValue(0, 0), 4);
}

TEST_F(PatchParameterTest, SetNormalizedFollowsEachType) {
    struct row {
        const char* name;
        ModuleParameterDescription d;
        float x;
        std::u16string text;
    } rows[] = {
        {"int truncates", description(8), 0.99f, u"9"},
        {"int top", description(8), 1.0f, u"10"},
        {"int far outside", description(8), 1e30f, u"2147483520"},
        {"float", description(6), 0.5f, u"5.00"},
        {"enum", description(0, u"", u"a,b,c"), 1.0f, u"c"},
        {"bool half", description(4), 0.5f, u"true"},
        {"bool below", description(4), 0.49f, u"false"},
        {"text ignores", description(1, u"t"), 1.0f, u"t"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        PatchParameter_base* p = add(r.d);
        p->SetNormalized(r.x);
        EXPECT_EQ(p->GetValueText(), r.text);
        manager.RemoveModuleParameters(&module);
    }
}

TEST_F(PatchParameterTest, EnumWithAnEmptyListStoresNothingFromAPosition) {
    PatchParameter_base* p = add(description(0, u"7", u""));
    // The text is taken from the parameter itself, so the test depends only on it staying the same
    // and not on how the default 7 reads without a list.
    const std::u16string before = p->GetValueText();
    sink.log.clear();
    client.changes.clear();
    // With no items there is no index to choose, so both ends and the middle must leave the value,
    // the audio side and the clients alone.
    for (float x : {0.0f, 0.5f, 1.0f}) p->SetNormalized(x);
    EXPECT_EQ(p->GetValueText(), before);
    EXPECT_TRUE(sink.log.empty());
    EXPECT_TRUE(client.changes.empty());
}

// A value outside the range is stored clamped, and the clients told of the change get the
// clamped value: it is fitted into a buffer of SetField's own, which must still be there when
// they read it (an address-sanitizer build sees a read after its scope otherwise).
TEST_F(PatchParameterTest, ClientsGetTheValueAsFittedToTheRange) {
    auto* p = static_cast<PatchParameterFloat*>(add(description(6)));
    // Changes the range on the metadata directly, without going through SetField, so the writes
    // below are the only thing clients are told of.
    p->GetMetaData().SetRange(0.0f, 10.0f);
    // One value beyond each end: 25 is stored as 10 and -3 as 0.
    for (const float given : {25.0f, -3.0f}) {
        client.changes.clear();
        p->SetField(FT_VALUE, &given, 4, 0, -1);
        const float stored = p->GetValue();
        EXPECT_FLOAT_EQ(stored, given > 0.0f ? 10.0f : 0.0f);
        bool told = false;
        for (const auto& c : client.changes) {
            // A changed value is also announced as FT_NORMALIZED, whose bytes hold a position and
            // must not be compared with the stored value.
            if (c.field != FT_VALUE) continue;
            told = true;
            EXPECT_EQ(c.bytes, BytesOf(stored)) << given;
        }
        // Without this check the loop would pass when no FT_VALUE notification came at all.
        EXPECT_TRUE(told) << given;
    }
}

// A range from 3 to 3 has zero width, so dividing by it has no usable result and the position is
// defined as 0. Over 0 to 1 the value 3 would lie at position 3, which is held to 1.
TEST_F(PatchParameterTest, EmptyRangesHaveNoPosition) {
    auto* p = static_cast<PatchParameterFloat*>(add(description(6, u"3")));
    p->GetMetaData().SetRange(3.0f, 3.0f);
    EXPECT_EQ(p->GetNormalized(), 0.0f);
    p->GetMetaData().SetRange(0.0f, 1.0f);
    EXPECT_EQ(p->GetNormalized(), 1.0f);  // clamped
}

TEST_F(PatchParameterTest, AChangedValueGoesToTheAudioSideAndTheClients) {
    PatchParameter_base* p = add(description(6));
    // The index given here comes back as the first member of the plug-in's reports.
    p->SetVstIndex(4);
    sink.log.clear();
    const float v = 2.0f;
    p->SetField(FT_VALUE, &v, 4, 0, -1);
    // The first number in a "ppc" entry is the program and the second the voice; program -1 has
    // been resolved to 0 by the time the message is sent.
    EXPECT_EQ(sink.log, (std::vector<std::string>{"ppc:0,0,0"}));
    // On a changed value clients hear the normalised field before the value; a program change
    // announces them the other way round.
    EXPECT_EQ(client.fields(), (std::vector<int32_t>{FT_NORMALIZED, FT_VALUE}));
    ASSERT_FALSE(plugin.reports.empty());
    EXPECT_EQ(plugin.reports.back().first, 4);
    // The plug-in gets the position and not the value: 2 in a range of 0 to 10 is 0.2.
    EXPECT_FLOAT_EQ(plugin.reports.back().second, 0.2f);

    // The same bytes again: no "ppc", no normalised notification, clients still hear FT_VALUE.
    sink.log.clear();
    client.changes.clear();
    p->SetField(FT_VALUE, &v, 4, 0, -1);
    EXPECT_TRUE(sink.log.empty());
    EXPECT_EQ(client.fields(), (std::vector<int32_t>{FT_VALUE}));
}

TEST_F(PatchParameterTest, AnotherProgramIsStoredAndSentButNobodyIsTold) {
    PatchParameter_base* p = add(description(6));
    sink.log.clear();
    plugin.reports.clear();
    const float v = 2.5f;
    // The current program is 0, so this write to program 3 changes nothing that a client or the
    // host is showing. The audio side still needs it, as it keeps its own values for the programs.
    p->SetField(FT_VALUE, &v, 4, 0, 3);
    EXPECT_EQ(sink.log, (std::vector<std::string>{"ppc:3,0,0"}));
    EXPECT_TRUE(client.changes.empty());
    EXPECT_TRUE(plugin.reports.empty());
    EXPECT_FLOAT_EQ(static_cast<PatchParameterFloat*>(p)->GetValue(0, 3), 2.5f);
}

// A value of ours crosses a report the audio side wrote before it read ours: the report must
// not undo ours on this side, since the audio side goes on to play ours. Reports written
// after it read ours, for slots we never sent, or without the count (older frames) are taken.
TEST_F(PatchParameterTest, AnAudioReportWrittenBeforeItReadOurValueOfThatSlotIsDropped) {
    // ValuesSent counts the values sent to the audio side, and a report can carry how many of them
    // had been read when it was written. The first row writes 2 and gets a report of 9 that is one
    // behind, so 2 stays. In the second the count has caught up and 9 is taken. Program 3 has no
    // value of ours to protect, so there even a late count does no harm.
    PatchParameter_base* p = add(description(6));
    auto* typed = static_cast<PatchParameterFloat*>(p);
    struct row {
        const char* what;
        int32_t program;
        bool read_ours;
        bool with_read;
        bool taken;
    } rows[] = {
        {"before it read ours", 0, false, true, false},
        {"after it read ours", 0, true, true, true},
        {"a program we never sent", 3, false, true, true},
        {"a frame without the count", 0, false, false, true},
    };
    float ours = 1.0f;
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // The value must differ from the stored one on every row, because writing the same bytes
        // sends nothing and ValuesSent would then not cover this write.
        ours += 1.0f;
        p->SetField(FT_VALUE, &ours, 4, 0, 0);
        const float before = typed->GetValue(0, r.program);
        // One less than the number sent means that the value just written had not been read when
        // the report was made.
        const uint32_t read = r.read_ours ? p->ValuesSent() : p->ValuesSent() - 1;
        const std::vector<uint8_t> report = AudioReport(r.program, 9.0f, read, r.with_read);
        byte_input_stream in(report);
        p->OnMessage(ParameterMessages::kValue, in);
        EXPECT_FLOAT_EQ(typed->GetValue(0, r.program), r.taken ? 9.0f : before);
    }
}

// Private and suppressed changes still reach the plug-in's entry, so that the value the host
// reads back follows the parameter; the entry itself keeps them from the host (see the
// report rules in vst_parameter_test).
TEST_F(PatchParameterTest, PrivateOrHostDrivenChangesStillReachThePluginEntry) {
    PatchParameter_base* p = add(description(6));
    p->SetVstIndex(0);
    plugin.reports.clear();
    float v = 1.0f;
    // Private and host suppression are switched on one at a time, so that each is shown by itself
    // to leave the report to the plug-in's entry in place.
    p->SetPrivate(true);
    p->SetField(FT_VALUE, &v, 4, 0, -1);
    ASSERT_FALSE(plugin.reports.empty());
    EXPECT_FLOAT_EQ(plugin.reports.back().second, p->GetNormalized());
    p->SetPrivate(false);
    p->SetSuppressHostReport(true);
    v = 2.0f;
    plugin.reports.clear();
    p->SetField(FT_VALUE, &v, 4, 0, -1);
    ASSERT_FALSE(plugin.reports.empty());
    EXPECT_FLOAT_EQ(plugin.reports.back().second, p->GetNormalized());
    plugin.reports.clear();
    // While updating from the audio side nothing is echoed back.
    p->SetSuppressHostReport(false);
    p->SetUpdatingFromAudio(true);
    sink.log.clear();
    // A new value is needed for the empty log to mean something: writing 2 again would send
    // nothing even without the updating flag.
    v = 3.0f;
    p->SetField(FT_VALUE, &v, 4, 0, -1);
    EXPECT_TRUE(sink.log.empty());
    EXPECT_EQ(plugin.reports.size(), 2u);  // FT_NORMALIZED and FT_VALUE
}

// An index outside the storage has to be harmless in both directions: the write changes and
// announces nothing, and the read gives a null block of size 0.
TEST_F(PatchParameterTest, VoicesAndProgramsOutsideTheStorageAreIgnored) {
    PatchParameter_base* mono = add(description(6));
    // The added flag 0x400000 gives the parameter one storage per key, 128 in all, where the mono
    // parameter has just voice 0.
    ModuleParameterDescription poly_d = description(6, u"", u"", 0x1000000 | 0x400000);
    poly_d.parameter_id = 8;
    PatchParameter_base* poly = add(poly_d);
    ASSERT_EQ(poly->GetVoiceStorageCount(), 128);
    sink.log.clear();
    client.changes.clear();
    const float v = 1.0f;
    // Pairs of voice and program. For mono, voice 1 is already past the end, and program 128 is
    // the first beyond 0 to 127. A voice of -1 is invalid, unlike a program of -1, which selects
    // the current one.
    const std::pair<PatchParameter_base*, std::pair<int32_t, int32_t>> writes[] = {
        {mono, {1, -1}}, {mono, {0, 128}}, {mono, {-1, 0}}, {poly, {128, 0}}, {poly, {0, 200}}};
    for (auto [p, vp] : writes) {
        p->SetField(FT_VALUE, &v, 4, vp.first, vp.second);
        EXPECT_EQ(p->GetField(FT_VALUE, vp.first, vp.second), nullptr);
        EXPECT_EQ(p->GetFieldSize(FT_VALUE, vp.first, vp.second), 0);
    }
    EXPECT_TRUE(sink.log.empty());
    EXPECT_TRUE(client.changes.empty());
    // A block shorter than the value is ignored rather than read past its end.
    const uint16_t half = 1;
    mono->SetField(FT_VALUE, &half, 2, 0, -1);
    EXPECT_TRUE(sink.log.empty());
    // Key 127 of a per-key parameter is there.
    poly->SetField(FT_VALUE, &v, 4, 127, -1);
    // The log was last cleared before the refused writes, so this single entry also shows that
    // none of them was sent.
    EXPECT_EQ(sink.log, (std::vector<std::string>{"ppc:0,127,0"}));
}

// Either the container or the module can hold a parameter to one program, and the result must be
// the same for both.
TEST_F(PatchParameterTest, AContainerOrAModuleThatIgnoresProgramChangesKeepsOneProgram) {
    for (const bool by_container : {true, false}) {
        SCOPED_TRACE(by_container ? "the container" : "the module");
        (by_container ? container.ignore_program_change : module.keeps_one_value) = true;
        PatchParameter_base* p = add(description(6));
        EXPECT_TRUE(p->IsIgnoringProgramChange());
        EXPECT_EQ(p->GetProgramCount(), 1);
        const float v = 4.0f;
        p->SetField(FT_VALUE, &v, 4, 0, -1);
        // A program change leaves the value as it is and tells nobody of it.
        client.changes.clear();
        manager.SetProgram(5);
        // The manager is at program 5, but the only stored program is 0, so lookups for the
        // current program have to be mapped there.
        EXPECT_EQ(p->GetEffectiveProgram(), 0);
        EXPECT_FLOAT_EQ(static_cast<PatchParameterFloat*>(p)->GetValue(), 4.0f);
        EXPECT_TRUE(client.changes.empty());
        manager.RemoveModuleParameters(&module);
        manager.SetProgram(0);
        // Both switches go off, and the program is back at 0, so that the second round shows the
        // effect of the module's setting alone.
        container.ignore_program_change = module.keeps_one_value = false;
    }
}

TEST_F(PatchParameterTest, FieldsReadAsTheTableSays) {
    PatchParameter_base* f = add(description(6));
    ModuleParameterDescription td = description(1, u"", u"wav");
    td.parameter_id = 4;
    PatchParameter_base* t = add(td);
    // Sizes are in bytes: the menu text has 25 UTF-16 units, which makes 50, with no terminator
    // counted.
    EXPECT_EQ(f->GetFieldSize(FT_MENU_ITEMS, 0, -1), 50);
    EXPECT_EQ(field<void>(f, FT_MENU_ITEMS), BytesOf(std::u16string(u"Learn=1, UnLearn, Edit...")));
    EXPECT_EQ(t->GetFieldSize(FT_MENU_ITEMS, 0, -1), 0);
    // The selection acts as a command when written; at rest it reads as -1.
    EXPECT_EQ(field<void>(f, FT_MENU_SELECTION), BytesOf(int32_t{-1}));
    // The long name is a path from the container through the module to the parameter.
    EXPECT_EQ(field<void>(f, FT_LONG_NAME), BytesOf(std::u16string(u"/Synth/Osc/Knob")));
    EXPECT_EQ(field<void>(f, FT_RANGE_HI), BytesOf(10.0f));
    EXPECT_EQ(field<void>(t, FT_FILE_EXTENSION), BytesOf(std::u16string(u"wav")));
    EXPECT_EQ(t->GetFieldSize(FT_RANGE_LO, 0, -1), 0);
    EXPECT_EQ(field<void>(f, FT_IS_HOST_PARAMETER), (std::vector<uint8_t>{0}));
    // Unknown field codes, negative ones included, read like an index outside the storage: a null
    // block and size 0.
    for (int32_t code : {17, 99, -5}) {
        EXPECT_EQ(f->GetField(code, 0, -1), nullptr);
        EXPECT_EQ(f->GetFieldSize(code, 0, -1), 0);
    }
}

// The value, default and range fields take the parameter's own type where they exist. Enum and
// bool have no range, so asking for it fails, while a text parameter answers with type 1. The enum
// list is text on an enum but reads as the float type on a float.
TEST_F(PatchParameterTest, FieldDatatypesFollowTheTypeAndTheFieldTable) {
    struct row {
        int32_t datatype_of_parameter;
        int32_t field;
        int32_t expected;  // -1: the view answers failure
    } rows[] = {
        {6, FT_VALUE, 6},    {6, FT_RANGE_LO, 6},   {6, FT_ENUM_LIST, 6},
        {8, FT_RANGE_HI, 8}, {0, FT_ENUM_LIST, 1},  {0, FT_RANGE_LO, -1},
        {1, FT_RANGE_LO, 1}, {4, FT_RANGE_LO, -1},  {10, FT_FILE_EXTENSION, -1},
        {0, FT_DEFAULT, 0},  {6, FT_NORMALIZED, 6}, {6, FT_AUTOMATION, 8},
        {6, FT_PRIVATE, 4},  {6, FT_SHORT_NAME, 1}, {6, FT_IS_HOST_PARAMETER, 4},
        {6, 17, -1},
    };
    for (const row& r : rows) {
        PatchParameter_base* p = add(description(r.datatype_of_parameter));
        // No row expects -7, so a call that reports success without setting the type is caught.
        int32_t datatype = -7;
        const int32_t status = p->GetFieldType(r.field, &datatype);
        if (r.expected < 0) {
            EXPECT_NE(status, 0) << r.datatype_of_parameter << " " << r.field;
        } else {
            EXPECT_EQ(status, 0) << r.datatype_of_parameter << " " << r.field;
            EXPECT_EQ(datatype, r.expected) << r.datatype_of_parameter << " " << r.field;
        }
        manager.RemoveModuleParameters(&module);
    }
}

TEST_F(PatchParameterTest, MetadataFieldsUpdateAndOnlyFloatAndEnumSendThem) {
    struct row {
        int32_t datatype;
        int32_t field;
        std::vector<uint8_t> bytes;
        bool sends;
    } rows[] = {
        {6, FT_RANGE_HI, BytesOf(20.0f), true},
        {8, FT_RANGE_LO, BytesOf(int32_t{-5}), false},
        {0, FT_ENUM_LIST, BytesOf(std::u16string(u"x,y")), true},
        {1, FT_FILE_EXTENSION, BytesOf(std::u16string(u"mid")), false},
    };
    for (const row& r : rows) {
        PatchParameter_base* p = add(description(r.datatype));
        sink.log.clear();
        // The size is passed along with the bytes because the list and the extension vary in
        // length.
        p->SetField(r.field, r.bytes.data(), static_cast<int32_t>(r.bytes.size()), 0, -1);
        EXPECT_EQ(field<void>(p, r.field), r.bytes) << r.datatype;
        // For float and enum the log must hold exactly one "meta" entry; int and text keep the new
        // metadata on this side.
        EXPECT_EQ(sink.log == std::vector<std::string>{"meta"}, r.sends) << r.datatype;
        manager.RemoveModuleParameters(&module);
    }
}

// The item numbers follow the menu text, which starts at Learn=1, so UnLearn is 2 and Edit is 3.
// Learn sets the automation to -2 and UnLearn returns it to -1, with one "CCID" message for each.
TEST_F(PatchParameterTest, MenuLearnsUnlearnsAndOpensTheDialog) {
    PatchParameter_base* p = add(description(6));
    sink.log.clear();
    int32_t item = 1;
    p->SetField(FT_MENU_SELECTION, &item, 4, 0, -1);
    EXPECT_EQ(p->GetAutomation(), -2);
    item = 2;
    p->SetField(FT_MENU_SELECTION, &item, 4, 0, -1);
    EXPECT_EQ(p->GetAutomation(), -1);
    EXPECT_EQ(sink.log, (std::vector<std::string>{"CCID", "CCID"}));
    item = 3;
    p->SetField(FT_MENU_SELECTION, &item, 4, 0, -1);
    EXPECT_EQ(plugin.dialogs, 1);
}

// Both ends of the copied range are included: 10 to 12 fills three programs, and the neighbours 9
// and 13 keep 0.
TEST_F(PatchParameterTest, ProgramChangesNotifyAndCopiesReachEveryProgramInRange) {
    auto* p = static_cast<PatchParameterFloat*>(add(description(6)));
    p->SetValue(6.0f);
    p->CopyCurrentToPrograms(10, 12);
    EXPECT_FLOAT_EQ(p->GetValue(0, 9), 0.0f);
    for (int32_t prog : {10, 11, 12}) EXPECT_FLOAT_EQ(p->GetValue(0, prog), 6.0f);
    EXPECT_FLOAT_EQ(p->GetValue(0, 13), 0.0f);
    p->CopyCurrentToPrograms(-2000000000, 2000000000);  // held to the storage
    EXPECT_FLOAT_EQ(p->GetValue(0, 127), 6.0f);

    client.changes.clear();
    // Programs 0 and 11 both hold 6 by now, so the notifications come from the program change
    // itself and do not depend on the value being different.
    manager.SetProgram(11);
    EXPECT_EQ(client.fields(), (std::vector<int32_t>{FT_VALUE, FT_NORMALIZED}));
}

// Shrinking to one program discards the 4 in program 1. Growing back to 128 copies program 0 into
// the others, so program 1 then reads 3 and its earlier value is not restored.
TEST_F(PatchParameterTest, IgnoringProgramChangesShrinksAndGrowingFillsFromProgramZero) {
    auto* p = static_cast<PatchParameterFloat*>(add(description(6)));
    p->SetValue(3.0f, 0);
    p->SetValue(4.0f, 1);
    const uint8_t on = 1;
    p->SetField(FT_IGNORE_PROGRAM_CHANGE, &on, 1, 0, -1);
    EXPECT_EQ(p->GetStorage(0)->GetProgramCount(), 1);
    p->SetIgnoreProgramChange(false);
    EXPECT_EQ(p->GetStorage(0)->GetProgramCount(), 128);
    EXPECT_FLOAT_EQ(p->GetValue(0, 1), 3.0f);
}
