// "WaveShaper" and "WaveShaper2" in projects written by the project tool and loaded by the
// plug-in's reader: the module's document carries its curve (the default points, or a formula)
// to the audio side, and a DC level through the main container comes out bent by it.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "document/CContainer.h"
#include "engine/ConnectPlugs.h"
#include "engine/TlAudioMaster.h"
#include "engine/ug_base.h"
#include "modulepanels/Ctl_WaveShape.h"
#include "modules/control/ug_vst_in.h"
#include "modules/control/ug_vst_out.h"
#include "modules/control/vst_io_host.h"
#include "shell/ContainerProjectModel.h"
#include "platform/archive/CArchive.h"
#include "registry/ModuleFactory.h"
#include "shell/CTessaLoomDocBase.h"
#include "tools/tessaloom-project/ProjectCompiler.h"
#include "tools/tessaloom-project/ProjectDescription.h"
#include "tools/loaded_project.h"
#include "panel/CGroup.h"
#include "panel/CMyTextLabel2.h"
#include "panel/it_visual_ob.h"

namespace {

std::string ShaperProject(const char* type, const char* shape) {
    std::string pins;
    if (shape != nullptr) pins = std::string(R"(, "pins": { "shape": ")") + shape + "\" }";
    return std::string(R"({ "main": { "name": "Shape", "inputs": ["In"], "outputs": ["Out"],
      "modules": [ { "id": "ws", "type": ")") +
           type + "\"" + pins + R"( } ],
      "lines": [ { "from": "io:In", "to": "ws:Signal In" }, { "from": "ws:Signal Out", "to": "io:Out" } ] } })";
}

CUG* FindShaper(tl_test::LoadedProject& p) {
    if (p.model == nullptr) return nullptr;
    auto* main = static_cast<ContainerMainContainer*>(p.model->FindMainContainer())->Container();
    for (CUG* m : main->ChildModules())
        if (dynamic_cast<Ctl_WaveShape*>(m) != nullptr) return m;
    return nullptr;
}

// The project built and run with a constant input (in volts); answers the output's last
// sample in volts.
struct running_shaper : tl_test::RunningProject {
    explicit running_shaper(const std::string& json, int32_t file_version = 115800)
        : RunningProject(json, file_version) {}
    float Volts(float volts_in) {
        std::vector<float> in(64, volts_in * 0.1f), out(64, 0.0f);
        float* ins[] = {in.data()};
        float* outs[] = {out.data()};
        for (int b = 0; b < 8; ++b) {
            if (host.out != nullptr) host.out->TakeHostBuffers(outs, 1);
            if (host.in != nullptr) host.in->TakeHostBuffers(ins, 1);
            master->ProcessBlock(64);
        }
        return out.back() * 10.0f;
    }
};

TEST(WaveShaperProject, TheDefaultPointsGiveOutputEqualToInput) {
    running_shaper r(ShaperProject("WaveShaper", nullptr));
    ASSERT_NE(FindShaper(r.project), nullptr);
    ASSERT_NE(r.root, nullptr);
    ASSERT_NE(r.host.in, nullptr);
    for (float v : {-5.0f, -3.3f, -1.0f, 0.0f, 0.7f, 2.5f, 4.9f}) EXPECT_NEAR(r.Volts(v), v, 0.015f) << v;
    // Above the table: entry 512, just short of +5 V.
    EXPECT_NEAR(r.Volts(7.0f), 4.985f, 0.002f);
}

TEST(WaveShaperProject, StoredPointsAndFormulasReachTheAudioSide) {
    struct case_t {
        const char* type;
        const char* shape;  // nullptr: the module's default
        float in;
        float expected;
        float tolerance;
    };
    const case_t cases[] = {
        {"WaveShaper2", nullptr, -5.0f, -4.9989f, 0.001f},
        {"WaveShaper2", "5 * sin(x/PI)", -5.0f, -4.9989f, 0.001f},
        {"WaveShaper2", "x * x / 5", -4.0f, 3.2f, 0.01f},
        {"WaveShaper2", "x +", 3.0f, 0.0f, 1e-6f},  // an invalid formula gives 0 V
        // An inverting curve of two points.
        {"WaveShaper", "(-5.0,5.0)(5.0,-5.0)", 2.0f, -2.0f, 0.05f},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + (c.shape != nullptr ? c.shape : "default"));
        running_shaper r(ShaperProject(c.type, c.shape));
        CUG* shaper = FindShaper(r.project);
        ASSERT_NE(shaper, nullptr);
        if (c.shape != nullptr) {
            auto* doc = dynamic_cast<Ctl_WaveShape*>(shaper);
            EXPECT_EQ(doc->GetShapeText(), std::u16string(c.shape, c.shape + std::char_traits<char>::length(c.shape)));
        }
        ASSERT_NE(r.root, nullptr);
        EXPECT_NEAR(r.Volts(c.in), c.expected, c.tolerance) << c.in;
    }
}

// The panel's drawing area (100 x 100 pixels) drags points: the end points keep their x, a
// point stops one unit short of its neighbour, and the rewritten text is the curve the engine
// module is built with.
TEST(WaveShaperPanel, DraggedPointsRewriteTheCurveWithinTheirBounds) {
    tl_test::LoadedProject p(ShaperProject("WaveShaper", nullptr), 115800);
    auto* doc = dynamic_cast<Ctl_WaveShape*>(FindShaper(p));
    ASSERT_NE(doc, nullptr);
    InstallGraphBuildHooks();
    p.model->HookUpHostIo();

    // Point 0 sits at the bottom left; dragged sideways it stays at x = 0.
    ASSERT_TRUE(doc->MouseDown(1, 99, 100, 100));
    EXPECT_EQ(doc->DraggedPoint(), 0);
    doc->MouseMove(41, 99, 100, 100);
    EXPECT_FLOAT_EQ(doc->Points()[0].x, 0.0f);
    doc->MouseUp();
    EXPECT_EQ(doc->DraggedPoint(), -1);
    EXPECT_FALSE(doc->MouseDown(30, 30, 100, 100));

    // Point 5 (0 V, 0 V) pushed right stops one unit before point 6, then moves down 1 V.
    ASSERT_TRUE(doc->MouseDown(50, 50, 100, 100));
    EXPECT_EQ(doc->DraggedPoint(), 5);
    doc->MouseMove(150, 50, 100, 100);
    EXPECT_FLOAT_EQ(doc->Points()[5].x, 59.0f);
    doc->MouseMove(150, 70, 100, 100);
    doc->MouseUp();
    EXPECT_EQ(doc->GetShapeText(),
              u"(-5.0,-5.0)(-4.0,-4.0)(-3.0,-3.0)(-2.0,-2.0)(-1.0,-1.0)(0.9,-1.0)(1.0,1.0)(2.0,2.0)(3.0,3.0)(4.0,4.0)"
              u"(5.0,5.0)");

    // The engine module built now plays the new curve: flat at -1 V from -1 V to 0.9 V.
    tl_test::IoHost host;
    TlAudioMaster master(&host);
    master.ChooseSubBlockSize(64);
    std::unique_ptr<ug_base> root(p.model->BuildDsp(master));
    ASSERT_NE(root, nullptr);
    master.Start(root.get());
    master.SetRunning(true);
    std::vector<float> in(64, 0.0f), out(64, 1.0f);
    float* ins[] = {in.data()};
    float* outs[] = {out.data()};
    for (int b = 0; b < 8; ++b) {
        host.out->TakeHostBuffers(outs, 1);
        host.in->TakeHostBuffers(ins, 1);
        master.ProcessBlock(64);
    }
    EXPECT_NEAR(out.back() * 10.0f, -1.0f, 0.02f);
    master.SetRunning(false);
    root->Close();
    root.reset();
    p.model->ForgetDsp();
}

TEST(WaveShaperPanel, AFormulaIsNotEditedByTheMouse) {
    tl_test::LoadedProject p(ShaperProject("WaveShaper2", nullptr), 115800);
    auto* doc = dynamic_cast<Ctl_WaveShape2*>(FindShaper(p));
    ASSERT_NE(doc, nullptr);
    EXPECT_FALSE(doc->MouseDown(0, 0, 100, 100));
    doc->MouseMove(50, 50, 100, 100);
    EXPECT_EQ(doc->GetShapeText(), u"5 * sin(x/PI)");
    // A formula that gives no number draws 0 V there.
    doc->SetShapeText(u"sqrt(x)");
    EXPECT_EQ(doc->CurveAt(-2.0), 0.0f);
    EXPECT_NEAR(doc->CurveAt(4.0), 2.0f, 1e-6f);
}

TEST(WaveShaperPanel, TheFormulasTextFieldShowsAndEditsTheFormula) {
    tl_test::LoadedProject p(ShaperProject("WaveShaper2", "x"), 115800);
    auto* doc = dynamic_cast<Ctl_WaveShape2*>(FindShaper(p));
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->FormulaText(), u"x");
    // The panel's field is bound to the formula: an edit there reaches the module.
    CGroupStack parent;
    doc->CreatePanelWidgets(&parent);
    CMyTextLabel3* field = nullptr;
    std::unique_ptr<it_visual_ob> it(parent.NewChildIterator());
    for (it->First(); !it->IsDone(); it->Next()) {
        std::unique_ptr<it_visual_ob> inner(it->Current()->NewChildIterator());
        for (inner->First(); !inner->IsDone(); inner->Next())
            if (auto* f = dynamic_cast<CMyTextLabel3*>(inner->Current())) field = f;
    }
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->Text().GetValue(), u"x");
    field->Text().SetValue(u"x * 2");
    EXPECT_EQ(doc->GetShapeText(), u"x * 2");
    EXPECT_NEAR(doc->CurveAt(2.0), 4.0f, 1e-6f);
    // And a formula set elsewhere shows in the field.
    doc->SetShapeText(u"-x");
    EXPECT_EQ(field->Text().GetValue(), u"-x");
}

// Before 95271 the module's record has no panel rectangle; before 111000 parameters are
// stored in their older form. Each loads as the module's document with its curve.
class WaveShaperRecord : public ::testing::TestWithParam<int32_t> {};

TEST_P(WaveShaperRecord, LoadsAsTheModulesDocumentWithItsCurve) {
    {
        tl_test::LoadedProject p(ShaperProject("WaveShaper", "(-5.0,5.0)(5.0,-5.0)"), GetParam());
        auto* doc = dynamic_cast<Ctl_WaveShape*>(FindShaper(p));
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(dynamic_cast<Ctl_WaveShape2*>(doc), nullptr);
        // The two points given; the rest stay at (0, 0).
        EXPECT_FLOAT_EQ(doc->Points()[0].x, 0.0f);
        EXPECT_FLOAT_EQ(doc->Points()[0].y, 0.0f);
        EXPECT_FLOAT_EQ(doc->Points()[1].x, 100.0f);
        EXPECT_FLOAT_EQ(doc->Points()[1].y, 100.0f);
        EXPECT_FLOAT_EQ(doc->Points()[2].x, 0.0f);
    }
    {
        tl_test::LoadedProject p(ShaperProject("WaveShaper2", nullptr), GetParam());
        auto* doc = dynamic_cast<Ctl_WaveShape2*>(FindShaper(p));
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(doc->GetShapeText(), u"5 * sin(x/PI)");
        EXPECT_NEAR(doc->CurveAt(-5.0), -4.9989f, 1e-3f);
    }
}

INSTANTIATE_TEST_SUITE_P(FileVersions, WaveShaperRecord, ::testing::Values(115800, 110000, 95271, 95000));

}  // namespace
