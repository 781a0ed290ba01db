/*
 * Wraps the pthread, semaphore, sleep and file functions in same-named definitions that tally each
 * call made while counting is on, then forward to the C library. A wrapper calls count_call for
 * the tally and next for the real function's address, so callers get the real result whether
 * counting is on or off. The functions in tl_test switch and read the same thread-local state. In
 * sanitizer builds the wrappers drop out and the count stays at 0.
 */
#include "support/BlockingCallCounter.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TL_SANITIZED_CALLS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
// Nested rather than joined to the #elif above, because a preprocessor without __has_feature could
// not parse the call in that condition.
#define TL_SANITIZED_CALLS 1
#endif
#endif

namespace {

// Static TLS of the program itself: reading it never allocates or locks.
thread_local bool t_counting = false;
// Never reset, not even when counting is turned on, so callers subtract an earlier reading as
// AudioThreadCost::Measure does.
thread_local int64_t t_count = 0;
// Points at a literal made by #name in the wrapper macros, so it stays valid without a copy or an
// allocation.
thread_local const char* t_last = "";

}  // namespace

namespace tl_test {

#if defined(TL_SANITIZED_CALLS)
bool CountsBlockingCalls() {
    return false;
}
#else
bool CountsBlockingCalls() {
    return true;
}
#endif
void SetBlockingCallCounting(bool on) {
    t_counting = on;
}
int64_t BlockingCallCount() {
    return t_count;
}
const char* LastBlockingCall() {
    return t_last;
}

}  // namespace tl_test

#if !defined(TL_SANITIZED_CALLS)

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>

namespace {

// Runs before the real function, so a call that fails or never returns is counted as well.
inline void count_call(const char* name) {
    if (t_counting) {
        ++t_count;
        t_last = name;
    }
}

// The next definition after this program's: the C library's.
template <class F>
F next(F& cached, const char* name) {
    // Threads may race here on a first call; they look up the same name, so either store will do.
    // A mutex instead would re-enter the replaced pthread_mutex_lock.
    F found = __atomic_load_n(&cached, __ATOMIC_ACQUIRE);
    if (found == nullptr) {
        // RTLD_NEXT skips this program's own definition; calling the function by its plain name
        // would recurse into the wrapper.
        found = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
        __atomic_store_n(&cached, found, __ATOMIC_RELEASE);
    }
    return found;
}

}  // namespace

// Default visibility lets the dynamic linker bind other libraries' calls to the wrapper. The
// usleep line, for example, becomes an int usleep(useconds_t us) that counts "usleep" and returns
// the next definition's usleep(us).
#define TL_COUNTED(ret, name, params, args)                   \
    __attribute__((visibility("default"))) ret name params {  \
        static ret(*real) params = nullptr;                   \
        count_call(#name);                                    \
        return next(real, #name) args;                        \
    }

extern "C" {

// C linkage keeps these names unmangled, so they match both the callers' symbols and the strings
// given to dlsym.
TL_COUNTED(int, pthread_mutex_lock, (pthread_mutex_t * m), (m))
TL_COUNTED(int, pthread_mutex_trylock, (pthread_mutex_t * m), (m))
TL_COUNTED(int, pthread_rwlock_rdlock, (pthread_rwlock_t * l), (l))
TL_COUNTED(int, pthread_rwlock_wrlock, (pthread_rwlock_t * l), (l))
TL_COUNTED(int, pthread_spin_lock, (pthread_spinlock_t * l), (l))
TL_COUNTED(int, pthread_cond_wait, (pthread_cond_t * c, pthread_mutex_t* m), (c, m))
TL_COUNTED(int, pthread_cond_timedwait, (pthread_cond_t * c, pthread_mutex_t* m, const struct timespec* t), (c, m, t))
TL_COUNTED(int, pthread_cond_clockwait,
           (pthread_cond_t * c, pthread_mutex_t* m, clockid_t clock, const struct timespec* t), (c, m, clock, t))
TL_COUNTED(int, pthread_join, (pthread_t t, void** r), (t, r))
TL_COUNTED(int, sem_wait, (sem_t * s), (s))
TL_COUNTED(int, sem_timedwait, (sem_t * s, const struct timespec* t), (s, t))
TL_COUNTED(int, nanosleep, (const struct timespec* t, struct timespec* left), (t, left))
TL_COUNTED(int, clock_nanosleep, (clockid_t c, int flags, const struct timespec* t, struct timespec* left),
           (c, flags, t, left))
TL_COUNTED(int, usleep, (useconds_t us), (us))
TL_COUNTED(unsigned, sleep, (unsigned s), (s))
TL_COUNTED(FILE*, fopen, (const char* path, const char* mode), (path, mode))
TL_COUNTED(FILE*, fopen64, (const char* path, const char* mode), (path, mode))
TL_COUNTED(size_t, fwrite, (const void* p, size_t size, size_t n, FILE* f), (p, size, n, f))
TL_COUNTED(size_t, fread, (void* p, size_t size, size_t n, FILE* f), (p, size, n, f))
TL_COUNTED(ssize_t, write, (int fd, const void* p, size_t n), (fd, p, n))
TL_COUNTED(ssize_t, read, (int fd, void* p, size_t n), (fd, p, n))

// The open family takes a mode only with O_CREAT or O_TMPFILE.
#define TL_COUNTED_OPEN(name, params, args, after)          \
    __attribute__((visibility("default"))) int name params { \
        static int(*real) params = nullptr;                 \
        count_call(#name);                                  \
        mode_t mode = 0;                                    \
        if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) { \
            va_list list;                                   \
            va_start(list, flags);                          \
            mode = static_cast<mode_t>(va_arg(list, int));  \
            va_end(list);                                   \
        }                                                   \
        return next(real, #name) after;                     \
    }

TL_COUNTED_OPEN(open, (const char* path, int flags, ...), (path, flags), (path, flags, mode))
TL_COUNTED_OPEN(open64, (const char* path, int flags, ...), (path, flags), (path, flags, mode))
TL_COUNTED_OPEN(openat, (int dir, const char* path, int flags, ...), (dir, path, flags), (dir, path, flags, mode))

}  // extern "C"

#endif
