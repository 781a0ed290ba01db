/*
 * Holds both program stores, the fixed-size and the variable-size one, to the same rules through
 * their common base, then checks the size rules in which they differ. Each shared test asks the
 * factory of its kind for a new store with the program count it needs. Values are four-byte
 * integers there, because the fixed store is made for four bytes and the variable one takes any
 * length it is given.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "params/PatchStorage.h"

namespace {

// Answers 0 for an entry of another size or without data too, so tests of a write compare with
// nonzero values.
int32_t read_int(const PatchStorageBase& s, int32_t program) {
    int32_t v = 0;
    if (s.GetSize(program) == 4 && s.GetData(program) != nullptr) std::memcpy(&v, s.GetData(program), 4);
    return v;
}

struct storage_kind {
    const char* name;
    std::function<std::unique_ptr<PatchStorageBase>(int32_t)> make;
};

class PatchStorageKinds : public ::testing::TestWithParam<storage_kind> {};

}  // namespace

TEST_P(PatchStorageKinds, WritingTheSameBytesTwiceReportsAChangeOnce) {
    auto s = GetParam().make(4);
    const int32_t v = 1234;
    EXPECT_TRUE(s->SetValue(&v, 4, 2));
    EXPECT_FALSE(s->SetValue(&v, 4, 2));
    const int32_t w = 99;
    EXPECT_TRUE(s->SetValue(&w, 4, 2));
    EXPECT_EQ(read_int(*s, 2), 99);
}

// 1 << 30 times four bytes is 2^32, which is 0 in 32 bits: an offset worked out that way would
// land on program 0.
TEST_P(PatchStorageKinds, ProgramsOutsideTheStorageStoreAndAnswerNothing) {
    auto s = GetParam().make(4);
    const int32_t v = 7;
    for (int32_t program : {-1, 4, 128, 1 << 30}) {
        EXPECT_FALSE(s->SetValue(&v, 4, program)) << program;
        EXPECT_EQ(s->GetSize(program), 0) << program;
        EXPECT_EQ(s->GetData(program), nullptr) << program;
    }
}

TEST_P(PatchStorageKinds, GrowingCopiesProgramZeroEverywhereAndShrinkingKeepsTheFirst) {
    auto s = GetParam().make(1);
    const int32_t v = 42;
    s->SetValue(&v, 4, 0);
    s->Resize(128);
    ASSERT_EQ(s->GetProgramCount(), 128);
    for (int32_t p = 0; p < 128; ++p) EXPECT_EQ(read_int(*s, p), 42) << p;

    const int32_t w = 5;
    s->SetValue(&w, 4, 1);
    s->Resize(2);
    EXPECT_EQ(s->GetProgramCount(), 2);
    EXPECT_EQ(read_int(*s, 0), 42);
    EXPECT_EQ(read_int(*s, 1), 5);
    // Growing copies program 0 over the old programs too.
    s->Resize(3);
    EXPECT_EQ(read_int(*s, 1), 42);
}

// Growing keeps these bits, unlike the values, and a bit refused at two programs must not turn up
// once program 5 exists.
TEST_P(PatchStorageKinds, DirtyBitsFollowTheProgramCount) {
    auto s = GetParam().make(2);
    s->SetDirty(1, true);
    s->SetDirty(5, true);  // outside: ignored
    EXPECT_TRUE(s->IsDirty(1));
    EXPECT_FALSE(s->IsDirty(5));
    s->Resize(8);
    EXPECT_TRUE(s->IsDirty(1));
    EXPECT_FALSE(s->IsDirty(5));
    s->Resize(1);
    EXPECT_FALSE(s->IsDirty(1));
}

INSTANTIATE_TEST_SUITE_P(
    Both, PatchStorageKinds,
    ::testing::Values(
        storage_kind{"fixed", [](int32_t n) { return std::make_unique<PatchStorageFixedSize>(n, 4); }},
        storage_kind{"variable", [](int32_t n) { return std::make_unique<PatchStorageVariableSize>(n); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PatchStorageFixedSize, ShortBlocksStoreNothingAndLongOnesStoreTheValueSize) {
    PatchStorageFixedSize s(2, 4);
    EXPECT_EQ(read_int(s, 0), 0);  // starts zeroed
    const uint8_t two[2] = {1, 2};
    EXPECT_FALSE(s.SetValue(two, 2, 0));
    EXPECT_FALSE(s.SetValue(nullptr, 4, 0));
    EXPECT_EQ(read_int(s, 0), 0);
    const int32_t pair[2] = {77, 88};
    EXPECT_TRUE(s.SetValue(pair, 8, 0));
    EXPECT_EQ(s.GetSize(0), 4);
    EXPECT_EQ(read_int(s, 0), 77);
}

// A never-written entry and one written with zero length both have size 0; only the result of the
// first write tells them apart.
TEST(PatchStorageVariableSize, EmptyEntriesReportAChangeEvenForZeroLength) {
    PatchStorageVariableSize s(2);
    EXPECT_EQ(s.GetSize(0), 0);
    EXPECT_TRUE(s.SetValue(nullptr, 0, 0));
    EXPECT_FALSE(s.SetValue(nullptr, 0, 0));
    const char16_t text[] = u"ab";
    EXPECT_TRUE(s.SetValue(text, 4, 0));
    EXPECT_TRUE(s.SetValue(text, 2, 0));  // same bytes, other size
    EXPECT_EQ(s.GetSize(0), 2);
    // A null block passes only with size 0, as above.
    EXPECT_FALSE(s.SetValue(text, -4, 1));
    EXPECT_FALSE(s.SetValue(nullptr, 4, 1));
    EXPECT_EQ(s.GetSize(1), 0);
}
