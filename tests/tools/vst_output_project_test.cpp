// A "VST Output" module placed in a project beside the plug-in's own output: the plug-in
// keeps its own output, and the extra module stays silent.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/loaded_project.h"

namespace {

// An inverter between the host's input and output, and a "VST Output" in the main container
// fed the uninverted input, listed before or after the inverter.
std::string Project(bool extra_first) {
    const std::string extra = R"({ "id": "extra", "type": "VST Output" })";
    const std::string inverter = R"({ "id": "inv", "type": "Inverter" })";
    return R"({"settings": {"unique_id": "TLvo"}, "main": {"name": "Two outputs", "inputs": ["Left"],
        "outputs": ["Left"], "modules": [)" +
           (extra_first ? extra + ", " + inverter : inverter + ", " + extra) + R"(],
        "lines": [
          { "from": "io:Left", "to": "inv:Signal in" },
          { "from": "inv:Signal Out", "to": "io:Left" },
          { "from": "io:Left", "to": "extra:Audio" }
        ]}})";
}

TEST(VstOutputInProject, TheMainOutputStillReachesTheHost) {
    for (const bool extra_first : {true, false}) {
        tl_test::RunningProject r(Project(extra_first).c_str());
        ASSERT_NE(r.root, nullptr) << extra_first;
        ASSERT_NE(r.host.out, nullptr) << extra_first;
        ASSERT_NE(r.host.in, nullptr) << extra_first;
        std::vector<float> in(64, 0.25f), out(64, 0.0f);
        float* ins[] = {in.data()};
        float* outs[] = {out.data()};
        r.RunBlocks(8, outs, 1, ins, 1);
        for (const float v : out) ASSERT_EQ(v, -0.25f) << (extra_first ? "extra first" : "extra last");
    }
}

}  // namespace
