// The XML description of SDK3 module types: each check's message, word for word, from a
// small description that provokes it; the attributes and the flags they set.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/plugins/Module_Info3.h"
#include "params/HostControls.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "registry/InterfaceObject.h"

namespace {

// Feeds small XML module descriptions to ReadModuleDescriptions and checks the Module_Info3
// objects and the message boxes that come out. Describe wraps the fragments a test supplies in a
// full document, runs the reader and returns the types together with the messages shown on the
// way. Most tests go through it and then look up a parameter or pin by id to compare flags, texts
// and codes. The message-box record and the HostControlLookup hook are shared by the whole
// process, so Describe sets both up again on each call and no test relies on an earlier one.
struct Described {
    // Owns the parsed modules, so references and pointers that a test takes from them are good
    // only while its Described lives.
    std::vector<std::unique_ptr<Module_Info3>> types;
    // Texts in the order they were recorded, which lets a test compare the whole list and catch a
    // surplus message as well as a missing one.
    std::vector<std::u16string> messages;
};

// One module "Mod" with the given parameter and audio-pin elements (and GUI pins).
Described Describe(const std::string& parameters, const std::string& audio_pins, const std::string& gui_pins = "",
                   const std::string& module_attributes = "id=\"Mod\" name=\"Mod\"") {
    // Set before the read, so that hostConnect names in the fragments can be looked up while the
    // pins are parsed.
    Module_Info3::HostControlLookup = &LookupHostControl;
    // The Parameters, GUI and Audio sections are written even when their fragments are empty. The
    // module flag test relies on this: it expects both a GUI and a DSP part from a module without
    // pins. Fragments go in unescaped, so they must be well-formed XML themselves.
    const std::string xml = "<Modules><Module " + module_attributes + "><Parameters>" + parameters +
                            "</Parameters><GUI>" + gui_pins + "</GUI><Audio>" + audio_pins +
                            "</Audio></Module></Modules>";
    // Clearing has to come before the read; otherwise boxes from the previous call would be
    // counted among this one's messages.
    platform::clear_message_boxes();
    platform::set_message_box_echo(false);
    Described d;
    d.types = ReadModuleDescriptions(u"f.xml", xml);
    // Echo is switched on here whatever its state was before the call.
    platform::set_message_box_echo(true);
    for (const auto& box : platform::recorded_message_boxes()) d.messages.push_back(box.text);
    return d;
}

// Each row must yield exactly one message and still yield its module, so a finding in a parameter
// or pin doesn't reject the whole module. Rows about a pin's parameter link declare parameter 0
// where the link itself has to be valid: with parameterField "Colour", for example, only the field
// name is left to complain about.
TEST(ModuleXml, EachCheckShowsItsMessage) {
    struct row {
        const char* parameters;
        const char* audio_pins;
        const char* gui_pins;
        const char16_t* message;
    };
    const row rows[] = {
        {R"(<Parameter id="3" automation="Wheel"/>)", "", "",
         u"ERROR. module XML file (f.xml): pin id 3 unknown automation type."},
        {R"(<Parameter id="3" datatype="double"/>)", "", "",
         u"ERROR. module XML file (f.xml): parameter id 3 unknown datatype."},
        {R"(<Parameter id="3" isPolyphonic="true"/>)", "", "",
         u"ERROR. 'Mod' module XML file: pin id 3 - Polyphonic parameters need ignorePatchChange=true"},
        {R"(<Parameter id="3"/><Parameter id="3"/>)", "", "", u"ERROR. module XML file: parameter id 3 used twice."},
        {"", R"(<Pin id="2" datatype="long"/>)", "", u"ERROR. module XML file (f.xml): pin id 2 unknown datatype."},
        {"", R"(<Pin id="2" datatype="int" rate="audio"/>)", "",
         u"ERROR. module XML file (f.xml): pin id 2 audio-rate not supported."},
        {"", R"(<Pin id="2" direction="out" default="1"/>)", "", u"module data: default not supported on output pin"},
        {"", R"(<Pin id="2" isParameter="true"/>)", "", u"'isParameter' not allowed in pin XML"},
        {"", R"(<Pin id="2" automation="CC"/>)", "", u"'automation' not allowed in pin XML"},
        {R"(<Parameter id="0"/>)", "", R"(<Pin id="2" parameterId="0" parameterField="Colour"/>)",
         u"ERROR. module XML file (f.xml): pin id 2 unknown Parameter Field ID."},
        {"", R"(<Pin id="2" datatype="int" hostConnect="Bender"/>)", "",
         u"ERROR. module XML file (f.xml): pin id 2 Parameter Field ID wrong datatype."},
        {"", R"(<Pin id="2"/><Pin id="2"/>)", "", u"ERROR. module XML file: pin id 2 used twice."},
        {"", R"(<Pin id="-1"/>)", "", u"ERROR. module XML file (f.xml): pin id -1 is negative; the pin is left out."},
        {R"(<Parameter id="0"/>)", "", R"(<Pin id="2" direction="out" parameterId="0"/>)",
         u"ERROR. 'Mod' module XML file: pin id 2 - Can't have isParameter on output Gui Pin."},
        {R"(<Parameter id="0"/>)", R"(<Pin id="2" parameterId="0" parameterField="ShortName"/>)", "",
         u"ERROR. 'Mod' module XML file: pin id 2 - parameterField not supported on Audio (DSP) pins"},
        {"", R"(<Pin id="2" parameterId="5"/>)", "", u"ERROR. 'Mod' module XML file: pin id 2 - parameter:5 not defined"},
        {R"(<Parameter id="0"/>)", R"(<Pin id="2" parameterId="0" autoDuplicate="true"/>)", "",
         u"ERROR. 'Mod' module XML file: pin id 2 - can't have both 'autoDuplicate' and 'parameterId'"},
    };
    for (const row& r : rows) {
        const Described d = Describe(r.parameters, r.audio_pins, r.gui_pins);
        // A failed ASSERT leaves the whole test, not just this row, while the EXPECT below lets
        // the remaining rows run.
        ASSERT_EQ(d.types.size(), 1u);
        EXPECT_EQ(d.messages, std::vector<std::u16string>{r.message}) << platform::utf16_to_utf8(r.message);
    }
}

// For a repeated id the first element wins: parameter 3 stays "A" and pin 1 stays "First". Other
// findings only report, so parameter 4 and pin 7, which points at the undefined parameter 9, can
// still be found.
TEST(ModuleXml, DuplicatesAreDroppedAndEverythingElseKept) {
    const Described d =
        Describe(R"(<Parameter id="3" name="A"/><Parameter id="3" name="B"/><Parameter id="4" isPolyphonic="true"/>)",
                 R"(<Pin id="1" name="First"/><Pin id="1" name="Second"/><Pin id="7" parameterId="9"/>)");
    const Module_Info3& type = *d.types.front();
    EXPECT_EQ(type.FindParameter(3)->name, u"A");
    EXPECT_NE(type.FindParameter(4), nullptr);  // the polyphonic finding keeps the parameter
    EXPECT_EQ(type.FindDspPin(1)->GetName(), u"First");
    EXPECT_NE(type.FindDspPin(7), nullptr);  // step 8 findings keep the pin
}

// A negative pin id is left out and the module keeps its other pins; Group elements nested
// tens of thousands deep are read to a bounded depth (the pins beyond it left out, once said),
// never to the end of the stack.
TEST(ModuleXml, NegativePinIdsAndDeepGroupsAreLeftOut) {
    const Described negative = Describe("", R"(<Pin id="-5" name="Neg"/><Pin id="0" name="In"/>)");
    ASSERT_EQ(negative.types.size(), 1u);
    // Two pins went in and one is left, so the negative one is absent from the list and not stored
    // under another id.
    EXPECT_EQ(negative.types.front()->DspPins().size(), 1u);
    EXPECT_NE(negative.types.front()->FindDspPin(0), nullptr);

    std::string nested;
    for (int level = 0; level < 60000; ++level) nested += "<Group>";
    // Two pins sit at the bottom so that a message for each lost pin would show up as a second
    // entry in the list.
    nested += R"(<Pin id="0" name="Deep"/><Pin id="1" name="Deeper"/>)";
    for (int level = 0; level < 60000; ++level) nested += "</Group>";
    // This group closes before the deep nest begins. Pin 2 is therefore only one level down and
    // must survive the cut made in its sibling.
    std::string xml = "<Group>" + std::string(R"(<Pin id="2" name="Shallow"/>)") + "</Group>";
    const Described deep = Describe("", xml + nested);
    ASSERT_EQ(deep.types.size(), 1u);
    EXPECT_NE(deep.types.front()->FindDspPin(2), nullptr);
    EXPECT_EQ(deep.types.front()->FindDspPin(0), nullptr);
    EXPECT_EQ(deep.messages, std::vector<std::u16string>{u"ERROR. module XML file (f.xml): Group elements nested "
                                                          u"more than 32 deep; the pins inside are left out."});
}

TEST(ModuleXml, PinAttributesSetTheirFlags) {
    struct row {
        const char* attribute;
        uint32_t flags;
    };
    const row rows[] = {
        {"private", 0x100},          {"autoRename", 0x4},      {"isFilename", 0x10},
        {"linearInput", 0x200},      {"ignorePatchChange", 0x2}, {"autoDuplicate", 0x8},
        {"isMinimised", 0x40000},    {"isPolyphonic", 0x400000}, {"autoConfigureParameter", 0x2000000},
        {"noAutomation", 0x2000},
    };
    for (const row& r : rows) {
        // Only the exact lower-case "true" sets a flag; "True" and "1" leave the flags at 0.
        for (const char* value : {"true", "True", "1"}) {
            const Described d = Describe("", std::string("<Pin id=\"1\" ") + r.attribute + "=\"" + value + "\"/>");
            const uint32_t expected = std::string(value) == "true" ? r.flags : 0;
            // The whole flag word is compared, so a plain DSP pin must carry no other bits.
            EXPECT_EQ(d.types.front()->FindDspPin(1)->GetFlags(), expected) << r.attribute << "=" << value;
        }
    }
    // GUI pins carry 0x400; a parameter pin without `private` is private through 0x10100;
    // a host connection adds 0x200100 and takes any datatype for "Channel Pressure".
    const Described d = Describe(R"(<Parameter id="0"/>)", R"(<Pin id="1" hostConnect="Channel Pressure" datatype="bool"/>)",
                                 R"(<Pin id="2" parameterId="0" parameterField="RangeMaximum"/>)");
    EXPECT_TRUE(d.messages.empty());
    EXPECT_EQ(d.types.front()->FindDspPin(1)->GetFlags(), 0x200100u);
    EXPECT_EQ(d.types.front()->FindGuiPin(2)->GetFlags(), 0x10100u | 0x400u);
    EXPECT_EQ(d.types.front()->FindGuiPin(2)->GetParameterField(), 6);
    EXPECT_EQ(d.types.front()->FindGuiPin(2)->GetParameterId(), 0);
    // Pin 1 has no parameterId and reports -1, since 0 is a usable parameter id, as pin 2 shows.
    EXPECT_EQ(d.types.front()->FindDspPin(1)->GetParameterId(), -1);
}

// A float pin with audio rate becomes DT_AUDIO and its default is multiplied by ten: 0.5 reads
// back as "5" and 0.125 as "1.25", without trailing zeros.
TEST(ModuleXml, AudioRateDefaultsAreVolts) {
    const Described d = Describe("", R"(<Pin id="1" datatype="float" rate="audio" default="0.5"/>
                                        <Pin id="2" datatype="float" rate="audio" default="0.125"/>)");
    EXPECT_TRUE(d.messages.empty());
    EXPECT_EQ(d.types.front()->FindDspPin(1)->GetDatatype(), DT_AUDIO);
    EXPECT_EQ(d.types.front()->FindDspPin(1)->GetValueText(), u"5");
    EXPECT_EQ(d.types.front()->FindDspPin(2)->GetValueText(), u"1.25");
}

TEST(ModuleXml, ModuleAttributesSetModuleAndDspFlags) {
    struct row {
        const char* attributes;
        uint32_t module_flags;
        uint32_t dsp_flags;
        int32_t graphics_api;
    };
    // Leaving out graphicsApi equals "none": both set 0x2000 and give API 0. "GDI" also gives API
    // 0 but without 0x2000, so the API number alone can't tell them apart. polyphonicSource
    // touches both words: it adds 0x60 to the module flags, and its DSP value 0x24 includes the
    // 0x4 that polyphonic sets alone. The value "yes" sets nothing.
    const row rows[] = {
        {"id=\"M\"", 0x100 | 0x2000, 0, 0},
        {"id=\"M\" graphicsApi=\"none\"", 0x100 | 0x2000, 0, 0},
        {"id=\"M\" graphicsApi=\"HWND\"", 0x100, 0, 1},
        {"id=\"M\" graphicsApi=\"composited\"", 0x100, 0, 2},
        {"id=\"M\" graphicsApi=\"GDI\"", 0x100, 0, 0},
        {"id=\"M\" graphicsApi=\"HWND\" polyphonicSource=\"true\"", 0x160, 0x24, 1},
        {"id=\"M\" graphicsApi=\"HWND\" polyphonicAggregator=\"true\"", 0x100, 0x40, 1},
        {"id=\"M\" graphicsApi=\"HWND\" polyphonic=\"true\"", 0x100, 0x4, 1},
        {"id=\"M\" graphicsApi=\"HWND\" cloned=\"true\"", 0x100, 0x100000, 1},
        {"id=\"M\" graphicsApi=\"HWND\" voiceMonitorIgnore=\"true\"", 0x100, 0x2, 1},
        {"id=\"M\" graphicsApi=\"HWND\" polyphonic=\"yes\"", 0x100, 0, 1},
    };
    for (const row& r : rows) {
        // The attribute string replaces Describe's default entirely, so these modules have the id
        // "M" and no name attribute.
        const Described d = Describe("", "", "", r.attributes);
        const Module_Info3& type = *d.types.front();
        // The sections present set 0x80 (GUI part) and the has-part bytes.
        EXPECT_EQ(type.GetFlags(), r.module_flags | 0x80) << r.attributes;
        EXPECT_EQ(type.GetDspFlags(), r.dsp_flags) << r.attributes;
        EXPECT_EQ(type.GetGraphicsApi(), r.graphics_api) << r.attributes;
        EXPECT_TRUE(type.HasGuiPart());
        EXPECT_TRUE(type.HasDspPart());
    }
    // With neither id nor name given, the placeholder stands in for both, while the other
    // attributes are still read.
    const Described blank = Describe("", "", "", "category=\"Filters\" helpUrl=\"h.htm\"");
    EXPECT_EQ(blank.types.front()->GetId(), u"<!!!BLANK-ID!!!>");
    EXPECT_EQ(blank.types.front()->GetName(), u"<!!!BLANK-ID!!!>");
    EXPECT_EQ(blank.types.front()->GetGroupName(), u"Filters");
    EXPECT_EQ(blank.types.front()->GetHelpAddress(), u"h.htm");
}

TEST(ModuleXml, ParameterAttributesAndCodes) {
    const Described d = Describe(
        R"(<Parameter id="1" datatype="int" automation="Voice/Pitch" name="N" default="3" metadata="0,10"
                      private="true" ignorePatchChange="true" isFilename="true" isPolyphonic="true"
                      isPolyphonicGate="true" persistant="false"/>
           <Parameter id="2" persistant="False"/>
           <Parameter id="3" automation="" datatype=""/>)",
        "");
    // No message is expected although parameter 1 is polyphonic, because it also sets
    // ignorePatchChange, which that check demands.
    EXPECT_TRUE(d.messages.empty());
    const ModuleParameterDescription* p = d.types.front()->FindParameter(1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->datatype, 8);
    // The automation code sits in the top byte: 19 << 24 is 0x13000000.
    EXPECT_EQ(p->automation, 19 << 24);
    // Private parameters don't use the 0x100 bit that private pins do. persistant="false" adds
    // nothing here.
    EXPECT_EQ(p->flags, 0x20000u | 0x2 | 0x10 | 0x400000 | 0x800000);
    EXPECT_EQ(p->name, u"N");
    EXPECT_EQ(p->default_value, u"3");
    EXPECT_EQ(p->metadata, u"0,10");
    // Here the odd spelling counts: "False" with a capital sets 0x1000000, while the lower-case
    // "false" on parameter 1 leaves it clear.
    EXPECT_EQ(d.types.front()->FindParameter(2)->flags, 0x1000000u);
    // An empty automation is accepted silently and stored as 0xFF in the top byte. The cast is
    // needed because 0xFF000000 exceeds the positive int32_t range; as a signed value it is
    // -16777216.
    EXPECT_EQ(d.types.front()->FindParameter(3)->automation, static_cast<int32_t>(0xFF000000u));
    // An empty datatype reads as 6 without a message, unlike an unknown word such as "double".
    EXPECT_EQ(d.types.front()->FindParameter(3)->datatype, 6);
}

TEST(ModuleXml, EntitiesAreDecodedAndBrokenDocumentsGiveNothing) {
    const Described d = Describe("", R"(<Pin id="1" name="A &amp; B &lt;&gt; &quot;q&quot; &apos;s&apos;"/>)");
    EXPECT_EQ(d.types.front()->FindDspPin(1)->GetName(), u"A & B <> \"q\" 's'");
    std::u16string error;
    // Calls the reader directly, because Describe closes its elements and passes no error string.
    // The unclosed Module yields no types at all, not a partial one, and the reason arrives
    // through the error argument.
    EXPECT_TRUE(ReadModuleDescriptions(u"f.xml", "<Modules><Module id=\"x\">", &error).empty());
    EXPECT_FALSE(error.empty());
}

}  // namespace
