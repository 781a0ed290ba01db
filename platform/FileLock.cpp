#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Clock.h"

namespace platform {

namespace {

// Whether a failed flock means that another holder has the lock.
bool taken_by_another() {
    return errno == EWOULDBLOCK || errno == EAGAIN;
}

}  // namespace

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
    if (fd < 0) return result::unsupported;
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        return result::unsupported;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const result r = taken_by_another() ? result::busy : result::unsupported;
        ::close(fd);
        return r;
    }
    // The holder before may have given the file another name, or none, before letting go.
    struct stat named {};
    if (::fstat(fd, &opened) != 0 || opened.st_nlink == 0 || ::lstat(path.c_str(), &named) != 0 ||
        named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) {
        ::close(fd);
        return result::busy;
    }
    fd_ = fd;
    return result::held;
}

FileLock::result FileLock::folder(const std::string& path, int wait_ms) {
    release();
    const int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return result::unsupported;
    const std::int64_t until = monotonic_ms() + wait_ms;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (!taken_by_another()) {
            ::close(fd);
            return result::unsupported;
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
    ::close(fd_);  // the lock goes with the last descriptor of its open description
    fd_ = -1;
}

}  // namespace platform
