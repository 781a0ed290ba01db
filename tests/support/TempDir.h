#pragma once
// A temporary folder of this test process, made on first use. CTest runs test processes in
// parallel, so files that two processes could both write must not share one folder.

#include <cstdlib>
#include <string>

namespace tl_test {

inline const std::string& ProcessTempDir() {
    static const std::string dir = [] {
        char pattern[] = "/tmp/tl_test_XXXXXX";
        const char* made = ::mkdtemp(pattern);
        return std::string(made != nullptr ? made : "/tmp") + "/";
    }();
    return dir;
}

}  // namespace tl_test
