/*
 * Checks the mapping from channel counts to arrangement types, then takes two heap arrangements
 * through one lifetime. The second test is a single sequence: each call works on the pointers and
 * contents left by the one before, so its steps cannot be reordered freely.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/vst2/AudioEffectX.h"

namespace {

TEST(VstSpeakerArrangement, TypeForEachChannelCount) {
    // Zero has its own answer, -1; negative counts and those above 10 share -2.
    const struct {
        int32_t channels, type;
    } cases[] = {{0, -1}, {1, 0},  {2, 1},  {3, 7},   {4, 9},   {5, 13},  {6, 15},
                 {7, 19}, {8, 22}, {9, 27}, {10, 28}, {11, -2}, {-1, -2}, {64, -2}};
    for (const auto& c : cases)
        EXPECT_EQ(platform::vst2::arrangement_type_for_channels(c.channels), c.type) << c.channels;
}

TEST(VstSpeakerArrangement, AllocateMatchAndDeallocate) {
    VstSpeakerArrangement* mine = nullptr;
    ASSERT_TRUE(AudioEffectX::allocateArrangement(&mine, 2));
    EXPECT_EQ(mine->numChannels, 2);
    EXPECT_EQ(mine->type, kSpeakerArrEmpty);

    // A host arrangement of 12 channels, more than the declared 8.
    VstSpeakerArrangement* host = nullptr;
    ASSERT_TRUE(AudioEffectX::allocateArrangement(&host, 12));
    host->type = kSpeakerArrUserDefined;
    for (int i = 0; i < 12; ++i) platform::vst2::speaker_at(host, i)->azimuth = static_cast<float>(i);
    std::strcpy(platform::vst2::speaker_at(host, 11)->name, "R11");

    // `mine` was made for 2 channels and must now hold 12, hence the pointer's address; speaker 11
    // shows that the copy reaches the last entry.
    ASSERT_TRUE(AudioEffectX::matchArrangement(&mine, host));
    EXPECT_EQ(mine->numChannels, 12);
    EXPECT_EQ(mine->type, kSpeakerArrUserDefined);
    EXPECT_EQ(platform::vst2::speaker_at(mine, 11)->azimuth, 11.0f);
    EXPECT_STREQ(platform::vst2::speaker_at(mine, 11)->name, "R11");
    // Source and destination are the same block here.
    EXPECT_TRUE(AudioEffectX::matchArrangement(&mine, mine));

    EXPECT_FALSE(AudioEffectX::matchArrangement(&mine, nullptr));
    EXPECT_FALSE(AudioEffectX::matchArrangement(nullptr, host));
    host->numChannels = -3;  // hostile count
    EXPECT_FALSE(AudioEffectX::matchArrangement(&mine, host));
    // A failed allocation still leaves the pointer null, so `host` needs no deallocation at the
    // end.
    EXPECT_FALSE(AudioEffectX::allocateArrangement(&host, -1));
    EXPECT_EQ(host, nullptr);  // the old one was freed
    EXPECT_FALSE(AudioEffectX::allocateArrangement(&host, platform::vst2::kMaxArrangementChannels + 1));

    EXPECT_TRUE(AudioEffectX::deallocateArrangement(&mine));
    EXPECT_EQ(mine, nullptr);
    // Deallocating an already null arrangement succeeds; only a null address fails.
    EXPECT_TRUE(AudioEffectX::deallocateArrangement(&mine));
    EXPECT_FALSE(AudioEffectX::deallocateArrangement(nullptr));
}

}  // namespace
