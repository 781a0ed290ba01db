// The host tool's word when a library of its lazy imports cannot be loaded
// (shell/entry/LazyImports.cc): a line on standard error.

#include <cstdio>

extern "C" void tl_lazy_import_failed(const char* library, const char* why) {
    std::fprintf(stderr, "tessaloom-host: the library %s could not be loaded (%s)\n", library,
                 *why != 0 ? why : "no reason given");
}
