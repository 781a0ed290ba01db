#pragma once
// A disk that fills up, for the code that writes files: while a full_disk_after lives, no file
// of this process grows past `bytes` (the process's file size limit, with the signal that a
// write past it would raise ignored, so the write fails as on a full disk). The test checks
// what it wants after the object is gone: a failure message of the test itself could not be
// written to a long log file while it lives.

#include <sys/resource.h>

#include <csignal>

namespace tl_test {

class full_disk_after {
public:
    explicit full_disk_after(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        saved_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~full_disk_after() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, saved_handler_);
    }
    full_disk_after(const full_disk_after&) = delete;
    full_disk_after& operator=(const full_disk_after&) = delete;

private:
    rlimit saved_{};
    void (*saved_handler_)(int) = SIG_DFL;
};

}  // namespace tl_test
