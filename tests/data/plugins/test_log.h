#pragma once
// The log shared by the test module plug-ins: lines appended to a fixed buffer (nothing is
// allocated, so the audio-side calls may log), read and cleared by tests through two
// exported functions.
#include <cstdarg>
#include <cstddef>
#include <cstdio>

namespace tl_test_plugin {

inline char g_log[1 << 16];
inline std::size_t g_used = 0;

inline void log(const char* format, ...) {
    if (g_used + 1 >= sizeof g_log) return;
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(g_log + g_used, sizeof g_log - g_used, format, args);
    va_end(args);
    if (n < 0) return;
    g_used += static_cast<std::size_t>(n);
    if (g_used >= sizeof g_log - 1) g_used = sizeof g_log - 2;
    g_log[g_used++] = '\n';
    g_log[g_used] = '\0';
}

}  // namespace tl_test_plugin

extern "C" __attribute__((visibility("default"))) const char* tl_test_log() {
    return tl_test_plugin::g_log;
}
extern "C" __attribute__((visibility("default"))) void tl_test_log_clear() {
    tl_test_plugin::g_used = 0;
    tl_test_plugin::g_log[0] = '\0';
}
