#pragma once
// The command line of tessaloom-host's editor on an Xvfb display, for the tests that run it.

#include <filesystem>
#include <string>
#include <vector>

#include "support/ToolRunner.h"
#include "support/Xvfb.h"

namespace tl_test {

// "LSAN_OPTIONS=... DISPLAY=... <host_tool> editor <plugin>", for the caller to add options to.
// The editor draws text with fontconfig, which keeps one allocation of its initialisation for
// the whole process: the sanitizer build's leak checker is told to ignore it, through a
// suppressions file written into `dir`.
inline std::string HostEditorCommand(const Xvfb& x, const std::string& host_tool, const std::filesystem::path& plugin,
                                     const std::filesystem::path& dir) {
    const std::filesystem::path suppressions = dir / "lsan.supp";
    const std::string line = "leak:libfontconfig.so\n";
    WriteFileBytes(suppressions, std::vector<uint8_t>(line.begin(), line.end()));
    return "LSAN_OPTIONS=suppressions=" + suppressions.string() + " DISPLAY=" + x.Display() + " " + host_tool +
           " editor " + plugin.string();
}

}  // namespace tl_test
