#pragma once
// Resources of a plug-in binary (the embedded project, strings, dialogs, images). They live
// in a table appended to the end of the shared object; the dynamic loader ignores bytes past
// the ELF image. Layout of the appended block (all numbers little-endian):
//
//   data        the entries' bytes, one after another
//   entry table per entry: u32 type length, u32 id, u64 data offset, u64 data size, type bytes
//   trailer     u64 block size, u64 table offset, u64 table size, u32 entry count,
//               u32 format version (1), 8 magic bytes "TLRSRC\r\n" (the file's last bytes)
//
// Offsets are from the start of the block (file size - block size). A trailer that is
// missing, truncated, of another version or inconsistent in any way means "no resources":
// nothing is ever read outside the block.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/LargeBlock.h"
#include "platform/MappedFile.h"

namespace platform {

struct ResourceEntry {
    std::string type;  // e.g. "TL1" (the project), ASCII, at most 255 bytes
    uint32_t id = 0;
    std::vector<uint8_t> data;
};

class ResourceTable {
public:
    static constexpr uint32_t kFormatVersion = 1;
    static constexpr std::size_t kTrailerSize = 40;
    static constexpr std::size_t kMaxTypeLength = 255;

    ResourceTable() = default;

    // The table at the end of `file_bytes` (a whole file, or any tail of it that holds the
    // block). Nothing when absent or corrupt; `why` (optional) then says what was wrong.
    static std::optional<ResourceTable> parse(std::span<const uint8_t> file_bytes,
                                              std::string* why = nullptr);
    // Reads only the trailer and the block from a disk file (UTF-8 path); the block is mapped
    // from the file rather than copied where the system allows.
    static std::optional<ResourceTable> load(const std::string& path, std::string* why = nullptr);
    // A table made in memory (the test hook).
    static ResourceTable from_entries(std::vector<ResourceEntry> entries);

    // The bytes of the entry of that type (exact, case-sensitive) and id; valid while this
    // table lives. Nothing when there is no such entry.
    std::optional<std::span<const uint8_t>> find(std::string_view type, uint32_t id) const;
    std::size_t size() const { return entries_.size(); }
    // Once an entry's bytes have been copied out, the file pages under them stop counting in
    // the process's memory (a mapped table); the bytes stay readable.
    void DropCopiedPages(std::span<const uint8_t> bytes) const {
        mapped_.DropPages(bytes.data(), bytes.size());
    }

private:
    // Fills the entries from the entry table of `block` (the data area comes first), checking
    // every entry against the data area. False with a reason when any is out of range.
    bool index(const uint8_t* block, uint64_t table_offset, uint64_t table_size, uint32_t count,
               std::string* why);

    struct Slot {
        std::string type;
        uint32_t id = 0;
        std::size_t offset = 0;
        std::size_t size = 0;
    };
    const uint8_t* Bytes() const { return mapped_.data() != nullptr ? mapped_.data() : block_.data(); }

    // The data area, possibly followed by the table: mapped from the file where it can be,
    // else read into block_.
    MappedFile mapped_;
    LargeBlock block_;
    std::vector<Slot> entries_;
};

// The appended block for these entries (data, entry table, trailer).
std::vector<uint8_t> build_resource_block(const std::vector<ResourceEntry>& entries);

// Writes `target_path` as a copy of `source_path` with the entries appended. A table that
// the source already carries is replaced, not stacked. False with a reason on failure.
bool append_resources(const std::string& source_path, const std::string& target_path,
                      const std::vector<ResourceEntry>& entries, std::string* error = nullptr);

// The file of the binary this code is linked into (the plug-in's shared object), through
// dladdr, as an absolute path without "." and ".." (links are kept); "" when it cannot be
// found. Fixed when the binary is loaded: later changes of the working folder do not move it.
// Reading it takes no lock and copies nothing.
const std::string& own_binary_path();

// The running plug-in's resources: the installed test resources when there are any,
// otherwise the table of own_binary_path(), read once. Thread-safe.
std::optional<std::vector<uint8_t>> find_resource(std::string_view type, uint32_t id);
// The same bytes in a block of their own (a large one in huge pages): for the project, which
// the loader unscrambles in place.
std::optional<LargeBlock> find_resource_block(std::string_view type, uint32_t id);

// Test hook: resources in process, so tests need no binary. Replaces any installed before.
void install_test_resources(std::vector<ResourceEntry> entries);
void clear_test_resources();

}  // namespace platform
