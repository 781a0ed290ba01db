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
#include <string>
#include <vector>

#include "document/CContainer.h"
#include "document/CLine2.h"
#include "engine/TlAudioMaster.h"
#include "engine/TlException.h"
#include "engine/ug_base.h"
#include "platform/archive/CArchive.h"
#include "registry/ModuleFactory.h"
#include "shell/CTessaLoomDocBase.h"
#include "shell/ContainerProjectModel.h"
#include "support/ToolRunner.h"
#include "support/WavFiles.h"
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

std::vector<uint8_t> Compile(const char* json) {
    return CompileProject(ParseProjectDescription(json), ModuleFactory::Instance(), false);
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

#endif

// ---- In process, through the plug-in's loader ----

struct LoadedProject {
    CTessaLoomDocBase document{nullptr};
    std::vector<uint8_t> bytes;
    std::unique_ptr<CArchive> archive;
    ContainerProjectModel* model = nullptr;

    explicit LoadedProject(const char* json) : bytes(Compile(json)) {
        InstallContainerProjectReader();
        archive = std::make_unique<CArchive>(std::span<const uint8_t>(bytes.data(), bytes.size()));
        EXPECT_TRUE(document.LoadHeaderAndRoot(*archive));
        model = dynamic_cast<ContainerProjectModel*>(document.Root());
    }
};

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
