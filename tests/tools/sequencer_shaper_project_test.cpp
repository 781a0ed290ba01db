// "Drum Sequencer", "Step Sequencer" and "WaveShaper2" from a project: the project tool writes
// the sequencers' document records, the loader reads them at each stored version, and the
// graph builds and runs: the sequencer takes its patterns and tempo from its document.

#include <gtest/gtest.h>

#include <memory>
#include <span>

#include "document/CContainer.h"
#include "engine/ConnectPlugs.h"
#include "engine/TlAudioMaster.h"
#include "engine/UPlug.h"
#include "engine/ug_base.h"
#include "modulepanels/CPattSeq.h"
#include "modules/control/ug_step_sequencer.h"
#include "modules/signal/ug_wave_shaper.h"
#include "registry/ModuleFactory.h"
#include "shell/CTessaLoomDocBase.h"
#include "shell/ContainerProjectModel.h"
#include "tools/tessaloom-project/ProjectCompiler.h"
#include "tools/tessaloom-project/ProjectDescription.h"

namespace {

// No pattern, song or tempo is given, so both sequencers are stored with their defaults, which the
// tests below check.
const char kJson[] = R"json({
  "main": { "name": "Seq", "outputs": ["Left"],
    "modules": [ { "id": "drums", "type": "Drum Sequencer" },
                 { "id": "steps", "type": "Step Sequencer" },
                 { "id": "shape", "type": "WaveShaper2", "pins": { "Signal In": "-5" } } ],
    "lines": [ { "from": "shape:Signal Out", "to": "io:Left" } ] } })json";

// A project compiled at one file version and loaded back, with pointers to its modules. They stay
// null when the model or a module is not found, so a test checks them before use. The archive is
// built on a span over bytes, which is declared earlier and so outlives it.
struct loaded {
    std::vector<uint8_t> bytes;
    CTessaLoomDocBase document{nullptr};
    std::unique_ptr<CArchive> archive;
    ContainerProjectModel* model = nullptr;
    CDrumSeq* drums = nullptr;
    CStepSeq2* steps = nullptr;
    CUG* shaper = nullptr;

    explicit loaded(int32_t file_version) {
        ProjectDescription d = ParseProjectDescription(kJson);
        d.settings.file_version = file_version;
        bytes = CompileProject(d, ModuleFactory::Instance(), false);
        InstallContainerProjectReader();
        archive = std::make_unique<CArchive>(std::span<const uint8_t>(bytes.data(), bytes.size()));
        // gtest's ASSERT macros cannot be used in a constructor, so a failed load is only recorded
        // here and the code goes on to the null check on model.
        EXPECT_TRUE(document.LoadHeaderAndRoot(*archive));
        model = dynamic_cast<ContainerProjectModel*>(document.Root());
        if (model == nullptr) return;
        auto* main = static_cast<ContainerMainContainer*>(model->FindMainContainer())->Container();
        for (CUG* m : main->ChildModules()) {
            if (auto* x = dynamic_cast<CDrumSeq*>(m)) drums = x;
            if (auto* x = dynamic_cast<CStepSeq2*>(m)) steps = x;
            if (m->GetModuleType() != nullptr && m->GetModuleType()->GetId() == u"WaveShaper2") shaper = m;
        }
    }
};

class SequencerProject : public ::testing::TestWithParam<int32_t> {};

// Runs once for each version in the instantiation below with the same expectations: whichever
// version the records were stored at, the defaults must read back alike.
TEST_P(SequencerProject, LoadsTheDocumentsWithTheirDefaults) {
    loaded p(GetParam());
    ASSERT_NE(p.drums, nullptr);
    ASSERT_NE(p.steps, nullptr);
    EXPECT_EQ(p.drums->GetCurrentPattern(), 1);
    EXPECT_EQ(p.drums->GetStepWord(1, 4), 0x6u);
    EXPECT_EQ(p.drums->GetPatternLength(31), 16);
    EXPECT_EQ(p.steps->GetStep(0, 15).note, 48);
    EXPECT_EQ(p.steps->Song()[0], 1);
}

INSTANTIATE_TEST_SUITE_P(FileVersions, SequencerProject, ::testing::Values(115800, 110000, 25, 14));

// Builds the graph from the loaded document, runs 20 blocks of 64 samples and looks at the DSP
// objects behind the modules. These are fetched only after BuildDsp, which comes after the hooks
// and the host connections are in place.
TEST(SequencerProjectRunning, SequencerPlaysFromItsDocumentAndTheShaperFromItsFormula) {
    loaded p(115800);
    ASSERT_NE(p.drums, nullptr);
    ASSERT_NE(p.shaper, nullptr);
    InstallGraphBuildHooks();
    p.model->HookUpHostIo();
    TlAudioMaster master(nullptr);
    master.ChooseSubBlockSize(64);
    // master is declared before root, so an ASSERT that returns early still destroys the graph
    // before its master.
    std::unique_ptr<ug_base> root(p.model->BuildDsp(master));
    ASSERT_NE(root, nullptr);
    auto* seq = dynamic_cast<ug_step_sequencer*>(p.drums->GetDspObject());
    ASSERT_NE(seq, nullptr);
    ASSERT_NE(p.drums->Snapshots().Newest(), nullptr);
    EXPECT_EQ(p.drums->Snapshots().Newest()->current_pattern, 1);
    auto* shaper = dynamic_cast<ug_wave_shaper2*>(p.shaper->GetDspObject());
    ASSERT_NE(shaper, nullptr);
    master.Start(root.get());
    master.SetRunning(true);
    for (int i = 0; i < 20; ++i) master.ProcessBlock(64);
    EXPECT_EQ(seq->BeatIndicator(), 100);  // ticks 0 and 1 so far: the first 12 ticks light it
    // The shaper runs on its shared table; its shape text comes from its panel document.
    ASSERT_NE(shaper->CurveValues(), nullptr);
    // A tempo change from the document reaches the sequencer.
    p.drums->SetTempo(90.0f);
    // No block runs between SetTempo and this check, so the change has to arrive without waiting
    // for processing.
    EXPECT_FLOAT_EQ(seq->Tempo(), 90.0f);
    master.SetRunning(false);
    // The graph is deleted while master is still alive and already stopped, and seq and shaper are
    // not used from here on.
    root.reset();
    p.model->ForgetDsp();
}

}  // namespace
