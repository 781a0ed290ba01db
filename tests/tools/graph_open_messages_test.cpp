// Opening a graph while messages wait in the GUI-to-DSP queue (a table a document object
// published while the graph was built, values set on the panel): no module sees a message
// before its own Open, and a module that fails, at its start or at a message, goes quiet
// alone while the rest of the graph plays. Checked with one module of every built-in type in
// the graph, and with the "Multistage Env" shapes whose table used to reach the module first.

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/ug_container.h"
#include "modules/signal/ug_envelope_ms.h"
#include "platform/Text.h"
#include "registry/BuiltinModules.h"
#include "registry/InterfaceObject.h"
#include "registry/Module_Info.h"
#include "tools/every_type_project.h"
#include "tools/loaded_project.h"
#include "tools/tessaloom-project/ProjectCompiler.h"

namespace {

using tl_test::EveryTypeProject;
using tl_test::ProjectWith;

// Modules added to the built graph ahead of the project's own, as a module type that fails
// would be: one whose Open throws, and one that throws at the first message it handles.
struct fails_to_open : ug_base {
    void Open() override { throw std::runtime_error("cannot start"); }
};
struct fails_at_a_message : ug_base {
    void OnUiNotify(int32_t, int32_t) override { throw std::runtime_error("bad message"); }
};

void AddFirst(tl_test::RunningProject& r, ug_base* m) {
    auto* root = dynamic_cast<ug_container*>(r.root.get());
    ASSERT_NE(root, nullptr);
    m->SetParentContainer(root, root);
    root->VoiceAt(0)->modules.insert(root->VoiceAt(0)->modules.begin(), m);
    m->master = r.master.get();
    r.master->RegisterObject(m);
}

// Runs `blocks` host blocks of 64 with a plain input; answers the loudest sample of "Out" and
// of "Probe" in the last block.
std::pair<float, float> Play(tl_test::RunningProject& r, int blocks) {
    std::vector<float> in(64), out(64), probe(64);
    for (int i = 0; i < 64; ++i) in[i] = 0.3f + 0.1f * static_cast<float>(std::sin(0.2 * i));
    float* ins[] = {in.data()};
    float* outs[] = {out.data(), probe.data()};
    float loudest_out = 0.0f, loudest_probe = 0.0f;
    for (int b = 0; b < blocks; ++b) {
        r.host.out->TakeHostBuffers(outs, 2);
        r.host.in->TakeHostBuffers(ins, 1);
        r.master->ProcessBlock(64);
    }
    for (int i = 0; i < 64; ++i) {
        loudest_out = std::max(loudest_out, std::fabs(out[i]));
        loudest_probe = std::max(loudest_probe, std::fabs(probe[i]));
    }
    return {loudest_out, loudest_probe};
}

std::vector<ug_base*> AllModules(tl_test::RunningProject& r) {
    std::vector<ug_base*> all;
    if (auto* root = dynamic_cast<ug_container*>(r.root.get())) root->CollectModules(all);
    return all;
}

// The graph is built, then (as messages from the panel would) a notification waits for every
// module before the graph opens, beside those the document objects queued while it was built.
// Every module opens and none is silenced; then the two failing modules go quiet alone.
TEST(GraphOpenMessages, EveryModuleTypeOpensBeforeItsMessagesAndAFailureStaysWithItsModule) {
    tl_test::RunningProject r(EveryTypeProject().c_str(), tl_test::RunningProject::kBuildOnly);
    ASSERT_NE(r.root, nullptr);
    auto* cannot_start = new fails_to_open();
    auto* bad_message = new fails_at_a_message();
    AddFirst(r, cannot_start);
    AddFirst(r, bad_message);
    const std::vector<ug_base*> modules = AllModules(r);
    ASSERT_GT(modules.size(), 100u);
    for (ug_base* m : modules) r.master->PostUiNotify(m, 1, 0);
    r.master->PostUiNotify(bad_message, 2, 0);
    r.Start();
    ASSERT_NE(r.host.out, nullptr);
    for (ug_base* m : modules) {
        const bool failing = m == cannot_start || m == bad_message;
        EXPECT_TRUE(m->flags & ug_base::kOpen) << platform::utf16_to_utf8(m->GetDisplayName());
        EXPECT_EQ((m->flags & ug_base::kStartFailed) != 0, failing) << platform::utf16_to_utf8(m->GetDisplayName());
    }
    EXPECT_EQ(r.master->StartFailures(), 2);
    const auto [out, probe] = Play(r, 16);
    EXPECT_GT(probe, 0.1f) << "the tone beside every module type is silent";
    EXPECT_TRUE(std::isfinite(out));
}

// Shapes without a sustain point whose last point is above 0, a sustain on a last point above
// 0, and long shapes: each plays its envelope, and the tone beside it sounds.
TEST(GraphOpenMessages, MultistageShapesPlayFromTheFirstBlock) {
    std::string long59, long300;
    for (int i = 1; i <= 300; ++i) {
        const std::string point =
            "(" + std::to_string(0.001 * i) + "," + std::to_string(0.2 + 0.6 * ((i % 7) / 7.0)) + ")";
        if (i <= 59) long59 += point;
        long300 += point;
    }
    struct shape_case {
        const char* what;
        std::string shape;
    } cases[] = {
        {"no sustain, last point above 0", "(0.1,1.0)(0.4,0.8)"},
        {"sustain on a last point above 0", "(0.1,1.0)S(0.4,0.8)"},
        {"59 points", long59},
        {"300 points", long300},
        {"the default shape", "(0.1,1.0)S(0.4,0.8)(0.8,0.0)"},
    };
    for (const shape_case& c : cases) {
        SCOPED_TRACE(c.what);
        tl_test::RunningProject r(
            ProjectWith(R"({ "id": "env", "type": "Multistage Env", "pins": { "shape": ")" + c.shape + R"(" } })",
                        R"({ "from": "env:Signal Out", "to": "io:Out" })")
                .c_str());
        ASSERT_NE(r.root, nullptr);
        ASSERT_NE(r.host.out, nullptr);
        ug_envelope_ms* env = nullptr;
        for (ug_base* m : AllModules(r))
            if (auto* e = dynamic_cast<ug_envelope_ms*>(m)) env = e;
        ASSERT_NE(env, nullptr);
        EXPECT_FALSE(env->flags & ug_base::kStartFailed);
        EXPECT_EQ(r.master->StartFailures(), 0);
        const auto [out, probe] = Play(r, 4);
        EXPECT_GT(probe, 0.1f);
        // The gate is up from the start: the first segment rises.
        EXPECT_GT(out, 0.01f);
    }
}

}  // namespace
