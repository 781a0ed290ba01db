// "Monitor": the texts it prints to its console ("prnt"), its checks of the static-signal
// contract, its periodic prints and MIDI lines, and the overload test.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "modules/control/ug_monitor.h"
#include "support/GuiCapture.h"
#include "support/TestGraph.h"

namespace {

// Runs the monitor module in a small test graph of 64-sample blocks and compares what it sends to
// its console, word for word, with expected lists. A test wires a source to the monitor's input,
// may schedule changes at sample times, starts the graph, runs a number of blocks and then
// collects the texts. The two formatting functions are called directly from tables, without a
// graph. Collecting drains the captured messages, so a test that cares only about later texts
// collects once and drops the result. The overload test swaps a shared service hook and has to put
// it back.
struct monitor_run {
    explicit monitor_run(double print_time = 0.0) : g(&host, 64) {
        m = g.Add(new ug_monitor());
        m->GetPlug(ug_monitor::PN_PRINT_TIME)->DoubleValue() = print_time;
        sink = g.Sink(m, ug_monitor::PN_SIGNAL_OUT);
    }
    // The "prnt" texts of the monitor since the last call; each payload (whose length the
    // frame carries) is exactly the count and the characters.
    std::vector<std::u16string> Texts() {
        std::vector<std::u16string> out;
        for (const auto& msg : host.Read(m->handle, gui_capture_host::FourCc("prnt"))) {
            out.push_back(gui_capture_host::Text(msg));
            // A character takes two bytes and the count four, so "Open" must arrive as 4 + 2 * 4 =
            // 12 bytes; a terminating zero or padding would fail here.
            EXPECT_EQ(msg.payload.size(), 4 + 2 * out.back().size());
        }
        return out;
    }

    // Must stay declared before the graph, which is built with its address: members are
    // constructed in this order and destroyed in reverse, so the host outlives the graph.
    gui_capture_host host;
    TestGraph g;
    ug_monitor* m = nullptr;
    test_sink* sink = nullptr;
};

// The stamp is minutes, seconds and the samples left within the second. 2690100 at 44100 is
// exactly 61 seconds, hence 1:01+00000, while 44099 is one sample short of a second and stays in
// 0:00.
TEST(MonitorTimeStamp, MinutesSecondsAndSamples) {
    const struct {
        int64_t now;
        float rate;
        const char* text;
    } cases[] = {
        {0, 44100.0f, "0:00+00000 "},
        {2690100, 44100.0f, "1:01+00000 "},
        {44099, 44100.0f, "0:00+44099 "},
        {48000 * 125 + 7, 48000.0f, "2:05+00007 "},
    };
    for (const auto& c : cases) {
        char text[40];
        ug_monitor::FormatTimeStamp(text, sizeof text, c.now, c.rate);
        EXPECT_STREQ(text, c.text) << c.now;
    }
}

TEST(MonitorMidi, MessageTexts) {
    // The name is longer than the 20 characters the text has room for, so the controller row also
    // checks the cut, to "Modulation Wheel Coa".
    const std::vector<std::u16string> names(128, u"Modulation Wheel Coarse");
    const struct {
        std::vector<uint8_t> bytes;
        const char* text;
    } cases[] = {
        {{0x90, 60, 100}, "Note On  ( 60,100)"},
        {{0x91, 60, 0}, "Note Off ( 60,  0)"},
        {{0x80, 61, 64}, "Note Off ( 61, 64)"},
        {{0xA0, 5, 9}, "Patern (5)"},
        {{0xB0, 1, 0x40}, "Control (Modulation Wheel Coa 0x40 )"},
        {{0xC2, 7}, "Prg change (  7)"},
        {{0xD0, 99}, "Channel Pressure ( 99)"},
        {{0xE0, 0, 64}, "Bender (  0)"},
        {{0xF8}, "CLOCK"},
        {{0xFA}, "CLOCK - Start"},
        {{0xFB}, "CLOCK - Continue"},
        {{0xFC}, "CLOCK - Stop"},
        {{0xFE}, "SYSTEM (fe)"},
        {{0x00, 1, 2}, "Zeros bytes!"},
        {{0x35, 1, 2}, "Byte = 30 01 02"},
        {{0xF0, 1, 2, 3, 0xF7}, "SYSEX F0 01 02 03 F7"},
        {{0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xF7}, "SYSEX F0 01 02 03 04 05 06 07 08 09..."},
    };
    // A Note On with velocity 0 has to read as Note Off, as MIDI defines it. A system exclusive
    // message prints at most ten bytes: the 5-byte one appears whole, the 12-byte one stops after
    // 09 and gets dots.
    for (const auto& c : cases) {
        char text[ug_monitor::kMaxText];
        ug_monitor::FormatMidi(text, sizeof text, static_cast<int32_t>(c.bytes.size()), c.bytes.data(),
                               &names);
        EXPECT_STREQ(text, c.text);
    }
    char text[ug_monitor::kMaxText];
    // Controller 200 is past the 128 names, so the number is printed in place of a name and the
    // table is not indexed.
    const uint8_t high[] = {0xB0, 200, 1};  // no name beyond the table
    ug_monitor::FormatMidi(text, sizeof text, 3, high, &names);
    EXPECT_STREQ(text, "Control (200 0x01 )");
}

TEST(Monitor, OpensPassesTheSignalAndReportsStateChanges) {
    monitor_run r;
    auto* src = r.g.Static(r.m, ug_monitor::PN_SIGNAL_IN, 0.25f);
    // 1000 % 7 is 6, so the first streamed sample is 0.06. The texts show a sample times ten as
    // volts, which gives the 0.6 V below, as 0.25 gives 2.5 V.
    src->StreamAt(1000, [](int64_t t) { return static_cast<float>(t % 7) * 0.01f; });
    r.g.Start();
    r.g.Run(20);
    const std::vector<std::u16string> expected = {
        u"Open", u"0:00+00000 ", u"Inp ST_STATIC.   2.5 V", u"0:00+01000 ", u"Inp ST_RUN.   0.6 V",
    };
    EXPECT_EQ(r.Texts(), expected);
    for (int t = 1000; t < 1280; ++t)
        ASSERT_FLOAT_EQ(r.sink->samples[t], static_cast<float>(t % 7) * 0.01f) << t;
    ASSERT_GE(r.sink->states.size(), 2u);
    EXPECT_EQ(r.sink->states.back().state, ST_RUN);  // the output follows the input's state
}

TEST(Monitor, StaticContractBreaches) {
    // A static input that changes without a notice.
    {
        monitor_run r;
        auto* src = r.g.Static(r.m, ug_monitor::PN_SIGNAL_IN, 0.1f);
        r.g.Start();
        r.g.Run(10);
        // Drops the opening texts, so that the comparison below sees just what the change causes.
        r.Texts();
        // Changes the value but announces no state. Ten blocks of 64 samples have run, so the
        // breach is stamped 640.
        src->Silent(0.2f);
        r.g.Run(2);
        const std::vector<std::u16string> expected = {u"0:00+00640 ",
                                                      u"Stat-ERR. Input 1.0000 V -> 2.0000 V"};
        EXPECT_EQ(r.Texts(), expected);
    }
    // A second static notice whose first sample equals the last one.
    {
        monitor_run r;
        auto* src = r.g.Static(r.m, ug_monitor::PN_SIGNAL_IN, 0.1f);
        src->StaticAt(1000, 0.1f);
        r.g.Start();
        r.g.Run(20);
        const auto texts = r.Texts();
        // The size is asserted first because the next two lines index into the list. The breach
        // comes last, under its own time stamp.
        ASSERT_EQ(texts.size(), 7u);
        EXPECT_EQ(texts[5], u"0:00+01000 ");
        EXPECT_EQ(texts[6], u"Unnesc ST_STATIC. Input 1.00 V ->  1.00 V");
    }
    // No state before the first sample: reported once, without time stamp.
    {
        monitor_run r;
        auto* src = r.g.Add(new test_source());  // a source that never announces a state
        src->Silent(0.3f);
        // This source is added and wired by hand, so its sort order is also set by hand, relative
        // to the monitor's.
        src->sort_order = r.m->sort_order + 1;
        TestGraph::Connect(src, 0, r.m, ug_monitor::PN_SIGNAL_IN);
        r.g.Start();
        r.g.Run(20);
        EXPECT_EQ(r.Texts(),
                  (std::vector<std::u16string>{u"Open", u"Inp Status ERR. No Status received at startup."}));
    }
}

// Half a second is 22050 samples, and the input changes at 30000, between two multiples of that.
// Each reading therefore spans more than one period but may be printed just once. A print time of
// 0 turns the periodic prints off.
TEST(Monitor, PeriodicPrintsOnlyWhenTheReadingChanged) {
    for (double print_time : {0.0, 0.5}) {
        monitor_run r(print_time);
        r.g.Stream(r.m, ug_monitor::PN_SIGNAL_IN, [](int64_t t) { return t < 30000 ? 0.125f : 0.5f; });
        r.g.Start();
        r.g.Run(44100 * 2 / 64);  // two seconds: four periods of half a second
        // State texts end in a bare "V", so searching for "Volts" picks out the periodic prints.
        std::vector<std::u16string> volts;
        for (const auto& t : r.Texts())
            if (t.find(u"Volts") != std::u16string::npos) volts.push_back(t);
        if (print_time == 0.0) {
            EXPECT_TRUE(volts.empty());
        } else {
            EXPECT_EQ(volts, (std::vector<std::u16string>{u"1.250000 Volts\n", u"5.000000 Volts\n"}));
        }
    }
}

TEST(Monitor, MidiLinesCarryTheTimeStamp) {
    monitor_run r;
    r.g.Static(r.m, ug_monitor::PN_SIGNAL_IN, 0.0f);
    auto* midi = r.g.Add(new test_midi_source());
    midi->sort_order = r.m->sort_order + 1;
    TestGraph::Connect(midi, 0, r.m, ug_monitor::PN_MIDI_IN);
    // Status 0x93 with velocity 0 must print as Note Off. Unlike the state texts, a MIDI line
    // holds stamp and message in one text and ends with a newline.
    midi->SendAt(2000, {0x93, 64, 0});
    r.g.Start();
    r.g.Run(40);
    const auto texts = r.Texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), u"0:00+02000 Note Off ( 64,  0)\n");
}

// At namespace scope so that the stall hook, a lambda without captures, can reach it.
std::vector<int32_t> g_stalls;

TEST(Monitor, OverloadTestStallsOncePerSwitchOn) {
    auto& services = ug_monitor::Services();
    // The hook is replaced through a reference, so the change would outlast this test. It is
    // restored before the one check at the end; an ASSERT placed in between could return early and
    // leave the hook installed.
    const auto saved = services.stall;
    g_stalls.clear();
    services.stall = [](int32_t ms) { g_stalls.push_back(ms); };
    monitor_run r;
    r.g.Static(r.m, ug_monitor::PN_SIGNAL_IN, 0.0f);
    r.g.Start();
    // On, off, on: each switch to on stalls once for 300 ms, and the switch to off adds nothing,
    // hence two entries.
    r.g.SetPin(r.m, ug_monitor::PN_OVERLOAD_TEST, 100, true);
    r.g.SetPin(r.m, ug_monitor::PN_OVERLOAD_TEST, 200, false);
    r.g.SetPin(r.m, ug_monitor::PN_OVERLOAD_TEST, 300, true);
    r.g.Run(10);
    services.stall = saved;
    EXPECT_EQ(g_stalls, (std::vector<int32_t>{300, 300}));
}

}  // namespace
