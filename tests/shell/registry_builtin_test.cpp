// The built-in registrations as a whole: after start-up the registry holds exactly these ids,
// each with its final flags (constructor bits included), string ids, texts, document factory
// and pins.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "registry/BuiltinModules.h"
#include "registry/ModuleFactory.h"

namespace {

// Sorts document factories by what the test can name: CUG and CUG2 demand exactly CreateCUG or
// CreateCUG2, while other accepts a non-null factory that is neither, so it does not tell which
// one a type has.
enum class doc_kind { CUG, CUG2, other };

// One row holds what the getters of a registered type must return. An empty text is a real
// expectation, not a blank to be skipped: Button has name id 0 and must still answer an empty
// name.
struct expected_type {
    const char* id;
    // The whole word is compared, so an extra bit fails as surely as a missing one. Container's
    // 0x183 is 0x100, 0x80, 0x2 and 0x1 together.
    uint32_t flags;
    uint32_t name_id;
    uint32_t group_id;
    // Compared with GetName, the resolved name, and not with the raw text that GetNameText
    // returns. The two can differ: Container resolves to an empty name while its raw text is
    // Container.
    std::u16string_view name;
    std::u16string_view group;
    doc_kind document;
    // Independent of the document kind: TL Patch Automator and Panel Group2 both use CreateCUG2,
    // yet only the first of them expects a DSP object.
    bool has_engine_side;
};

// Row order carries no meaning, since the tests compare sets or look types up by id. Ids must be
// distinct and the row count must equal kBuiltinIdCount, so a new built-in module needs its row
// and the raised constant together.
const expected_type kExpected[] = {
    {"Container", 0x183, 403, 0, u"", u"", doc_kind::other, true},
    {"VST Plugin", 0x1188, 440, 32829, u"", u"", doc_kind::other, true},
    {"Image2", 0x180, 0, 0, u"Image2", u"Sub-Controls", doc_kind::CUG2, false},
    {"ImageJoystick", 0x180, 0, 0, u"Joystick Image2", u"Sub-Controls", doc_kind::CUG2, false},
    {"ImageTinted", 0x180, 0, 0, u"Tinted Image2", u"Sub-Controls", doc_kind::CUG2, false},
    {"Panel Group2", 0x80, 0, 0, u"Panel Group2", u"Controls", doc_kind::CUG2, false},
    {"TL Patch Automator", 0x21C0, 415, 292, u"", u"", doc_kind::CUG2, true},
    {"Step Sequencer", 0x1180, 444, 32829, u"", u"", doc_kind::other, true},
    {"8 Stage Env", 0x1100, 450, 32829, u"", u"", doc_kind::CUG, true},
    {"Float Adder2", 0x1008, 474, 32829, u"", u"", doc_kind::CUG, true},
    {"MIDI Adder2", 0x1008, 474, 32829, u"", u"", doc_kind::CUG, true},
    {"ADSR", 0x1100, 402, 144, u"", u"", doc_kind::CUG, true},
    {"Clipper", 0x1100, 419, 317, u"", u"", doc_kind::CUG, true},
    {"List Entry", 0x1180, 407, 32828, u"", u"", doc_kind::other, true},
    {"Comparator", 0x1100, 498, 303, u"", u"", doc_kind::CUG, true},
    {"Control Plugs", 0x1100, 521, 32829, u"", u"", doc_kind::other, true},
    {"X-Mix", 0x1100, 442, 303, u"", u"", doc_kind::CUG, true},
    {"Trigger to MIDI", 0x1100, 484, 292, u"", u"", doc_kind::CUG, true},
    {"Delay", 0x1100, 417, 32829, u"", u"", doc_kind::CUG, true},
    {"Delay2", 0x1100, 517, 317, u"", u"", doc_kind::CUG, true},
    {"Denormal Detector", 0x1100, 505, 324, u"", u"", doc_kind::CUG, true},
    {"Denormal Cleaner", 0x1100, 504, 324, u"", u"", doc_kind::CUG, true},
    {"Drum Trigger", 0x1160, 414, 292, u"", u"", doc_kind::CUG, true},
    {"Multistage Env", 0x1180, 496, 32829, u"", u"", doc_kind::other, true},
    {"Feedback Delay", 0x1100, 524, 324, u"", u"", doc_kind::other, true},
    {"1 Pole HP", 0x1100, 501, 301, u"", u"", doc_kind::CUG, true},
    {"1 Pole LP", 0x1100, 458, 301, u"", u"", doc_kind::CUG, true},
    {"All Pass", 0x1100, 467, 301, u"", u"", doc_kind::CUG, true},
    {"Moog Filter", 0x1100, 448, 301, u"", u"", doc_kind::CUG, true},
    {"Parametric EQ", 0x1100, 509, 32829, u"", u"", doc_kind::CUG, true},
    {"SV Filter", 0x1100, 412, 301, u"", u"", doc_kind::CUG, true},
    {"Fixed Values", 0x1100, 462, 32828, u"", u"", doc_kind::CUG, true},
    {"FloatToVolts", 0x100, 141, 299, u"", u"", doc_kind::CUG, true},
    {"Freq Analyser", 0x1180, 468, 32828, u"", u"", doc_kind::other, true},
    {"Inverter", 0x1100, 426, 144, u"", u"", doc_kind::CUG, true},
    {"IO Mod", 0x1106, 404, 0, u"", u"", doc_kind::CUG, true},
    {"Peak Meter", 0x1180, 460, 32829, u"", u"", doc_kind::other, true},
    {"LED Indicator", 0x1180, 449, 32829, u"", u"", doc_kind::other, true},
    {"Binary Counter", 0x1100, 482, 325, u"", u"", doc_kind::CUG, true},
    {"Step Counter2", 0x1100, 525, 325, u"", u"", doc_kind::CUG, true},
    {"Step Counter", 0x1100, 493, 32829, u"", u"", doc_kind::CUG, true},
    {"Decade Counter", 0x1100, 483, 32829, u"", u"", doc_kind::CUG, true},
    {"NOR Gate", 0x1100, 357, 325, u"", u"", doc_kind::CUG, true},
    {"NAND Gate", 0x1100, 455, 325, u"", u"", doc_kind::CUG, true},
    {"XOR Gate", 0x1100, 454, 325, u"", u"", doc_kind::CUG, true},
    {"OR Gate", 0x1100, 453, 325, u"", u"", doc_kind::CUG, true},
    {"AND Gate", 0x1100, 452, 325, u"", u"", doc_kind::CUG, true},
    {"NOT Gate", 0x1100, 456, 325, u"", u"", doc_kind::CUG, true},
    {"Shift Register", 0x1100, 485, 325, u"", u"", doc_kind::CUG, true},
    {"Ceil", 0x1100, 512, 312, u"", u"", doc_kind::CUG, true},
    {"Divide", 0x1100, 507, 312, u"", u"", doc_kind::CUG, true},
    {"Floor", 0x1100, 511, 312, u"", u"", doc_kind::CUG, true},
    {"Multiply", 0x1100, 506, 312, u"", u"", doc_kind::CUG, true},
    {"Subtract", 0x1100, 508, 312, u"", u"", doc_kind::CUG, true},
    {"MIDI Automator", 0x1140, 490, 32829, u"", u"", doc_kind::other, true},
    {"MIDI Automator Output", 0x1008, 491, 32829, u"", u"", doc_kind::CUG, true},
    {"Controllers", 0x1100, 431, 292, u"", u"", doc_kind::CUG, true},
    {"MIDI Filter", 0x1100, 492, 292, u"", u"", doc_kind::CUG, true},
    {"MIDI In", 0x1100, 416, 292, u"", u"", doc_kind::CUG, true},
    {"KeyBoard", 0x1180, 464, 32828, u"", u"", doc_kind::other, true},
    {"MIDI Monitor", 0x1180, 477, 292, u"", u"", doc_kind::other, true},
    {"MIDI Out", 0x1100, 430, 292, u"", u"", doc_kind::CUG, true},
    {"MIDI Player", 0x1100, 408, 292, u"", u"", doc_kind::CUG, true},
    {"MIDI Recorder", 0x1100, 481, 32829, u"", u"", doc_kind::CUG, true},
    {"Midi to CV", 0x1160, 409, 292, u"", u"", doc_kind::CUG, true},
    {"Monitor", 0x1180, 420, 324, u"", u"", doc_kind::other, true},
    {"Monostable", 0x1100, 489, 325, u"", u"", doc_kind::CUG, true},
    {"Ring Modulator", 0x1100, 461, 317, u"", u"", doc_kind::CUG, true},
    {"Level Adj", 0x1100, 411, 303, u"", u"", doc_kind::CUG, true},
    {"Button", 0x1108, 0, 32829, u"", u"", doc_kind::CUG, true},
    {"Switch_obs", 0x1108, 0, 32829, u"", u"", doc_kind::CUG, true},
    {"Switch2_obs", 0x1108, 0, 32829, u"", u"", doc_kind::CUG, true},
    {"Soundfont Oscillator", 0x1180, 514, 144, u"", u"", doc_kind::other, true},
    {"Oscillator", 0x1100, 32819, 32820, u"Oscillator", u"Waveform", doc_kind::CUG, true},
    {"Phase Dist Osc", 0x1100, 32822, 32820, u"Phase Dist Osc", u"Waveform", doc_kind::CUG, true},
    {"Pan", 0x1100, 437, 303, u"", u"", doc_kind::CUG, true},
    {"TL Patch Parameter Setter", 0x1100, 146, 32829, u"", u"", doc_kind::CUG, true},
    {"TL Patch Parameter Watcher", 0x1100, 153, 32829, u"", u"", doc_kind::CUG, true},
    {"Peak Follower", 0x1100, 441, 303, u"", u"", doc_kind::CUG, true},
    {"Plugin", 0x1100, 513, 32829, u"", u"", doc_kind::CUG, true},
    {"Quantiser", 0x1100, 503, 303, u"", u"", doc_kind::CUG, true},
    {"random", 0x1100, 148, 324, u"", u"", doc_kind::CUG, true},
    {"Rectifier", 0x1100, 451, 303, u"", u"", doc_kind::CUG, true},
    {"Sample and Hold", 0x1100, 465, 303, u"", u"", doc_kind::CUG, true},
    {"Soundfont Player", 0x11E0, 486, 144, u"", u"", doc_kind::other, true},
    {"Slider", 0x1180, 405, 32828, u"", u"", doc_kind::other, true},
    {"Sound In", 0x1100, 516, 323, u"", u"", doc_kind::CUG, true},
    {"Sound Out", 0x1100, 515, 323, u"", u"", doc_kind::CUG, true},
    {"Drum Sequencer", 0x1180, 446, 32829, u"", u"", doc_kind::other, true},
    {"Switch (1->Many)", 0x1100, 438, 239, u"", u"", doc_kind::CUG, true},
    {"Switch (Many->1)", 0x1100, 439, 239, u"", u"", doc_kind::CUG, true},
    {"OS Command", 0x1100, 510, 324, u"", u"", doc_kind::CUG, true},
    {"1 KHz Tone", 0x1100, 480, 32829, u"", u"", doc_kind::CUG, true},
    {"Text Entry", 0x1180, 406, 32828, u"", u"", doc_kind::other, true},
    {"VCA", 0x1100, 413, 303, u"", u"", doc_kind::CUG, true},
    {"Voice Combiner", 0x1100, 518, 324, u"", u"", doc_kind::CUG, true},
    {"VoiceMonitor", 0x1008, 0, 32829, u"", u"", doc_kind::CUG, true},
    {"VoiceSplitter", 0x1100, 152, 324, u"", u"", doc_kind::CUG, true},
    {"Volt Meter", 0x1180, 500, 32828, u"", u"", doc_kind::other, true},
    {"Voltage To List", 0x1100, 499, 299, u"", u"", doc_kind::CUG, true},
    {"VoltsToFloat", 0x100, 142, 299, u"", u"", doc_kind::CUG, true},
    {"VST Input", 0x1008, 494, 32829, u"VST Input", u"", doc_kind::CUG, true},
    {"VST Output", 0x1008, 495, 32829, u"VST Output", u"", doc_kind::CUG, true},
    {"Audio In", 0x1108, 429, 323, u"", u"", doc_kind::CUG, true},
    {"Audio Out", 0x1108, 401, 323, u"", u"", doc_kind::CUG, true},
    {"Wave Player", 0x1100, 522, 323, u"", u"", doc_kind::CUG, true},
    {"Wave Recorder", 0x1100, 523, 323, u"", u"", doc_kind::CUG, true},
    {"WaveShaper", 0x1180, 447, 32829, u"", u"", doc_kind::other, true},
    {"WaveShaper2", 0x1180, 476, 303, u"", u"", doc_kind::other, true},
    {"UiAnimationScaleDb", 0x100, 147, 131, u"", u"", doc_kind::other, false},
    {"Bool Splitter", 0x100, 137, 131, u"", u"", doc_kind::other, false},
    {"Bools to List", 0x100, 133, 131, u"", u"", doc_kind::other, false},
    {"Sdk2 Enum To IntText", 0x100, 201, 131, u"", u"", doc_kind::other, false},
    {"Sdk2 IntText to Enum", 0x100, 154, 131, u"", u"", doc_kind::other, false},
    {"List To Bools", 0x100, 130, 131, u"", u"", doc_kind::other, false},
    {"TL FileDialog", 0x2180, 0, 0, u"File Dialog", u"Sub-Controls", doc_kind::CUG2, false},
    {"UiFloatScaler", 0x100, 145, 131, u"", u"", doc_kind::other, false},
    {"Increment", 0x100, 32837, 32829, u"", u"", doc_kind::other, false},
    {"Increment2", 0x100, 191, 144, u"", u"", doc_kind::other, false},
    {"ListEntry3", 0x180, 0, 0, u"List Entry3", u"Sub-Controls", doc_kind::CUG2, false},
    {"TL Popup Menu", 0x180, 0, 0, u"Popup Menu", u"Sub-Controls", doc_kind::CUG2, false},
    {"PatchMemListIn_B", 0x100, 196, 32829, u"", u"", doc_kind::other, false},
    {"TL Que Monitor", 0x180, 0, 0, u"Que Monitor", u"Special", doc_kind::CUG2, false},
    {"System Command2", 0x100, 134, 131, u"", u"", doc_kind::other, false},
    {"TextEntry3", 0x180, 0, 0, u"Text Entry3", u"Sub-Controls", doc_kind::CUG2, false},
    {"Text To Float", 0x100, 32841, 144, u"", u"", doc_kind::other, false},
    {"Thrasher", 0x1100, 422, 32829, u"", u"", doc_kind::CUG, true},
    {"TL Voice Mute", 0x1008, 0, 32829, u"", u"", doc_kind::CUG, true},
};

// Fills a registry of its own for each test, separate from the shared ModuleFactory::Instance.
// GoogleTest constructs a new fixture object per test, so nothing one test does to this registry
// reaches the next.
class BuiltinRegistry : public ::testing::Test {
protected:
    // Boxes must be cleared before registration and not after it: the first test reads the
    // recorded list to prove that registering raised no message, and boxes left by an earlier test
    // would fail it.
    void SetUp() override {
        platform::set_message_box_echo(false);
        platform::clear_message_boxes();
        RegisterBuiltinModules(registry);
    }
    ModuleFactory registry;
};

// Needs both the count and the set. The set alone would not notice an id that RegisteredIds lists
// twice, and the count alone would not notice one id swapped for another.
TEST_F(BuiltinRegistry, HoldsExactlyTheBuiltinIds) {
    // Checked by the compiler, so a row added or removed without a matching change of
    // kBuiltinIdCount stops the build instead of failing a run.
    static_assert(std::size(kExpected) == kBuiltinIdCount);
    EXPECT_EQ(registry.TypeCount(), std::size(kExpected));
    std::set<std::u16string> expected;
    for (const auto& e : kExpected) expected.insert(platform::utf8_to_utf16(e.id));
    const auto ids = registry.RegisteredIds();
    EXPECT_EQ(std::set<std::u16string>(ids.begin(), ids.end()), expected);
    // No registration collides: nothing was reported while registering.
    EXPECT_TRUE(platform::recorded_message_boxes().empty());
}

// Compares each column of a row with the registered type. The value checks use EXPECT, so one run
// lists all the wrong fields of a type; only a missing type ends the test early.
TEST_F(BuiltinRegistry, EveryTypeHasItsFlagsStringIdsTextsAndFactories) {
    for (const auto& e : kExpected) {
        SCOPED_TRACE(e.id);
        const Module_Info* type = registry.FindModule(platform::utf8_to_utf16(e.id));
        // The pointer is dereferenced below, so a null must stop here. ASSERT leaves the whole
        // test function, which means the rows after a missing id go unchecked in that run.
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->GetFlags(), e.flags);
        EXPECT_EQ(type->GetNameStringId(), e.name_id);
        EXPECT_EQ(type->GetGroupStringId(), e.group_id);
        EXPECT_EQ(type->GetName(), e.name);
        EXPECT_EQ(type->GetGroupName(), e.group);
        EXPECT_TRUE(type->IsRegistered());
        // Asks for a description, not for pins: TL Que Monitor passes here although its DSP and
        // GUI pin counts are both expected to be 0.
        EXPECT_TRUE(type->HasPinDescription());
        switch (e.document) {
            case doc_kind::CUG:
                EXPECT_EQ(type->GetDocumentFactory(), &CreateCUG);
                break;
            case doc_kind::CUG2:
                EXPECT_EQ(type->GetDocumentFactory(), &CreateCUG2);
                break;
            // Three checks, because a null factory also differs from CreateCUG and CreateCUG2 and
            // would pass the last two alone.
            case doc_kind::other:
                EXPECT_NE(type->GetDocumentFactory(), nullptr);
                EXPECT_NE(type->GetDocumentFactory(), &CreateCUG);
                EXPECT_NE(type->GetDocumentFactory(), &CreateCUG2);
                break;
        }
        EXPECT_EQ(type->ExpectsDspObject(), e.has_engine_side);
    }
}

// Ids match by exact text. For each near miss, FindModule and both create calls must answer null,
// and the DSP call must also explain itself by naming the id it was given.
TEST_F(BuiltinRegistry, LookupIsExactAndNeverReachesAMissingType) {
    EXPECT_NE(registry.FindModule(u"Container"), nullptr);
    // Two differ from Container only in case, two carry a trailing space after a real id, and the
    // last is empty. They guard against a lookup that folds case, trims, or takes an empty id for
    // some type.
    for (std::u16string_view id : {u"container", u"CONTAINER", u"Container ", u"TL Voice Mute ", u""}) {
        SCOPED_TRACE(platform::utf16_to_utf8(id));
        EXPECT_EQ(registry.FindModule(id), nullptr);
        std::u16string error;
        EXPECT_EQ(registry.CreateDspObject(id, &error), nullptr);
        // The quotes are part of the search, which makes spaces count: for the id with a trailing
        // space, the message must hold "Container " with the space before the closing quote. For
        // the empty id it must hold two quotes in a row.
        EXPECT_NE(error.find(u"\"" + std::u16string(id) + u"\""), std::u16string::npos);
        EXPECT_EQ(registry.CreateDocumentObject(id), nullptr);
    }
    // A failed lookup or creation must not leave an entry behind, as a map's operator[] would.
    EXPECT_EQ(registry.TypeCount(), std::size(kExpected));
}

// Container is registered in two forms that end up in one type, so the checks cover both pin
// lists, the name and the pin flags. Pin ids are counted separately per list: GUI pin 0 and DSP
// pin 0 are different pins.
TEST_F(BuiltinRegistry, ContainerCombinesItsCallbackAndDescriptorForms) {
    const Module_Info* type = registry.FindModule(u"Container");
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->GuiPins().size(), 4u);
    EXPECT_EQ(type->DspPins().size(), 4u);
    EXPECT_TRUE(type->GuiPinsLoaded());
    EXPECT_TRUE(type->DspPinsLoaded());
    // The callback form set the name text "Container", but string id 403 (no text) wins.
    EXPECT_EQ(type->GetNameText(), u"Container");
    EXPECT_EQ(type->GetName(), u"");

    // GUI pins get guiPin when entered; the audio "Spare" input gets the automatic bit 0x1.
    struct pin_case {
        const InterfaceObject* pin;
        std::u16string_view name;
        int32_t direction;
        int32_t datatype;
        uint32_t flags;
    };
    // GUI pins 0 and 2 share the name Controls on Parent and differ in direction, hence the lookup
    // by id. Their flags differ too: 0x41400 is 0x1400 plus 0x40000. Spare's 0x8004D is 0x80000,
    // 0x40, 0x8, 0x4 and the automatic 0x1.
    const pin_case cases[] = {
        {type->FindGuiPin(0), u"Controls on Parent", DR_OUT, DT_BOOL, 0x41400},
        {type->FindGuiPin(1), u"Controls on Module", DR_IN, DT_BOOL, 0x2400},
        {type->FindGuiPin(2), u"Controls on Parent", DR_IN, DT_BOOL, 0x1400},
        {type->FindGuiPin(3), u"Ignore Program Change", DR_IN, DT_BOOL, 0x2400},
        {type->FindDspPin(0), u"Spare", DR_IN, DT_AUDIO, 0x8004D},
        {type->FindDspPin(1), u"Polyphony", DR_IN, DT_ENUM, 0x40100},
        {type->FindDspPin(2), u"MIDI Automation", DR_IN, DT_BOOL, 0x40100},
        {type->FindDspPin(3), u"Show Controls", DR_IN, DT_ENUM, 0x40100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::utf16_to_utf8(c.name));
        ASSERT_NE(c.pin, nullptr);
        EXPECT_EQ(c.pin->GetName(), c.name);
        EXPECT_EQ(c.pin->GetDirection(), c.direction);
        EXPECT_EQ(c.pin->GetDatatype(), c.datatype);
        EXPECT_EQ(c.pin->GetFlags(), c.flags);
    }
    // FindDspPin(1) is used without a null check because the loop has already asserted the pins of
    // the table. The value is kept as text, here 6, within the range 1 to 128 that the metadata
    // states.
    EXPECT_EQ(type->FindDspPin(1)->GetMetadata(), u"range 1,128");
    EXPECT_EQ(type->FindDspPin(1)->GetValueText(), u"6");
}

TEST_F(BuiltinRegistry, DescriptorPinTables) {
    struct table_case {
        const char16_t* id;
        std::size_t dsp_pins;
        // Not compared for TL Patch Automator, so the 0 in its row is a filler and not an
        // expectation.
        std::size_t gui_pins;
    };
    const table_case cases[] = {
        {u"FloatToVolts", 3, 0},
        {u"TL Patch Automator", 5, 0},
        {u"VoltsToFloat", 4, 0},
        {u"UiAnimationScaleDb", 2, 0},
        {u"Bool Splitter", 2, 0},
        {u"Bools to List", 2, 0},
        {u"Sdk2 Enum To IntText", 3, 0},
        {u"Sdk2 IntText to Enum", 3, 0},
        {u"List To Bools", 2, 0},
        {u"UiFloatScaler", 4, 0},
        {u"Increment", 4, 0},
        {u"Increment2", 4, 0},
        {u"PatchMemListIn_B", 3, 0},
        {u"System Command2", 3, 0},
        {u"Text To Float", 3, 0},
        {u"Panel Group2", 0, 1},
        {u"TL Que Monitor", 0, 0},
        {u"Image2", 0, 9},
        {u"ImageJoystick", 0, 11},
        {u"ImageTinted", 0, 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::utf16_to_utf8(c.id));
        const Module_Info* type = registry.FindModule(c.id);
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->DspPins().size(), c.dsp_pins);
        // TL Patch Automator's 16 GUI pins come with its panel class.
        if (std::u16string_view(c.id) != u"TL Patch Automator") {
            EXPECT_EQ(type->GuiPins().size(), c.gui_pins);
        }
        // Descriptor GUI pins are SDK2 GUI plugs.
        for (const auto& [id, pin] : type->DspPins())
            EXPECT_EQ(pin->IsSdk2GuiPlug(), pin->IsGuiPin()) << platform::utf16_to_utf8(pin->GetName());
    }

    // Needs no null check: Panel Group2 is a row of the table above, and the loop's ASSERT would
    // have ended the test had it been missing.
    const Module_Info* panel = registry.FindModule(u"Panel Group2");
    ASSERT_NE(panel->FindGuiPin(0), nullptr);
    EXPECT_EQ(panel->FindGuiPin(0)->GetValueText(), u"Group");
    EXPECT_EQ(panel->FindGuiPin(0)->GetDatatype(), DT_TEXT);
}

// Follows the three pins of PatchMemListIn_B. Pins 0 and 1 both serve parameter 0, each for a
// different field, and pin 2 belongs to none; out of that exactly one parameter must arise.
TEST_F(BuiltinRegistry, ParameterPinsOfDescriptorsMakeParameters) {
    // "Name" carries the parameter's short name (field 1) and makes no parameter; "Value"
    // carries field 0 and makes parameter 0.
    const Module_Info* type = registry.FindModule(u"PatchMemListIn_B");
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->FindDspPin(0)->GetParameterField(), FT_SHORT_NAME);
    EXPECT_EQ(type->FindDspPin(0)->GetParameterId(), 0);
    EXPECT_EQ(type->FindDspPin(1)->GetParameterField(), FT_VALUE);
    // -1 marks a pin tied to no parameter; 0 would not do, as it is a valid parameter id.
    EXPECT_EQ(type->FindDspPin(2)->GetParameterId(), -1);
    ASSERT_EQ(type->Parameters().size(), 1u);
    const ModuleParameterDescription* parameter = type->FindParameter(0);
    ASSERT_NE(parameter, nullptr);
    EXPECT_EQ(parameter->name, u"Value");
    EXPECT_EQ(parameter->datatype, DT_ENUM);
    EXPECT_EQ(parameter->flags, 0x1000000u);

    // Descriptors without parameter pins have no parameters.
    EXPECT_TRUE(registry.FindModule(u"VoltsToFloat")->Parameters().empty());
}

// Uses the process-wide registry without calling RegisterBuiltinModules, so Instance must hand out
// one that already holds the built-in types. Both calls must give the same object, or modules
// added through one reference would be missing from the other.
TEST(BuiltinRegistryInstance, IsFilledOnce) {
    ModuleFactory& a = ModuleFactory::Instance();
    ModuleFactory& b = ModuleFactory::Instance();
    EXPECT_EQ(&a, &b);
    // At least, not exactly: the instance is shared by the whole process, so types added by other
    // code may be in it as well, unlike in the fixture's own registry.
    EXPECT_EQ(a.TypeCount() >= static_cast<std::size_t>(kBuiltinIdCount), true);
    EXPECT_NE(a.FindModule(u"VST Output"), nullptr);
    // VST Output has a name id, 495, and still resolves to a text, whereas Container's 403 gives
    // none.
    EXPECT_EQ(a.FindModule(u"VST Output")->GetName(), u"VST Output");
}

}  // namespace
