#pragma once
// The binary value of the value layer: a size and the bytes it owns.

#include <cstdint>

class MpBlob {
public:
    MpBlob() = default;
    // Copies `size` bytes; a size of 0 or less (or no bytes) makes an empty blob.
    MpBlob(int32_t size, const void* data);
    MpBlob(const MpBlob& other);
    MpBlob(MpBlob&& other) noexcept;
    MpBlob& operator=(const MpBlob& other);
    MpBlob& operator=(MpBlob&& other) noexcept;
    ~MpBlob();

    // Keeps the allocation when the size is unchanged, otherwise reallocates; then copies
    // `size` bytes when size is positive. A negative size (or missing bytes with a positive
    // size) leaves an empty blob rather than reading through a bad pointer.
    void SetValueRaw(int32_t size, const void* data);
    void Assign(const MpBlob& other) { SetValueRaw(other.size_, other.data_); }

    int32_t GetSize() const { return size_; }
    const uint8_t* GetData() const { return data_; }
    uint8_t* GetData() { return data_; }

    // Equal sizes and, for a positive size, equal bytes; two empty blobs are always equal.
    bool Equals(const MpBlob& other) const { return Equals(other.size_, other.data_); }
    bool Equals(int32_t size, const void* data) const;
    bool Differs(const MpBlob& other) const { return !Equals(other); }

    friend bool operator==(const MpBlob& a, const MpBlob& b) { return a.Equals(b); }

private:
    void Free();

    int32_t size_ = 0;
    uint8_t* data_ = nullptr;
};
