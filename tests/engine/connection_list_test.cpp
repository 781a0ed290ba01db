#include "engine/connection_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "engine/UPlug.h"

namespace {

std::vector<UConnection*> Contents(const connection_list& list) {
    return std::vector<UConnection*>(list.begin(), list.end());
}

// One output feeding `count` inputs, its lines then taken out in the order `order` gives
// (front first, back first, shuffled; from either end): after every step both ends' lists hold
// what a std::vector doing the same holds, in the same order, and lines made again after the
// gaps fill in behind.
TEST(ConnectionList, KeepsOrderAsLinesGoInAnyOrderFromEitherEnd) {
    enum class order { front_first, back_first, shuffled };
    struct row {
        const char* name;
        std::size_t count;
        order taken;
        bool from_input_end;  // each line taken out as its input's module would (DisconnectAll)
    };
    const row rows[] = {
        {"one line", 1, order::front_first, false},
        {"two lines, front first", 2, order::front_first, true},
        {"front first, from the inputs", 300, order::front_first, true},
        {"back first, from the output", 300, order::back_first, false},
        {"shuffled, from the inputs", 300, order::shuffled, true},
        {"shuffled, from the output", 301, order::shuffled, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::unique_ptr<UPlug> out(UPlug::ConstructDynamic(nullptr, UPlug::DR_OUT, UPlug::DT_MIDI));
        std::vector<std::unique_ptr<UPlug>> ins;
        std::vector<UConnection*> expected;
        for (std::size_t i = 0; i < r.count; ++i) {
            ins.emplace_back(UPlug::ConstructDynamic(nullptr, UPlug::DR_IN, UPlug::DT_MIDI));
            expected.push_back(UPlug::Connect(out.get(), ins.back().get()));
        }
        ASSERT_EQ(Contents(out->connections), expected);
        std::vector<std::size_t> steps(r.count);
        for (std::size_t i = 0; i < r.count; ++i) steps[i] = r.taken == order::back_first ? r.count - 1 - i : i;
        if (r.taken == order::shuffled) std::shuffle(steps.begin(), steps.end(), std::mt19937(11));
        for (std::size_t n = 0; n < steps.size(); ++n) {
            UPlug* in = ins[steps[n]].get();
            ASSERT_EQ(in->connections.size(), 1u);
            UConnection* c = in->connections.front();
            expected.erase(std::find(expected.begin(), expected.end(), c));
            if (r.from_input_end) {
                in->DisconnectAll();
            } else {
                UPlug::Disconnect(c);
            }
            EXPECT_TRUE(in->connections.empty());
            ASSERT_EQ(out->connections.size(), expected.size()) << "step " << n;
            ASSERT_EQ(Contents(out->connections), expected) << "step " << n;
            if (!expected.empty()) {
                EXPECT_EQ(out->connections.front(), expected.front());
                EXPECT_EQ(out->connections.back(), expected.back());
            }
            // Every few steps a line is made again, into the gaps' list.
            if (n % 7 == 3) {
                expected.push_back(UPlug::Connect(out.get(), in));
                ASSERT_EQ(Contents(out->connections), expected) << "step " << n;
                steps.push_back(steps[n]);
            }
        }
        EXPECT_TRUE(out->connections.empty());
        EXPECT_EQ(out->connections.begin(), out->connections.end());
    }
}

// A line whose two ends are one plug is in its list twice; it goes whole, the plug's other
// lines staying in order, also when the list closes its gaps in between.
TEST(ConnectionList, ALineFromAPlugToItselfGoesWhole) {
    std::unique_ptr<UPlug> p(UPlug::ConstructDynamic(nullptr, UPlug::DR_OUT, UPlug::DT_MIDI));
    std::vector<std::unique_ptr<UPlug>> others;
    std::vector<UConnection*> kept;
    for (int i = 0; i < 5; ++i) {
        others.emplace_back(UPlug::ConstructDynamic(nullptr, UPlug::DR_IN, UPlug::DT_MIDI));
        kept.push_back(UPlug::Connect(p.get(), others.back().get()));
    }
    UConnection* loop = UPlug::Connect(p.get(), p.get());
    for (int i = 0; i < 5; ++i) UPlug::Disconnect(kept[static_cast<std::size_t>(i)]);
    kept.clear();
    for (int i = 0; i < 3; ++i) kept.push_back(UPlug::Connect(p.get(), others[static_cast<std::size_t>(i)].get()));
    EXPECT_EQ(Contents(p->connections), (std::vector<UConnection*>{loop, loop, kept[0], kept[1], kept[2]}));
    UPlug::Disconnect(loop);
    EXPECT_EQ(Contents(p->connections), kept);
    p->DisconnectAll();
    EXPECT_TRUE(p->connections.empty());
    for (auto& o : others) EXPECT_TRUE(o->connections.empty());
}

}  // namespace
