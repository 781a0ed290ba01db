#include "platform/File.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/Path.h"

namespace platform {

namespace {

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
    close();
    const char* how = mode == Mode::read ? "rb" : mode == Mode::write ? "wb" : "r+b";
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
    return std::fwrite(buffer, 1, size, file_) == size;
}

bool DiskFile::seek(std::int64_t offset, Seek from) {
    note_io();
    if (!file_) return false;
    std::int64_t base = 0;
    if (from == Seek::current) base = position();
    if (from == Seek::end) base = length();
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
    bytes.resize(static_cast<std::size_t>(size));
    if (!file.read_exact(bytes.data(), bytes.size())) {
        set_error(error, "cannot read", path);
        bytes.clear();
        return false;
    }
    return true;
}

bool write_file(const std::string& path, std::span<const std::uint8_t> bytes, std::string* error) {
    const std::string temp = path + ".tmp" + std::to_string(static_cast<long>(getpid()));
    {
        DiskFile file;
        if (!file.open(temp, DiskFile::Mode::write)) {
            set_error(error, "cannot create", temp);
            return false;
        }
        if (!file.write(bytes.data(), bytes.size()) || !file.flush()) {
            set_error(error, "cannot write", temp);
            file.close();
            std::remove(temp.c_str());
            return false;
        }
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        set_error(error, "cannot replace", path);
        std::remove(temp.c_str());
        return false;
    }
    return true;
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
    if (!parent.empty() && parent != path && !directory_exists(parent)) {
        if (!make_directories(parent)) return false;
    }
    if (mkdir(path.c_str(), 0777) == 0) return true;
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
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (status.type() == std::filesystem::file_type::not_found) return true;
    if (ec || status.type() != std::filesystem::file_type::regular) return false;
    DiskFile existing;
    if (!existing.open(path, DiskFile::Mode::read)) return false;
    std::uint8_t head[16] = {};
    head_bytes = std::min(head_bytes, sizeof head);
    const std::size_t got = existing.read(head, head_bytes);
    if (got == 0 && existing.length() == 0) return true;
    return got == head_bytes && own_kind(head);
}

}  // namespace platform
