// A pending "Learn" is not part of a saved state: a parameter that waits for a controller when
// the host takes the chunk saves the assignment it had before, so that the reloaded session does
// not bind whatever controller arrives first. A chunk that an older build saved while learning
// (-2) leaves the parameter's assignment as it is.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "document/CContainer.h"
#include "params/CPatchManager.h"
#include "params/PatchParameter_base.h"
#include "shell/ContainerProjectModel.h"
#include "tools/loaded_project.h"

namespace {

constexpr int32_t kLearnCc7 = 0x02000007;
constexpr int32_t kLearnCc9 = 0x02000009;

const char* kLearnProject = R"({ "main": { "name": "M", "outputs": ["Left"],
    "modules": [ { "id": "gain", "type": "Slider" } ],
    "lines": [ { "from": "gain:Signal Out", "to": "io:Left" } ],
    "parameters": [ { "name": "Gain", "module": "gain", "plug": "patchValue", "host": true } ] } })";

struct learn_session : tl_test::RunningProject {
    learn_session() : RunningProject(kLearnProject) {}
    ContainerMainContainer* Main() { return static_cast<ContainerMainContainer*>(project.model->FindMainContainer()); }
    PatchParameter_base* Gain() {
        CPatchManager* manager = Main()->Container()->GetPatchManager();
        if (manager == nullptr) return nullptr;
        for (const auto& [module, p] : manager->GetParameters())
            if (p->GetName() == u"Gain") return p;
        return nullptr;
    }
    static void Field(PatchParameter_base* p, int32_t field, int32_t v) { p->SetField(field, &v, sizeof v, 0, -1); }
};

TEST(LearnState, APendingLearnSavesTheAssignmentBeforeIt) {
    const struct {
        const char* what;
        int32_t before;            // the assignment before the gestures (-1 none)
        std::vector<int32_t> menu;  // menu choices: 1 Learn, 2 UnLearn
        int32_t saved;
    } kCases[] = {
        {"Learn on an unassigned parameter", -1, {1}, -1},
        {"Learn on an assigned parameter", kLearnCc7, {1}, kLearnCc7},
        {"Learn chosen twice", kLearnCc7, {1, 1}, kLearnCc7},
        {"Learn, then UnLearn", kLearnCc7, {1, 2}, -1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        learn_session edited;
        ASSERT_NE(edited.root, nullptr);
        PatchParameter_base* p = edited.Gain();
        ASSERT_NE(p, nullptr);
        learn_session::Field(p, FT_AUTOMATION, c.before);
        for (int32_t item : c.menu) learn_session::Field(p, FT_MENU_SELECTION, item);
        const std::vector<uint8_t> chunk = edited.Main()->GetChunk(false);

        learn_session restored;
        learn_session::Field(restored.Gain(), FT_AUTOMATION, kLearnCc9);
        restored.Main()->SetChunk(chunk, false);
        EXPECT_EQ(restored.Gain()->GetAutomation(), c.saved);
    }
}

TEST(LearnState, ALearningStateOfAnOlderBuildKeepsTheAssignment) {
    learn_session edited;
    ASSERT_NE(edited.root, nullptr);
    learn_session::Field(edited.Gain(), FT_AUTOMATION, kLearnCc7);
    std::vector<uint8_t> chunk = edited.Main()->GetChunk(false);
    // As an older build saved it while learning: -2 where the controller id stands.
    uint8_t id[4], learning[4];
    const int32_t minus_two = -2;
    std::memcpy(id, &kLearnCc7, 4);
    std::memcpy(learning, &minus_two, 4);
    const auto at = std::search(chunk.begin(), chunk.end(), std::begin(id), std::end(id));
    ASSERT_NE(at, chunk.end());
    std::copy(std::begin(learning), std::end(learning), at);

    learn_session restored;
    learn_session::Field(restored.Gain(), FT_AUTOMATION, kLearnCc9);
    restored.Main()->SetChunk(chunk, false);
    EXPECT_EQ(restored.Gain()->GetAutomation(), kLearnCc9);
}

}  // namespace
