#pragma once
// The test module plug-in files built beside the tests, and their logs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/SharedLibrary.h"

namespace tl_test {

inline std::string ModulePluginPath(const std::string& form) {
    return std::string(TL_MODULE_PLUGIN_DIR) + "/tl_" + form + ".so";
}

// Keeps a module file loaded for the test's length (so its log lives on while the module
// types load and free it) and reads its log as lines.
class ModulePluginLog {
public:
    // `form`: a test module file's form, or a full path (starting with '/').
    explicit ModulePluginLog(const std::string& form) {
        const std::string path = !form.empty() && form[0] == '/' ? form : ModulePluginPath(form);
        EXPECT_TRUE(library_.open(path)) << library_.error();
        Clear();
    }
    void Clear() {
        if (auto* clear = reinterpret_cast<void (*)()>(library_.symbol("tl_test_log_clear"))) clear();
    }
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        auto* log = reinterpret_cast<const char* (*)()>(library_.symbol("tl_test_log"));
        if (log == nullptr) return lines;
        std::string line;
        for (const char* p = log(); *p != '\0'; ++p) {
            if (*p == '\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line += *p;
            }
        }
        return lines;
    }
    // The lines that start with `prefix`, in order.
    std::vector<std::string> LinesStartingWith(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& l : Lines())
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }

    // A function the test module file exports, or null.
    template <typename F>
    F Symbol(const char* name) const {
        return reinterpret_cast<F>(library_.symbol(name));
    }

private:
    platform::SharedLibrary library_;
};

}  // namespace tl_test
