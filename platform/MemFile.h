#pragma once
// Memory files: either attached to bytes someone else owns (resources, a host's chunk),
// never copying them and never growing past them, or owning a buffer that grows as it is
// written (archives being written, tests).

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/File.h"

namespace platform {

// What a reader made of bytes that a memory file is attached to (a SoundFont bank's samples),
// kept by the bytes' owner for as long as the bytes live, so that a later reader of the same
// bytes takes it instead of reading them again. `kind` tells the readers' kinds apart; the
// reader that fills the slot says how it may be used (and keeps its own lock around it).
struct ReaderCache {
    const void* kind = nullptr;
    std::shared_ptr<const void> value;
};

class MemFile final : public File {
public:
    // A growable, empty memory file that owns its bytes (at most 4 GiB - 1 of them).
    MemFile() = default;
    // Attached to `size` bytes at `data`: writes go into them in place and fail past their
    // end. The bytes must outlive the attachment.
    MemFile(std::uint8_t* data, std::size_t size) { attach(data, size); }
    // Attached read-only: every write fails.
    MemFile(const std::uint8_t* data, std::size_t size) { attach(data, size); }
    MemFile(const MemFile&) = delete;
    MemFile& operator=(const MemFile&) = delete;

    void attach(std::uint8_t* data, std::size_t size);
    void attach(const std::uint8_t* data, std::size_t size);
    // Ends an attachment and answers the attached bytes (nullptr when the file owns its
    // bytes); the file is then an empty growable file.
    const std::uint8_t* detach();
    bool is_attached() const { return attached_ != nullptr; }

    // The bytes of the file, `length()` of them.
    const std::uint8_t* data() const { return attached_ ? attached_ : owned_.data(); }
    // Hands over the owned bytes (empty for an attached file) and empties the file.
    std::vector<std::uint8_t> take_bytes();

    std::size_t read(void* buffer, std::size_t size) override;
    bool write(const void* buffer, std::size_t size) override;
    bool seek(std::int64_t offset, Seek from = Seek::begin) override;
    std::int64_t position() const override { return position_; }
    std::int64_t length() const override { return static_cast<std::int64_t>(size()); }
    // An attached file ends earlier from then on; its bytes stay as they are.
    bool truncate(std::int64_t length) override;

    // The cache of the attached bytes' owner (null for none). An owner that gives one also
    // lets a reader that filled it give back the memory under what it has taken in: see
    // DropCopiedPages.
    void set_reader_cache(ReaderCache* cache) { cache_ = cache; }
    ReaderCache* reader_cache() const { return cache_; }
    // Gives the whole memory pages within `size` bytes from `offset` of the attached bytes back
    // to the system; they read as zeros from then on. Only for a file with a reader cache, by
    // the reader that has cached everything it needs from those bytes.
    void DropCopiedPages(std::size_t offset, std::size_t size) const;

private:
    std::size_t size() const { return attached_ ? attached_size_ : owned_.size(); }

    std::vector<std::uint8_t> owned_;
    const std::uint8_t* attached_ = nullptr;
    std::uint8_t* attached_writable_ = nullptr;
    std::size_t attached_size_ = 0;
    std::int64_t position_ = 0;
    ReaderCache* cache_ = nullptr;
};

}  // namespace platform
