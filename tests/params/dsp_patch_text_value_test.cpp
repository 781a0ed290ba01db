// Text and blob values of audio-side patch parameters: the per-program reserve that keeps
// storing them on the audio thread allocation-free, and what happens past it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "params/ParameterMessages.h"
#include "params/byte_streams.h"
#include "params/dsp_fake_host.h"
#include "params/dsp_patch_parameter.h"
#include "params/dsp_patch_storage.h"
#include "support/AllocationCounter.h"
#include "support/TestGraph.h"

namespace {

// SetUp lists the target under this handle and MakeText gives it to the parameter; the two must
// agree.
constexpr int32_t kModuleHandle = 500;
constexpr int32_t kParamHandle = 1000;

// A module with one text input; counts the values that reached it.
class text_input_module : public ug_base {
public:
    void ListInterface(std::vector<InterfaceObject*>& d) override {
        module_pins::value(d, &text, u"Text", DR_IN, DT_TEXT, u"", u"", 0);
    }
    void Open() override {
        ug_base::Open();
        SetProcessRoutine(&ug_base::SleepWhenIdle);
    }
    // Counts a change of any pin in any state, so tests compare with the count taken before a
    // send, not with a fixed number.
    void OnPlugStateChange(int64_t, UPlug*, int32_t) override { ++received; }
    std::u16string text;
    int received = 0;
};

// `host` takes the address of the graph's master and `manager` that of `host`, so the members must
// stay in this order: each is built after what it points to and destroyed before it.
struct TextParameterFixture : ::testing::Test {
    TestGraph graph{64};
    fake_patch_host host{&graph.Master()};
    dsp_patch_manager manager{&host};
    text_input_module* target = nullptr;
    ug_base* source_owner = nullptr;
    dsp_patch_parameter_base* param = nullptr;

    void SetUp() override {
        target = graph.Add(new text_input_module());
        source_owner = graph.Add(new text_input_module());
        host.modules.push_back({kModuleHandle, target});
        // The module's own text member grows once to the longest text it holds: that is the
        // module's storage, not the parameter path under test.
        target->text.reserve(1024);
    }

    // A text parameter of 128 programs wired to the target's input through a hidden source
    // output, as the graph build wires parameter pins.
    void MakeText(int32_t voices = 1) {
        param = manager.AddParameter(20);
        param->handle = kParamHandle;
        // With the default of one voice the first flag is false and the parameter has a single
        // storage, the one Stored() reads.
        param->SetFlags(voices > 1, false, false);
        param->AllocateStorage(128, voices);
        param->SetGuiModuleHandle(kModuleHandle);
        UPlug* src = UPlug::ConstructDynamic(source_owner, UPlug::DR_OUT, UPlug::DT_TEXT);
        source_owner->AddPlug(src);
        src->AllocateStorage();
        UPlug::Connect(src, target->GetPlug(0));
        param->ConnectToOwnPlug(0);
    }

    // GUI thread: a "ppc" for program `program` carrying `text`.
    void SendFromGui(int32_t program, const std::u16string& text) {
        my_msg_que_output_stream out(&graph.Master().GuiToDspQueue());
        // The length is in bytes, not characters: 500 characters go out as 1000. `sent` is raised
        // before use, so the messages of one test are numbered 1, 2, 3.
        ParameterMessages::WriteValueToDsp(out, kParamHandle, 0, program, 0, false, true, text.data(),
                                           static_cast<int32_t>(text.size() * sizeof(char16_t)), ++sent);
        out.Send();
    }

    uint32_t sent = 0;

    std::u16string Stored(int32_t program) const {
        // Reads voice 0's storage past the module. GetSize counts bytes, so 1000 of them make a
        // string of 500 characters.
        const dsp_patch_storage* s = param->Storage(0);
        return std::u16string(reinterpret_cast<const char16_t*>(s->GetData(program)),
                              static_cast<std::size_t>(s->GetSize(program)) / sizeof(char16_t));
    }
};

TEST_F(TextParameterFixture, FileNameLengthTextFromGuiReachesModuleWithoutAllocating) {
    MakeText();
    graph.Start();
    // Work of the first block happens here, before anything is counted.
    graph.Run(1);
    std::vector<std::u16string> texts;
    // Eight texts of 1000 bytes, `A` to `H`, so a text left from the round before cannot equal the
    // one expected.
    for (int i = 0; i < 8; ++i) texts.push_back(std::u16string(500, static_cast<char16_t>(u'A' + i)));
    int64_t allocations = 0;
    int arrived = 0;
    for (const std::u16string& t : texts) {
        SendFromGui(0, t);  // GUI side: outside the counted region
        const int before = target->received;
        {
            // Lives in this block only, which keeps the sending above and the comparison below out
            // of the count.
            tl_test::AllocationCounter counter;
            graph.Master().ServiceQueues();
            graph.Run(1);
            allocations += counter.Count();
        }
        if (target->received > before && target->text == t) ++arrived;
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(arrived, static_cast<int>(texts.size()));
    EXPECT_EQ(Stored(0), texts.back());
}

// Past the reserve an allocation is allowed, so none is counted; what matters is that no character
// is cut, in storage or at the pin.
TEST_F(TextParameterFixture, TextLongerThanTheReserveIsKept) {
    MakeText();
    graph.Start();
    graph.Run(1);
    const std::u16string longer(dsp_patch_storage::kReservedBytes, u'z');  // twice the reserve
    SendFromGui(0, longer);
    SendFromGui(5, longer);  // not the current program: stored only
    graph.Master().ServiceQueues();
    graph.Run(1);
    EXPECT_EQ(Stored(0), longer);
    EXPECT_EQ(Stored(5), longer);
    EXPECT_EQ(target->text, longer);
}

TEST_F(TextParameterFixture, ReserveIsFullForOneVoiceAndSmallPerVoice) {
    struct row {
        int32_t voices;
        int32_t reserve;
    };
    for (const row& r :
         {row{1, dsp_patch_storage::kReservedBytes}, row{128, dsp_patch_storage::kVoiceReservedBytes}}) {
        auto* p = manager.AddParameter(20);
        p->AllocateStorage(128, r.voices);
        // First and last voice, first and last program. With one voice both values of `v` are 0,
        // so the same storage is looked at twice; with 128 they are 0 and 127.
        for (int32_t v : {0, r.voices - 1})
            for (int32_t program : {0, 127})
                EXPECT_GE(p->Storage(v)->GetCapacity(program), r.reserve)
                    << r.voices << " " << v << " " << program;
    }
}

TEST(DspPatchStorageReserve, ValuesWithinTheReserveStoreAndReadWithoutAllocating) {
    dsp_patch_storage s(4, -1);
    // Exactly the reserve, the largest size that must fit. Both buffers and the stream are built
    // before the counter starts, and their fill bytes differ so that programs 1 and 2 cannot be
    // mistaken for each other.
    std::vector<uint8_t> value(dsp_patch_storage::kReservedBytes, 0x42);
    const std::vector<uint8_t> message(value.size(), 0x17);
    byte_input_stream in(message);
    int64_t allocations = 0;
    bool stored = false, read = false;
    {
        tl_test::AllocationCounter counter;
        stored = s.SetValue(value.data(), static_cast<int32_t>(value.size()), 1);
        read = s.ReadValue(in, static_cast<int32_t>(message.size()), 2);
        // Read while the counter still lives; the results wait in plain variables so that gtest's
        // checks run after it has ended.
        allocations = counter.Count();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_TRUE(stored);
    EXPECT_TRUE(read);
    EXPECT_EQ(s.GetSize(1), dsp_patch_storage::kReservedBytes);
    EXPECT_EQ(s.GetData(1)[dsp_patch_storage::kReservedBytes - 1], 0x42);
    EXPECT_EQ(s.GetSize(2), dsp_patch_storage::kReservedBytes);
    EXPECT_EQ(s.GetData(2)[0], 0x17);
}

}  // namespace

TEST_F(TextParameterFixture, LearnedSysexTemplateArrivesWithoutAllocating) {
    MakeText();
    graph.Start();
    graph.Run(1);
    // A template of usual length ("F0 7F ... F7" with placeholders), sent twice over.
    const std::u16string sysex = u"F0 43 10 4C 02 01 20 vv F7 F0 43 10 4C 02 01 21 vv F7 cc";
    int64_t allocations = 0;
    // The second round stores over a template already held, which must not allocate either.
    for (int round = 0; round < 2; ++round) {
        {
            my_msg_que_output_stream out(&graph.Master().GuiToDspQueue());
            ParameterMessages::WriteText(out, kParamHandle, ParameterMessages::kAutomationSysex, sysex);
            out.Send();
        }
        // Starts after the sending block has closed, so the GUI side's stream is not counted. The
        // graph is not run: servicing the queue alone brings the template into the parameter.
        tl_test::AllocationCounter counter;
        graph.Master().ServiceQueues();
        allocations += counter.Count();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(param->sysex_template, sysex);
}
