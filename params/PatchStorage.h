#pragma once
// Per-voice value storage of a patch parameter: one value per program. The GUI side keeps
// one storage per voice; the audio side does the same and uses the dirty bits (one per
// program: the program's value still has to be sent to the GUI). Each side touches its own
// storages only (GUI thread or audio thread).
//
// Programs outside the storage are never stored or read: writes answer false, reads answer
// no bytes (size 0, null data).

#include <cstdint>
#include <vector>

class PatchStorageBase {
public:
    virtual ~PatchStorageBase() = default;

    // Stores the value of one program; true when the stored bytes changed.
    virtual bool SetValue(const void* data, int32_t size, int32_t program) = 0;
    // Byte size of the program's value (0 outside the storage).
    virtual int32_t GetSize(int32_t program) const = 0;
    // The program's bytes, owned by the storage; null outside the storage or when empty.
    virtual const void* GetData(int32_t program) const = 0;
    virtual int32_t GetProgramCount() const = 0;
    // Keeps programs 0..n-1 when shrinking; when growing, every program 0..n-1 (the old ones
    // too) gets a copy of the old program 0 value. Re-sizes the dirty bits (new bits clear).
    virtual void Resize(int32_t count);

    void SetDirty(int32_t program, bool dirty);
    bool IsDirty(int32_t program) const;

protected:
    bool HasProgram(int32_t program) const { return program >= 0 && program < GetProgramCount(); }

private:
    std::vector<bool> dirty_;
};

// The 1- and 4-byte types: one block of count x size bytes.
class PatchStorageFixedSize : public PatchStorageBase {
public:
    // The block starts zeroed (AllocateStorage fills it with the default).
    PatchStorageFixedSize(int32_t program_count, int32_t value_size);

    // Copies exactly the value size from `data`; a shorter block (or none) stores nothing,
    // so a caller with the wrong type cannot make this read past its bytes.
    bool SetValue(const void* data, int32_t size, int32_t program) override;
    int32_t GetSize(int32_t program) const override;
    const void* GetData(int32_t program) const override;
    int32_t GetProgramCount() const override { return count_; }
    void Resize(int32_t count) override;

    int32_t GetValueSize() const { return value_size_; }

private:
    int32_t value_size_;
    int32_t count_;
    std::vector<uint8_t> block_;
};

// Text and blob: one byte buffer per program, every entry empty at first.
class PatchStorageVariableSize : public PatchStorageBase {
public:
    explicit PatchStorageVariableSize(int32_t program_count);

    // False only when the program already held bytes of the same size and content; an entry
    // never written reports a change even for a zero-length value. A negative size stores
    // nothing.
    bool SetValue(const void* data, int32_t size, int32_t program) override;
    int32_t GetSize(int32_t program) const override;
    const void* GetData(int32_t program) const override;
    int32_t GetProgramCount() const override { return static_cast<int32_t>(entries_.size()); }
    void Resize(int32_t count) override;

private:
    struct entry {
        bool set = false;
        std::vector<uint8_t> bytes;
    };
    std::vector<entry> entries_;
};
