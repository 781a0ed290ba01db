// fontconfig keeps one small allocation of its initialisation that nothing frees while the
// process runs (FcFini, which would free it, must not be called inside a plug-in that shares
// the library with its host). The leak checker of the sanitizer build is told to ignore it.

extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
