// A library for LD_PRELOAD that counts what a VST 2 plug-in does inside its audio entry points:
// allocations, frees, locks, waits, futex and other system calls. It wraps the plug-in's entry
// (the host's dlsym of "VSTPluginMain" or "main") so that the effect it makes has its
// process, processReplacing, processDoubleReplacing and processEvents counted: while one of
// them runs on a thread, every call of that thread into the functions below is counted, made
// from the plug-in or from any library it calls. At exit the counts go to the file named by
// TL_AUDIO_CALLS_OUT, one "name count" line each, then "blocks N" (the entry calls counted).
//
// Built for the release tests only: a sanitizer runtime wants to come first in the process.

#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <stdarg.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <stdatomic.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// glibc's own allocator names. The wrappers below call these directly instead of looking up the
// next malloc, because the lookup may itself allocate and would come back into the wrapper.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
void* __libc_memalign(size_t, size_t);

// The head of a VST 2 effect as platform/vst2/AEffect.h lays it out: the entries wrapped here.
typedef struct effect effect;
typedef intptr_t (*dispatcher_proc)(effect*, int32_t, int32_t, intptr_t, void*, float);
typedef void (*process_proc)(effect*, float**, float**, int32_t);
typedef void (*process_double_proc)(effect*, double**, double**, int32_t);
// Field order and sizes must follow the real effect, since the wrappers are written into an object
// the plug-in made. The fields not used here keep the later ones at their offsets.
struct effect {
    int32_t magic;
    dispatcher_proc dispatcher;
    process_proc process;
    void* set_parameter;
    void* get_parameter;
    int32_t counts[5];
    intptr_t reserved[2];
    int32_t delay_and_qualities[3];
    float io_ratio;
    void* object;
    void* user;
    int32_t unique_id;
    int32_t version;
    process_proc process_replacing;
    process_double_proc process_double_replacing;
};
// With 8-byte pointers: magic and padding end at 8, four pointers at 40, counts and padding at 64,
// reserved at 80, three ints and a float at 96, object and user at 112, the two ids at 120. A
// build with another pointer size stops here.
_Static_assert(offsetof(struct effect, process_replacing) == 120, "the effect's layout");
enum { kProcessEvents = 25 };

// The order must match kNames, which report indexes with the same values; kCounters stays last
// because it sizes both arrays.
enum { kAlloc, kFree, kLock, kWait, kFutex, kSyscall, kCounters };
static const char* const kNames[kCounters] = {"allocations", "frees", "locks", "waits", "futex", "system-calls"};

static atomic_long g_counts[kCounters];
static atomic_long g_blocks;
// The last system call counted, by name, for the report.
static const char* _Atomic g_last_syscall;
// A depth and not a flag, so an entry called from within another leaves counting on until the
// outer one returns. The initial-exec model avoids the lazy allocation of thread storage, which
// could call malloc from inside the malloc wrapper.
static __thread int t_armed __attribute__((tls_model("initial-exec")));

static inline void count(int c) {
    if (t_armed > 0) atomic_fetch_add_explicit(&g_counts[c], 1, memory_order_relaxed);
}
static inline void count_syscall(const char* name) {
    if (t_armed > 0) {
        atomic_fetch_add_explicit(&g_counts[kSyscall], 1, memory_order_relaxed);
        atomic_store_explicit(&g_last_syscall, name, memory_order_relaxed);
    }
}

// The real dlsym (ours below wraps the plug-in's entry).
typedef void* (*dlsym_proc)(void*, const char*);
// Plain dlsym would find the wrapper in this file, so the real one is asked for by symbol version:
// first the one glibc has had since 2.34, then the x86-64 base version for older systems.
static dlsym_proc real_dlsym(void) {
    static dlsym_proc real;
    if (real == NULL) real = (dlsym_proc)dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.34");
    if (real == NULL) real = (dlsym_proc)dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.2.5");
    return real;
}
// Gives the enclosing wrapper a variable named real, looked up on the first call and kept.
// RTLD_NEXT starts the search after this library; a search from the start would find the wrapper
// again.
#define NEXT(name) \
    static __typeof__(&name) real; \
    if (real == NULL) real = (__typeof__(&name))real_dlsym()(RTLD_NEXT, #name)

// The one effect of the process (the host tool loads one plug-in) and its own entries.
static dispatcher_proc g_dispatcher;
static process_proc g_process, g_replacing;
static process_double_proc g_double;

static void arm(void) {
    ++t_armed;
    atomic_fetch_add_explicit(&g_blocks, 1, memory_order_relaxed);
}
static void disarm(void) {
    --t_armed;
}
// Opcode 25 carries the events and is counted like a process call; every other opcode goes
// straight through with the counting unchanged.
static intptr_t wrapped_dispatcher(effect* e, int32_t op, int32_t index, intptr_t value, void* ptr, float opt) {
    if (op != kProcessEvents) return g_dispatcher(e, op, index, value, ptr, opt);
    arm();
    const intptr_t r = g_dispatcher(e, op, index, value, ptr, opt);
    disarm();
    return r;
}
static void wrapped_process(effect* e, float** in, float** out, int32_t frames) {
    arm();
    g_process(e, in, out, frames);
    disarm();
}
static void wrapped_replacing(effect* e, float** in, float** out, int32_t frames) {
    arm();
    g_replacing(e, in, out, frames);
    disarm();
}
static void wrapped_double(effect* e, double** in, double** out, int32_t frames) {
    arm();
    g_double(e, in, out, frames);
    disarm();
}

typedef effect* (*entry_proc)(void*);
static entry_proc g_entry;

// Runs the plug-in's entry uncounted, then swaps the effect's function pointers for the wrappers.
// The originals are saved first because the wrappers call them.
static effect* wrapped_entry(void* host) {
    effect* e = g_entry(host);
    if (e == NULL) return e;
    g_dispatcher = e->dispatcher;
    e->dispatcher = wrapped_dispatcher;
    // A null entry stays null, so the host still sees which processing forms the plug-in lacks.
    if ((g_process = e->process) != NULL) e->process = wrapped_process;
    if ((g_replacing = e->process_replacing) != NULL) e->process_replacing = wrapped_replacing;
    if ((g_double = e->process_double_replacing) != NULL) e->process_double_replacing = wrapped_double;
    return e;
}

__attribute__((destructor)) static void report(void) {
    const char* path = getenv("TL_AUDIO_CALLS_OUT");
    if (path == NULL) return;
    FILE* f = fopen(path, "w");
    if (f == NULL) return;
    for (int c = 0; c < kCounters; ++c) fprintf(f, "%s %ld\n", kNames[c], atomic_load(&g_counts[c]));
    // Null when no named call was counted, and then written as a dash; a futex made through
    // syscall leaves it unchanged.
    const char* last = atomic_load(&g_last_syscall);
    fprintf(f, "last-system-call %s\nblocks %ld\n", last != NULL ? last : "-", atomic_load(&g_blocks));
    fclose(f);
}

// ---- The plug-in's entry ----

void* dlsym(void* handle, const char* name) {
    void* found = real_dlsym()(handle, name);
    // Lookups through the two pseudo-handles pass unchanged, so asking the global scope for "main"
    // does not yield the wrapped entry.
    if (found != NULL && handle != RTLD_NEXT && handle != RTLD_DEFAULT &&
        (strcmp(name, "VSTPluginMain") == 0 || strcmp(name, "main") == 0)) {
        g_entry = (entry_proc)found;
        return (void*)&wrapped_entry;
    }
    return found;
}

// ---- Memory ----

void* malloc(size_t n) {
    count(kAlloc);
    return __libc_malloc(n);
}
void* calloc(size_t a, size_t b) {
    count(kAlloc);
    return __libc_calloc(a, b);
}
// One allocation whatever happens to the old block, so a realloc that moves or frees it adds
// nothing to the frees.
void* realloc(void* p, size_t n) {
    count(kAlloc);
    return __libc_realloc(p, n);
}
void free(void* p) {
    if (p != NULL) count(kFree);
    __libc_free(p);
}
void* memalign(size_t a, size_t n) {
    count(kAlloc);
    return __libc_memalign(a, n);
}
void* aligned_alloc(size_t a, size_t n) {
    count(kAlloc);
    return __libc_memalign(a, n);
}
// Failure is told by the return value, and the caller's pointer is then left as it was. The
// attempt is counted either way.
int posix_memalign(void** out, size_t a, size_t n) {
    count(kAlloc);
    void* p = __libc_memalign(a, n);
    if (p == NULL) return 12;  // ENOMEM
    *out = p;
    return 0;
}

// ---- Locks, waits and wakes ----

#define COUNTED(kind, ret, name, params, args) \
    ret name params {                          \
        NEXT(name);   \
        count(kind);                           \
        return real args;                      \
    }

// Attempts are counted: a trylock that fails is a lock too, and a signal or post goes to futex
// even when nobody waits. Futex calls libc makes inside these functions bypass the wrappers, so
// one mutex lock adds one to the locks and nothing to futex.
COUNTED(kLock, int, pthread_mutex_lock, (pthread_mutex_t* m), (m))
COUNTED(kLock, int, pthread_mutex_trylock, (pthread_mutex_t* m), (m))
COUNTED(kLock, int, pthread_rwlock_rdlock, (pthread_rwlock_t* l), (l))
COUNTED(kLock, int, pthread_rwlock_wrlock, (pthread_rwlock_t* l), (l))
COUNTED(kLock, int, pthread_spin_lock, (pthread_spinlock_t* l), (l))
COUNTED(kWait, int, pthread_cond_wait, (pthread_cond_t* c, pthread_mutex_t* m), (c, m))
COUNTED(kWait, int, pthread_cond_timedwait, (pthread_cond_t* c, pthread_mutex_t* m, const struct timespec* t), (c, m, t))
COUNTED(kFutex, int, pthread_cond_signal, (pthread_cond_t* c), (c))
COUNTED(kFutex, int, pthread_cond_broadcast, (pthread_cond_t* c), (c))
COUNTED(kWait, int, sem_wait, (sem_t* s), (s))
COUNTED(kFutex, int, sem_post, (sem_t* s), (s))
COUNTED(kWait, int, pthread_join, (pthread_t t, void** r), (t, r))

// ---- System calls ----

long syscall(long number, ...) {
    NEXT(syscall);
    va_list ap;
    va_start(ap, number);
    // How many arguments were passed depends on the call number, so the six a Linux system call
    // can take are read and handed on; the kernel ignores those it does not use.
    long a[6];
    for (int i = 0; i < 6; ++i) a[i] = va_arg(ap, long);
    va_end(ap);
    if (number == SYS_futex) {
        count(kFutex);
    } else {
        count_syscall("syscall");
    }
    return real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

#define SYSTEM_CALL(ret, name, params, args) \
    ret name params {                        \
        NEXT(name); \
        count_syscall(#name);                \
        return real args;                    \
    }

SYSTEM_CALL(ssize_t, write, (int fd, const void* b, size_t n), (fd, b, n))
SYSTEM_CALL(ssize_t, read, (int fd, void* b, size_t n), (fd, b, n))
SYSTEM_CALL(ssize_t, pwrite, (int fd, const void* b, size_t n, off_t o), (fd, b, n, o))
SYSTEM_CALL(ssize_t, pread, (int fd, void* b, size_t n, off_t o), (fd, b, n, o))
SYSTEM_CALL(int, close, (int fd), (fd))
SYSTEM_CALL(off_t, lseek, (int fd, off_t o, int w), (fd, o, w))
SYSTEM_CALL(int, fsync, (int fd), (fd))
SYSTEM_CALL(int, nanosleep, (const struct timespec* a, struct timespec* b), (a, b))
SYSTEM_CALL(int, clock_nanosleep, (clockid_t c, int f, const struct timespec* a, struct timespec* b), (c, f, a, b))
SYSTEM_CALL(int, usleep, (useconds_t u), (u))
SYSTEM_CALL(int, sched_yield, (void), ())
SYSTEM_CALL(void*, mmap, (void* a, size_t n, int p, int f, int fd, off_t o), (a, n, p, f, fd, o))
SYSTEM_CALL(int, munmap, (void* a, size_t n), (a, n))
SYSTEM_CALL(int, mprotect, (void* a, size_t n, int p), (a, n, p))
SYSTEM_CALL(int, madvise, (void* a, size_t n, int p), (a, n, p))
SYSTEM_CALL(int, poll, (struct pollfd* p, nfds_t n, int t), (p, n, t))
SYSTEM_CALL(pid_t, gettid, (void), ())
SYSTEM_CALL(pid_t, getpid, (void), ())
SYSTEM_CALL(FILE*, fopen, (const char* p, const char* m), (p, m))
SYSTEM_CALL(size_t, fwrite, (const void* b, size_t s, size_t n, FILE* f), (b, s, n, f))
SYSTEM_CALL(int, fflush, (FILE* f), (f))

int open(const char* path, int flags, ...) {
    NEXT(open);
    va_list ap;
    va_start(ap, flags);
    const int mode = (flags & O_CREAT) != 0 ? va_arg(ap, int) : 0;
    va_end(ap);
    // Counted before the call, so an open that fails counts as well.
    count_syscall("open");
    return real(path, flags, mode);
}
int openat(int dir, const char* path, int flags, ...) {
    NEXT(openat);
    va_list ap;
    va_start(ap, flags);
    const int mode = (flags & O_CREAT) != 0 ? va_arg(ap, int) : 0;
    va_end(ap);
    count_syscall("openat");
    return real(dir, path, flags, mode);
}
