// A VST 2 plug-in whose entry point never gives a plug-in back, for the tests of the tools that
// load hosted plug-ins: built once per way of misbehaving. TL_BAD_LOAD_CRASH ends the process
// with SIGSEGV, TL_BAD_LOAD_ABORT aborts, TL_BAD_LOAD_EXIT calls exit(0) (the quiet one: a
// caller that only waits for the process sees it end well), TL_BAD_LOAD_HANG waits for ever.

#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/vst2/VstEntry.h"

namespace {

AEffect* misbehave(audioMasterCallback) {
#if defined(TL_BAD_LOAD_CRASH)
    // As a crash with no handler of the host's (a sanitizer's would turn it into an exit).
    ::signal(SIGSEGV, SIG_DFL);
    ::raise(SIGSEGV);
#elif defined(TL_BAD_LOAD_ABORT)
    std::abort();
#elif defined(TL_BAD_LOAD_EXIT)
    std::exit(0);
#elif defined(TL_BAD_LOAD_HANG)
    for (;;) ::pause();
#endif
    return nullptr;
}

}  // namespace

TL_VST_ENTRY_POINTS(misbehave)
