#pragma once
// A stretch of a disk file mapped read-only into memory: its pages come straight from the
// system's file cache as they are first read, instead of being copied into fresh memory (which
// the system zeroes first). Used for the resources appended to a plug-in binary, which the
// dynamic loader maps from the same file for the code anyway.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // `length` bytes from `offset` of the file at `path` (UTF-8); nothing when the file cannot
    // be opened or mapped, or is shorter than that.
    static std::optional<MappedFile> map(const std::string& path, uint64_t offset, std::size_t length);

    const uint8_t* data() const { return data_; }
    // Drops this process's hold on the pages under `size` bytes from `from` (inside the
    // mapping), once they have been copied out: they stop counting in its resident memory and
    // are read again from the system's file cache if touched later. Contents never change.
    void DropPages(const uint8_t* from, std::size_t size) const;
    std::size_t size() const { return size_; }

private:
    void Release() noexcept;

    const uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    void* mapping_ = nullptr;  // from the page boundary at or before data_
    std::size_t mapping_bytes_ = 0;
};

}  // namespace platform
