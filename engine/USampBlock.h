#pragma once
// One sub-block of audio samples: S floats plus 8 of slack so vector loops may run past the
// end of a stretch, 64-byte aligned. Owned by the audio output plug that made it and read in
// place by every input it feeds. Only the first S samples are zeroed at creation.

#include <cstddef>
#include <cstdint>

#include "platform/ArenaAllocated.h"

// The block's record comes from the build's arena like its samples (see ObjectArena).
class USampBlock : public ArenaAllocated<ObjectArena::Use::graph, alignof(std::max_align_t)> {
public:
    static constexpr int32_t kSlack = 8;

    explicit USampBlock(int32_t size);
    ~USampBlock();
    USampBlock(const USampBlock&) = delete;
    USampBlock& operator=(const USampBlock&) = delete;

    float* GetBlock() { return samples_; }
    const float* GetBlock() const { return samples_; }
    int32_t GetSize() const { return size_; }

    // Index ranges are clipped to the block (slack included) so a bad range cannot write
    // outside it.
    void FillRange(int32_t start, int32_t count, float value);
    void Fill(float value, int32_t count);
    void SetSample(int32_t index, float value);

private:
    float* samples_ = nullptr;
    int32_t size_ = 0;
};
