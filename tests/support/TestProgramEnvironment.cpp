#include "support/TestProgramEnvironment.h"

#include <cstdlib>
#include <string>

#include "support/TempDir.h"

namespace tl_test {

const char* StandInChooserFolder() {
    return TL_TEST_CHOOSER_DIR;
}

namespace {

// Before main, while the process has one thread.
const bool g_environment_set = [] {
    ::setenv("TL_SOURCE_DIR", TL_TEST_SOURCE_DIR, 0);
    ::setenv("TL_BINARY_DIR", TL_TEST_BINARY_DIR, 0);
    const char* old = std::getenv("PATH");
    std::string path = StandInChooserFolder();
    path += ':';
    path += old != nullptr && *old != '\0' ? old : "/usr/bin:/bin";
    ::setenv("PATH", path.c_str(), 1);
    // Recordings that cannot go to the plug-in's folder go to the user's data folder: in a test,
    // one of this process's own (removed at its end), never the data folder of whoever runs it.
    ::setenv("XDG_DATA_HOME", (ProcessTempDir() + "data-home").c_str(), 1);
    return true;
}();

}  // namespace

}  // namespace tl_test
