#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/Clock.h"

namespace platform {

namespace {

std::atomic<int> g_lock_error{0};

int lock_descriptor(int fd, int operation) {
    if (const int error = g_lock_error.load(std::memory_order_relaxed)) {
        errno = error;
        return -1;
    }
    return ::flock(fd, operation);
}

// What a failed flock means. Only these say that the file system takes no locks at all; any
// other error is no licence to write unlocked.
FileLock::result failed_lock() {
    if (errno == EWOULDBLOCK || errno == EAGAIN) return FileLock::result::busy;
    if (errno == EOPNOTSUPP || errno == ENOLCK || errno == EINVAL) return FileLock::result::unsupported;
    return FileLock::result::failed;
}

}  // namespace

void FileLock::set_lock_error_for_tests(int error) {
    g_lock_error.store(error, std::memory_order_relaxed);
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

FileLock::result FileLock::try_file(const std::string& path) {
    release();
    // Opened for writing: where flock is made of byte-range locks (NFS), an exclusive one
    // needs it.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    // A name gone meanwhile was taken by another (a take its holder removed or renamed).
    if (fd < 0) return errno == ENOENT ? result::busy : result::failed;
    return lock_opened(fd, path);
}

FileLock::result FileLock::try_descriptor(int fd, const std::string& path) {
    release();
    if (fd < 0) return result::failed;
    // A descriptor of the same open description: the lock is the caller's file's own.
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return result::failed;
    return lock_opened(own, path);
}

FileLock::result FileLock::lock_opened(int fd, const std::string& path) {
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        return result::failed;
    }
    if (lock_descriptor(fd, LOCK_EX | LOCK_NB) != 0) {
        const result r = failed_lock();
        ::close(fd);
        return r;
    }
    // The holder before may have given the file another name, or none, before letting go.
    struct stat named {};
    if (::fstat(fd, &opened) != 0 || opened.st_nlink == 0 || ::lstat(path.c_str(), &named) != 0 ||
        named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) {
        ::flock(fd, LOCK_UN);
        ::close(fd);
        return result::busy;
    }
    fd_ = fd;
    return result::held;
}

FileLock::result FileLock::folder(const std::string& path, int wait_ms) {
    release();
    const int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return result::failed;
    const std::int64_t until = monotonic_ms() + wait_ms;
    while (lock_descriptor(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        const result r = failed_lock();
        if (r != result::busy) {
            ::close(fd);
            return r;
        }
        if (monotonic_ms() >= until) {
            ::close(fd);
            return result::busy;
        }
        sleep_ms(1);
    }
    fd_ = fd;
    return result::held;
}

bool FileLock::identity(file_identity& out) const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return false;
    out.device = static_cast<std::uint64_t>(st.st_dev);
    out.inode = static_cast<std::uint64_t>(st.st_ino);
    out.size = static_cast<std::int64_t>(st.st_size);
    out.modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

void FileLock::release() {
    if (fd_ < 0) return;
    // Unlocked first: the open description may live on in the caller's file (try_descriptor).
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

}  // namespace platform
