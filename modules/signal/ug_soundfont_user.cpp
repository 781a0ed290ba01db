#include "modules/signal/ug_soundfont_user.h"

#include <algorithm>

namespace {

// A coarse address offset: units of 32768 samples, sign-extended.
int64_t Coarse(const Jzone& z, int generator) {
    return static_cast<int64_t>(z.GetGenerator(generator)) * 32768;
}

}  // namespace

bool ug_soundfont_user::SelectZone(int32_t channel, int32_t key, int32_t velocity) {
    zone = bank != nullptr ? bank->FindZone(channel, key, velocity) : nullptr;
    if (zone == nullptr) return false;
    const Jzone& z = *zone;
    sample = bank->GetSampleHeader(static_cast<uint16_t>(z.GetGenerator(kSampleId)));
    if (sample.rom) return false;
    has_partner = false;
    if ((sample.sample_type & 0x0001) == 0 && sample.sample_link >= 0) {
        linked_sample = bank->GetSampleHeader(sample.sample_link);
        // A partner counts only when it is typed as the other side and links back to this
        // sample: banks whose links are broken (every stereo sample naming sample 0, say)
        // play the zone's own sample alone rather than some other sound beside it.
        const int own = static_cast<uint16_t>(z.GetGenerator(kSampleId));
        const int side = sample.sample_type & 0x0006;
        const int other_side = linked_sample.sample_type & 0x0006;
        const bool paired =
            (side == 0x0002 && other_side == 0x0004) || (side == 0x0004 && other_side == 0x0002);
        has_partner = paired && linked_sample.sample_link == own && linked_sample.sample_rate != 0 &&
                      !linked_sample.rom;
        // The zone's own sample is the left one: its partner becomes the primary.
        if (has_partner && (sample.sample_type & 0x0004) != 0) std::swap(sample, linked_sample);
    }
    if (sample.sample_rate == 0) return false;
    samples_ = bank->SampleData();

    // Every position the cursor may take (and the partner's, offset by the stereo offset)
    // stays in [lo, hi], inside the data; the bank's padding holds the taps around them.
    int64_t lo = 0;
    int64_t hi = static_cast<int64_t>(bank->SampleCount()) - 1;
    if (has_partner) {
        const int64_t offset = static_cast<int64_t>(linked_sample.start) - sample.start;
        const int64_t plo = std::max(lo, lo - offset);
        const int64_t phi = std::min(hi, hi - offset);
        if (plo <= phi) {
            lo = plo;
            hi = phi;
            stereo_offset = static_cast<int32_t>(offset);
        } else {
            has_partner = false;
        }
    }
    if (hi < lo) return false;
    const int64_t start =
        std::clamp<int64_t>(int64_t{sample.start} + z.GetGenerator(kStartOffset) + Coarse(z, kStartCoarseOffset), lo, hi);
    const int64_t end =
        std::clamp<int64_t>(int64_t{sample.end} + z.GetGenerator(kEndOffset) + Coarse(z, kEndCoarseOffset), start, hi);
    const int64_t ls = std::clamp<int64_t>(
        int64_t{sample.loop_start} + z.GetGenerator(kLoopStartOffset) + Coarse(z, kLoopStartCoarseOffset), start, end);
    const int64_t le = std::clamp<int64_t>(
        int64_t{sample.loop_end} + z.GetGenerator(kLoopEndOffset) + Coarse(z, kLoopEndCoarseOffset), start, end);
    position = static_cast<int32_t>(start);
    sample_end = static_cast<int32_t>(end);
    loop_start = static_cast<int32_t>(ls);
    loop_end = static_cast<int32_t>(le);
    sample_mode = static_cast<uint8_t>(z.GetGenerator(kSampleModes) & 3);
    // Modes 0 and 2 play once; a loop that is not longer than 0 is no loop either.
    has_loop = (sample_mode & 1) != 0 && loop_end > loop_start;
    if (!has_loop) loop_end = sample_end;
    current_limit = std::min(loop_end, sample_end);
    coarse_tune = z.GetGenerator(kCoarseTune);
    fine_tune = z.GetGenerator(kFineTune);
    scale_tuning = z.GetGenerator(kScaleTuning);
    root_key_override = z.GetGenerator(kRootKeyOverride);
    return true;
}
