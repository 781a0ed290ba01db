/*
 * Checks the free functions that turn controller input into values and describe parameters:
 * joining two 7-bit halves into a 14-bit number, switching a bool with hysteresis, telling per-key
 * controller kinds apart, and looking up field datatypes, field sizes and controller names. The
 * setters and the hysteresis function update a variable passed by reference, so the tests check
 * the variable as well as any result. The name table is shared state that has to be built before
 * it is read.
 */
#include <gtest/gtest.h>

#include "params/ControllerRoutines.h"

// The upper half counts in steps of 128, so 1 and 2 give 1 * 128 + 2 = 130 whichever half arrives
// first.
TEST(ControllerRoutines, FourteenBitValuesComposeInEitherOrder) {
    int16_t a = 0;
    SetMsbOf14Bit(a, 1);
    SetLsbOf14Bit(a, 2);
    int16_t b = 0;
    SetLsbOf14Bit(b, 2);
    SetMsbOf14Bit(b, 1);
    EXPECT_EQ(a, 130);
    EXPECT_EQ(b, 130);

    // Full scale is an upper half of 127 with a lower half of 0: 127 * 128 = 16256 maps to exactly
    // 1.0, although 16383 is the largest 14-bit number.
    int16_t full = 0;
    SetDataEntryMsb(full, 127);
    SetDataEntryLsb(full, 0);
    EXPECT_EQ(full, 16256);
    EXPECT_FLOAT_EQ(ControllerValueToFloat(full), 1.0f);
    // Replacing one half keeps the other.
    SetLsbOf14Bit(full, 5);
    EXPECT_EQ(full, 16261);
    SetMsbOf14Bit(full, 0);
    EXPECT_EQ(full, 5);
}

// Each half is masked to seven bits: 0xFF stores 0x7F, and both halves together stop at 0x3FFF, so
// the int16_t never turns negative.
TEST(ControllerRoutines, StatusBytesDoNotSpillIntoTheOtherHalf) {
    int16_t v = 0;
    SetLsbOf14Bit(v, 0xFF);
    EXPECT_EQ(v, 0x7F);
    SetMsbOf14Bit(v, 0xFF);
    EXPECT_EQ(v, 0x3FFF);
}

// Off turns on only above 1/3 and on turns off only below 1/6; a value exactly on a threshold, or
// between the two, keeps the state. The result says whether the state flipped.
TEST(ControllerRoutines, HysteresisSwitchesOnlyPastItsThresholds) {
    struct row {
        bool state;
        float x;
        bool after;
        bool changed;
    } rows[] = {
        {false, 0.3f, false, false}, {false, 0.34f, true, true}, {false, 1.0f / 3.0f, false, false},
        {true, 0.2f, true, false},   {true, 0.16f, false, true}, {true, 1.0f / 6.0f, true, false},
    };
    for (const row& r : rows) {
        bool state = r.state;
        EXPECT_EQ(FloatToBoolWithHysteresis(r.x, state), r.changed) << r.state << " " << r.x;
        EXPECT_EQ(state, r.after) << r.state << " " << r.x;
    }
}

TEST(ControllerRoutines, PerKeyKindsStartAbove0x12) {
    const std::pair<int32_t, bool> rows[] = {{0x02, false}, {0x0A, false}, {0x12, false},
                                             {0x13, true},  {0x19, true},  {0x1B, true}};
    for (auto [kind, poly] : rows) EXPECT_EQ(IsPolyphonicControllerKind(kind), poly) << kind;
}

// A size of -1 goes with an unknown field (datatype -1) or with datatype 1, whose length varies;
// field 8 is the exception, with datatype 1 and size 0.
TEST(ControllerRoutines, FieldTablesGiveDatatypeAndSize) {
    struct row {
        int32_t field, datatype, size;
    } rows[] = {{0, -1, -1}, {1, 1, -1}, {2, 1, -1}, {3, 1, -1},   {4, 8, 4},   {5, -1, -1}, {6, -1, -1},
                {7, 1, -1},  {8, 1, 0},  {9, 4, 1},  {10, 4, 1},   {11, 8, 4},  {12, 1, -1}, {13, -1, -1},
                {14, 4, 1},  {15, 6, 4}, {16, 4, 1}, {17, -1, -1}, {-3, -1, -1}};
    for (const row& r : rows) {
        EXPECT_EQ(HostParameterFieldDatatype(r.field), r.datatype) << r.field;
        EXPECT_EQ(HostParameterFieldSize(r.field), r.size) << r.field;
    }
}

TEST(ControllerRoutines, ControllerNameTableTakesTheListTexts) {
    BuildControllerNameTable();
    const auto& names = GetControllerNameTable();
    ASSERT_EQ(names.size(), 128u);
    const std::pair<int, std::u16string> rows[] = {
        {0, u"0 - Bank Select"},  {3, u"3"},     {33, u"33 - Mod Wheel LSB"}, {42, u"42 - Pan LSB"},
        {64, u"64 - Hold Pedal"}, {98, u"98"},   {99, u"98/99 - NRPN"},       {100, u"100"},
        {101, u"100/101 - RPN"},  {102, u"102"}, {127, u"127 - Polyphonic"},
    };
    for (const auto& [n, text] : rows) EXPECT_EQ(names[n], text) << n;

    // Has to be a copy: `names` refers to the table itself, so a second build that appended or
    // altered entries would change both sides of the comparison.
    const std::vector<std::u16string> before = names;
    BuildControllerNameTable();
    EXPECT_EQ(GetControllerNameTable(), before);
}
