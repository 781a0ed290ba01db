/*
 * Reads, writes and serves a block of typed, numbered resources carried at the end of a binary. A
 * block holds the data bytes, then a table of entries, then a trailer; readers start from the
 * trailer at the file's end and work back to the block's start. Lookups go through one
 * process-wide table, loaded from the plug-in's own binary on first use unless a test table is
 * installed, and hand out copies. build_resource_block writes the layout that read_trailer and
 * index check, so both sides must change together.
 */
#include "platform/Resources.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>

#include "platform/File.h"

namespace platform {

namespace {

constexpr char kMagic[8] = {'T', 'L', 'R', 'S', 'R', 'C', '\r', '\n'};
// Type length (4 bytes), id (4), data offset (8) and data size (8); the type's text follows
// directly, without terminator or padding.
constexpr std::size_t kEntryHeaderSize = 24;

// Assembled byte by byte, low byte first, so neither the host's byte order nor the alignment of
// `p` matters: 01 02 00 00 gives 513.
uint32_t get_u32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

uint64_t get_u64(const uint8_t* p) {
    return uint64_t{get_u32(p)} | uint64_t{get_u32(p + 4)} << 32;
}

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void put_u64(std::vector<uint8_t>& out, uint64_t v) {
    put_u32(out, static_cast<uint32_t>(v));
    put_u32(out, static_cast<uint32_t>(v >> 32));
}

// Sizes and positions from the trailer. block_size covers data, table and trailer; table_offset
// counts from the start of the block, not of the file, and so is also the length of the data.
struct Trailer {
    uint64_t block_size = 0;
    uint64_t table_offset = 0;
    uint64_t table_size = 0;
    uint32_t count = 0;
};

// Always answers false so that a check can report and return in one statement; `why` may be null
// when the caller does not want the reason.
bool fail(std::string* why, const char* reason) {
    if (why) *why = reason;
    return false;
}

// Reads and checks the trailer in the last kTrailerSize bytes; `available` is the number of
// bytes the block may span (the file size).
bool read_trailer(const uint8_t* trailer_bytes, uint64_t available, Trailer& t, std::string* why) {
    const uint8_t* p = trailer_bytes;
    if (std::memcmp(p + 32, kMagic, sizeof kMagic) != 0) return fail(why, "no resource trailer");
    if (get_u32(p + 28) != ResourceTable::kFormatVersion) return fail(why, "unknown resource format version");
    t.block_size = get_u64(p);
    t.table_offset = get_u64(p + 8);
    t.table_size = get_u64(p + 16);
    t.count = get_u32(p + 24);
    // The lower bound keeps the subtraction below from wrapping; the upper one keeps the block's
    // start inside the file.
    if (t.block_size < ResourceTable::kTrailerSize || t.block_size > available) {
        return fail(why, "resource block size out of range");
    }
    const uint64_t before_trailer = t.block_size - ResourceTable::kTrailerSize;
    // The table must fill the space between data and trailer exactly. With 100 bytes before the
    // trailer and a table offset of 60, only a table size of 40 passes. The offset is compared
    // first so that the difference cannot wrap.
    if (t.table_offset > before_trailer || t.table_size != before_trailer - t.table_offset) {
        return fail(why, "resource table out of range");
    }
    // Each entry needs at least its header, so a 100-byte table can hold 4 at most. This bounds
    // the count before index() reserves memory for it.
    if (t.count > t.table_size / kEntryHeaderSize) return fail(why, "resource entry count out of range");
    return true;
}

// `mutex` guards the other members. A test table hides the binary's own one without discarding it.
struct InstalledResources {
    std::mutex mutex;
    std::shared_ptr<const ResourceTable> test_table;
    std::shared_ptr<const ResourceTable> own_table;
    bool own_loaded = false;
};

InstalledResources& installed() {
    static InstalledResources r;
    return r;
}

}  // namespace

// Only the data part is copied into the result. Offsets stay valid because the data comes first in
// the block, and the type texts are copied into the slots, so the result does not refer to
// `file_bytes` afterwards.
std::optional<ResourceTable> ResourceTable::parse(std::span<const uint8_t> file_bytes, std::string* why) {
    if (file_bytes.size() < kTrailerSize) {
        fail(why, "file too short for a resource trailer");
        return std::nullopt;
    }
    Trailer t;
    if (!read_trailer(file_bytes.data() + file_bytes.size() - kTrailerSize, file_bytes.size(), t, why)) {
        return std::nullopt;
    }
    const uint8_t* block = file_bytes.data() + (file_bytes.size() - t.block_size);
    ResourceTable out;
    if (!out.index(block, t.table_offset, t.table_size, t.count, why)) return std::nullopt;
    out.block_ = LargeBlock(static_cast<std::size_t>(t.table_offset));
    if (t.table_offset != 0) std::memcpy(out.block_.data(), block, static_cast<std::size_t>(t.table_offset));
    return out;
}

// Fills entries_ from the table, checking each entry against the table and data bounds. After a
// failure the entries read so far remain, so callers discard the whole object.
bool ResourceTable::index(const uint8_t* block, uint64_t table_offset, uint64_t table_size, uint32_t count,
                          std::string* why) {
    const uint8_t* table = block + table_offset;
    entries_.reserve(count);
    uint64_t pos = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // `pos` never passes table_size, so this difference cannot wrap.
        if (table_size - pos < kEntryHeaderSize) {
            fail(why, "resource entry table truncated");
            return false;
        }
        const uint8_t* e = table + pos;
        const uint32_t type_length = get_u32(e);
        const uint64_t offset = get_u64(e + 8);
        const uint64_t size = get_u64(e + 16);
        pos += kEntryHeaderSize;
        if (type_length > kMaxTypeLength || type_length > table_size - pos) {
            fail(why, "resource type text out of range");
            return false;
        }
        // Data must end before the table. Comparing with the space left avoids the overflow that
        // offset + size could have: with 60 data bytes, offset 50 takes size 10 but not 11. An
        // empty entry may sit at 60.
        if (offset > table_offset || size > table_offset - offset) {
            fail(why, "resource data out of range");
            return false;
        }
        Slot slot;
        slot.type.assign(reinterpret_cast<const char*>(table + pos), type_length);
        slot.id = get_u32(e + 4);
        slot.offset = static_cast<std::size_t>(offset);
        slot.size = static_cast<std::size_t>(size);
        entries_.push_back(std::move(slot));
        pos += type_length;
    }
    return true;
}

// Reads the trailer alone first, so a large binary without resources is turned away without being
// read whole.
std::optional<ResourceTable> ResourceTable::load(const std::string& path, std::string* why) {
    DiskFile file;
    if (!file.open(path, DiskFile::Mode::read)) {
        fail(why, "cannot open the binary");
        return std::nullopt;
    }
    const int64_t length = file.length();
    if (length < static_cast<int64_t>(kTrailerSize)) {
        fail(why, "file too short for a resource trailer");
        return std::nullopt;
    }
    uint8_t trailer[kTrailerSize];
    Trailer t;
    if (!file.seek(length - static_cast<int64_t>(kTrailerSize)) ||
        !file.read_exact(trailer, sizeof trailer) ||
        !read_trailer(trailer, static_cast<uint64_t>(length), t, why)) {
        return std::nullopt;
    }
    // The block is mapped from the file, or else read once into the table's own storage; the
    // table and trailer at its end are kept with the data (a few bytes per entry) rather than
    // copied out.
    ResourceTable out;
    const uint64_t block_start = static_cast<uint64_t>(length) - t.block_size;
    if (auto mapped = MappedFile::map(path, block_start, static_cast<std::size_t>(t.block_size))) {
        out.mapped_ = std::move(*mapped);
    } else {
        out.block_ = LargeBlock(static_cast<std::size_t>(t.block_size));
        if (!file.seek(static_cast<int64_t>(block_start)) ||
            !file.read_exact(out.block_.data(), out.block_.size())) {
            fail(why, "cannot read the resource block");
            return std::nullopt;
        }
    }
    // Runs only after the storage is filled, since it reads the table through Bytes().
    if (!out.index(out.Bytes(), t.table_offset, t.table_size, t.count, why)) return std::nullopt;
    return out;
}

// Packs the data back to back in one block sized beforehand: sizes 3, 0 and 5 get offsets 0, 3 and
// 3.
ResourceTable ResourceTable::from_entries(std::vector<ResourceEntry> entries) {
    ResourceTable out;
    std::size_t total = 0;
    for (const auto& e : entries) total += e.data.size();
    out.block_ = LargeBlock(total);
    std::size_t offset = 0;
    for (auto& e : entries) {
        Slot slot;
        slot.type = std::move(e.type);
        slot.id = e.id;
        slot.offset = offset;
        slot.size = e.data.size();
        if (!e.data.empty()) std::memcpy(out.block_.data() + offset, e.data.data(), e.data.size());
        offset += e.data.size();
        out.entries_.push_back(std::move(slot));
    }
    return out;
}

// A linear search in which the first match wins among duplicates. The span points into this table
// and is valid only while the table lives; an empty resource gives an empty span, a missing one
// gives nothing.
std::optional<std::span<const uint8_t>> ResourceTable::find(std::string_view type, uint32_t id) const {
    for (const auto& e : entries_) {
        if (e.id == id && e.type == type) return std::span<const uint8_t>(Bytes() + e.offset, e.size);
    }
    return std::nullopt;
}

std::vector<uint8_t> build_resource_block(const std::vector<ResourceEntry>& entries) {
    std::vector<uint8_t> out;
    std::vector<uint64_t> offsets;
    for (const auto& e : entries) {
        offsets.push_back(out.size());
        out.insert(out.end(), e.data.begin(), e.data.end());
    }
    const uint64_t table_offset = out.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string& type = entries[i].type;
        // Longer type texts are cut to the length index() accepts; append_resources refuses them
        // before coming here.
        const std::size_t type_length =
            type.size() < ResourceTable::kMaxTypeLength ? type.size() : ResourceTable::kMaxTypeLength;
        put_u32(out, static_cast<uint32_t>(type_length));
        put_u32(out, entries[i].id);
        put_u64(out, offsets[i]);
        put_u64(out, entries[i].data.size());
        out.insert(out.end(), type.begin(), type.begin() + static_cast<std::ptrdiff_t>(type_length));
    }
    const uint64_t table_size = out.size() - table_offset;
    // Must be the first trailer field written, while `out` holds just data and table. For 10 data
    // bytes and one entry of type "WAVE" the table takes 28 bytes, and the block size is 38 plus
    // the trailer.
    put_u64(out, out.size() + ResourceTable::kTrailerSize);
    put_u64(out, table_offset);
    put_u64(out, table_size);
    put_u32(out, static_cast<uint32_t>(entries.size()));
    put_u32(out, ResourceTable::kFormatVersion);
    out.insert(out.end(), kMagic, kMagic + sizeof kMagic);
    return out;
}

bool append_resources(const std::string& source_path, const std::string& target_path,
                      const std::vector<ResourceEntry>& entries, std::string* error) {
    for (const auto& e : entries) {
        if (e.type.empty() || e.type.size() > ResourceTable::kMaxTypeLength) {
            if (error) *error = "resource type must be 1 to 255 bytes: \"" + e.type + "\"";
            return false;
        }
    }
    std::vector<uint8_t> bytes;
    if (!read_file(source_path, bytes, error)) return false;
    // Replace a table the source already carries (its trailer says how long it is).
    if (bytes.size() >= ResourceTable::kTrailerSize) {
        Trailer t;
        // A failed check is no error here: the source simply carries no table to remove, hence no
        // reason is asked for.
        if (read_trailer(bytes.data() + bytes.size() - ResourceTable::kTrailerSize, bytes.size(), t,
                         nullptr)) {
            bytes.resize(bytes.size() - static_cast<std::size_t>(t.block_size));
        }
    }
    const std::vector<uint8_t> block = build_resource_block(entries);
    bytes.insert(bytes.end(), block.begin(), block.end());
    if (!write_file(target_path, bytes, error)) return false;
    // Keep the source's permissions (a shared object stays executable).
    struct stat st {};
    // The mask drops the file type bits from st_mode. A failure to copy the mode does not change
    // the result.
    if (stat(source_path.c_str(), &st) == 0) chmod(target_path.c_str(), st.st_mode & 07777);
    return true;
}

namespace {

// The binary's file as dladdr names it (the main program by the kernel's name for it), made
// absolute against the working folder of the moment and cleaned of "." and "..".
std::string locate_own_binary() {
    std::string path;
    Dl_info info{};
    // The address of a function in this binary makes dladdr name the object that contains it. A
    // name without '/' gives no folder to start from, so the kernel's link is used instead.
    if (dladdr(reinterpret_cast<void*>(&locate_own_binary), &info) != 0 && info.dli_fname &&
        std::strchr(info.dli_fname, '/') != nullptr) {
        path = info.dli_fname;
    } else {
        char buffer[4096];
        const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
        if (n <= 0) return std::string();
        // readlink adds no terminator, so the length it returned sets the end.
        path.assign(buffer, static_cast<std::size_t>(n));
    }
    std::filesystem::path file(path);
    if (file.is_relative()) {
        std::error_code error;
        const std::filesystem::path base = std::filesystem::current_path(error);
        if (error) return path;
        file = base / file;
    }
    // Works on the text alone, without resolving links: "./x.so" loaded from "/opt/a" becomes
    // "/opt/a/x.so".
    return file.lexically_normal().generic_string();
}

// A local static is set on first use, so an initialiser elsewhere that asks earlier still gets the
// path.
const std::string& own_binary_at_load() {
    static const std::string path = locate_own_binary();
    return path;
}

// Found while the dynamic loader initialises the library, before dlopen returns: a host that
// loaded it by a relative name ("./x.so") may change its working folder before it first
// resumes the plug-in, and the name would then lead elsewhere.
[[maybe_unused]] const bool g_own_binary_found_at_load = !own_binary_at_load().empty();

}  // namespace

const std::string& own_binary_path() {
    return own_binary_at_load();
}

namespace {

// Returns a shared owner, so a caller can go on reading its table after the lock is released, even
// if the test table is replaced or cleared meanwhile.
std::shared_ptr<const ResourceTable> installed_table() {
    InstalledResources& r = installed();
    std::shared_ptr<const ResourceTable> table;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        if (r.test_table) {
            table = r.test_table;
        } else {
            if (!r.own_loaded) {
                // Set before loading, so a binary without resources is tried once and later
                // lookups find nothing without opening it again. Loading under the lock makes
                // concurrent first callers wait for the result.
                r.own_loaded = true;
                if (auto own = ResourceTable::load(own_binary_path())) {
                    r.own_table = std::make_shared<const ResourceTable>(std::move(*own));
                }
            }
            table = r.own_table;
        }
    }
    return table;
}

}  // namespace

std::optional<std::vector<uint8_t>> find_resource(std::string_view type, uint32_t id) {
    const std::shared_ptr<const ResourceTable> table = installed_table();
    if (!table) return std::nullopt;
    const auto bytes = table->find(type, id);
    if (!bytes) return std::nullopt;
    std::vector<uint8_t> copy(bytes->begin(), bytes->end());
    // Comes after the copy, as `bytes` still points into the table's storage.
    table->DropCopiedPages(*bytes);
    return copy;
}

std::optional<LargeBlock> find_resource_block(std::string_view type, uint32_t id) {
    const std::shared_ptr<const ResourceTable> table = installed_table();
    if (!table) return std::nullopt;
    const auto bytes = table->find(type, id);
    if (!bytes) return std::nullopt;
    LargeBlock block(bytes->size());
    if (!bytes->empty()) std::memcpy(block.data(), bytes->data(), bytes->size());
    table->DropCopiedPages(*bytes);
    return block;
}

void install_test_resources(std::vector<ResourceEntry> entries) {
    // Built before taking the lock, which then covers little more than the pointer change.
    auto table = std::make_shared<const ResourceTable>(ResourceTable::from_entries(std::move(entries)));
    std::lock_guard<std::mutex> lock(installed().mutex);
    installed().test_table = std::move(table);
}

// Later lookups use the binary's own table again, loading it then if that has not been tried yet.
void clear_test_resources() {
    std::lock_guard<std::mutex> lock(installed().mutex);
    installed().test_table.reset();
}

}  // namespace platform
