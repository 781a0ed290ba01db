// The whole chain as a user runs it: a JSON description compiled by the project tool, bundled
// with the real runtime into a plug-in, rendered by the command-line host. A 1 kHz sine through
// "VST Input" -> "Inverter" -> "VST Output" must come out exactly negated from the first
// sample, whatever block size the host uses. Also in process: the project loads through the
// plug-in's own loader, and a feedback loop stops the build and marks its lines.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "document/CContainer.h"
#include "document/CLine2.h"
#include "engine/TlAudioMaster.h"
#include "engine/TlException.h"
#include "engine/UPlug.h"
#include "engine/interThreadQue.h"
#include "engine/ug_base.h"
#include "engine/ug_container.h"
#include "params/ug_patch_automator.h"
#include "params/ug_patch_automator_out.h"
#include "platform/archive/CArchive.h"
#include "platform/conversion.h"
#include "registry/ModuleFactory.h"
#include "shell/CTessaLoomAppBase.h"
#include "shell/CTessaLoomDocBase.h"
#include "shell/ContainerProjectModel.h"
#include "support/ToolRunner.h"
#include "support/WavFiles.h"
#include "tools/loaded_project.h"
#include "tools/tessaloom-project/ProjectCompiler.h"
#include "tools/tessaloom-project/ProjectDescription.h"

namespace {

namespace fs = std::filesystem;

const char kInvertJson[] = R"({
  "settings": { "unique_id": "TLiv" },
  "main": { "name": "Invert", "inputs": ["Left"], "outputs": ["Left"],
    "modules": [ { "id": "inv", "type": "Inverter" } ],
    "lines": [ { "from": "io:Left", "to": "inv:Signal in" },
               { "from": "inv:Signal Out", "to": "io:Left" } ] } })";

// Two inverters feeding each other: a loop without any delay.
const char kLoopJson[] = R"({
  "main": { "name": "Loop", "inputs": ["Left"], "outputs": ["Left"],
    "modules": [ { "id": "a", "type": "Inverter", "name": "First" },
                 { "id": "b", "type": "Inverter", "name": "Second" } ],
    "lines": [ { "from": "a:Signal Out", "to": "b:Signal in" },
               { "from": "b:Signal Out", "to": "a:Signal in" },
               { "from": "b:Signal Out", "to": "io:Left" } ] } })";

using tl_test::LoadedProject;

std::vector<uint8_t> Compile(const char* json) {
    return tl_test::CompileDescription(json);
}

#if defined(TL_RUNTIME_SO) && defined(TL_BUNDLE_TOOL) && defined(TL_HOST_TOOL)

class InvertChain : public ::testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite() {
        dir_ = fs::temp_directory_path() / ("tl-invert-chain-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        tl_test::WriteFileBytes(dir_ / "invert.tlp", Compile(kInvertJson));
        ASSERT_EQ(tl_test::RunBundle(TL_BUNDLE_TOOL, dir_ / "invert.tlp", dir_ / "invert.so", TL_RUNTIME_SO),
                  0);
        std::vector<float> tone(48000 / 10);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] =
                0.5f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(i) / 48000.0));
        tl_test::WriteFloatWav(dir_ / "tone.wav", tone, 1, 48000);
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }
    static fs::path dir_;
};
fs::path InvertChain::dir_;

TEST_P(InvertChain, RenderIsTheExactNegationFromTheFirstSample) {
    const int block = GetParam();
    const fs::path out = dir_ / ("out-" + std::to_string(block) + ".wav");
    ASSERT_EQ(tl_test::RunCommand(std::string(TL_HOST_TOOL) + " render " + (dir_ / "invert.so").string() +
                                  " --in " + (dir_ / "tone.wav").string() + " --out " + out.string() +
                                  " --block " + std::to_string(block)),
              0);
    const std::vector<float> in = tl_test::ReadFloatWavChannel(dir_ / "tone.wav", 0, 1);
    const std::vector<float> got = tl_test::ReadFloatWavChannel(out, 0, 1);
    ASSERT_GE(got.size(), in.size());
    size_t mismatches = 0;
    size_t first = in.size();
    for (size_t i = 0; i < in.size(); ++i) {
        if (got[i] != -in[i]) {
            ++mismatches;
            first = std::min(first, i);
        }
    }
    EXPECT_EQ(mismatches, 0u) << "first differing sample " << first;
}

INSTANTIATE_TEST_SUITE_P(HostBlocks, InvertChain, ::testing::Values(64, 100, 512, 1021));

// One command from a description to a plug-in: the bundle tool compiles the JSON on the way,
// and the result is the same plug-in as from the compiled project.
TEST(BundleTool, TakesAJsonDescriptionDirectly) {
    const fs::path dir = fs::temp_directory_path() / ("tl-bundle-json-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
        std::ofstream json(dir / "invert.json");
        json << kInvertJson;
    }
    tl_test::WriteFileBytes(dir / "invert.tlp", Compile(kInvertJson));
    ASSERT_EQ(tl_test::RunBundle(TL_BUNDLE_TOOL, dir / "invert.json", dir / "from-json.so", TL_RUNTIME_SO),
              0);
    ASSERT_EQ(tl_test::RunBundle(TL_BUNDLE_TOOL, dir / "invert.tlp", dir / "from-project.so", TL_RUNTIME_SO),
              0);
    EXPECT_EQ(tl_test::ReadFileBytes(dir / "from-json.so"), tl_test::ReadFileBytes(dir / "from-project.so"));
    EXPECT_EQ(tl_test::RunCommand(std::string(TL_HOST_TOOL) + " info " + (dir / "from-json.so").string() +
                                  " > /dev/null"),
              0);
    // A description with a fault is refused with a message, and no plug-in is written.
    {
        std::ofstream bad(dir / "bad.json");
        bad << R"({ "main": { "name": "Bad", "modules": [ { "id": "x", "type": "No Such Type" } ] } })";
    }
    EXPECT_NE(tl_test::RunBundle(TL_BUNDLE_TOOL, dir / "bad.json", dir / "bad.so", TL_RUNTIME_SO), 0);
    EXPECT_FALSE(fs::exists(dir / "bad.so"));
    fs::remove_all(dir);
}

#endif

// ---- In process, through the plug-in's loader ----

TEST(ProjectInProcess, LoadsFindsTheMainContainerAndBuilds) {
    LoadedProject p(kInvertJson);
    ASSERT_NE(p.model, nullptr);
    project_main_container* main = p.model->FindMainContainer();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->GetName(), u"Invert");
    EXPECT_EQ(main->CountAudioPlugs(0), 1);
    EXPECT_EQ(main->CountAudioPlugs(1), 1);
    std::u16string name;
    EXPECT_TRUE(main->GetAudioOutputName(0, name));
    EXPECT_EQ(name, u"Left");
    EXPECT_FALSE(main->GetAudioOutputName(1, name));
    p.model->HookUpHostIo();

    TlAudioMaster master(nullptr);
    std::unique_ptr<ug_base> root(p.model->BuildDsp(master));
    ASSERT_NE(root, nullptr);
    auto* main_doc = static_cast<ContainerMainContainer*>(main)->Container();
    CUG* inverter = nullptr;
    for (CUG* m : main_doc->ChildModules())
        if (m->GetModuleType() != nullptr && m->GetModuleType()->GetId() == u"Inverter") inverter = m;
    ASSERT_NE(inverter, nullptr);
    ASSERT_NE(inverter->GetDspObject(), nullptr);
    EXPECT_EQ(inverter->GetDspObject()->document_object, inverter);
    EXPECT_EQ(inverter->GetDspObject()->PlugCount(), 2);
    EXPECT_GE(inverter->GetDspObject()->sort_order, 0);
    p.model->ForgetDsp();
    EXPECT_EQ(inverter->GetDspObject(), nullptr);
}

TEST(ProjectInProcess, FeedbackLoopThrowsNamesBothModulesAndMarksTheLine) {
    LoadedProject p(kLoopJson);
    ASSERT_NE(p.model, nullptr);
    p.model->HookUpHostIo();
    TlAudioMaster master(nullptr);
    try {
        delete p.model->BuildDsp(master);
        FAIL() << "a loop must not build";
    } catch (const TlException& e) {
        EXPECT_EQ(e.Code(), TlException::kFeedbackLoop);
        const feedback_description d = p.model->DescribeFeedback(e);
        EXPECT_TRUE(d.named);
        EXPECT_TRUE(d.lines_marked);
        EXPECT_EQ(d.parent_a, u"Loop");
        EXPECT_EQ(d.parent_b, u"Loop");
        EXPECT_NE(d.name_a, d.name_b);
        for (const std::u16string& n : {d.name_a, d.name_b})
            EXPECT_TRUE(n == u"First" || n == u"Second") << n.size();
    }
    auto* main = static_cast<ContainerMainContainer*>(p.model->FindMainContainer())->Container();
    int marked = 0;
    for (CDocOb* child : main->GetChildren())
        if (auto* line = dynamic_cast<CLine2*>(child)) marked += line->IsHighlighted() ? 1 : 0;
    EXPECT_GE(marked, 1);
    for (CUG* m : main->ChildModules()) EXPECT_EQ(m->GetDspObject(), nullptr);
}

// A registered type (projects naming it load) without a DSP side in this program, as every
// type is whose engine class is not built yet: the build must stop and name it rather than
// run the graph without it. The test registers its own such type, so it stays one.
ug_base* no_dsp_side() {
    return nullptr;
}

TEST(ProjectInProcess, ModuleTypeWithoutDspSideStopsTheBuildAndIsNamed) {
    ModuleFactory& types = ModuleFactory::Instance();
    if (types.FindModule(u"Test Type Without DSP") == nullptr)
        types.RegisterModule(Module_Info::ConstructBuiltIn(u"Test Type Without DSP", 0, 0, nullptr, &no_dsp_side, 0));
    const char kJson[] = R"({
      "main": { "name": "Env", "inputs": ["Left"], "outputs": ["Left"],
        "modules": [ { "id": "inv", "type": "Inverter" }, { "id": "env", "type": "Test Type Without DSP" } ],
        "lines": [ { "from": "io:Left", "to": "inv:Signal in" },
                   { "from": "inv:Signal Out", "to": "io:Left" } ] } })";
    LoadedProject p(kJson);
    ASSERT_NE(p.model, nullptr);
    p.model->HookUpHostIo();
    TlAudioMaster master(nullptr);
    try {
        delete p.model->BuildDsp(master);
        FAIL() << "a graph without the module must not build";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("\"Test Type Without DSP\""), std::string::npos) << e.what();
    }
    auto* main = static_cast<ContainerMainContainer*>(p.model->FindMainContainer())->Container();
    for (CUG* m : main->ChildModules()) EXPECT_EQ(m->GetDspObject(), nullptr);
}

// The application installs the links between the module base and the document at start-up;
// a graph built from a project then names its modules as the user did, finds plugs by name
// (so the patch automator's MIDI output is joined), sends one refresh request at a time, and
// the automator output knows its automator (for "Send All On Patch Change").
struct queue_host : audio_master_host {
    float GetSampleRate() override { return 44100.0f; }
    interThreadQue* GetDspToGuiQueue() override { return &to_gui; }
    const void* GetHostTimeInfo(int32_t) override { return nullptr; }
    intptr_t CallHost(int32_t, int32_t, intptr_t, void*, float) override { return 0; }
    interThreadQue to_gui{10000, que_realtime_side::writer};
};

struct message_counter : interThreadQueUser {
    void OnQueMessage(int32_t handle, int32_t id, my_input_stream*) override { got.emplace_back(handle, id); }
    std::vector<std::pair<int32_t, int32_t>> got;
};

TEST(ProjectInProcess, BuiltGraphUsesTheModuleServicesTheApplicationInstalls) {
    struct start_up_only : CTessaLoomAppBase {
        CTessaLoomDocBase* GetDocument() override { return nullptr; }
    } app;
    ASSERT_TRUE(app.InitInstance());
    const char kJson[] = R"({
      "main": { "name": "Named", "inputs": ["Left"], "outputs": ["Left"],
        "modules": [ { "id": "inv", "type": "Inverter", "name": "Flip" } ],
        "lines": [ { "from": "io:Left", "to": "inv:Signal in" },
                   { "from": "inv:Signal Out", "to": "io:Left" } ] } })";
    LoadedProject p(kJson);
    ASSERT_NE(p.model, nullptr);
    p.model->HookUpHostIo();
    queue_host host;
    TlAudioMaster master(&host);
    std::unique_ptr<ug_base> root(p.model->BuildDsp(master));
    ASSERT_NE(root, nullptr);
    auto* main_doc = static_cast<ContainerMainContainer*>(p.model->FindMainContainer())->Container();
    CUG* inverter = nullptr;
    for (CUG* m : main_doc->ChildModules())
        if (m->GetModuleType() != nullptr && m->GetModuleType()->GetId() == u"Inverter") inverter = m;
    ASSERT_NE(inverter, nullptr);
    ug_base* dsp = inverter->GetDspObject();
    ASSERT_NE(dsp, nullptr);

    EXPECT_EQ(dsp->GetDisplayName(), u"Flip");
    EXPECT_EQ(dsp->FindPlugByName(u"Signal Out"), dsp->GetPlug(1));
    EXPECT_EQ(dsp->FindPlugByName(u"Signal out"), nullptr);  // exact compare

    dsp->SendRefresh();
    dsp->SendRefresh();  // the first is not handled yet: nothing more is sent
    host.to_gui.ServiceWriters();
    message_counter counter;
    host.to_gui.ReadMessages(&counter);
    ASSERT_EQ(counter.got.size(), 1u);
    EXPECT_EQ(counter.got[0].first, inverter->GetHandle());
    EXPECT_EQ(counter.got[0].second, MakeFourCC("refr"));
    EXPECT_EQ(inverter->pending, 1);

    // The container with programs got its automator and output, joined by name.
    auto* owner = dynamic_cast<ug_container*>(main_doc->GetDspObject());
    ASSERT_NE(owner, nullptr);
    ug_container* with_automator =
        owner->patch_automator != nullptr ? owner : dynamic_cast<ug_container*>(root.get());
    ASSERT_NE(with_automator, nullptr);
    ug_base* automator = with_automator->patch_automator;
    ug_base* automator_out = with_automator->patch_automator_out;
    ASSERT_NE(automator, nullptr);
    ASSERT_NE(automator_out, nullptr);
    UPlug* midi_out = automator_out->FindPlugByName(u"MIDI Out");
    ASSERT_NE(midi_out, nullptr);
    ASSERT_GT(automator->PlugCount(), 2);
    EXPECT_EQ(automator->GetPlug(2)->redirect, midi_out);
    auto* out = dynamic_cast<ug_patch_automator_out*>(automator_out);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->GetOwner(), dynamic_cast<ug_patch_automator*>(automator));
    EXPECT_NE(out->GetOwner(), nullptr);
    p.model->ForgetDsp();  // the graph goes first: the documents must not point into it
}

TEST(ProjectInProcess, DamagedProjectsFailCleanly) {
    const std::vector<uint8_t> good = Compile(kInvertJson);
    InstallContainerProjectReader();
    for (size_t cut : {size_t{8}, good.size() / 4, good.size() / 2, good.size() - 3}) {
        std::vector<uint8_t> bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
        CTessaLoomDocBase document(nullptr);
        CArchive archive(std::span<const uint8_t>(bytes.data(), bytes.size()));
        EXPECT_ANY_THROW(document.LoadHeaderAndRoot(archive)) << cut;
        archive.ReleaseUnclaimedObjects();
    }
}

}  // namespace
