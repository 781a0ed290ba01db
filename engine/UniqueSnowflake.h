#pragma once
// The integer handle that names a document object or patch parameter across threads.
// -1: no handle yet; -2: removed from its registry; 0 and above: registered or stored.
// Other negative values are given out by the audio master for its own objects (-4 is the
// master and the application); no HandleRegistry hands those out.

#include <cstdint>

class UniqueSnowflake {
public:
    static constexpr int32_t kNoHandle = -1;
    static constexpr int32_t kRemovedHandle = -2;

    UniqueSnowflake() = default;
    virtual ~UniqueSnowflake() = default;

    int32_t GetHandle() const { return handle_; }
    void SetHandle(int32_t handle) { handle_ = handle; }

private:
    int32_t handle_ = kNoHandle;
};
