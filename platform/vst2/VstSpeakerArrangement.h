#pragma once
// Pin properties and speaker arrangements, with the allocate / deallocate / match
// operations that both our plug-in and its hosts use to keep arrangements.

#include <cstddef>
#include <cstdint>

enum VstPinPropertiesFlags : int32_t {
    kVstPinIsActive = 1 << 0,
    kVstPinIsStereo = 1 << 1,
    kVstPinUseSpeaker = 1 << 2,
};

struct VstPinProperties {
    char label[64];
    int32_t flags;
    int32_t arrangementType;
    char shortLabel[8];
    char future[48];
};

struct VstSpeakerProperties {
    float azimuth;
    float elevation;
    float radius;
    float reserved;
    char name[64];
    int32_t type;
    char future[28];
};

// Arrangement types by channel count (3 to 10 channels use the types a surround layout of
// that size carries).
enum VstSpeakerArrangementType : int32_t {
    kSpeakerArrUserDefined = -2,
    kSpeakerArrEmpty = -1,
    kSpeakerArrMono = 0,
    kSpeakerArrStereo = 1,
    kSpeakerArr30Music = 7,
    kSpeakerArr40Music = 9,
    kSpeakerArr50 = 13,
    kSpeakerArr60Music = 15,
    kSpeakerArr70Music = 19,
    kSpeakerArr80Music = 22,
    kSpeakerArr81Music = 27,
    kSpeakerArr102 = 28,
};

// Declared with 8 speakers; allocated with room for numChannels of them (at least 8, so
// that code reading the declared array never leaves the allocation).
struct VstSpeakerArrangement {
    int32_t type;
    int32_t numChannels;
    VstSpeakerProperties speakers[8];
};

static_assert(sizeof(VstPinProperties) == 128);
static_assert(sizeof(VstSpeakerProperties) == 112);
static_assert(offsetof(VstSpeakerArrangement, speakers) == 8);

namespace platform::vst2 {

// Largest channel count an arrangement is allocated for; a host that claims more is refused.
inline constexpr int32_t kMaxArrangementChannels = 1024;

// Bytes of an arrangement with room for `channels` speakers.
std::size_t arrangement_bytes(int32_t channels);

// Frees *arrangement (when set) and allocates a zeroed one for `channels` channels with
// type kSpeakerArrEmpty; each speaker gets its type 0 and an empty name. False (and
// *arrangement null) for a negative or too large count or a null `arrangement`.
bool allocate_arrangement(VstSpeakerArrangement** arrangement, int32_t channels);
// Frees *arrangement and sets it null; harmless on null.
bool deallocate_arrangement(VstSpeakerArrangement** arrangement);
// Makes *to a copy of `from` (type, count and every speaker), allocating as needed. False
// when either is null or `from` has an impossible count.
bool match_arrangement(VstSpeakerArrangement** to, const VstSpeakerArrangement* from);
// The arrangement type for a channel count: 0 empty, 1 mono, 2 stereo, then the surround
// types for 3 to 10 channels, user-defined for any other count.
int32_t arrangement_type_for_channels(int32_t channels);
// Speaker i of an arrangement allocated for more than the declared 8 channels.
inline VstSpeakerProperties* speaker_at(VstSpeakerArrangement* arrangement, int32_t i) {
    return reinterpret_cast<VstSpeakerProperties*>(reinterpret_cast<char*>(arrangement) +
                                                   offsetof(VstSpeakerArrangement, speakers)) +
           i;
}

}  // namespace platform::vst2
