// "Multistage Env" from a project: the project tool writes its document class, the loader
// reads it, and the running module plays the shape the document object hands it, also after
// the shape is changed on the GUI side; with its gate low it stays silent whatever the shape.
// Shape texts from outside are read safely.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "document/CContainer.h"
#include "shell/ContainerProjectModel.h"
#include "engine/ConnectPlugs.h"
#include "registry/ModuleFactory.h"
#include "engine/TlAudioMaster.h"
#include "engine/UPlug.h"
#include "engine/ug_base.h"
#include "modulepanels/Ctl_Env_Edit.h"
#include "modules/signal/ug_envelope_ms.h"
#include "platform/archive/CArchive.h"
#include "shell/CTessaLoomDocBase.h"
#include "tools/tessaloom-project/ProjectCompiler.h"
#include "tools/loaded_project.h"
#include "tools/tessaloom-project/ProjectDescription.h"

namespace {

// ---- Shape text ----

TEST(EnvShape, DefaultShapeGivesThreePointsAndTheirSegmentTable) {
    // Starts at a value no parse gives (-1 stands for no sustain), so the check below proves that
    // ParseShape wrote it.
    int32_t sustain = -2;
    const auto points = Ctl_Env_Edit::ParseShape(Ctl_Env_Edit::kDefaultShape, &sustain);
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(sustain, 1);
    const auto table = Ctl_Env_Edit::BuildSegments(points, sustain);
    ASSERT_EQ(table.size(), 3u);
    // Each rate is the level change divided by the time since the point before, starting from
    // level 0 at time 0. The rise to 1.0 at 10 per second takes 0.1 s, the fall of 0.2 at 0.6667
    // takes 0.3 s, and the fall of 0.8 at 1.3333 takes 0.6 s.
    const env_segment expected[] = {{1.0f, 10.0f, 0}, {0.8f, 0.6667f, 1}, {0.0f, 1.3333f, 2}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(table[i].level, expected[i].level) << i;
        EXPECT_NEAR(table[i].rate, expected[i].rate, 1e-4f) << i;
        EXPECT_EQ(table[i].type, expected[i].type) << i;
    }
}

// One shape text and what the parser must make of it.
struct shape_case {
    const char* what;
    const char16_t* text;
    size_t points;
    // Index of the point that follows an "S", counted from 0, or -1 when no point is marked.
    int32_t sustain;
    // Level of point 0; checked only when the text gives at least one point, so the 0.0f of the
    // empty cases is a filler.
    float first_level;
};

// An "S" marks the pair after it, so the one in the second row gives index 1 and a trailing one
// gives -1. A malformed number still yields a point with 0 in its place, while a pair that never
// closes yields no point at all.
const shape_case kShapeCases[] = {
    {"two points at one time: the rate is taken over 0.0001 s", u"(0.5,0.5)(0.5,1.0)", 2, -1, 0.5f},
    {"sustain on the last point", u"(0.1,0.5)S(0.2,0.0)", 2, 1, 0.5f},
    {"a mark after the last pair marks nothing", u"(0.1,0.5)(0.2,0.0)S", 2, -1, 0.5f},
    {"no closing parenthesis: nothing", u"(0.1,0.5", 0, -1, 0.0f},
    {"closing parenthesis first: nothing", u")(0.1,0.5)", 0, -1, 0.0f},
    {"missing parts read as 0", u"(,)(0.2)", 2, -1, 0.0f},
    {"not numbers read as 0", u"(nan,inf)(x,y)", 2, -1, 0.0f},
    {"no opening parenthesis: the text before the comma", u"0.1,0.7)", 1, -1, 0.7f},
};

class EnvShapeCases : public ::testing::TestWithParam<shape_case> {};

TEST_P(EnvShapeCases, ParsesWhatIsThereAndNothingElse) {
    const shape_case& c = GetParam();
    int32_t sustain = -2;
    const auto points = Ctl_Env_Edit::ParseShape(c.text, &sustain);
    ASSERT_EQ(points.size(), c.points) << c.what;
    EXPECT_EQ(sustain, c.sustain) << c.what;
    if (!points.empty()) {
        EXPECT_FLOAT_EQ(points[0].level, c.first_level) << c.what;
    }
    // Runs for every row, so it also covers an empty point list and the "nan" and "inf" texts: one
    // non-finite or negative rate from these would otherwise go straight into the module's level.
    for (const env_segment& s : Ctl_Env_Edit::BuildSegments(points, sustain)) {
        EXPECT_TRUE(std::isfinite(s.level) && std::isfinite(s.rate)) << c.what;
        EXPECT_GE(s.rate, 0.0f) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, EnvShapeCases, ::testing::ValuesIn(kShapeCases));

// The times are absolute, so both points lie at 0.5 s and the plain quotient would divide by zero.
// With the step held at 0.0001 s or more, the rise of 0.5 gives a rate of 5000. The sustain output
// may be null here, as the caller passes -1 itself.
TEST(EnvShape, TwoPointsAtOneTimeUseTheSmallestTimeStep) {
    const auto table =
        Ctl_Env_Edit::BuildSegments(Ctl_Env_Edit::ParseShape(u"(0.5,0.5)(0.5,1.0)", nullptr), -1);
    ASSERT_EQ(table.size(), 2u);
    EXPECT_NEAR(table[1].rate, 0.5f / 0.0001f, 1.0f);
}

// 10000 pairs go in and exactly kMaxBreakpoints come out: a text that is too long is cut off, not
// refused.
TEST(EnvShape, AVeryLongTextKeepsABoundedNumberOfPoints) {
    std::u16string text;
    for (int i = 0; i < 10000; ++i) text += u"(0.001,0.5)";
    EXPECT_EQ(Ctl_Env_Edit::ParseShape(text, nullptr).size(), Ctl_Env_Edit::kMaxBreakpoints);
}

// ---- From a project ----

const char kEnvelopeJson[] = R"({
  "main": { "name": "Env", "outputs": ["Left"],
    "modules": [ { "id": "env", "type": "Multistage Env" } ],
    "lines": [ { "from": "env:Signal Out", "to": "io:Left" } ] } })";

// The "json" delimiter is needed because the shape texts contain a closing parenthesis followed by
// a quote, which would end a plain raw string early. "Given" lists no values, so it has to fall
// back on the parameter's own value.
const char kProgramShapesJson[] = R"json({
  "main": { "name": "Env", "outputs": ["Left"],
    "modules": [ { "id": "env", "type": "Multistage Env", "pins": { "shape": "(0.3,0.5)S(0.6,0.25)(2.0,0.0)" } } ],
    "lines": [ { "from": "env:Signal Out", "to": "io:Left" } ],
    "parameters": [ { "name": "Shape", "module": "env", "plug": "shape", "value": "(0.3,0.5)S(0.6,0.25)(2.0,0.0)" } ],
    "programs": [ { "name": "Short", "values": { "Shape": "(0.01,1.0)(0.05,0.0)" } }, { "name": "Given" } ] } })json";

// Compiles a project description to file bytes in memory and loads them back through the document
// classes, so a test sees what a written file would give. `bytes` is declared first and so
// destroyed last, after the archive built over it. `model` and `env` are plain pointers reached
// through `document` and must not be used after it.
struct loaded_envelope {
    std::vector<uint8_t> bytes;
    CTessaLoomDocBase document{nullptr};
    std::unique_ptr<CArchive> archive;
    ContainerProjectModel* model = nullptr;
    Ctl_Env_Edit* env = nullptr;

    // Failures here do not stop the test: gtest's ASSERT macros cannot be used in a constructor.
    // When the root is not the expected model or holds no envelope, `env` stays null, so each test
    // has to check it before use.
    explicit loaded_envelope(int32_t file_version, const char* json = kEnvelopeJson) {
        ProjectDescription d = ParseProjectDescription(json);
        d.settings.file_version = file_version;
        bytes = CompileProject(d, ModuleFactory::Instance(), false);
        // Installed before the load below, which has to produce a ContainerProjectModel as the
        // root for the cast to succeed.
        InstallContainerProjectReader();
        archive = std::make_unique<CArchive>(std::span<const uint8_t>(bytes.data(), bytes.size()));
        EXPECT_TRUE(document.LoadHeaderAndRoot(*archive));
        model = dynamic_cast<ContainerProjectModel*>(document.Root());
        if (model == nullptr) return;
        auto* main = static_cast<ContainerMainContainer*>(model->FindMainContainer())->Container();
        for (CUG* m : main->ChildModules())
            if (auto* e = dynamic_cast<Ctl_Env_Edit*>(m)) env = e;
    }
};

class EnvelopeProject : public ::testing::TestWithParam<int32_t> {};

TEST_P(EnvelopeProject, LoadsItsDocumentClassWithTheDefaultShape) {
    loaded_envelope p(GetParam());
    ASSERT_NE(p.env, nullptr);
    EXPECT_EQ(p.env->Breakpoints().size(), 3u);
    EXPECT_EQ(p.env->SustainIndex(), 1);
    EXPECT_EQ(p.env->GetValueText(), Ctl_Env_Edit::kDefaultShape);
}

INSTANTIATE_TEST_SUITE_P(FileVersions, EnvelopeProject, ::testing::Values(115800, 110000));

// Program 0 has a shape of its own, program 1 is named but has none, and program 100 is not listed
// in the project at all; the last two take the parameter's value.
TEST(EnvelopeProgramShapes, EachProgramLoadsItsShapeTextByteForByteAndKeepsItsEdits) {
    loaded_envelope p(115800, kProgramShapesJson);
    ASSERT_NE(p.env, nullptr);
    CContainer* main = static_cast<ContainerMainContainer*>(p.model->FindMainContainer())->Container();
    const struct {
        int32_t program;
        const char16_t* text;
        std::size_t points;
    } cases[] = {
        {0, u"(0.01,1.0)(0.05,0.0)", 2},
        {1, u"(0.3,0.5)S(0.6,0.25)(2.0,0.0)", 3},  // no value of its own: the parameter's
        {100, u"(0.3,0.5)S(0.6,0.25)(2.0,0.0)", 3},
    };
    // Checks the points as well as the text, since a program change has to parse the new shape
    // again and not just swap the string.
    for (const auto& c : cases) {
        main->SetCurrentProgram(c.program);
        EXPECT_EQ(p.env->GetValueText(), c.text) << c.program;
        EXPECT_EQ(p.env->Breakpoints().size(), c.points) << c.program;
    }
    // An edit stays with its program.
    main->SetCurrentProgram(1);
    // Edited while program 1 is current, then left and re-entered: program 0 must still show its
    // own text, and program 1 must bring back the edit and its two points instead of the
    // parameter's value.
    p.env->SetValueFromText(u"(0.2,0.9)(0.4,0.0)");
    main->SetCurrentProgram(0);
    EXPECT_EQ(p.env->GetValueText(), u"(0.01,1.0)(0.05,0.0)");
    main->SetCurrentProgram(1);
    EXPECT_EQ(p.env->GetValueText(), u"(0.2,0.9)(0.4,0.0)");
    EXPECT_EQ(p.env->Breakpoints().size(), 2u);

    // A "shape" pin alone gives every program that shape.
    loaded_envelope pin_only(115800, R"json({ "main": { "name": "Env", "outputs": ["Left"],
        "modules": [ { "id": "env", "type": "Multistage Env", "pins": { "shape": "S(0.5,0.5)(0.75,0.0)" } } ],
        "lines": [ { "from": "env:Signal Out", "to": "io:Left" } ] } })json");
    ASSERT_NE(pin_only.env, nullptr);
    CContainer* pin_main = static_cast<ContainerMainContainer*>(pin_only.model->FindMainContainer())->Container();
    // A low and a high program number; the project lists neither. The "S" before the first pair
    // gives sustain index 0.
    for (int32_t program : {0, 127}) {
        pin_main->SetCurrentProgram(program);
        EXPECT_EQ(pin_only.env->GetValueText(), u"S(0.5,0.5)(0.75,0.0)") << program;
        EXPECT_EQ(pin_only.env->SustainIndex(), 0) << program;
    }
}

// Parsing and compiling both happen inside the EXPECT_THROW, so the test holds whichever of the
// two refuses the pin.
TEST(EnvelopeProgramShapes, AShapeOnAnotherModuleTypeIsRefused) {
    const char json[] = R"json({ "main": { "name": "E", "outputs": ["Left"],
        "modules": [ { "id": "adsr", "type": "ADSR", "pins": { "shape": "(0.1,1.0)" } } ] } })json";
    EXPECT_THROW(CompileProject(ParseProjectDescription(json), ModuleFactory::Instance(), false), DescriptionError);
}

TEST(EnvelopeProjectRunning, TheModulePlaysTheShapeAndTakesAChangedOne) {
    loaded_envelope p(115800);
    ASSERT_NE(p.env, nullptr);
    // Pin values reach the module's inputs through hidden sources, as in the plug-in.
    InstallGraphBuildHooks();
    p.model->HookUpHostIo();
    TlAudioMaster master(nullptr);
    master.ChooseSubBlockSize(64);
    // The DSP object asked for below exists only once the graph is built, so GetDspObject comes
    // after this call.
    std::unique_ptr<ug_base> root(p.model->BuildDsp(master));
    ASSERT_NE(root, nullptr);
    auto* dsp = dynamic_cast<ug_envelope_ms*>(p.env->GetDspObject());
    ASSERT_NE(dsp, nullptr);
    master.Start(root.get());
    master.SetRunning(true);
    for (int i = 0; i < 4; ++i) master.ProcessBlock(64);
    // The module plays the very table the document object holds, not a copy: the pointers are
    // equal and the use count shows one user.
    const env_segment_table* first = p.env->TableHolder().Newest();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(dsp->TableInUse(), first);
    EXPECT_EQ(first->UseCount(), 1);
    // The gate (1 V by default) is high: the first segment rises at 10 per second.
    EXPECT_EQ(dsp->CurrentSegment(), 0);
    // Four blocks of 64 are 256 samples; at 10 per second and 44100 Hz the level is then about
    // 0.058, still well inside the first segment, which ends at 1.0.
    EXPECT_NEAR(dsp->Level(), 256 * 10.0f / 44100.0f, 1e-3f);

    // The edit makes a new table at once, but the module takes it over only while blocks are
    // processed. The loop allows up to 40 blocks, about 58 ms, and the old table's use count must
    // drop to 0 after the change.
    p.env->SetValueFromText(u"S(0.05,0.5)(0.2,0.0)");
    const env_segment_table* second = p.env->TableHolder().Newest();
    ASSERT_NE(second, first);
    for (int i = 0; i < 40 && dsp->TableInUse() != second; ++i) master.ProcessBlock(64);
    EXPECT_EQ(dsp->TableInUse(), second);
    EXPECT_EQ(first->UseCount(), 0);
    EXPECT_EQ(p.env->TableHolder().CollectReleased(), 0u);
    EXPECT_EQ(dsp->SustainSegment(), 0);
    // Tear-down order: stop, delete the graph, then have the model forget it, because the document
    // objects can still hand out pointers to DSP objects that are gone.
    master.SetRunning(false);
    root.reset();
    p.model->ForgetDsp();
}

// ---- Silent until a gate ----

// The document object hands the module its table when the graph is built and at every edit;
// an envelope that never had a gate stays silent through both, whether its shape ends above 0
// or not and whether it sustains or not, and after a gate it plays the shape.
struct silent_case {
    const char* what;
    const char* shape;       // in the project
    const char16_t* edited;  // typed while the gate is low, and played after the gate
    struct point {
        double seconds;  // after the gate rises (it falls after 1 s)
        float level;
    } after_gate[4];
};

// The expected levels follow the edited text, not the project's. For S(0.1,0.5)(0.2,0.6): halfway
// up the first segment at 0.05 s is 0.25, the sustain holds 0.5 at 0.5 s, the gate falls at 1 s,
// and halfway through the last 0.1 s segment, at 1.05 s, the level is 0.55 before it settles at
// 0.6. Without a sustain mark the shape runs through regardless of when the gate falls.
const silent_case kSilentCases[] = {
    {"one point above 0", "(0.2,0.5)", u"(0.2,0.7)", {{0.1, 0.35f}, {0.5, 0.7f}, {1.5, 0.7f}, {1.9, 0.7f}}},
    {"ending above 0, no sustain", "(0.2,0.7)(0.4,0.3)", u"(0.2,0.7)(0.4,0.4)",
     {{0.1, 0.35f}, {0.3, 0.55f}, {0.6, 0.4f}, {1.5, 0.4f}}},
    {"ending at 0, no sustain", "(0.1,1.0)(0.3,0.0)", u"(0.1,0.8)(0.3,0.0)",
     {{0.05, 0.4f}, {0.2, 0.4f}, {0.5, 0.0f}, {1.5, 0.0f}}},
    {"ending above 0, sustain", "S(0.1,0.5)(0.2,0.7)", u"S(0.1,0.5)(0.2,0.6)",
     {{0.05, 0.25f}, {0.5, 0.5f}, {1.05, 0.55f}, {1.5, 0.6f}}},
    {"ending at 0, sustain", "S(0.1,0.5)(0.3,0.0)", u"S(0.1,0.4)(0.3,0.0)",
     {{0.05, 0.2f}, {0.5, 0.4f}, {1.1, 0.2f}, {1.5, 0.0f}}},
};

// gtest finds this by its name and uses it to print the parameter, which would otherwise show as
// raw bytes.
void PrintTo(const silent_case& c, std::ostream* os) {
    *os << c.what;
}

// The gate as a typed 0, or from the host's input at 0 V (raised to 5 V for a second after
// half a second, when `gate_from_host`).
class EnvelopeSilentUntilGate : public ::testing::TestWithParam<std::tuple<silent_case, bool>> {};

TEST_P(EnvelopeSilentUntilGate, NoGateNoSoundThenTheShape) {
    const silent_case& c = std::get<0>(GetParam());
    const bool gate_from_host = std::get<1>(GetParam());
    SCOPED_TRACE(testing::Message() << c.what << (gate_from_host ? ", gate from the host" : ", gate typed 0"));
    // The two variants differ in two places: a typed gate adds a "Gate" pin of 0 and no line, a
    // host gate adds a line from io:Gate and no pin. The container declares the "Gate" input
    // either way, so the host's input object can be fed in both.
    const std::string json = std::string(R"json({ "main": { "name": "Env", "inputs": ["Gate"], "outputs": ["Left"],
        "modules": [ { "id": "env", "type": "Multistage Env", "pins": { "shape": ")json") +
                             c.shape + (gate_from_host ? "\" } } ]," : R"(", "Gate": "0" } } ],)") + R"json(
        "lines": [ { "from": "env:Signal Out", "to": "io:Left" })json" +
                             (gate_from_host ? R"(, { "from": "io:Gate", "to": "env:Gate" })" : "") + "] } }";
    tl_test::RunningProject r(json.c_str());
    ASSERT_NE(r.root, nullptr);
    ASSERT_NE(r.host.out, nullptr);
    Ctl_Env_Edit* env = nullptr;
    auto* main = static_cast<ContainerMainContainer*>(r.project.model->FindMainContainer())->Container();
    for (CUG* m : main->ChildModules())
        if (auto* e = dynamic_cast<Ctl_Env_Edit*>(m)) env = e;
    ASSERT_NE(env, nullptr);

    // 22016 is 344 blocks of 64, so the run up to kRise ends exactly there. kFall is not a
    // multiple of 64 and lands inside a block, which is why the gate is worked out sample by
    // sample.
    constexpr int64_t kRise = 22016, kFall = kRise + 44100;  // a block boundary, then 1 s later
    std::vector<float> out;
    std::vector<float> gate(64), block(64);
    float* ins[] = {gate.data()};
    float* outs[] = {block.data()};
    // Runs whole blocks until `out` holds at least `end` samples, so it can overshoot by up to 63.
    // The length of `out` doubles as the clock. Both buffers are handed over again before each
    // block.
    auto run_to = [&](int64_t end) {
        while (static_cast<int64_t>(out.size()) < end) {
            const auto t = static_cast<int64_t>(out.size());
            // A host sample of 0.5 is the 5 V gate; with a typed gate the input stays at 0.
            for (int64_t i = 0; i < 64; ++i)
                gate[i] = gate_from_host && t + i >= kRise && t + i < kFall ? 0.5f : 0.0f;
            r.host.out->TakeHostBuffers(outs, 1);
            r.host.in->TakeHostBuffers(ins, 1);
            r.master->ProcessBlock(64);
            out.insert(out.end(), block.begin(), block.end());
        }
    };
    auto peak = [&](int64_t from, int64_t to) {
        float p = 0.0f;
        for (int64_t i = from; i < to; ++i) p = std::max(p, std::fabs(out[static_cast<size_t>(i)]));
        return p;
    };
    // 11008 is 172 whole blocks. The silence checks ask for exactly 0, so even a single small
    // sample from the table hand-over at build or edit would fail them.
    run_to(11008);
    EXPECT_EQ(peak(0, 11008), 0.0f) << "before the edit";
    env->SetValueFromText(c.edited);
    run_to(kRise);
    EXPECT_EQ(peak(0, kRise), 0.0f) << "after the edit";
    run_to(kRise + 2 * 44100);
    // With the gate typed as 0 there is nothing to play, so the whole run has to be silent, past
    // the time when the other variant's gate rises.
    if (!gate_from_host) {
        EXPECT_EQ(peak(0, static_cast<int64_t>(out.size())), 0.0f);
        return;
    }
    for (const auto& p : c.after_gate) {
        const auto at = kRise + static_cast<int64_t>(p.seconds * 44100.0);
        // The tolerance also allows for a slight delay: on the steepest slope checked, 8 per
        // second, 0.01 is about 55 samples.
        EXPECT_NEAR(out[static_cast<size_t>(at)], p.level, 0.01f) << p.seconds << " s after the gate";
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, EnvelopeSilentUntilGate,
                         ::testing::Combine(::testing::ValuesIn(kSilentCases), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<silent_case, bool>>& info) {
                             // gtest accepts only letters, digits and underscores in these names,
                             // so the rest is dropped: "one point above 0" becomes
                             // "onepointabove0_GateFromHost". The descriptions must stay different
                             // after that, as duplicate names are refused.
                             std::string name;
                             for (const char* p = std::get<0>(info.param).what; *p != 0; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             return name + (std::get<1>(info.param) ? "_GateFromHost" : "_GateTyped0");
                         });

}  // namespace
