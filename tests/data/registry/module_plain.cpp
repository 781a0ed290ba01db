// A module file for the registry's scan tests: an older module with neither export the
// registry looks for (it counts as one type).
extern "C" __attribute__((visibility("default"))) int main_entry_placeholder() {
    return 0;
}
