#pragma once
// TL_ADDRESS_SANITIZER is defined when the build runs under the address sanitizer (gcc or clang),
// for the memory code that then gives up its own reuse of freed memory, so the sanitizer sees
// every use after a free.

#if defined(__SANITIZE_ADDRESS__)
#define TL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TL_ADDRESS_SANITIZER 1
#endif
#endif
