/*
 * Keeps speaker arrangements as C heap records that a caller holds through its own pointer.
 * match_arrangement goes through allocate_arrangement, which first frees whatever that pointer
 * holds. The pointer must therefore start as null or as an earlier result.
 */
#include "platform/vst2/VstSpeakerArrangement.h"

#include <cstdlib>
#include <cstring>

namespace platform::vst2 {

std::size_t arrangement_bytes(int32_t channels) {
    // Two channels give 8 + 8 * 112 = 904 bytes, ten give 8 + 10 * 112 = 1128.
    const std::size_t room = channels > 8 ? static_cast<std::size_t>(channels) : 8;
    return offsetof(VstSpeakerArrangement, speakers) + room * sizeof(VstSpeakerProperties);
}

bool allocate_arrangement(VstSpeakerArrangement** arrangement, int32_t channels) {
    if (arrangement == nullptr) return false;
    deallocate_arrangement(arrangement);
    // Checked after the old record is gone, so a refused count leaves null, not the former
    // arrangement.
    if (channels < 0 || channels > kMaxArrangementChannels) return false;
    // calloc: the record is plain data handed to C code on the other side.
    auto* made = static_cast<VstSpeakerArrangement*>(std::calloc(1, arrangement_bytes(channels)));
    if (made == nullptr) return false;
    // Zeroed memory would read as kSpeakerArrMono, which is 0.
    made->type = kSpeakerArrEmpty;
    made->numChannels = channels;
    *arrangement = made;
    return true;
}

bool deallocate_arrangement(VstSpeakerArrangement** arrangement) {
    if (arrangement == nullptr) return false;
    std::free(*arrangement);
    *arrangement = nullptr;
    return true;
}

bool match_arrangement(VstSpeakerArrangement** to, const VstSpeakerArrangement* from) {
    if (to == nullptr || from == nullptr) return false;
    if (from->numChannels < 0 || from->numChannels > kMaxArrangementChannels) return false;
    // Copying onto itself must stop here: allocating would free `from` before it is read.
    if (*to == from) return true;
    if (!allocate_arrangement(to, from->numChannels)) return false;
    (*to)->type = from->type;
    std::memcpy(speaker_at(*to, 0), speaker_at(const_cast<VstSpeakerArrangement*>(from), 0),
                static_cast<std::size_t>(from->numChannels) * sizeof(VstSpeakerProperties));
    return true;
}

int32_t arrangement_type_for_channels(int32_t channels) {
    static constexpr int32_t kTypes[] = {kSpeakerArrEmpty,   kSpeakerArrMono,    kSpeakerArrStereo,
                                         kSpeakerArr30Music, kSpeakerArr40Music, kSpeakerArr50,
                                         kSpeakerArr60Music, kSpeakerArr70Music, kSpeakerArr80Music,
                                         kSpeakerArr81Music, kSpeakerArr102};
    // The index is the count itself: 6 gives kSpeakerArr60Music.
    if (channels < 0 || channels > 10) return kSpeakerArrUserDefined;
    return kTypes[channels];
}

}  // namespace platform::vst2
