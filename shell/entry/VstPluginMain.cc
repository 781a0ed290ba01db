// The exported entry points of tessaloom.so. This file is built only into the shared object
// (cmake/parts/shell.cmake), never into the core library: the assembler label "main" would
// collide with the executables that link the library. Its extension keeps it out of the
// library's source glob.
//
// Whatever connects the document model to the shell (the project reader) is installed here,
// before the first effect is made.

#include "platform/vst2/VstEntry.h"
#include "shell/ContainerProjectModel.h"
#include "shell/TlVst.h"

// Tells the runtime from any other shared object: the bundle tool looks for this text before it
// packs a project into a file (data, so it stays in the stripped plug-in).
extern "C" __attribute__((used, visibility("hidden"))) const char tessaloom_runtime_mark[] =
    "TessaLoom runtime: the VST 2 plug-in shell";

namespace {

AEffect* make_effect(audioMasterCallback host) {
    // Class registrations, the module registry and the project reader; repeating it for a
    // further instance changes nothing.
    InstallContainerProjectReader();
    return TlVst::CreateEffect(host);
}

}  // namespace

TL_VST_ENTRY_POINTS(make_effect)
