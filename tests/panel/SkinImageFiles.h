#pragma once
// Test images written at test time by tests/data/images/write_images.py (a writer of its own,
// independent of the readers under test), once per test process.

#include <cstdlib>
#include <string>

#include "support/TempDir.h"

namespace tl_test {

inline const std::string& SkinImageDir() {
    static const std::string dir = [] {
        const char* source = std::getenv("TL_SOURCE_DIR");
        const std::string root = source ? source : ".";
        const std::string out = ProcessTempDir() + "images/";
        const std::string command = "python3 '" + root + "/tests/data/images/write_images.py' '" + out + "'";
        return std::system(command.c_str()) == 0 ? out : std::string();
    }();
    return dir;
}

}  // namespace tl_test
