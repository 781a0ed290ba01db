// The display and text entry document objects of a loaded project: what the meters report
// for the values their modules send, and which text entries offer a browse button.

#include <gtest/gtest.h>

#include <string>

#include "document/CContainer.h"
#include "document/IPlug.h"
#include "document/values/variable.h"
#include "panel/Ctl_LED.h"
#include "panel/Ctl_Text.h"
#include "panel/Ctl_VoltMeter.h"
#include "shell/ContainerProjectModel.h"
#include "tools/loaded_project.h"

namespace {

// Each test loads this project afresh and works on its document objects alone, with no DSP graph
// or audio master running. Modules are found by title; a reading is made by writing into the
// variable behind a meter's value pin and is then read back through the control. The wiring is
// test data too: Plain feeds a command, File feeds a wave player's file name and Alone feeds
// nothing, while Names holds a different text in each of the two programs.
constexpr const char* kJson = R"({
  "settings": { "unique_id": "TLdp", "program_count": 2 },
  "main": { "name": "Displays", "outputs": ["Left"],
    "modules": [
      { "id": "led", "type": "LED Indicator", "name": "Led" },
      { "id": "peak", "type": "Peak Meter", "name": "Peak" },
      { "id": "volts", "type": "Volt Meter", "name": "Volts" },
      { "id": "alone", "type": "Text Entry", "name": "Alone" },
      { "id": "plain", "type": "Text Entry", "name": "Plain" },
      { "id": "file", "type": "Text Entry", "name": "File" },
      { "id": "names", "type": "Text Entry", "name": "Program Name",
        "pins": { "Ignore Program Change": "0" } },
      { "id": "cmd", "type": "OS Command" },
      { "id": "player", "type": "Wave Player" } ],
    "lines": [
      { "from": "plain:Text Out", "to": "cmd:Command" },
      { "from": "file:Text Out", "to": "player:File Name" },
      { "from": "player:Left Out", "to": "io:Left" } ],
    "parameters": [
      { "name": "Names", "module": "names", "plug": "patchValue", "value": "First" } ],
    "programs": [
      { "name": "A", "values": { "Names": "First" } },
      { "name": "B", "values": { "Names": "Second" } } ] } })";

struct Displays : ::testing::Test {
    tl_test::LoadedProject project{kJson};
    // Points into the project's document, so it must not be used beyond the fixture's lifetime.
    CContainer* main = nullptr;
    // A fatal failure here makes GoogleTest skip the test body, so the tests use main unchecked.
    void SetUp() override {
        ASSERT_NE(project.model, nullptr);
        main = static_cast<ContainerMainContainer*>(project.model->FindMainContainer())->Container();
        ASSERT_NE(main, nullptr);
    }
    // Returns the first child with this title. A miss records a failure and yields null, which
    // passes through the callers' dynamic_cast as null.
    CUG* module(const char16_t* title) {
        for (CUG* m : main->ChildModules())
            if (m->GetTitle() == title) return m;
        ADD_FAILURE() << "no module";
        return nullptr;
    }
    // What the module's audio side delivers to its GUI-side "patchValue" output.
    static void deliver(CUG& m, float value) {
        // The LED's pin id serves the peak and volt meters as well.
        IPlug* gui_out = m.FindPlugByPinId(Ctl_LED::kValuePin);
        // A failed ASSERT leaves only this function; the calling test carries on and reads
        // whatever value the control already had.
        ASSERT_NE(gui_out, nullptr);
        auto* v = dynamic_cast<variable_base<float, MetaData_none>*>(gui_out->GetSdk2Variable());
        ASSERT_NE(v, nullptr) << "the object's own value variable";
        v->SetValue(value, nullptr);
    }
};

TEST_F(Displays, MetersReportTheirPinValuesInTheirUnits) {
    const struct {
        const char16_t* title;
        float pin;
        double real;
        const char16_t* text;
    } cases[] = {
        {u"Peak", 5.0f, 0.05, u"0.050"},  // the peak meter's pin value is x 100
        // The parameter's 0..10 holds the LED's lit value at 10, and the pin shows the value taken.
        {u"Led", 100.0f, 10.0, u"10.00"},   {u"Volts", 0.25f, 0.25, u"0.250"},  // "%.3f" below 1
        {u"Volts", 42.0f, 42.0, u"42.00"},                                       // "%.2f" below 100
        {u"Volts", 123.0f, 123.0, u"123.0"},
    };
    // Volts comes up three times on the same object, so each delivery has to replace the previous
    // reading.
    for (const auto& c : cases) {
        auto* control = dynamic_cast<CControl*>(module(c.title));
        ASSERT_NE(control, nullptr);
        deliver(*control, c.pin);
        // The message takes four characters of the title. "Led" has three, so its terminating null
        // is included; a shorter title would be read past its end.
        EXPECT_DOUBLE_EQ(control->GetRealValue(0), c.real) << std::string(c.title, c.title + 4);
        EXPECT_EQ(control->GetValueText(), c.text);
        EXPECT_EQ(control->GetPatchCount(), 1) << "displays do not follow programs";
    }
}

TEST_F(Displays, OnlyATextEntryFeedingAFileNameOffersBrowsing) {
    const struct {
        const char16_t* title;
        bool browse;
    } cases[] = {{u"Alone", false}, {u"Plain", false}, {u"File", true}};
    for (const auto& c : cases) {
        auto* text = dynamic_cast<Ctl_Text*>(module(c.title));
        ASSERT_NE(text, nullptr);
        // Plain is wired and still expects false: a connection alone is not enough, its
        // destination decides.
        EXPECT_EQ(text->FeedsFileName(), c.browse) << std::string(c.title, c.title + 4);
    }
}

TEST_F(Displays, ProgramNameEntryListsEveryProgramsText) {
    auto* names = dynamic_cast<Ctl_Text*>(module(u"Program Name"));
    ASSERT_NE(names, nullptr);
    ASSERT_EQ(names->GetPatchCount(), 128);
    const std::u16string list = names->GetEnumListText();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that leaves the remaining entries open.
    EXPECT_EQ(list.rfind(u"First=0,Second=1,", 0), 0u) << std::string(list.begin(), list.begin() + 40);
    // The highest index of 128 patches counted from 0.
    EXPECT_EQ(names->GetMaximum(), 127);
    auto* alone = dynamic_cast<Ctl_Text*>(module(u"Alone"));
    EXPECT_EQ(alone->GetEnumListText(), u"");

    // A new sample text rebuilds the panel (code 7 to the container); the same one does not.
    int rebuilds = 0;
    struct listener : Notifiable {
        int* count;
        explicit listener(int* c) : count(c) {}
        // The comparison adds 1 for code 7 and 0 for other codes.
        void OnNotify(Notifier*, int32_t code, int32_t) override { *count += code == 7; }
    } l(&rebuilds);
    main->AddClient(&l);
    alone->SetSampleText(u"xxx");
    EXPECT_EQ(rebuilds, 0);
    alone->SetSampleText(u"wider sample");
    EXPECT_EQ(rebuilds, 1);
    // The listener is a local that main outlives, so it has to be detached before the test
    // returns.
    main->RemoveClient(&l);
}

}  // namespace
