// fontconfig, which panels drawing text start in this process, keeps its configuration for the
// life of the process.
//
// amsynth, which the hosted-plug-in tests load into this process, keeps allocations of its own
// (its chunk, copied afresh for every effGetChunk, and parts of its set-up) that nothing frees.
// The leak checker of the sanitizer build is told to ignore what it allocated; the test keeps
// the library mapped (RTLD_NODELETE) so that the checker can name it. Tests that open a panel
// with a skin start fontconfig, which keeps one allocation of its initialisation for the whole
// process (as in the panel's tests). Asked for its editor's size, amsynth starts its toolkit
// (GTK 2 on an X display), whose libraries keep their set-up for the life of the process.

extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:amsynth_vst.so\nleak:libfontconfig.so\nleak:libglib-2.0.so\nleak:libgtk-x11-2.0.so\n"
           "leak:libgdk-x11-2.0.so\nleak:libXext.so\nleak:libX11.so\n";
}
