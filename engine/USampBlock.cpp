/*
 * Holds a zeroed, 64-byte aligned run of floats from ObjectArena for as long as the object lives,
 * and writes constants into it. Fill goes through FillRange, which clips to the size plus slack,
 * while SetSample drops an index outside that range.
 */
#include "engine/USampBlock.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/ObjectArena.h"

USampBlock::USampBlock(int32_t size) : size_(std::max<int32_t>(size, 1)) {
    const std::size_t bytes = (static_cast<std::size_t>(size_) + kSlack) * sizeof(float);
    // From the build's arena when one is current (beside the module that made it), on cache
    // lines of its own.
    samples_ = static_cast<float*>(ObjectArena::Allocate(bytes, 64));
    std::memset(samples_, 0, static_cast<std::size_t>(size_) * sizeof(float));
}

USampBlock::~USampBlock() {
    ObjectArena::Free(samples_);
}

void USampBlock::FillRange(int32_t start, int32_t count, float value) {
    const int32_t limit = size_ + kSlack;
    // The part before index 0 is cut off, not shifted: start -3 with count 10 writes samples 0 to
    // 6.
    if (start < 0) {
        count += start;
        start = 0;
    }
    if (count <= 0 || start >= limit) return;
    count = std::min(count, limit - start);
    float* p = samples_ + start;
    for (int32_t i = 0; i < count; ++i) p[i] = value;
}

void USampBlock::Fill(float value, int32_t count) {
    FillRange(0, count, value);
}

void USampBlock::SetSample(int32_t index, float value) {
    if (index >= 0 && index < size_ + kSlack) samples_[index] = value;
}
