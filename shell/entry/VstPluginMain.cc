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

namespace {

AEffect* make_effect(audioMasterCallback host) {
    // Class registrations, the module registry and the project reader; repeating it for a
    // further instance changes nothing.
    InstallContainerProjectReader();
    return TlVst::CreateEffect(host);
}

}  // namespace

TL_VST_ENTRY_POINTS(make_effect)
