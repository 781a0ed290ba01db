#include "platform/LibraryTurn.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#if defined(__SANITIZE_THREAD__)
#define TL_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TL_THREAD_SANITIZER 1
#endif
#endif
#if defined(TL_THREAD_SANITIZER)
#include <X11/Xlib.h>
#include <fontconfig/fontconfig.h>
#include <sanitizer/tsan_interface.h>
#endif

namespace platform {
namespace {

// Files of the process's own, one a library. (Whole-file locks: a file locked for one library
// must not be another's.)
const char* lock_file(LibraryTurn::library which) {
    switch (which) {
    case LibraryTurn::library::xlib_input_method: return "/proc/self/stat";
    case LibraryTurn::library::fontconfig: return "/proc/self/statm";
    }
    return nullptr;
}

#if defined(TL_THREAD_SANITIZER)
// What the checker is told the file lock orders: an address all copies share, a function of
// the library.
void* tsan_token(LibraryTurn::library which) {
    return which == LibraryTurn::library::fontconfig ? reinterpret_cast<void*>(&FcInit)
                                                      : reinterpret_cast<void*>(&XOpenIM);
}
#endif

}  // namespace

LibraryTurn::LibraryTurn(library which) : which_(which) {
    const char* path = lock_file(which);
    if (path == nullptr) return;
    fd_ = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        ::close(fd_);
        fd_ = -1;
        return;
    }
#if defined(TL_THREAD_SANITIZER)
    __tsan_acquire(tsan_token(which_));
#endif
}

LibraryTurn::~LibraryTurn() {
    if (fd_ < 0) return;
#if defined(TL_THREAD_SANITIZER)
    __tsan_release(tsan_token(which_));
#endif
    ::close(fd_);  // drops the lock
}

}  // namespace platform
