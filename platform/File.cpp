/*
 * Reads and writes files on disk, through a class around a stdio stream and through helpers that
 * take a path. DiskFile keeps only regular files open and answers failures by return value;
 * set_error turns errno into text for the helpers that report a reason. The replacing writers use
 * raw descriptors: write_file resolves links, fills a temporary file beside the target, syncs it,
 * renames it and then syncs the folder, and that order must stay. write_user_file puts a
 * permission check in front. Atomics count stream operations on one watched thread and hold an
 * observer for sync_to_disk.
 */
#include "platform/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

#include "platform/Path.h"

namespace platform {

namespace {

// Reads errno, so it has to be called before a close or unlink can change it.
void set_error(std::string* error, const char* what, const std::string& path) {
    if (error) *error = std::string(what) + " \"" + path + "\": " + std::strerror(errno);
}

std::atomic<bool> g_watching{false};
std::atomic<std::thread::id> g_watched{};
std::atomic<std::size_t> g_watched_io{0};

void note_io() {
    if (g_watching.load(std::memory_order_relaxed) &&
        g_watched.load(std::memory_order_relaxed) == std::this_thread::get_id())
        g_watched_io.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

void watch_thread_for_file_io(bool on) {
    // The calling thread becomes the watched one, in place of any earlier one. The count restarts
    // at 0 even when `on` is false, so read it before switching off.
    g_watched.store(std::this_thread::get_id(), std::memory_order_relaxed);
    g_watched_io.store(0, std::memory_order_relaxed);
    g_watching.store(on, std::memory_order_release);
}

std::size_t file_io_on_watched_thread() {
    return g_watched_io.load(std::memory_order_relaxed);
}

DiskFile::~DiskFile() {
    close();
}

bool DiskFile::open(const std::string& path, Mode mode) {
    note_io();
    // An object can be reused: the earlier file is closed first, and stays closed when the new
    // open fails.
    close();
    const char* how = mode == Mode::read         ? "rb"
                      : mode == Mode::write      ? "wb"
                      : mode == Mode::create_new ? "wbx"
                                                 : "r+b";
    file_ = std::fopen(path.c_str(), how);
    if (!file_) return false;
    struct stat st {};
    if (fstat(fileno(file_), &st) != 0 || !S_ISREG(st.st_mode)) {
        // Folders and devices open on Linux but are no files for us; the error says which.
        const int reason = S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
        close();
        errno = reason;
        return false;
    }
    return true;
}

void DiskFile::close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

// Asks about the open descriptor, not the path, so a later rename does not matter. Writes still in
// the stdio buffer are not yet in the size.
bool DiskFile::identity(file_identity& out) const {
    struct stat st {};
    if (!file_ || fstat(fileno(file_), &st) != 0) return false;
    out.device = static_cast<std::uint64_t>(st.st_dev);
    out.inode = static_cast<std::uint64_t>(st.st_ino);
    out.size = static_cast<std::int64_t>(st.st_size);
    out.modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

bool DiskFile::flush() {
    // The error mark stays on the stream: a write that failed earlier is not forgotten.
    return file_ && std::fflush(file_) == 0 && std::ferror(file_) == 0;
}

bool DiskFile::truncate(std::int64_t length) {
    note_io();
    // The flush comes before the cut, so no buffered bytes land past it afterwards. The position
    // is not moved.
    if (!file_ || length < 0 || length > this->length() || std::fflush(file_) != 0) return false;
    return ftruncate(fileno(file_), static_cast<off_t>(length)) == 0;
}

std::size_t DiskFile::read(void* buffer, std::size_t size) {
    note_io();
    if (!file_ || size == 0) return 0;
    return std::fread(buffer, 1, size, file_);
}

bool DiskFile::write(const void* buffer, std::size_t size) {
    note_io();
    if (!file_) return false;
    if (size == 0) return true;
    // Success means the stream took the bytes, perhaps only into its buffer; flush tells whether
    // they went out.
    return std::fwrite(buffer, 1, size, file_) == size;
}

bool DiskFile::seek(std::int64_t offset, Seek from) {
    note_io();
    if (!file_) return false;
    std::int64_t base = 0;
    if (from == Seek::current) base = position();
    if (from == Seek::end) base = length();
    // The target is base + offset and must not be negative: at position 10, an offset of -4 goes
    // to 6 and -11 is refused. A base of -1 means position() or length() failed.
    if (base < 0 || offset < -base) return false;
    return fseeko(file_, static_cast<off_t>(base + offset), SEEK_SET) == 0;
}

std::int64_t DiskFile::position() const {
    return file_ ? static_cast<std::int64_t>(ftello(file_)) : -1;
}

std::int64_t DiskFile::length() const {
    if (!file_) return -1;
    std::fflush(file_);
    struct stat st {};
    if (fstat(fileno(file_), &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_size);
}

bool read_file(const std::string& path, std::vector<std::uint8_t>& bytes, std::string* error) {
    bytes.clear();
    DiskFile file;
    if (!file.open(path, DiskFile::Mode::read)) {
        set_error(error, "cannot open", path);
        return false;
    }
    const std::int64_t size = file.length();
    if (size < 0) {
        set_error(error, "cannot read", path);
        return false;
    }
    // The size is taken once: a file that shrinks before the read fails, and bytes added later are
    // not read. An empty file succeeds, as 0 bytes asked equals 0 read.
    bytes.resize(static_cast<std::size_t>(size));
    if (!file.read_exact(bytes.data(), bytes.size())) {
        set_error(error, "cannot read", path);
        bytes.clear();
        return false;
    }
    return true;
}

namespace {

// The file a write of `path` replaces: through symbolic links (a dangling one too) to the file
// they name, so that the link stays. A loop of links, or a chain too long, leaves the path as
// given.
std::string replaced_file(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path at = path;
    for (int hops = 0; hops < 40; ++hops) {
        // symlink_status looks at the link itself, so a name with nothing behind it counts as no
        // link and is the answer.
        if (!fs::is_symlink(fs::symlink_status(at, ec))) return at.string();
        const fs::path next = fs::read_symlink(at, ec);
        if (ec) return path;
        // A relative link counts from the folder that holds it: "/a/link" naming "b/f" leads to
        // "/a/b/f".
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    return path;
}

// Makes a new hidden file ".NAME.part-XXXXXX" beside `target`, with the permissions a new file
// gets (the process's umask applies); its descriptor, or -1.
int make_file_beside(const std::string& target, std::string& temp) {
    static std::atomic<unsigned> counter{0};
    std::string name = file_name_of(std::string_view(target));
    // Leaves room for the additions: 1 + 200 + 6 + 6 gives at most 213 bytes, under the 255 that
    // Linux file systems commonly allow for a name.
    if (name.size() > 200) name.resize(200);
    const std::string stem = folder_of(std::string_view(target)) + "." + name + ".part-";
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device device;
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned long bits = (static_cast<unsigned long>(device()) << 16) ^ counter.fetch_add(1) ^
                             static_cast<unsigned long>(::getpid());
        temp = stem;
        // Writes bits in base 62, lowest digit first: 63 gives "bb" and then "a" four times.
        for (int i = 0; i < 6; ++i, bits /= 62) temp += kLetters[bits % 62];
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // O_EXCL makes a taken name fail with EEXIST, the only error that another name can cure
        // here.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

bool write_file(const std::string& path, std::span<const std::uint8_t> bytes, std::string* error) {
    const std::string target = replaced_file(path);
    std::string temp;
    const int fd = make_file_beside(target, temp);
    if (fd < 0) {
        set_error(error, "cannot make a file beside", path);
        return false;
    }
    // The new file keeps the permissions of the one it replaces.
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::fchmod(fd, st.st_mode & 07777);
    bool written = true;
    // write may take fewer bytes than asked, so done moves on by what it took. An interrupted call
    // is repeated; any other result that is not positive ends the loop as a failure.
    for (std::size_t done = 0; written && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            written = false;
    }
    // Every byte on the disk before the name moves: a crash never leaves a short file under it.
    if (!written || ::fsync(fd) != 0) {
        set_error(error, "cannot write", path);
        ::close(fd);
        ::unlink(temp.c_str());
        return false;
    }
    // close can report a late write error, so it is checked before the rename.
    if (::close(fd) != 0) {
        set_error(error, "cannot write", path);
        ::unlink(temp.c_str());
        return false;
    }
    // The temporary file lies in the target's folder, so the rename swaps the name in one step: a
    // reader opens either the old file or the new one.
    if (std::rename(temp.c_str(), target.c_str()) != 0) {
        set_error(error, "cannot replace", path);
        ::unlink(temp.c_str());
        return false;
    }
    // The new name reaches the disk with the folder.
    const std::string folder = folder_of(std::string_view(target));
    // An empty folder means a bare name, which lives in the current directory. The file is already
    // replaced by now, so the answer is true whatever this sync does.
    const int folder_fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd >= 0) {
        ::fsync(folder_fd);
        ::close(folder_fd);
    }
    return true;
}

namespace {
std::atomic<void (*)(const std::string&)> g_sync_observer{nullptr};
}  // namespace

void set_disk_sync_observer_for_tests(void (*observer)(const std::string& path)) {
    g_sync_observer.store(observer, std::memory_order_release);
}

bool sync_to_disk(const std::string& path) {
    if (const auto observer = g_sync_observer.load(std::memory_order_acquire)) observer(path);
    const int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    // close may overwrite errno, and callers read the cause of a failed fsync from it.
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return synced;
}

bool write_user_file(const std::string& path, std::span<const std::uint8_t> bytes, std::string* error) {
    // A rename replaces a file whatever its permissions, and the superuser may write any: the
    // permission bits the user set are asked as well as the system.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.c_str(), W_OK) != 0)) {
        // The permission-bit test sets no errno, so the cause is set by hand for set_error.
        errno = EACCES;
        set_error(error, "cannot replace", path);
        return false;
    }
    return write_file(path, bytes, error);
}

bool file_exists(const std::string& path) {
    if (path.empty()) return false;
    DiskFile file;
    return file.open(path, DiskFile::Mode::read);
}

bool directory_exists(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool make_directories(const std::string& path) {
    if (path.empty()) return false;
    if (directory_exists(path)) return true;
    std::string parent = folder_of(std::string_view(path));
    while (!parent.empty() && parent.back() == '/') parent.pop_back();
    // Missing parents are made first, by recursion; comparing parent with path keeps it from
    // calling itself with the same path.
    if (!parent.empty() && parent != path && !directory_exists(parent)) {
        if (!make_directories(parent)) return false;
    }
    if (mkdir(path.c_str(), 0777) == 0) return true;
    // EEXIST is fine when another thread or process made the folder since the check, but not when
    // something else has the name.
    return errno == EEXIST && directory_exists(path);
}

std::int64_t file_modification_time(const std::string& path) {
    struct stat st {};
    if (path.empty() || stat(path.c_str(), &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_mtime);
}

bool remove_file(const std::string& path) {
    return !path.empty() && std::remove(path.c_str()) == 0;
}

bool may_replace_file(const std::string& path, std::size_t head_bytes, bool (*own_kind)(const std::uint8_t* head)) {
    // Only a name that names nothing is free; one that cannot be looked at (too long, a folder
    // without permission) is not (path_problem tells why).
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISREG(st.st_mode)) return false;
    DiskFile existing;
    if (!existing.open(path, DiskFile::Mode::read)) return false;
    std::uint8_t head[16] = {};
    head_bytes = std::min(head_bytes, sizeof head);
    const std::size_t got = existing.read(head, head_bytes);
    if (got == 0 && existing.length() == 0) return true;
    // own_kind is asked only about a complete head: with head_bytes 4, a 3-byte file reads 3 and
    // is refused. A failed read of a file that is not empty is refused the same way.
    return got == head_bytes && own_kind(head);
}

}  // namespace platform
