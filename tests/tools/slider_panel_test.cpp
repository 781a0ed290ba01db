// The "Slider" module's panel object on a project made by the project tool: the value it
// reads for each appearance (buttons snap to the nearer end of the range), the normalised
// value over the parameter's range, text input, and which widgets each appearance shows.

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "document/CContainer.h"
#include "panel/CMyBmpCtrl3.h"
#include "panel/CMyButton.h"
#include "panel/CMyEdit.h"
#include "panel/CMySliderCtrl.h"
#include "panel/Ctl_Slider.h"
#include "params/CPatchManager.h"
#include "params/PatchParameter_base.h"
#include "platform/Text.h"
#include "shell/ContainerProjectModel.h"
#include "tests/tools/loaded_project.h"

namespace {

// An appearance past the list's items (as a damaged project may hold) is kept as given.
std::string slider_project(const std::string& lo, const std::string& hi, int appearance, bool readout) {
    // lo and hi are pasted into JSON strings unescaped, so they must be plain number text. lo is
    // also the parameter's value, so the slider starts at its minimum.
    return R"({ "settings": { "unchecked_list_values": true }, "main": { "name": "S", "outputs": ["Left"],
      "modules": [ { "id": "s", "type": "Slider", "name": "S",
        "pins": { "Lo Value": ")" +
           lo + R"(", "Hi Value": ")" + hi + R"(", "Appearance": ")" + std::to_string(appearance) +
           R"(", "Show Readout": ")" + (readout ? "1" : "0") + R"(" } } ],
      "lines": [ { "from": "s:Signal Out", "to": "io:Left" } ],
      "parameters": [ { "name": "S", "module": "s", "plug": "patchValue", "value": ")" +
           lo + R"(", "host": true } ] } })";
}

// Returns the first slider among the main container's direct children, or nullptr if there is
// none. The pointer is only good while the project lives.
Ctl_Slider* find_slider(tl_test::LoadedProject& project) {
    CContainer* main = static_cast<ContainerMainContainer*>(project.model->FindMainContainer())->Container();
    for (CUG* m : main->ChildModules())
        if (auto* s = dynamic_cast<Ctl_Slider*>(m)) return s;
    return nullptr;
}

// Stores a value in the range 0 to 1 under each listed appearance and reads it back. Buttons round
// on reading: 0.6 reads 1.0 and 0.4 reads 0.0, while the knobs and appearance -1 return what was
// stored.
TEST(SliderPanel, ReadsSnapToTheNearerEndOnlyForButtonAppearances) {
    struct Case {
        int appearance;
        double stored;
        double read;
    } cases[] = {
        {Ctl_Slider::kButtonToggle, 0.6, 1.0},
        {Ctl_Slider::kSmallKnob, 0.6, 0.6},
        {Ctl_Slider::kButton, 0.5, 1.0},  // a tie gives the maximum
        {Ctl_Slider::kSmallButton, 0.4, 0.0},
        {Ctl_Slider::kPlainButton, 0.7, 1.0},
        {Ctl_Slider::kSmallButtonToggle, 0.2, 0.0},
        {Ctl_Slider::kKnob, 0.4, 0.4},
        {-1, 0.6, 0.6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.appearance);
        tl_test::LoadedProject project(slider_project("0", "1", c.appearance, true).c_str());
        Ctl_Slider* s = find_slider(project);
        ASSERT_NE(s, nullptr);
        s->SetRealValue(-1, c.stored);
        // The stored value must be unrounded for the buttons too, which places the snapping in
        // GetRealValue and not in SetRealValue.
        EXPECT_NEAR(s->StoredValue(), c.stored, 1e-6);
        EXPECT_NEAR(s->GetRealValue(-1), c.read, 1e-6);
    }
}

// With a range of -5 to 5, a normalised n stands for -5 + n * 10, so 0.25 is -2.5 and the value 0
// normalises to 0.5. Values outside the range give the nearer end: 9 reads 1 and -7 reads 0.
TEST(SliderPanel, NormalisedValueFollowsTheParameterRange) {
    tl_test::LoadedProject project(slider_project("-5", "5", Ctl_Slider::kKnob, true).c_str());
    Ctl_Slider* s = find_slider(project);
    ASSERT_NE(s, nullptr);
    EXPECT_FLOAT_EQ(s->Minimum(), -5.0f);
    EXPECT_FLOAT_EQ(s->Maximum(), 5.0f);
    s->SetNormalized(0.25f);
    EXPECT_NEAR(s->StoredValue(), -2.5, 1e-6);
    EXPECT_EQ(s->NormalizedToText(0.25f), u"-2.500");
    struct Case {
        double value;
        float normalized;
    } cases[] = {{-5.0, 0.0f}, {0.0, 0.5f}, {5.0, 1.0f}, {9.0, 1.0f}, {-7.0, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        s->SetRealValue(-1, c.value);
        EXPECT_FLOAT_EQ(s->GetNormalized(), c.normalized);
    }
    // Text: a plain decimal number (blanks around allowed) fitted to the range; any other text
    // changes nothing.
    const struct {
        const char16_t* text;
        double stored;
    } texts[] = {{u"3.25", 3.25}, {u"loud", 3.25}, {u" ", 3.25}, {u"5e1", 3.25}, {u"1,5", 3.25},
                 {u" -2 ", -2.0}, {u"50", 5.0}, {u"", 5.0}, {u"0x1", 5.0}};
    // The rows run in order on one slider, so after a rejected text the value left by the last
    // accepted one must still stand: 3.25 holds until " -2 ", and "50", fitted to 5, holds through
    // "0x1". Moving a row changes what its neighbours should expect.
    for (const auto& t : texts) {
        SCOPED_TRACE(platform::utf16_to_utf8(t.text));
        s->SetValueFromText(t.text);
        EXPECT_NEAR(s->StoredValue(), t.stored, 1e-6);
    }
}

// A bare parent for CreatePanelWidgets to fill. The children are deleted in this destructor
// because children_ and the NewChildIterator override still exist here; in the base class's
// destructor both would be gone.
class Holder : public CPaintObject {
public:
    Holder() : CPaintObject(nullptr) {}
    ~Holder() override { DeleteOwnedChildren(); }
    it_visual_ob* NewChildIterator() override { return new it_visual_ob_list(children_); }
    std::list<CVisualOb*> children_;
};

// NewChildIterator hands out a new object that the caller must delete, hence the unique_ptr. The
// widgets in the result still belong to their parent.
std::vector<CVisualOb*> children_of(CVisualOb& v) {
    std::vector<CVisualOb*> out;
    std::unique_ptr<it_visual_ob> it(v.NewChildIterator());
    for (it->First(); !it->IsDone(); it->Next()) out.push_back(it->Current());
    return out;
}

// Builds the widgets of each listed appearance under a fresh Holder and checks their number, types
// and order: the main widget first, if there is one, and the readout last. toggle is compared only
// for bitmaps.
TEST(SliderPanel, EachAppearanceShowsItsWidgetAndTheReadoutWhenAsked) {
    enum kind { none, native_slider, bitmap, push_button };
    struct Case {
        int appearance;
        bool readout;
        kind main;
        bool toggle;
    } cases[] = {
        {-1, true, none, false},  // None: only the readout
        {-1, false, none, false},
        {0, true, native_slider, false},
        {1, true, bitmap, false},
        {3, false, bitmap, false},
        {5, true, bitmap, true},
        {6, true, push_button, false},
        {9, true, bitmap, true},
        {10, true, none, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.appearance << " readout " << c.readout);
        tl_test::LoadedProject project(slider_project("0", "10", c.appearance, c.readout).c_str());
        Ctl_Slider* s = find_slider(project);
        ASSERT_NE(s, nullptr);
        // Declared after project, so the widgets are destroyed before the slider they were made
        // from.
        Holder parent;
        s->CreatePanelWidgets(&parent, 0);
        ASSERT_EQ(parent.children_.size(), 1u);
        std::vector<CVisualOb*> widgets = children_of(*parent.children_.front());
        // Appearance 1 with a readout expects 2 widgets, appearance 10 with a readout 1, and
        // appearance -1 without one 0. The check on this number is what makes widgets[0] and
        // back() valid below.
        const size_t expected = (c.main != none ? 1u : 0u) + (c.readout ? 1u : 0u);
        ASSERT_EQ(widgets.size(), expected);
        if (c.main == native_slider) {
            EXPECT_NE(dynamic_cast<CMySliderCtrl*>(widgets[0]), nullptr);
        }
        if (c.main == push_button) {
            EXPECT_NE(dynamic_cast<CMyButton*>(widgets[0]), nullptr);
        }
        if (c.main == bitmap) {
            auto* b = dynamic_cast<CMyBmpCtrl3*>(widgets[0]);
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->GetToggleMode(), c.toggle);
        }
        if (c.readout) {
            auto* edit = dynamic_cast<CMyEdit*>(widgets.back());
            ASSERT_NE(edit, nullptr);
            // The readout must be bound to the slider itself; the cast gives the slider's
            // generic_parameter base for the comparison.
            EXPECT_EQ(edit->GetParameter(), static_cast<generic_parameter*>(s));
        }
    }
}

// A bitmap knob follows the parameter's normalised value and writes it back.
TEST(SliderPanel, TheKnobIsBoundToThePatchParameter) {
    tl_test::LoadedProject project(slider_project("4", "10", Ctl_Slider::kKnob, false).c_str());
    Ctl_Slider* s = find_slider(project);
    ASSERT_NE(s, nullptr);
    Holder parent;
    s->CreatePanelWidgets(&parent, 0);
    auto* knob = dynamic_cast<CMyBmpCtrl3*>(children_of(*parent.children_.front()).at(0));
    ASSERT_NE(knob, nullptr);
    // In the range 4 to 10, the value 7 is (7 - 4) / 6 = 0.5. The test does not refresh the knob,
    // so its pin has to follow the parameter without help.
    s->SetRealValue(-1, 7.0);
    EXPECT_NEAR(knob->PositionPin().GetValue(), 0.5f, 1e-5);
    EXPECT_NEAR(s->GetPatchManager()->FindParameter(s, 0)->GetNormalized(), 0.5f, 1e-5);
    // What the knob writes (as a drag does once it is on a panel).
    knob->PositionPin().SetValue(0.25f);
    // The way back is checked after this call: a pin value of 0.25 has to arrive as 4 + 0.25 * 6 =
    // 5.5.
    knob->PositionPin().NotifyUpdate();
    EXPECT_NEAR(s->StoredValue(), 5.5, 1e-5);
}

}  // namespace
