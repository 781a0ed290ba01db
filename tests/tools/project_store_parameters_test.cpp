// A loaded project whose patch parameters were edited, stored and reloaded: the new document's
// manager holds the edited values of every program, the program names and settings, and each
// parameter belongs to the same module of the new tree, with the plug it names.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "document/CContainer.h"
#include "document/IPlug.h"
#include "params/CPatchManager.h"
#include "params/PatchParameter_base.h"
#include "platform/MemFile.h"
#include "shell/ContainerProjectModel.h"
#include "tools/loaded_project.h"

namespace {

const char* kStoredParametersProject = R"({ "main": { "name": "P", "outputs": ["Left"],
    "modules": [ { "id": "gain", "type": "Slider", "pins": { "Lo Value": "-5", "Hi Value": "5" } },
                 { "id": "pan", "type": "Slider" },
                 { "id": "inv", "type": "Inverter" } ],
    "lines": [ { "from": "gain:Signal Out", "to": "inv:Signal in" },
               { "from": "inv:Signal Out", "to": "io:Left" } ],
    "parameters": [ { "name": "Gain", "module": "gain", "plug": "patchValue", "host": true },
                    { "name": "Pan", "module": "pan", "plug": "patchValue" } ],
    "programs": [ { "name": "Soft", "values": { "Gain": "0.5" } } ] } })";

CContainer* StoredParametersMain(CTessaLoomDocBase& document) {
    auto* main = dynamic_cast<ContainerMainContainer*>(document.FindMainContainer());
    return main != nullptr ? main->Container() : nullptr;
}

PatchParameter_base* StoredParameterNamed(CPatchManager& manager, const std::u16string& name) {
    for (const auto& [module, p] : manager.GetParameters())
        if (p->GetName() == name) return p;
    return nullptr;
}

float StoredParameterValue(PatchParameter_base& p, int32_t program) {
    float v = -99.0f;
    void* block = p.GetField(FT_VALUE, 0, program);
    if (block != nullptr && p.GetFieldSize(FT_VALUE, 0, program) == 4) std::memcpy(&v, block, 4);
    std::free(block);
    return v;
}

}  // namespace

TEST(ProjectStoreParameters, EditedParametersComeBackWithTheirModules) {
    tl_test::LoadedProject p(kStoredParametersProject);
    CContainer* main = StoredParametersMain(p.document);
    ASSERT_NE(main, nullptr);
    CPatchManager* manager = main->GetPatchManager();
    ASSERT_NE(manager, nullptr);
    PatchParameter_base* gain = StoredParameterNamed(*manager, u"Gain");
    PatchParameter_base* pan = StoredParameterNamed(*manager, u"Pan");
    ASSERT_NE(gain, nullptr);
    ASSERT_NE(pan, nullptr);
    const float edits[][2] = {{0, 1.25f}, {2, -4.0f}, {127, 3.0f}};
    for (const auto& [program, value] : edits) gain->SetValueForProgram(static_cast<int32_t>(program), &value, 4);
    const float pan_value = 7.5f;
    pan->SetValueForProgram(5, &pan_value, 4);
    const int32_t controller = 0x02000015;
    gain->SetField(FT_AUTOMATION, &controller, 4, 0, -1);
    manager->SetProgramName(2, u"Edited");
    manager->SetProgram(2);
    manager->SetMidiChannel(3);
    // The parameter names one of its module's plugs (as a project from elsewhere may): the
    // plug's record comes first in the stored project, inside the parameter's.
    auto* gain_module = dynamic_cast<CUG*>(gain->GetOwner());
    ASSERT_NE(gain_module, nullptr);
    ASSERT_GT(gain_module->PlugCount(), 1);
    const int32_t plug_count = gain_module->PlugCount();
    const int32_t plug_index = plug_count - 1;
    gain->SetDocumentPlug(gain_module->GetPlug(plug_index)->AsObject());
    const float untouched = StoredParameterValue(*gain, 1);
    const int32_t gain_handle = gain->GetHandle();
    const std::u16string gain_owner = gain->GetLongName();
    const std::u16string pan_owner = pan->GetLongName();

    // A reload marks the root's structure view open: so does the project stored first.
    ASSERT_NE(p.model, nullptr);
    p.model->Root()->MarkViewOpen(view_kind::structure);
    platform::MemFile file;
    ASSERT_TRUE(p.document.StoreToFile(file));
    const std::vector<uint8_t> stored(file.data(), file.data() + file.length());
    ASSERT_TRUE(p.document.ReloadFromFile(file));

    CContainer* reloaded = StoredParametersMain(p.document);
    ASSERT_NE(reloaded, nullptr);
    ASSERT_NE(reloaded, main);
    CPatchManager* m = reloaded->GetPatchManager();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetProgram(), 2);
    EXPECT_EQ(m->GetMidiChannel(), 3);
    EXPECT_EQ(m->GetProgramName(0), u"Soft");
    EXPECT_EQ(m->GetProgramName(2), u"Edited");
    PatchParameter_base* g = StoredParameterNamed(*m, u"Gain");
    PatchParameter_base* q = StoredParameterNamed(*m, u"Pan");
    ASSERT_NE(g, nullptr);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(g->GetHandle(), gain_handle);
    EXPECT_EQ(g->GetAutomation(), controller);
    EXPECT_FLOAT_EQ(StoredParameterValue(*g, 0), 1.25f);
    EXPECT_FLOAT_EQ(StoredParameterValue(*g, 1), untouched);
    EXPECT_FLOAT_EQ(StoredParameterValue(*g, 2), -4.0f);
    EXPECT_FLOAT_EQ(StoredParameterValue(*g, 127), 3.0f);
    EXPECT_FLOAT_EQ(StoredParameterValue(*q, 5), 7.5f);
    // Each belongs to its module in the new tree, which finds it again.
    const std::vector<CUG*> modules = reloaded->ChildModules();
    for (PatchParameter_base* x : {g, q}) {
        auto* owner = dynamic_cast<CUG*>(x->GetOwner());
        ASSERT_NE(owner, nullptr);
        EXPECT_NE(std::find(modules.begin(), modules.end(), owner), modules.end());
        EXPECT_EQ(m->FindParameter(owner, x->GetParameterId()), x);
    }
    auto* g_module = dynamic_cast<CUG*>(g->GetOwner());
    ASSERT_NE(g_module, nullptr);
    ASSERT_EQ(g_module->PlugCount(), plug_count);
    EXPECT_EQ(g->GetDocumentPlug(), g_module->GetPlug(plug_index)->AsObject());
    EXPECT_EQ(q->GetDocumentPlug(), nullptr);
    EXPECT_EQ(g->GetLongName(), gain_owner);
    EXPECT_EQ(q->GetLongName(), pan_owner);

    // Stored again, the reloaded project gives the same bytes.
    platform::MemFile again;
    ASSERT_TRUE(p.document.StoreToFile(again));
    EXPECT_EQ(std::vector<uint8_t>(again.data(), again.data() + again.length()), stored);
}
