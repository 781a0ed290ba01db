// A module file for the registry's scan tests: an SDK3 module, whose types come from the
// project's module database instead.
extern "C" __attribute__((visibility("default"))) int MP_GetFactory(void**) {
    return 0;
}
