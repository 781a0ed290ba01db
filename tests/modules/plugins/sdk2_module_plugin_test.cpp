// Module types of SDK2 and older module plug-in files, and their engine wrappers driven
// through the audio master: events and processing in the order each form expects, the host
// callback's answers, and the pin records turned into pin descriptions.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/UPlug.h"
#include "engine/my_output_stream.h"
#include "modules/plugins/Module_Info_Plugin.h"
#include "modules/plugins/ug_plugin.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "platform/conversion.h"
#include "registry/ModuleFactory.h"
#include "tests/modules/plugins/module_plugin_files.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestGraph.h"

namespace {

using tl_test::ModulePluginLog;
using tl_test::ModulePluginPath;

// Builds a registry holding the module types of one test plug-in file. `form` picks the file on
// disk, while `file_name` is just the name handed to the scan. The type maker is installed before
// the scan so that the types it registers are Module_Info_Plugin, which the tests cast to.
std::unique_ptr<ModuleFactory> ScannedRegistry(const std::string& form, std::u16string_view file_name) {
    auto registry = std::make_unique<ModuleFactory>();
    registry->SetPluginTypeMaker(&Module_Info_Plugin::MakeType);
    registry->ScanPluginFile(u"", file_name, platform::utf8_to_utf16(ModulePluginPath(form)));
    return registry;
}

TEST(Sdk2ModuleTypes, ScanMakesOneTypePerPropertiesIndexWithTheRecordsNameIdAndFlags) {
    ModulePluginLog log("sdk2_make_module");
    auto registry = ScannedRegistry("sdk2_make_module", u"offset.tlp");
    ASSERT_EQ(registry->TypeCount(), 2u);

    // Lookup goes by the record's id text. In this file the id and the name are equal; the older
    // file below has two different texts.
    auto* first = dynamic_cast<Module_Info_Plugin*>(registry->FindModule(u"TLTest Offset"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetName(), u"TLTest Offset");
    EXPECT_EQ(first->GetFileText(), u"Offset text");
    EXPECT_EQ(first->GetSdkGeneration(), 1);
    // Nonzero module flags replace the scan's 0x100, but the built-in bit keeps its old state.
    EXPECT_EQ(first->GetFlags(), 0x80u);
    // The same DSP flags must turn up in the flags of the module this type creates, which the
    // event test below checks.
    EXPECT_EQ(first->GetDspFlags(), 0x4u);
    EXPECT_EQ(first->GetPropertiesWord(), 7);  // from dispatcher opcode 11
    EXPECT_TRUE(first->ExportsMakeModule());

    auto* second = dynamic_cast<Module_Info_Plugin*>(registry->FindModule(u"TLTest Offset B"));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetFlags(), 0x100u);  // module flags 0: as constructed
    EXPECT_EQ(second->GetPropertiesWord(), 3);
    EXPECT_EQ(second->GetIndex(), 1);

    // The pin list comes from dispatcher opcode 6.
    ASSERT_EQ(first->DspPins().size(), 5u);
    // Pin positions used by the graph tests: 0 is the audio input, 1 the level, 2 the gain, 3 the
    // label text and 4 the audio output. The level's default of 0.25 is the value logged as long
    // as nothing sets that pin.
    EXPECT_EQ(first->GetPinByIndex(0)->GetName(), u"Signal In");
    EXPECT_EQ(first->GetPinByIndex(0)->GetDatatype(), DT_AUDIO);
    EXPECT_EQ(first->GetPinByIndex(4)->GetDirection(), DR_OUT);
    EXPECT_EQ(first->GetPinByIndex(1)->GetValueText(), u"0.25");
}

TEST(Sdk2ModuleTypes, OlderFileTakesNameAndIdFromDispatcherOpcodes) {
    ModulePluginLog log("older_main");
    auto registry = ScannedRegistry("older_main", u"older.tlp");
    ASSERT_EQ(registry->TypeCount(), 1u);
    // The id "TLTest Older" finds the type, although its name is "TLTest Older Name". The file
    // text of this form equals the id.
    auto* type = dynamic_cast<Module_Info_Plugin*>(registry->FindModule(u"TLTest Older"));
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->GetName(), u"TLTest Older Name");
    EXPECT_EQ(type->GetFileText(), u"TLTest Older");
    EXPECT_FALSE(type->ExportsMakeModule());
    // During `main` the host callback found the wrapper being created.
    const auto mains = log.LinesStartingWith("main handle=");
    // Stops the test here when nothing was logged, since front() on an empty vector is undefined.
    ASSERT_FALSE(mains.empty());
    EXPECT_EQ(mains.front(), "main handle=-1");
}

TEST(Sdk2ModuleTypes, FileWithoutEntryPointsRegistersNothingRunnable) {
    // Boxes recorded earlier would otherwise be searched too, and one of them could satisfy the
    // check below.
    platform::clear_message_boxes();
    auto type = std::make_unique<Module_Info_Plugin>(
        platform::utf8_to_utf16(std::string(TL_REGISTRY_MODULE_DIR) + "/registry_module_plain.so"),
        u"Plain", u"", 0x100, u"", 0);
    // Creation has to fail with a null pointer and also tell the user which exports the file
    // lacks. Other boxes may be recorded as well; one with this text is enough.
    EXPECT_EQ(type->CreateDspObject(), nullptr);
    bool named = false;
    for (const auto& box : platform::recorded_message_boxes())
        named |= box.text.find(u"doesn't export 'makeModule()' or 'MP_GetFactory()'") != std::u16string::npos;
    EXPECT_TRUE(named);
}

// A module of the SDK2 file in a graph: 64-sample blocks, one sub-block each.
struct Sdk2Graph {
    // Member order matters: the log exists before the file is scanned, and members are destroyed
    // in reverse, so the graph goes before the registry whose type created the module.
    ModulePluginLog log{"sdk2_make_module"};
    std::unique_ptr<ModuleFactory> registry = ScannedRegistry("sdk2_make_module", u"offset.tlp");
    TestGraph graph{64};
    ug_plugin2* module = nullptr;
    test_sink* sink = nullptr;

    Sdk2Graph() {
        module = dynamic_cast<ug_plugin2*>(registry->FindModule(u"TLTest Offset")->CreateDspObject());
        graph.Add(module);
        sink = graph.Sink(module, 4);
        graph.Start();
        // Drops the lines logged while scanning and starting, so that tests see only what their
        // own events and blocks cause. A test of the start-up calls has to build its graph by
        // hand.
        log.Clear();
    }
};

// Events cut the block at their times: one at 0 and two at 10 turn 64 samples into process(0,10)
// and process(10,54). The first event at 10 already reports gain=2, although the gain's own event
// comes second, because the values of all events of one instant are stored before the first of
// them is sent.
TEST(Sdk2AudioSide, EventsAtZeroTenTenInterleaveWithProcessingAndStoreBothValuesFirst) {
    Sdk2Graph g;
    ASSERT_NE(g.module, nullptr);
    EXPECT_EQ(g.module->flags & 0x4u, 0x4u);  // the type's DSP flags
    g.graph.SetPin(g.module, 1, 0, 0.5f);
    g.graph.SetPin(g.module, 1, 10, 0.75f);
    g.graph.SetPin(g.module, 2, 10, 2.0f);
    g.graph.Run(1);
    const std::vector<std::string> expected = {
        "event(0,0,1,0,1) level=0.5 gain=1 label=",
        "process(0,10)",
        "event(10,0,1,0,1) level=0.75 gain=2 label=",
        "event(10,0,1,0,2) level=0.75 gain=2 label=",
        "process(10,54)",
    };
    EXPECT_EQ(g.log.LinesStartingWith("event(").size() + g.log.LinesStartingWith("process(").size(), 5u);
    std::vector<std::string> seen;
    // Other log lines are skipped, but the order among events and process calls is kept, which the
    // count above can't show.
    for (const std::string& l : g.log.Lines())
        if (l.rfind("event(", 0) == 0 || l.rfind("process(", 0) == 0) seen.push_back(l);
    EXPECT_EQ(seen, expected);

    // A block without events: one call for the whole count.
    g.log.Clear();
    g.graph.Run(1);
    EXPECT_EQ(g.log.LinesStartingWith("process("), std::vector<std::string>{"process(0,64)"});
}

// A message payload read from memory, as the GUI-to-DSP queue hands it over.
class payload_stream : public my_input_stream {
public:
    explicit payload_stream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    void Read(void* destination, int32_t count) override {
        // The negative test comes first because a negative count cast to size_t would become huge.
        // A read that doesn't fit copies nothing, leaves the position where it was and marks the
        // stream failed.
        if (count < 0 || pos_ + static_cast<std::size_t>(count) > bytes_.size()) {
            SetFailed();
            return;
        }
        std::memcpy(destination, bytes_.data() + pos_, static_cast<std::size_t>(count));
        pos_ += static_cast<std::size_t>(count);
    }

private:
    std::vector<uint8_t> bytes_;
    std::size_t pos_ = 0;
};

// "sdk" messages from the GUI side reach the plug-in's dispatcher (opcode 12) on the audio
// thread without a heap allocation; one longer than the interface allows is dropped.
TEST(Sdk2AudioSide, GuiMessagesReachTheDispatcherWithoutAllocating) {
    Sdk2Graph g;
    ASSERT_NE(g.module, nullptr);
    const struct {
        int32_t id;
        int32_t size;
        const char* line;  // null: not delivered
    } kCases[] = {
        {0x6C766C, 4, "audio message 7108204 4"},
        {5, 0, "audio message 5 0"},
        {6, TL_MODULE_MESSAGE_MAX_BYTES, "audio message 6 4096"},
        {9, TL_MODULE_MESSAGE_MAX_BYTES + 1, nullptr},
        {9, -1, nullptr},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.size);
        // The message layout is the id in bytes 0 to 3, the size in bytes 4 to 7, then the data.
        // For size -1 only the header exists. The oversized message carries all its 4097 data
        // bytes, so it is dropped for its stated size and not for a short stream.
        std::vector<uint8_t> payload(8 + static_cast<std::size_t>(c.size > 0 ? c.size : 0), 0);
        std::memcpy(payload.data(), &c.id, 4);
        std::memcpy(payload.data() + 4, &c.size, 4);
        if (c.size == 4) {
            const float level = 0.75f;
            std::memcpy(payload.data() + 8, &level, 4);
        }
        payload_stream stream(std::move(payload));
        g.log.Clear();
        int64_t allocations = 0;
        {
            // The counter lives only around the call under test; building the payload and reading
            // the log allocate and must stay outside. The count is taken before the counter goes
            // out of scope.
            tl_test::AllocationCounter counter;
            g.module->HandleGuiMessage(MakeFourCC("sdk"), &stream);
            allocations = counter.Count();
        }
        EXPECT_EQ(allocations, 0);
        EXPECT_EQ(g.log.LinesStartingWith("audio message"),
                  c.line != nullptr ? std::vector<std::string>{c.line} : std::vector<std::string>{});
    }
    // The level the first message carried plays.
    g.graph.Run(1);
    // The block runs after all five messages, so this also shows that the later ones left the
    // level alone.
    EXPECT_FLOAT_EQ(g.sink->samples.back(), 0.75f);
}

// A host whose project carries an owner text of `owner`.
struct owner_host : audio_master_host {
    // GetProjectOwnerText returns a view into this string, so the host must outlive the graph and
    // the text must be set before the graph starts.
    std::u16string owner;
    float GetSampleRate() override { return 44100.0f; }
    interThreadQue* GetDspToGuiQueue() override { return nullptr; }
    const void* GetHostTimeInfo(int32_t) override { return nullptr; }
    intptr_t CallHost(int32_t, int32_t, intptr_t, void*, float) override { return 0; }
    std::u16string_view GetProjectOwnerText() override { return owner; }
};

// Each character becomes one byte, with U+20AC as 0x80 as in Windows-1252. Of sixty letters 49
// arrive, as the fiftieth byte is the NUL.
TEST(Sdk2AudioSide, OwnerTextIsTheProjectsNarrowAndCutToTheFiftyByteBuffer) {
    const struct {
        std::u16string owner;
        std::string logged;
    } kCases[] = {
        {u"", "owner 1 '' untouched=1"},
        {u"Caf\u00e9 \u20ac Ltd", "owner 1 'Caf\xe9 \x80 Ltd' untouched=1"},
        {std::u16string(60, u'o'), "owner 1 '" + std::string(49, 'o') + "' untouched=1"},
    };
    for (const auto& c : kCases) {
        ModulePluginLog log("sdk2_make_module");
        auto registry = ScannedRegistry("sdk2_make_module", u"offset.tlp");
        owner_host host;
        host.owner = c.owner;
        TestGraph graph(&host, 64);
        graph.Add(registry->FindModule(u"TLTest Offset")->CreateDspObject());
        graph.Start();
        EXPECT_EQ(log.LinesStartingWith("owner "), std::vector<std::string>{c.logged});
    }
}

TEST(Sdk2AudioSide, OpenAnswersSharedTableOnceNewAndTheSameArray) {
    ModulePluginLog log("sdk2_make_module");
    auto registry = ScannedRegistry("sdk2_make_module", u"offset.tlp");
    TestGraph graph(64);
    auto* module = registry->FindModule(u"TLTest Offset")->CreateDspObject();
    graph.Add(module);
    graph.Start();
    // Start alone produces these lines, exactly one of each kind. The plug count of 5 matches the
    // type's pin list.
    const auto opens = log.LinesStartingWith("open table");
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens.front(), "open table 1 0 same=1 version=118830 plugs=5");
    EXPECT_EQ(log.LinesStartingWith("sample rate 44100").size(), 1u);
    EXPECT_EQ(log.LinesStartingWith("block size 64").size(), 1u);
}

TEST(Sdk2AudioSide, OutputIsInputTimesGainPlusLevel) {
    Sdk2Graph g;
    g.graph.SetPin(g.module, 1, 0, 0.125f);
    g.graph.Run(2);
    ASSERT_GE(g.sink->samples.size(), 128u);
    // No input connected: the output is the level.
    EXPECT_FLOAT_EQ(g.sink->samples[100], 0.125f);
}

TEST(Sdk2AudioSide, TextPinLeavesThePluginPointerOnANarrowCopyOfTheNewText) {
    Sdk2Graph g;
    const std::u16string text = u"caf\u00e9";
    // The size is in bytes, not characters: four UTF-16 units give 8, without a terminator. The
    // plug-in then sees one byte per character, 0xE9 for the last.
    g.module->QueuePinEvent(5, 3, DT_TEXT, text.data(), static_cast<int32_t>(text.size() * 2));
    g.graph.Run(1);
    const auto events = g.log.LinesStartingWith("event(5,0,1,0,3)");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events.front(), "event(5,0,1,0,3) level=0.25 gain=1 label=caf\xe9");
}

// Unlike the SDK2 form, the block isn't split at sample 10. Every event is delivered first, then
// one call covers all 64 samples with the last level, 0.5.
TEST(Sdk2AudioSide, OlderFormGetsAllEventsThenOneSubProcessCall) {
    ModulePluginLog log("older_main");
    auto registry = ScannedRegistry("older_main", u"older.tlp");
    TestGraph graph(64);
    auto* module = dynamic_cast<ug_plugin*>(registry->FindModule(u"TLTest Older")->CreateDspObject());
    ASSERT_NE(module, nullptr);
    graph.Add(module);
    test_sink* sink = graph.Sink(module, 1);
    graph.Start();
    log.Clear();
    graph.SetPin(module, 0, 0, 0.25f);
    graph.SetPin(module, 0, 10, 0.5f);
    // An event that isn't a pin change passes with its type and parameters as given, and follows
    // the pin event queued earlier for the same time.
    module->AddEvent(10, 77, 1, 2, 3);
    graph.Run(1);
    const std::vector<std::string> expected = {
        "event(0,0,1,1048576000,0)",  // parameter 2 carries the pin value's bits (0.25f)
        "event(10,0,1,1056964608,0)",
        "event(10,77,1,2,3)",
        "subprocess(0,64) level=0.5",
    };
    EXPECT_EQ(log.Lines(), expected);
    ASSERT_GE(sink->samples.size(), 64u);
    EXPECT_FLOAT_EQ(sink->samples[63], 0.5f);
}

// How pin records become pin descriptions: direction codes and the GUI-pin flag.
TEST(Sdk2PinRecords, DirectionRulesHoldAsATable) {
    struct row {
        uint32_t flags;
        int32_t code;
        int32_t direction;
        bool adds_2000;
    };
    // Flag 0x400 swaps the meaning of codes 0 and 1: code 0 is an output with it and an input
    // without. Codes 2 and 3 add 0x2000, and for code 3 the flag still decides the direction.
    const row rows[] = {
        {0x400, 0, DR_OUT, false}, {0x400, 1, DR_IN, false}, {0x400, 2, DR_OUT, true}, {0x400, 3, DR_OUT, true},
        {0x0, 0, DR_IN, false},    {0x0, 1, DR_OUT, false},  {0x0, 3, DR_IN, true},
    };
    for (const row& r : rows) {
        // A one-pin module made in the test, through the same wrapper code.
        struct one_pin {
            // Must stay the first member: the dispatcher casts the descriptor's address back to
            // one_pin.
            tl_sdk2_legacy_descriptor descriptor{};
            const row* r;
            float value = 0;
        } m;
        m.r = &r;
        m.descriptor.magic = TL_SDK2_DSP_MAGIC;
        // The lambda captures nothing because it has to convert to a plain function pointer; its
        // state comes through `d`. Answering 0 for index 1 ends the listing, hence exactly one
        // pin.
        m.descriptor.dispatcher = [](void* d, int32_t opcode, intptr_t index, intptr_t, void* ptr, float) -> intptr_t {
            auto* self = static_cast<one_pin*>(d);
            if (opcode != tl_sdk2_get_pin || index != 0) return 0;
            auto* p = static_cast<tl_sdk2_pin_properties*>(ptr);
            *p = {&self->value, self->r->code, DT_FLOAT, "Pin", "", nullptr, static_cast<int32_t>(self->r->flags), 0};
            return 1;
        };
        ug_plugin wrapper(nullptr);
        wrapper.AttachLegacy(&m.descriptor);
        std::vector<InterfaceObject*> list;
        wrapper.ListInterface(list);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0]->GetDirection(), r.direction) << "flags " << r.flags << " code " << r.code;
        EXPECT_EQ(list[0]->HasFlag(0x2000), r.adds_2000) << "flags " << r.flags << " code " << r.code;
        // ListInterface hands over descriptions made with new, and the caller frees them.
        delete list[0];
        wrapper.Close();
    }
}

}  // namespace
