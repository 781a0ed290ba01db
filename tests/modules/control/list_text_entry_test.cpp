// "List Entry" and "Text Entry": the patch parameter's value relayed to the output.

#include <gtest/gtest.h>

#include <string>

#include "modules/control/ug_combobox.h"
#include "modules/control/value_sink.h"
#include "support/TestGraph.h"

namespace {

// Four pin events go in and three values must come out: the second 3 at sample 100 proves that
// equal values are not merged.
TEST(ListEntry, EveryValueEventIsSentAtItsTimeRepeatsIncluded) {
    TestGraph g(64);
    auto* m = g.Add(new ug_combobox());
    auto* s = ValueSinkFor(g, m, ug_combobox::PN_CHOICE, DT_ENUM);
    g.Start();
    EXPECT_EQ(m->Choice(), 0);  // before any value
    g.SetPin(m, ug_combobox::PN_PATCH_VALUE, 10, int16_t{3});
    g.SetPin(m, ug_combobox::PN_PATCH_VALUE, 100, int16_t{3});
    g.SetPin(m, ug_combobox::PN_APPEARANCE, 150, int16_t{2});  // panel only: nothing sent
    g.SetPin(m, ug_combobox::PN_PATCH_VALUE, 200, int16_t{5});
    // Five blocks of 64 reach sample 320. The last event, at 200, falls in the fourth block (192
    // to 255), so the fifth passes without events before the sleep check.
    g.Run(5);
    const struct {
        int64_t time;
        double value;
    } expected[] = {{10, 3}, {100, 3}, {200, 5}};
    // Must stop the test on a mismatch, because the loop indexes the sink's values by the expected
    // count.
    ASSERT_EQ(s->values.size(), std::size(expected));
    for (size_t k = 0; k < std::size(expected); ++k) {
        EXPECT_EQ(s->values[k].time, expected[k].time) << k;
        EXPECT_EQ(s->values[k].value, expected[k].value) << k;
    }
    EXPECT_FALSE(g.InRunList(m));  // sleeps between events
}

TEST(TextEntry, PassesItsTextEmptyIncluded) {
    TestGraph g(64);
    auto* m = g.Add(new ug_text_entry());
    auto* s = ValueSinkFor(g, m, ug_text_entry::PN_TEXT_OUT, DT_TEXT);
    g.Start();
    EXPECT_EQ(m->TextOut(), u"");
    for (const std::u16string text : {u"hello", u"", u"hello"}) {
        // The size is in bytes, two per UTF-16 unit without a terminator: 10 for hello, 0 for the
        // empty text.
        m->QueuePinEvent(g.Clock(), ug_text_entry::PN_PATCH_VALUE, DT_TEXT, text.data(),
                         static_cast<int32_t>(text.size() * 2));
        // One block per text moves the clock on, so each event gets its own time.
        g.Run(1);
    }
    ASSERT_EQ(s->values.size(), 3u);
    EXPECT_EQ(s->values[0].text, u"hello");
    EXPECT_EQ(s->values[1].text, u"");
    EXPECT_EQ(s->values[2].text, u"hello");
}

}  // namespace
