#pragma once
// The values of one voice of an audio-side patch parameter: one value per program, and one
// dirty bit per program (set while the program's value still has to be sent to the GUI).
//
// Fixed-size values (bool, int, enum, float) live in one block made at construction, so
// storing them never allocates. Variable-size values (text, blob) keep one buffer per
// program with a reserve made at construction (kReservedBytes by default: a file name of 260
// UTF-16 characters fits twice); storing or reading a value allocates only when it is longer
// than the reserve and than any value that program held before. Such a value is still kept
// (the buffer grows, on the audio thread if that is where it arrives): losing a user's text
// is worse than one allocation.
//
// Threads: made while the graph is built (GUI thread, audio stopped), then used on the audio
// thread only.

#include <cstdint>
#include <vector>

class my_input_stream;

class dsp_patch_storage {
public:
    // Reserve per program of a variable-size storage (bytes).
    static constexpr int32_t kReservedBytes = 1024;
    // The smaller reserve for the per-voice storages of a polyphonic parameter (programs x
    // voices buffers: 128 x 128 x 1 KB would be 16 MB for one parameter).
    static constexpr int32_t kVoiceReservedBytes = 64;
    // Longest variable-size value taken from a message (bytes); longer values are refused.
    static constexpr int32_t kMaxVariableBytes = 1 << 20;

    // `fixed_size` < 0 makes a variable-size storage, with `reserve_bytes` reserved per program.
    dsp_patch_storage(int32_t programs, int32_t fixed_size, int32_t reserve_bytes = kReservedBytes);

    // Stores the value of one program; true when the stored bytes changed. A program outside
    // the storage stores nothing and answers false. A fixed-size storage copies exactly its
    // value size (the caller passes at least that many bytes).
    bool SetValue(const void* data, int32_t size, int32_t program);
    // Reads `size` value bytes from a message straight into the program's value. False (and
    // the stream is failed or the value left as it was) when the program is outside the
    // storage, the size is wrong for a fixed-size storage or out of bounds, or the stream is
    // short.
    bool ReadValue(my_input_stream& in, int32_t size, int32_t program);

    int32_t GetSize(int32_t program) const;
    const uint8_t* GetData(int32_t program) const;
    int32_t GetProgramCount() const { return programs_; }
    bool IsVariableSize() const { return fixed_size_ < 0; }
    // Bytes a program holds without allocating (its reserve, or more once it grew).
    int32_t GetCapacity(int32_t program) const;

    void SetDirty(int32_t program, bool on);
    bool IsDirty(int32_t program) const;
    bool AnyDirty() const { return dirty_count_ > 0; }

private:
    bool in_range(int32_t program) const { return program >= 0 && program < programs_; }

    int32_t programs_ = 0;
    int32_t fixed_size_ = 0;
    std::vector<uint8_t> fixed_;                  // programs × fixed_size
    std::vector<std::vector<uint8_t>> variable_;  // one buffer per program
    std::vector<uint8_t> dirty_;                  // one byte per program
    int32_t dirty_count_ = 0;
};
