#pragma once
// An exclusive advisory lock (flock) on one file or folder, held through a descriptor of its own
// until released or destroyed. Locks belong to open descriptions, not to processes: two locks
// of one process on the same file exclude each other too, and a process id plays no part, so
// they hold across PID namespaces (sandboxed hosts). A lock ends with its holder, however it
// ends. Disk paths are UTF-8.

#include <string>

#include "platform/File.h"

namespace platform {

class FileLock {
public:
    enum class result {
        held,         // the lock is held
        busy,         // another holder has it (or a file changed names, or lost its name, meanwhile)
        unsupported,  // the file system takes no locks (EOPNOTSUPP, ENOLCK, EINVAL)
        failed,       // not a regular file (or folder), or it could not be opened or asked
    };

    FileLock() = default;
    ~FileLock() { release(); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileLock& operator=(FileLock&& other) noexcept;

    // Locks the regular file at `path` (never through a symbolic link) without waiting. Held
    // only when `path` still names the file locked afterwards: a file another holder renamed
    // or removed before letting go is busy.
    result try_file(const std::string& path);
    // Locks the open regular file `fd` (a descriptor of the caller's, which stays the caller's)
    // without waiting: the lock is taken on its open description. Held only when `path` names
    // that file once it is locked; busy when it no longer does.
    result try_descriptor(int fd, const std::string& path);
    // Locks the folder at `path` (empty: the working folder), waiting at most `wait_ms`.
    result folder(const std::string& path, int wait_ms);
    bool held() const { return fd_ >= 0; }
    // The locked file's identity; false when nothing is held.
    bool identity(file_identity& out) const;
    void release();

    // Tests: every flock fails with `error` (0, the default: flock runs as it is).
    static void set_lock_error_for_tests(int error);

private:
    result lock_opened(int fd, const std::string& path);

    int fd_ = -1;
};

}  // namespace platform
