// The example descriptions (examples/*.json) as the parameters of a table test, each case named
// after its file. Header only, beside the tools tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

namespace tl_test {

// examples/*.json, in name order (TL_EXAMPLES_DIR is set by the build).
inline std::vector<std::filesystem::path> ExampleDescriptions() {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(TL_EXAMPLES_DIR))
        if (entry.path().extension() == ".json") found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    return found;
}

// "poly-synth.json" -> "poly_synth".
inline std::string ExampleCaseName(const ::testing::TestParamInfo<std::filesystem::path>& info) {
    std::string name = info.param.stem().string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

}  // namespace tl_test
