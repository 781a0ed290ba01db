// "Control Plugs": averages of its audio plugs reported by "refr", texts sent in "updt", and
// its document object keeping what arrives.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "document/CControl.h"
#include "document/ModuleBaseServices.h"
#include "engine/UPlug.h"
#include "modules/control/ug_control_plugs.h"
#include "support/GuiCapture.h"
#include "support/TestGraph.h"

namespace {

// The module with plugs as its document object would give it: 0 the output, then the
// inputs listed.
struct plugs_run {
    explicit plugs_run(std::vector<int32_t> input_types) : g(&host, 64) {
        InstallModuleBaseServices();
        m = g.Add(new ug_control_plugs());
        // The module's own pin describes no plug; the document object's first plug, an
        // output, comes first.
        if (m->PlugCount() == 0) {
            UPlug* out = UPlug::ConstructDynamic(m, UPlug::DR_OUT, DT_AUDIO);
            m->AddPlug(out);
            out->AllocateStorage();
        }
        for (int32_t type : input_types) {
            UPlug* p = UPlug::ConstructDynamic(m, UPlug::DR_IN, type);
            m->AddPlug(p);
            p->AllocateStorage();
        }
        m->document_object = &doc;
    }
    std::vector<gui_capture_host::message> Sent(const char (&id)[5]) {
        return host.Read(m->handle, gui_capture_host::FourCc(id));
    }
    // The GUI handling "refr": the document object clears its pending byte.
    void HandleRefresh() { doc.OnMessage(gui_capture_host::FourCc("refr"), {}); }

    gui_capture_host host;
    TestGraph g;
    CControlPlugs doc;
    ug_control_plugs* m = nullptr;
};

TEST(ControlPlugs, TextInputSendsUpdtAndTheDocumentKeepsIt) {
    plugs_run r({DT_AUDIO, DT_TEXT});
    r.g.Static(r.m, 1, 0.0f);
    r.g.Start();
    r.g.Run(1);
    const std::u16string text = u"abc";
    r.m->QueuePinEvent(r.g.Clock(), 2, DT_TEXT, text.data(), 6);
    r.g.Run(1);
    const auto updates = r.host.Read();
    std::vector<gui_capture_host::message> updt;
    int refr = 0;
    for (const auto& msg : updates) {
        if (msg.id == gui_capture_host::FourCc("updt")) updt.push_back(msg);
        if (msg.id == gui_capture_host::FourCc("refr")) ++refr;
    }
    ASSERT_EQ(updt.size(), 1u);
    // The frame's length field: 2 x 3 + 8 = 14 payload bytes.
    ASSERT_EQ(updt[0].payload.size(), 14u);
    int32_t fields[2];
    std::memcpy(fields, updt[0].payload.data(), 8);
    EXPECT_EQ(fields[0], 2);  // plug index
    EXPECT_EQ(fields[1], 3);  // characters
    EXPECT_EQ(std::memcmp(updt[0].payload.data() + 8, text.data(), 6), 0);
    EXPECT_EQ(refr, 1);  // a text change asks for a redraw too

    r.doc.OnMessage(updt[0].id, updt[0].payload);
    EXPECT_EQ(r.doc.UpdatedText(2), u"abc");
    // A payload whose count overruns it is dropped.
    std::vector<uint8_t> broken = updt[0].payload;
    broken[4] = 100;
    r.doc.OnMessage(updt[0].id, broken);
    EXPECT_EQ(r.doc.UpdateCount(), 1);
}

TEST(ControlPlugs, ValueInputsAskForOneRedrawUntilTheFirstIsHandled) {
    plugs_run r({DT_FLOAT, DT_BOOL});
    r.g.Start();
    r.g.Run(2);
    r.host.Read();
    const float f = 2.5f;
    const int32_t b = 1;
    r.m->QueuePinEvent(r.g.Clock() + 3, 1, DT_FLOAT, &f, 4);
    r.m->QueuePinEvent(r.g.Clock() + 10, 2, DT_BOOL, &b, 4);
    r.g.Run(1);
    EXPECT_EQ(r.Sent("refr").size(), 1u);
    EXPECT_TRUE(r.Sent("updt").empty());
    r.HandleRefresh();
    r.m->QueuePinEvent(r.g.Clock(), 1, DT_FLOAT, &f, 4);
    r.g.Run(1);
    EXPECT_EQ(r.Sent("refr").size(), 1u);
}

TEST(ControlPlugs, AveragesAreReportedAtTheTicksWhenTheyMove) {
    plugs_run r({DT_AUDIO});
    // Constant 1.0 from the start; the average approaches 1 at about 1000 samples.
    r.g.Stream(r.m, 1, [](int64_t) { return 1.0f; });
    r.g.Start();
    EXPECT_EQ(r.m->Period(), 4410);
    int reports = 0;
    for (int block = 0; block < 44100 / 64; ++block) {
        r.g.Run(1);
        reports += static_cast<int>(r.Sent("refr").size());
        r.HandleRefresh();
    }
    ASSERT_EQ(r.m->WatchedInputs().size(), 1u);
    EXPECT_NEAR(r.m->WatchedInputs()[0].average, 1.0f, 1e-4f);
    EXPECT_GE(reports, 2);
    EXPECT_LE(reports, 10);  // at most one per tick, and none once the average has settled
    EXPECT_TRUE(r.g.InRunList(r.m));
}

TEST(ControlPlugs, OneSubBlockMovesTheAverageByItsShare) {
    std::vector<float> ones(100, 1.0f);
    // Drive the averaging routine alone over one input of 1.0.
    struct probe : ug_control_plugs {
        void Watch(const float* s) {
            const_cast<std::vector<watched_input>&>(WatchedInputs()).push_back({s, 0, 0, false, 1});
        }
    };
    probe p;
    p.Watch(ones.data());
    p.AverageInputs(0, 100);
    EXPECT_FLOAT_EQ(p.WatchedInputs()[0].average, 0.1f);
}

TEST(ControlPlugs, SleepsOneTickAfterTheInputsTurnStatic) {
    // No audio input: the first tick at time 0, then sleep after the next.
    {
        plugs_run r({DT_FLOAT});
        r.g.Start();
        r.g.Run(4410 * 2 / 64 + 2);
        EXPECT_FALSE(r.g.InRunList(r.m));
        EXPECT_FALSE(r.m->TimerArmed());
    }
    // A streaming input that turns static at 10000: ticks at 13230 (stop pending) and 17640.
    {
        plugs_run r({DT_AUDIO});
        auto* src = r.g.Stream(r.m, 1, [](int64_t t) { return static_cast<float>(t % 5) * 0.1f; });
        src->StaticAt(10000, 0.3f);
        r.g.Start();
        r.g.Run(17600 / 64);
        EXPECT_TRUE(r.m->TimerArmed());
        r.g.Run(100);
        EXPECT_FALSE(r.m->TimerArmed());
        EXPECT_FALSE(r.g.InRunList(r.m));
    }
}

}  // namespace
