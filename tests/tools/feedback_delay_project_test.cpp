// A loop closed through "Feedback Delay" builds (no feedback error), and the halves are made
// and joined by the module's document object.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "document/CContainer.h"
#include "document/CControl.h"
#include "engine/TlAudioMaster.h"
#include "engine/ug_base.h"
#include "modules/signal/ug_feedback_delay.h"
#include "registry/ModuleFactory.h"
#include "shell/ContainerProjectModel.h"
#include "tools/loaded_project.h"

namespace {

// The host input and the loop's return meet at a one-pole filter, whose output goes to the
// host and back through the feedback delay into the filter.
const char kLoopThroughDelayJson[] = R"({
  "main": { "name": "Echo", "inputs": ["Left"], "outputs": ["Left"],
    "modules": [ { "id": "fb", "type": "Feedback Delay" },
                 { "id": "lp", "type": "1 Pole LP" } ],
    "lines": [ { "from": "io:Left", "to": "lp:Signal" },
               { "from": "fb:Audio Out", "to": "lp:Signal" },
               { "from": "lp:Output", "to": "fb:Audio In" },
               { "from": "lp:Output", "to": "io:Left" } ] } })";

TEST(FeedbackDelayProject, LoopThroughTheModuleBuilds) {
    tl_test::LoadedProject project(kLoopThroughDelayJson);
    ContainerProjectModel* model = project.model;
    ASSERT_NE(model, nullptr);
    model->HookUpHostIo();
    TlAudioMaster master(nullptr);
    std::unique_ptr<ug_base> root;
    ASSERT_NO_THROW(root.reset(model->BuildDsp(master)));
    ASSERT_NE(root, nullptr);
    auto* main = static_cast<ContainerMainContainer*>(model->FindMainContainer())->Container();
    CFeedbackDelay* fb = nullptr;
    for (CUG* m : main->ChildModules())
        if (auto* f = dynamic_cast<CFeedbackDelay*>(m)) fb = f;
    ASSERT_NE(fb, nullptr);
    auto* in = dynamic_cast<ug_feedback_delay*>(fb->GetDspObject());
    auto* out = dynamic_cast<ug_feedback_delay_out*>(fb->GetOutputHalf());
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(in->partner, out);
    EXPECT_EQ(out->partner, in);
    // The filter reads the output half, so the output half runs before it and the input half
    // after it.
    EXPECT_TRUE(out->GetPlug(ug_feedback_delay_out::PN_OUT)->IsConnected());
    EXPECT_FALSE(in->GetPlug(ug_feedback_delay::PN_OUT)->IsConnected());
    EXPECT_GT(out->sort_order, in->sort_order);
    model->ForgetDsp();
}

}  // namespace
