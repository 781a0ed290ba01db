#pragma once
// A temporary folder of this test process, made on first use and removed with everything in it
// when the process ends. CTest runs test processes in parallel, so files that two processes
// could both write must not share one folder; and every test is a process of its own, so a
// folder left behind by each would fill the disk over a few runs.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace tl_test {

inline const std::string& ProcessTempDir() {
    struct folder {
        std::string path;  // with a trailing slash
        bool made = false;
        folder() {
            char pattern[] = "/tmp/tl_test_XXXXXX";
            const char* dir = ::mkdtemp(pattern);
            made = dir != nullptr;
            path = std::string(made ? dir : "/tmp") + "/";
        }
        ~folder() {
            // Only a folder this process made is removed (never the fallback /tmp).
            if (!made) return;
            std::error_code ignored;
            std::filesystem::remove_all(std::filesystem::path(path).parent_path(), ignored);
        }
    };
    static const folder dir;
    return dir.path;
}

}  // namespace tl_test
