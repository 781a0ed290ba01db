// A project far larger than the event pool's first size: every module's first values are
// queued as the graph opens, before anything plays, and none of them may be lost, or the
// graph stays silent. A chain of "Level Adj" at unity gain passes a tone through.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/TlAudioMaster.h"
#include "tools/loaded_project.h"

namespace {

// `count` "Level Adj" modules at unity gain (10 V) between the project's input and output.
std::string LevelChain(int count) {
    std::string modules, lines = R"({ "from": "io:In", "to": "g0:Input 1" })";
    for (int i = 0; i < count; ++i) {
        const std::string id = "g" + std::to_string(i);
        modules += std::string(i ? "," : "") + R"({ "id": ")" + id + R"(", "type": "Level Adj", "pins": { "Input 2": "10" } })";
        if (i + 1 < count)
            lines += R"(, { "from": ")" + id + R"(:Output", "to": "g)" + std::to_string(i + 1) + R"(:Input 1" })";
    }
    lines += R"(, { "from": "g)" + std::to_string(count - 1) + R"(:Output", "to": "io:Out" })";
    return R"({ "main": { "name": "Chain", "inputs": ["In"], "outputs": ["Out"], "modules": [)" + modules +
           R"(], "lines": [)" + lines + "] } }";
}

TEST(LargeGraphEvents, AChainOfTwentyThousandModulesPassesATone) {
    constexpr int kModules = 20000;
    tl_test::RunningProject r(LevelChain(kModules).c_str());
    ASSERT_NE(r.root, nullptr);
    ASSERT_NE(r.host.in, nullptr);
    ASSERT_NE(r.host.out, nullptr);
    EXPECT_GE(r.master->Events().Capacity(), static_cast<std::size_t>(kModules));
    std::vector<float> in(64), out(64);
    float* ins[] = {in.data()};
    float* outs[] = {out.data()};
    float worst = 0.0f, loudest = 0.0f;
    for (int block = 0; block < 16; ++block) {
        for (int i = 0; i < 64; ++i) in[i] = 0.5f * static_cast<float>(std::sin(0.05 * (block * 64 + i)));
        r.RunBlocks(1, outs, 1, ins, 1);
        if (block < 4) continue;  // the first values settle
        for (int i = 0; i < 64; ++i) {
            worst = std::max(worst, std::fabs(out[i] - in[i]));
            loudest = std::max(loudest, std::fabs(out[i]));
        }
    }
    EXPECT_GT(loudest, 0.4f);
    EXPECT_LT(worst, 1e-5f);
    EXPECT_EQ(r.master->Events().LostCount(), 0u);
}

}  // namespace
