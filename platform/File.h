#pragma once
// Files: a small byte-stream interface that disk files and memory files (MemFile.h) share,
// so that readers of RIFF, MIDI and archives work on either; plus whole-file helpers.
// Disk paths are UTF-8. Positions and lengths are 64-bit.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace platform {

class File {
public:
    enum class Seek { begin, current, end };

    virtual ~File() = default;

    // Reads up to `size` bytes at the position; answers the count read (short at the end).
    virtual std::size_t read(void* buffer, std::size_t size) = 0;
    // Writes all `size` bytes at the position; false when that is not possible (read-only,
    // full fixed buffer, disk error). Nothing is written then for memory files.
    virtual bool write(const void* buffer, std::size_t size) = 0;
    // Moves the position; false (position unchanged) when the target would be negative.
    // A position past the end is allowed; reads there answer 0.
    virtual bool seek(std::int64_t offset, Seek from = Seek::begin) = 0;
    virtual std::int64_t position() const = 0;
    virtual std::int64_t length() const = 0;
    // Cuts the file to `length` bytes (never longer); false when that is not possible.
    virtual bool truncate(std::int64_t) { return false; }
    // Puts buffered writes where they go; false when any write so far did not get there.
    virtual bool flush() { return true; }

    // Reads exactly `size` bytes or fails (the position is then unspecified).
    bool read_exact(void* buffer, std::size_t size) { return read(buffer, size) == size; }
};

// What tells one file on disk from another: its device, inode, size and modification time.
// Two opens with equal identities read the same bytes, unless the file was rewritten within
// the file system's clock resolution without changing its size.
struct file_identity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified_ns = 0;
    bool operator==(const file_identity&) const = default;
};

// A disk file (stdio underneath). Not copyable; closes itself.
class DiskFile final : public File {
public:
    // write creates or truncates; create_new creates and fails (errno EEXIST) when the name is
    // taken, by a link too
    enum class Mode { read, write, read_write, create_new };

    DiskFile() = default;
    ~DiskFile() override;
    DiskFile(const DiskFile&) = delete;
    DiskFile& operator=(const DiskFile&) = delete;

    bool open(const std::string& path, Mode mode);
    void close();
    bool is_open() const { return file_ != nullptr; }
    // Flushes buffered writes; false on a write error, of this flush or an earlier write.
    bool flush() override;
    // The open file's identity; false when it is not open or cannot be asked.
    bool identity(file_identity& out) const;

    std::size_t read(void* buffer, std::size_t size) override;
    bool write(const void* buffer, std::size_t size) override;
    bool seek(std::int64_t offset, Seek from = Seek::begin) override;
    std::int64_t position() const override;
    std::int64_t length() const override;
    bool truncate(std::int64_t length) override;

private:
    std::FILE* file_ = nullptr;
};

// A check for code that must keep disk I/O off one thread (the audio thread): while a thread is
// watched, every DiskFile read, write, seek and open made on it is counted. Tests watch their
// rendering thread and expect no count.
void watch_thread_for_file_io(bool on);
std::size_t file_io_on_watched_thread();

// Whole-file helpers. On failure they answer false and, when `error` is given, a short
// reason with the path (UTF-8).
bool read_file(const std::string& path, std::vector<std::uint8_t>& bytes, std::string* error = nullptr);
// Writes a hidden temporary file beside the target (".NAME.part-XXXXXX"), puts every byte on
// the disk and only then renames it over the target, so a failed write leaves the earlier file
// as it was and no temporary file. The new file keeps the permissions of the one it replaces;
// a symbolic link stays and the file it names is replaced.
bool write_file(const std::string& path, std::span<const std::uint8_t> bytes, std::string* error = nullptr);
// write_file for a file the user names (a preset, a bank, a picture): a file there that the
// user made read-only (no write permission for anyone, or none for this process) is refused,
// with "cannot replace "PATH": Permission denied", and left as it is. Through a link, the file
// it names is the one asked.
bool write_user_file(const std::string& path, std::span<const std::uint8_t> bytes, std::string* error = nullptr);

// Puts the file or folder at `path` on the disk (fsync): for a file, every byte written to it
// so far, by any descriptor; for a folder, the names it holds. False (errno set) when that
// failed or it could not be opened.
bool sync_to_disk(const std::string& path);
// Tests see each sync_to_disk as it is made (its path), before it returns; null: none.
void set_disk_sync_observer_for_tests(void (*observer)(const std::string& path));

bool file_exists(const std::string& path);  // a regular file that opens for reading
bool directory_exists(const std::string& path);
// Creates the folder and any missing parents; true when it exists afterwards.
bool make_directories(const std::string& path);
// Modification time in seconds since the epoch; -1 when the file does not exist.
std::int64_t file_modification_time(const std::string& path);
bool remove_file(const std::string& path);
// True when a writer of one kind of file may write over `path`: nothing is there, or an empty
// regular file, or a regular file whose first `head_bytes` (at most 16) bytes `own_kind`
// recognises as its kind. Folders, devices, pipes and files of other kinds are never replaced.
bool may_replace_file(const std::string& path, std::size_t head_bytes, bool (*own_kind)(const std::uint8_t* head));

}  // namespace platform
