// The resolver behind lazy imports (scripts/lazy-imports.py writes the stubs): a library is
// loaded when the program first calls one of its functions, not when the program is loaded.
// The plug-in's drawing and window libraries wait for an editor opening or a panel drawn
// headless; the host tool's X11, X test and PNG libraries for its editor command (a render or
// an info run names none of them).
//
// A library that cannot be loaded is told once through tl_lazy_import_failed, which each
// program defines (the plug-in: a message box; the tool: standard error).
//
// Threads: any thread may make a first call; dlopen and dlsym take the loader's own lock, and
// two threads resolving one function store the same address. Compiled only into the plug-in
// and the host tool, beside their generated stubs (cmake/parts/lazyimports.cmake).

#include <dlfcn.h>

#include <atomic>
#include <cstdint>
#include <cstring>

extern "C" {
// From the generated stubs: one slot per function, the library of each, the function names
// followed by the libraries' names as one block of NUL-terminated strings.
extern void* tl_lazy_slots[];
extern const uint32_t tl_lazy_import_count;
extern const uint8_t tl_lazy_import_libraries[];
extern const uint32_t tl_lazy_library_count;
extern const char tl_lazy_import_names[];
void* tl_lazy_import_resolve(uint32_t index);
// Defined by the program: says that `library` could not be loaded (`why`: the loader's reason).
void tl_lazy_import_failed(const char* library, const char* why);
}

namespace {

constexpr uint32_t kMaxLibraries = 8;
std::atomic<void*> g_handles[kMaxLibraries];
std::atomic<bool> g_reported[kMaxLibraries];

// What a function of a library that cannot be loaded answers: 0 (a null pointer, no X
// display, an empty status, no PNG writer), which the callers already take as a failure.
extern "C" long tl_lazy_import_missing() {
    return 0;
}

const char* NameAt(uint32_t n) {
    const char* p = tl_lazy_import_names;
    for (uint32_t i = 0; i < n; ++i) p += std::strlen(p) + 1;
    return p;
}

void* Library(uint32_t library) {
    void* handle = g_handles[library].load(std::memory_order_acquire);
    if (handle != nullptr) return handle;
    // Kept for the rest of the process: the plug-in's drawing code pins them (their caches would
    // be lost with every unload of the plug-in, platform/gfx/Canvas.cpp), and Xlib's displays and
    // error handlers live in them.
    handle = dlopen(NameAt(tl_lazy_import_count + library), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle == nullptr) return nullptr;
    void* expected = nullptr;
    if (!g_handles[library].compare_exchange_strong(expected, handle, std::memory_order_acq_rel)) {
        return expected;  // another thread's; the loader counts both opens of a kept library
    }
    return handle;
}

}  // namespace

void* tl_lazy_import_resolve(uint32_t index) {
    void* function = nullptr;
    const uint32_t library = index < tl_lazy_import_count ? tl_lazy_import_libraries[index] : kMaxLibraries;
    if (library < kMaxLibraries && library < tl_lazy_library_count) {
        if (void* handle = Library(library)) function = dlsym(handle, NameAt(index));
        if (function == nullptr && !g_reported[library].exchange(true)) {
            const char* why = dlerror();
            tl_lazy_import_failed(NameAt(tl_lazy_import_count + library), why != nullptr ? why : "");
        }
    }
    if (function == nullptr) function = reinterpret_cast<void*>(&tl_lazy_import_missing);
    __atomic_store_n(&tl_lazy_slots[index], function, __ATOMIC_RELEASE);
    return function;
}
