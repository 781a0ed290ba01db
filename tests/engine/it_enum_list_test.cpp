/*
 * Checks the parsing and searching of enumeration lists, which come in two forms: comma-separated
 * entries with optional "=value" parts, and "range lo,hi". Tables of cases feed each list to a
 * fresh iterator, which is walked from end to end or sent to a value or index, and the position it
 * is left at is compared. The last test covers the free functions that turn lists into values,
 * texts and positions between 0 and 1. Odd lists are pinned down as firmly as ordinary ones, so a
 * change in how they parse shows up here.
 */
#include "engine/it_enum_list.h"

#include <gtest/gtest.h>

#include <climits>
#include <limits>
#include <vector>

namespace {

// The defaulted comparison lets EXPECT_EQ compare whole vectors of entries, and PrintTo below
// makes a mismatch readable.
struct Entry {
    int32_t value;
    std::u16string text;
    bool operator==(const Entry&) const = default;
};

// Besides collecting entries, this checks that the index runs 0, 1, 2 without gaps, since it must
// equal the number of entries gathered so far.
std::vector<Entry> walk(const std::u16string& list) {
    std::vector<Entry> out;
    it_enum_list it(list);
    for (it.First(); !it.IsDone(); it.Next()) {
        EXPECT_EQ(it.CurrentItem()->index, static_cast<int32_t>(out.size()));
        out.push_back({it.CurrentItem()->value, it.CurrentItem()->text});
        if (out.size() > 100) break;  // a runaway walk fails instead of hanging
    }
    return out;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Entry.
// Each UTF-16 unit is narrowed to a char, which is enough for the ASCII texts used here.
void PrintTo(const Entry& e, std::ostream* os) {
    *os << e.value << ":" << std::string(e.text.begin(), e.text.end());
}

}  // namespace

TEST(EnumList, EntriesAndCount) {
    struct Case {
        std::u16string list;
        std::vector<Entry> entries;
        int32_t count;
    };
    // An entry without a number takes the previous value plus one: "lo=-3,mid,hi=10,top" gives -3,
    // -2, 10, 11. The count is stated apart from the entries because the two can differ: "range
    // 5,1" counts 5 but yields nothing to walk. The last range ends at the largest int32_t, so the
    // walk has to stop without needing a value beyond it.
    const Case cases[] = {
        {u"a,b,c", {{0, u"a"}, {1, u"b"}, {2, u"c"}}, 3},
        {u"a=5,b", {{5, u"a"}, {6, u"b"}}, 2},
        {u"x = 3 , y", {{3, u"x"}, {4, u"y"}}, 2},
        {u"=4,b", {{0, u"=4"}, {1, u"b"}}, 2},  // '=' first: part of the text
        {u"  a  ,\tb ", {{0, u"a"}, {1, u"b"}}, 2},
        {u"range 1,5", {{1, u"1"}, {2, u"2"}, {3, u"3"}, {4, u"4"}, {5, u"5"}}, 5},
        {u"range 5,1", {}, 5},
        {u"range 3", {{3, u"3"}}, 1},
        {u"range -2, 0", {{-2, u"-2"}, {-1, u"-1"}, {0, u"0"}}, 3},
        {u"", {}, 0},
        {u"a,b,", {{0, u"a"}, {1, u"b"}}, 3},  // a trailing comma starts no entry
        {u",a", {{0, u""}, {1, u"a"}}, 1},     // a leading comma is not counted
        {u"a,,b", {{0, u"a"}, {1, u""}, {2, u"b"}}, 3},
        {u"lo=-3,mid,hi=10,top", {{-3, u"lo"}, {-2, u"mid"}, {10, u"hi"}, {11, u"top"}}, 4},
        {u"a=b=3", {{0, u"a"}}, 1},  // value read from after the first '=': "b=3" is no number
        {u"Range 1,2", {{0, u"Range 1"}, {1, u"2"}}, 2},  // "range" is lower case only
        {u"range 2147483646,2147483647", {{2147483646, u"2147483646"}, {2147483647, u"2147483647"}}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.list.begin(), c.list.end()));
        EXPECT_EQ(walk(c.list), c.entries);
        // Count is asked of a new iterator, so it must work without a call to First.
        EXPECT_EQ(it_enum_list(c.list).Count(), c.count);
    }
}

TEST(EnumList, SeekLeavesOnePastTheLastValueWhenNotFound) {
    struct Case {
        std::u16string list;
        int32_t seek_value;
        bool found;
        int32_t value_after, index_after;
    };
    // A failed seek leaves index -1. For "a,b,c" the values end at 2, so 3 remains; "range 5,1"
    // has no entries, yet hi + 1 = 2 remains.
    const Case cases[] = {
        {u"a,b,c", 1, true, 1, 1},       {u"a,b,c", 7, false, 3, -1},     {u"a=5,b", 6, true, 6, 1},
        {u"range 1,5", 3, true, 3, 2},   {u"range 1,5", 9, false, 6, -1}, {u"range 1,5", 0, false, 6, -1},
        {u"range 5,1", 5, false, 2, -1}, {u"", 0, false, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.list.begin(), c.list.end()));
        it_enum_list it(c.list);
        EXPECT_EQ(it.SeekValue(c.seek_value), c.found);
        EXPECT_EQ(it.CurrentItem()->value, c.value_after);
        EXPECT_EQ(it.CurrentItem()->index, c.index_after);
        EXPECT_EQ(it.IsDone(), !c.found);
    }
    it_enum_list it(u"range 1,5");
    // Indexes start at 0, so index 4 of "range 1,5" is 1 + 4 = 5.
    ASSERT_TRUE(it.SeekIndex(4));
    EXPECT_EQ(it.CurrentItem()->value, 5);
    EXPECT_EQ(it.CurrentItem()->text, u"5");
    it.Next();  // the walk goes on from a seek
    EXPECT_TRUE(it.IsDone());
    // Index 5 is the first that does not exist, and the iterator ends as after a failed SeekValue.
    // The successful seek that follows shows that a failure does not spoil it for further use.
    EXPECT_FALSE(it.SeekIndex(5));
    EXPECT_EQ(it.CurrentItem()->value, 6);
    ASSERT_TRUE(it.SeekValue(2));
    it.Next();
    EXPECT_EQ(it.CurrentItem()->value, 3);
    EXPECT_EQ(it.CurrentItem()->index, 2);

    // A huge range is sought without walking it.
    it_enum_list huge(u"range -2147483648,2147483647");
    // The range holds 2^32 values, more than an int32_t can count, so the count stops at the
    // largest one.
    EXPECT_EQ(huge.Count(), INT32_MAX);
    // The index is -1 - (-2147483648) = 2147483647, the last that fits.
    ASSERT_TRUE(huge.SeekValue(-1));
    EXPECT_EQ(huge.CurrentItem()->index, INT32_MAX);
    EXPECT_FALSE(huge.SeekValue(0));  // its index would not fit 32 bits
    it_enum_list wide(u"range 0,2147483647");
    ASSERT_TRUE(wide.SeekValue(2147483647));
    EXPECT_EQ(wide.CurrentItem()->index, INT32_MAX);
    // Value and index both stand at the int32_t maximum here, so Next must finish without adding
    // one to either.
    wide.Next();
    EXPECT_TRUE(wide.IsDone());
}

TEST(EnumList, FreeFunctions) {
    EXPECT_EQ(EnumListFirstValue(u""), 0);
    EXPECT_EQ(EnumListFirstValue(u"a=4,b"), 4);
    // A range without entries has no first value, so the answer is 0 and not its lower bound 5.
    EXPECT_EQ(EnumListFirstValue(u"range 5,1"), 0);
    EXPECT_EQ(EnumListLastValue(u"a=4,b"), 5);
    EXPECT_EQ(EnumListLastValue(u"range 5,1"), 1);  // range form: hi, entries or not
    EXPECT_EQ(EnumListLastValue(u""), 0);

    struct Same {
        std::u16string a, b;
        bool same;
    };
    // Only values count, so texts may differ and the two forms may be mixed: "range 0,2" equals
    // "a,b,c". Lists without entries are equal to each other, even if one is an inverted range.
    const Same same[] = {
        {u"a,b,c", u"x,y,z", true},
        {u"a,b", u"a,b,c", false},
        {u"range 0,2", u"a,b,c", true},
        {u"a=1,b", u"x=1,y=2", true},
        {u"", u"", true},
        {u"", u"range 5,1", true},
        {u"range 1,3", u"range 1,4", false},
        {u"a=2,b", u"a,b", false},
        {u"range 0,9999999", u"range 0,9999999", true},
    };
    for (const auto& s : same) EXPECT_EQ(EnumListsHaveSameValues(s.a, s.b), s.same);

    // The range form writes out the number without checking it against the bounds, while the entry
    // form below answers an empty text for a value it does not have.
    EXPECT_EQ(EnumValueToText(u"range 1,5", 9), u"9");
    EXPECT_EQ(EnumValueToText(u"lo=-1, mid , hi", 0), u"mid");
    EXPECT_EQ(EnumValueToText(u"a,b", 5), u"");

    struct ToNorm {
        std::u16string list;
        int32_t value;
        float normalized;
    };
    // The result is index / (n - 1), with n taken from Count: in "range 10,14", 11 has index 1 and
    // n is 5, giving 1 / 4 = 0.25. A single entry would make the divisor 0 and gives 0, as does a
    // value that is not in the list.
    const ToNorm to_norm[] = {{u"a,b,c", 2, 1.0f},        {u"a,b,c", 7, 0.0f},
                              {u"a,b,c", 1, 0.5f},        {u"a", 0, 0.0f},
                              {u"a,b,", 1, 0.5f},  // trailing comma: n = 3
                              {u"range 10,14", 11, 0.25f}};
    for (const auto& t : to_norm) EXPECT_FLOAT_EQ(EnumValueToNormalized(t.list, t.value), t.normalized);

    struct FromNorm {
        std::u16string list;
        float x;
        int32_t value;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Positions above 1 are held at the last index. With three entries 0.99 must give 2; cutting
    // 0.99 * 2 = 1.98 down to a whole number would give 1. NaN matches no entry and ends like a
    // negative position, with the value one past the last.
    const FromNorm from_norm[] = {
        {u"a,b,c", 1.0f, 2},        {u"a,b,c", 0.5f, 1},  {u"a,b,c", 0.0f, 0},
        {u"a,b,c", 0.99f, 2},       {u"a,b,c", 7.0f, 2},  {u"", 0.5f, 0},
        {u"range 10,14", 0.5f, 12}, {u"a,b,c", -0.5f, 3},  // negative: no entry, the failed search's value
        {u"a,b,c", nan, 3},         {u"a,b,", 1.0f, 2},    // index 2 does not exist: value after the failed
                                                           // walk
    };
    for (const auto& f : from_norm) EXPECT_EQ(NormalizedToEnumValue(f.list, f.x), f.value) << f.x;
}
