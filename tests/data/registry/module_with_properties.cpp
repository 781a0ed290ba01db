// A module file for the registry's scan tests: declares two module types through
// getModuleProperties.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) int32_t getModuleProperties(int32_t index,
                                                                              void* properties) {
    if (!properties) return 0;
    return index < 2 ? 1 : 0;
}
