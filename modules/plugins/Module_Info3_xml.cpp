// The XML description of SDK3 module types: a module element with its patch parameters and
// its pins in a GUI section and a DSP section, read into a Module_Info3. The XML document
// itself is parsed by pugixml. Every finding is shown as a message and reading goes on; only
// a duplicate id drops the element read. GUI thread only.
//
// The readers are handed elements; the element names chosen here for the description files
// of this port are "Parameters" (a list of "Parameter"), "GUI" and "Audio" (pin sections,
// each of "Pin" and nested "Group" elements).

#include <pugixml.hpp>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "modules/plugins/Module_Info3.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "platform/conversion.h"
#include "registry/InterfaceObject.h"
#include "registry/ModuleFactory.h"

// Gives the row of a host-control name in the table that host_connect_datatype is numbered by.
// While it is null, ReadPin takes the row as -1: the name is still stored and its flag bits set,
// but the datatype is not checked.
int32_t (*Module_Info3::HostControlLookup)(std::u16string_view name) = nullptr;

namespace {

// Group elements nest at most this deep; deeper ones are left out with a message (each level
// is a call, and a hostile description may nest tens of thousands).
constexpr int32_t kMaxGroupDepth = 32;

// There is no entry for audio: ReadPin sets that datatype itself from rate="audio". Both readers
// pass 6, the value of "float", along with this table.
constexpr named_value_entry kDatatypes[] = {
    {u"float", 6}, {u"int", 8}, {u"string", 1}, {u"blob", 10}, {u"midi", 2}, {u"bool", 4}, {u"enum", 0},
};
// ReadParameters moves these numbers into the top byte of the automation word, so "CC" becomes
// 0x02000000 and "Voice/Active" 0x19000000. A new entry has to fit in that byte.
constexpr named_value_entry kAutomation[] = {
    {u"CC", 2},
    {u"RPN", 3},
    {u"NRPN", 4},
    {u"Voice/Trigger", 24},
    {u"Voice/Gate", 20},
    {u"Voice/Pitch", 19},
    {u"Voice/VelocityKeyOn", 21},
    {u"Voice/VelocityKeyOff", 22},
    {u"Voice/Aftertouch", 23},
    {u"Voice/Active", 25},
    {u"Bender", 6},
    {u"ChannelPressure", 7},
};
// "Value" is 0, which is also what ReadPin starts from, so a pin without a parameterId carries the
// same field number as one that names "Value". The number 2 has no name here.
constexpr named_value_entry kParameterFields[] = {
    {u"Value", 0},         {u"ShortName", 1},
    {u"MenuItems", 3},     {u"MenuSelection", 4},
    {u"RangeMinimum", 5},  {u"RangeMaximum", 6},
    {u"EnumList", 7},      {u"FileExtension", 8},
    {u"IgnoreProgramChange", 9}, {u"Private", 10},
    {u"Automation", 11},   {u"Automation Sysex", 12},
    {u"Default", 13},      {u"Grab", 14},
    {u"Normalized", 15},
};

// An absent attribute reads as an empty text, the same as one written empty; use has() where the
// two must be told apart.
std::u16string text(const pugi::xml_node& node, const char* name) {
    return platform::utf8_to_utf16(node.attribute(name).value());
}

// In pugixml an attribute is "empty" when it does not exist, not when its value is blank, so
// isParameter="" still counts as present and brings up the message in ReadPin.
bool has(const pugi::xml_node& node, const char* name) {
    return !node.attribute(name).empty();
}

// Yes/no attributes count only for the exact value "true".
bool is_true(const pugi::xml_node& node, const char* name) {
    return std::string_view(node.attribute(name).value()) == "true";
}

// A whole number; 0 when absent, empty or not a number.
int32_t whole_number(const pugi::xml_node& node, const char* name) {
    const std::string_view v = node.attribute(name).value();
    int32_t out = 0;
    const char* begin = v.data();
    // from_chars accepts a minus sign but no plus sign, so a leading plus is stepped over; "+5"
    // gives 5.
    if (!v.empty() && v.front() == '+') ++begin;
    // Reading stops at the first character that is no digit, so "12abc" gives 12. When nothing
    // matches, or the number does not fit in 32 bits, from_chars leaves `out` at its 0.
    std::from_chars(begin, v.data() + v.size(), out);
    return out;
}

std::u16string number_text(int32_t n) {
    return platform::utf8_to_utf16(std::to_string(n));
}

void show(const std::u16string& message) {
    platform::message_box(message, platform::MB_OK | platform::MB_ICONERROR);
}

// The value text times ten, written back without trailing zeros ("0.5" -> "5").
std::u16string volts_text(const std::u16string& value) {
    const std::string narrow = platform::utf16_to_utf8(value);
    double v = 0.0;
    const auto [end, ec] = std::from_chars(narrow.data(), narrow.data() + narrow.size(), v);
    (void)end;
    // A text that is not a number, or one out of range such as "1e999", goes back unchanged.
    // from_chars takes "inf" and "nan" without an error, which is why finiteness is tested as
    // well.
    if (ec != std::errc() || !std::isfinite(v)) return value;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.6f", v * 10.0);
    std::string out(buffer);
    // Zeros are cut only behind a decimal point, so that a whole number could not lose its own:
    // "1" is printed as "10.000000" and ends as "10", and "1.25" as "12.500000" and ends as
    // "12.5".
    if (out.find('.') != std::string::npos) {
        while (!out.empty() && out.back() == '0') out.pop_back();
        // The zeros go first, which can leave the point as the last character: "5.000000" is "5."
        // at this step.
        if (!out.empty() && out.back() == '.') out.pop_back();
    }
    // A tiny negative value rounds to "-0.000000" and is "-0" once cut; the sign is dropped so
    // that it reads as plain zero.
    if (out == "-0") out = "0";
    return platform::utf8_to_utf16(out);
}

// The datatype a host connection needs, by the row of the host-control table; -1 for any.
int32_t host_connect_datatype(int32_t row) {
    // The answers are the numbers of kDatatypes: 8 int, 1 string, 4 bool, 6 float. The cases are
    // row positions, so they must be kept in step with the table HostControlLookup searches; a row
    // put in its middle would shift those behind it.
    switch (row) {
        case 0:
        case 1:
        case 3:
        case 11:
        case 14:
            return 8;
        case 2:
        case 4:
            return 1;
        case 20:
            return 4;
        case 13:
        case 17:
            return -1;
        default:
            return 6;
    }
}

}  // namespace

// Fills the type from one Module element: first the attributes, then the parameters, then the
// pins. What it keeps is copied out of the element as text or numbers, so the type can outlive the
// XML document.
Module_Info3::Module_Info3(std::u16string_view file_name, const pugi::xml_node& module) : Module_Info3() {
    file_name_ = std::u16string(file_name);
    SetRegistered(true);
    uint32_t flags = (GetFlags() & ~module_flags::listsOwnPins) | module_flags::structureView;
    std::u16string id = text(module, "id");
    // A module without an id gets a visible marker as its id, and since a blank name falls back to
    // the id, the marker shows up as its name too.
    if (id.empty()) id = u"<!!!BLANK-ID!!!>";
    SetIdText(id);
    std::u16string name = text(module, "name");
    SetNameText(name.empty() ? id : name);
    SetGroupText(text(module, "category"));
    SetHelpAddress(text(module, "helpUrl"));
    const std::string_view api = module.attribute("graphicsApi").value();
    if (api == "HWND") {
        graphics_api_ = 1;
    } else if (api == "composited") {
        graphics_api_ = 2;
    } else if (api.empty() || api == "none") {
        // Taken when graphicsApi is absent or "none". An unknown value matches none of the
        // branches and leaves both graphics_api_ and the flag as they were.
        flags |= module_flags::noPanelFrame;
    }
    if (is_true(module, "polyphonicSource")) {
        flags |= 0x60;
        // 0x24 contains 0x4, the bit that "polyphonic" sets below, so a polyphonic source counts
        // as polyphonic without saying so.
        dsp_flags_ |= 0x24;
    }
    if (is_true(module, "polyphonicAggregator")) dsp_flags_ |= 0x40;
    if (is_true(module, "polyphonic")) dsp_flags_ |= 0x4;
    if (is_true(module, "cloned")) dsp_flags_ |= 0x100000;
    if (is_true(module, "voiceMonitorIgnore")) dsp_flags_ |= 0x2;
    // The flags must be stored before the pin sections are read: ReadPinSection adds panelView to
    // the stored flags, and writing the local copy afterwards would wipe it out.
    SetFlags(flags);

    // The parameters of all sections are read before the first pin, wherever the Parameters
    // element stands in the file, because ReadPin looks up each parameterId and reports one that
    // is not defined yet.
    std::vector<pugi::xml_node> parameter_sections;
    for (pugi::xml_node section : module.children("Parameters")) parameter_sections.push_back(section);
    ReadParameters(parameter_sections);
    for (pugi::xml_node section : module.children("GUI")) ReadPinSection(section, true);
    for (pugi::xml_node section : module.children("Audio")) ReadPinSection(section, false);
}

// Reads each Parameter of the given sections into the type. Ids are shared by all sections, so the
// same id in two of them is a duplicate. Each record is completed and checked first and stored
// last; of these checks only the duplicate id keeps it out.
void Module_Info3::ReadParameters(const std::vector<pugi::xml_node>& sections) {
    for (const pugi::xml_node& section : sections) {
        for (pugi::xml_node p : section.children("Parameter")) {
            ModuleParameterDescription record;
            // An absent id reads as 0, so two parameters without an id collide and the second is
            // reported as "0 used twice".
            record.parameter_id = whole_number(p, "id");
            const std::u16string pid = number_text(record.parameter_id);
            const int32_t automation = LookupNamedValue(
                text(p, "automation"), kAutomation, static_cast<int>(std::size(kAutomation)), -1,
                u"ERROR. module XML file (" + file_name_ + u"): pin id " + pid + u" unknown automation type.");
            // The shift is done on the unsigned value because the lookup may give the -1 passed to
            // it, and shifting a negative number left is not portable. "Bender", 6, becomes
            // 0x06000000; -1 becomes 0xFF000000.
            record.automation = static_cast<int32_t>(static_cast<uint32_t>(automation) << 24);
            record.datatype = LookupNamedValue(
                text(p, "datatype"), kDatatypes, static_cast<int>(std::size(kDatatypes)), 6,
                u"ERROR. module XML file (" + file_name_ + u"): parameter id " + pid + u" unknown datatype.");
            record.name = text(p, "name");
            record.metadata = text(p, "metadata");
            record.default_value = text(p, "default");
            if (is_true(p, "private")) record.flags |= 0x20000;
            if (is_true(p, "ignorePatchChange")) record.flags |= 0x2;
            if (is_true(p, "isFilename")) record.flags |= 0x10;
            if (is_true(p, "isPolyphonic")) record.flags |= 0x400000;
            if (is_true(p, "isPolyphonicGate")) record.flags |= 0x800000;
            // This attribute works the other way round: the bit is cleared for the exact value
            // "false", and an absent or different value leaves it as a new record has it. The
            // spelling "persistant" is the one the files must use.
            if (std::string_view(p.attribute("persistant").value()) == "false") record.flags &= ~0x1000000u;
            // The message does not stop the reading: the parameter is kept with the flags it was
            // given.
            if ((record.flags & 0x400000) && !(record.flags & 0x2))
                show(u"ERROR. '" + GetName() + u"' module XML file: pin id " + pid +
                     u" - Polyphonic parameters need ignorePatchChange=true");
            // The first parameter with an id wins. Without this test FindOrCreateParameter would
            // hand back the earlier record and the assignment below would overwrite it.
            if (FindParameter(record.parameter_id) != nullptr) {
                show(u"ERROR. module XML file: parameter id " + pid + u" used twice.");
                continue;
            }
            FindOrCreateParameter(record.parameter_id) = record;
        }
    }
}

// Reads one pin section or Group into the GUI or the DSP pins. Groups are flattened: their pins go
// into the same map as those outside, so ids must differ across groups too. The marks are set
// before any pin is read, so an empty GUI element still gives the type a GUI.
void Module_Info3::ReadPinSection(const pugi::xml_node& section, bool gui, int32_t depth) {
    if (gui) {
        SetFlags(GetFlags() | module_flags::panelView);
        has_gui_ = true;
        SetGuiPinsLoaded(true);
    } else {
        has_dsp_ = true;
        SetDspPinsLoaded(true);
    }
    for (pugi::xml_node child : section.children()) {
        const std::string_view name = child.name();
        // Elements with other names, and plain text between elements, match no branch and are
        // passed over without a message.
        if (name == "Pin")
            ReadPin(child, gui ? MutableGuiPins() : MutableDspPins(), gui);
        else if (name == "Group" && depth < kMaxGroupDepth)
            ReadPinSection(child, gui, depth + 1);
        else if (name == "Group")
            show(u"ERROR. module XML file (" + file_name_ + u"): Group elements nested more than " +
                 number_text(kMaxGroupDepth) + u" deep; the pins inside are left out.");
    }
}

// Reads one pin, reports what does not fit, and puts it into `pins`. A pin is left out for a
// negative id or one already in the map; after the other messages it is stored as it was read.
void Module_Info3::ReadPin(const pugi::xml_node& pin, pin_map& pins, bool gui) {
    const int32_t pin_id = whole_number(pin, "id");
    const std::u16string pid = number_text(pin_id);
    // Pin ids number the module's plugs from 0: a negative one would move every plug of the
    // module off its pin.
    if (pin_id < 0) {
        show(u"ERROR. module XML file (" + file_name_ + u"): pin id " + pid + u" is negative; the pin is left out.");
        return;
    }
    const std::u16string datatype_text = text(pin, "datatype");
    int32_t datatype =
        LookupNamedValue(datatype_text, kDatatypes, static_cast<int>(std::size(kDatatypes)), 6,
                         u"ERROR. module XML file (" + file_name_ + u"): pin id " + pid + u" unknown datatype.");
    std::u16string default_text = text(pin, "default");
    // The audio rate replaces the datatype read above. The attribute must be written as "float"
    // for this; any other text, even an absent one, is reported, and the pin becomes audio all the
    // same.
    if (std::string_view(pin.attribute("rate").value()) == "audio") {
        if (datatype_text != u"float")
            show(u"ERROR. module XML file (" + file_name_ + u"): pin id " + pid + u" audio-rate not supported.");
        datatype = DT_AUDIO;
        // Audio defaults are stored ten times as large as the file writes them: default="0.5" is
        // kept as "5". Defaults of other pins stay as written.
        if (!default_text.empty()) default_text = volts_text(default_text);
    }
    // Anything but the exact value "out" makes an input, an absent direction included.
    const int32_t direction = std::string_view(pin.attribute("direction").value()) == "out" ? DR_OUT : DR_IN;
    if (direction == DR_OUT && !default_text.empty()) show(u"module data: default not supported on output pin");
    if (has(pin, "isParameter")) show(u"'isParameter' not allowed in pin XML");
    if (has(pin, "automation")) show(u"'automation' not allowed in pin XML");

    uint32_t f = 0;
    if (is_true(pin, "private")) f |= 0x100;
    if (is_true(pin, "autoRename")) f |= 0x4;
    if (is_true(pin, "isFilename")) f |= 0x10;
    if (is_true(pin, "linearInput")) f |= 0x200;
    if (is_true(pin, "ignorePatchChange")) f |= 0x2;
    if (is_true(pin, "autoDuplicate")) f |= 0x8;
    if (is_true(pin, "isMinimised")) f |= 0x40000;
    if (is_true(pin, "isPolyphonic")) f |= 0x400000;
    if (is_true(pin, "autoConfigureParameter")) f |= 0x2000000;
    if (is_true(pin, "noAutomation")) f |= 0x2000;
    int32_t parameter_id = -1;
    int32_t parameter_field = 0;
    // Presence is tested on the text, because whole_number gives 0 for an absent attribute and 0
    // is a usable parameter id. A pin without the attribute keeps -1.
    if (!text(pin, "parameterId").empty()) {
        parameter_id = whole_number(pin, "parameterId");
        // 0x100 is the bit that "private" sets, so a pin tied to a parameter is private even if
        // the file does not say so. The hostConnect bits below include it too.
        f |= 0x10100;
        parameter_field = LookupNamedValue(
            text(pin, "parameterField"), kParameterFields, static_cast<int>(std::size(kParameterFields)), 0,
            u"ERROR. module XML file (" + file_name_ + u"): pin id " + pid + u" unknown Parameter Field ID.");
    }
    const std::u16string host_connect = text(pin, "hostConnect");
    if (!host_connect.empty()) {
        f |= 0x200100;
        // A name that is not found, or no lookup at all, gives a negative row and skips the
        // datatype test.
        const int32_t row = HostControlLookup != nullptr ? HostControlLookup(host_connect) : -1;
        if (row >= 0) {
            const int32_t needed = host_connect_datatype(row);
            // Row 2, for example, needs datatype 1, so a pin read as "int" (8) is reported there.
            // Rows 13 and 17 answer -1 and accept any datatype.
            if (needed >= 0 && needed != datatype)
                show(u"ERROR. module XML file (" + file_name_ + u"): pin id " + pid +
                     u" Parameter Field ID wrong datatype.");
        }
    }
    if (gui) f |= pin_flags::guiPin;

    // `pins` holds one side, so the same id may stand once under GUI and once under Audio. Within
    // a side the first pin stays; without this test the assignment at the end would destroy it.
    if (pins.count(pin_id) != 0) {
        show(u"ERROR. module XML file: pin id " + pid + u" used twice.");
        return;
    }
    auto d = std::make_unique<InterfaceObject>(nullptr, 0, text(pin, "name"), direction, datatype, default_text,
                                               text(pin, "metadata"), f, text(pin, "notes"), nullptr);
    d->SetPinIdDirect(pin_id);
    d->SetParameterIdDirect(parameter_id);
    d->SetParameterFieldDirect(parameter_field);
    d->SetHostConnectDirect(host_connect);

    // From here on the checks only report. They come after the flags are complete, since they
    // combine the parameter, GUI and private bits.
    const bool is_parameter = (f & pin_flags::parameterMask) != 0;
    const std::u16string module_name = GetName();
    if (direction == DR_OUT && (f & pin_flags::guiPin) && is_parameter)
        show(u"ERROR. '" + module_name + u"' module XML file: pin id " + pid +
             u" - Can't have isParameter on output Gui Pin.");
    if (is_parameter && !(f & 0x100))
        show(u"ERROR. '" + module_name + u"' module XML file: pin id " + pid +
             u" - Patch-store input pins must have private=true.");
    if (parameter_field != 0 && !(f & pin_flags::guiPin) && is_parameter)
        show(u"ERROR. '" + module_name + u"' module XML file: pin id " + pid +
             u" - parameterField not supported on Audio (DSP) pins");
    if (is_parameter && FindParameter(parameter_id) == nullptr)
        show(u"ERROR. '" + module_name + u"' module XML file: pin id " + pid + u" - parameter:" +
             number_text(parameter_id) + u" not defined");
    if (is_parameter && (f & 0x8))
        show(u"ERROR. '" + module_name + u"' module XML file: pin id " + pid +
             u" - can't have both 'autoDuplicate' and 'parameterId'");
    // The map owns the description from here on.
    pins[pin_id] = std::move(d);
}

// Returns one type for each Module element, in the order of the file. XML that does not parse
// gives an empty list and, when `error` is not null, the parser's text; on success `error` is left
// untouched.
std::vector<std::unique_ptr<Module_Info3>> ReadModuleDescriptions(std::u16string_view file_name, std::string_view xml,
                                                                  std::u16string* error) {
    // The host-control names come with the built-in types: set them up first, so the checks
    // never depend on what the process did before.
    (void)ModuleFactory::Instance();
    std::vector<std::unique_ptr<Module_Info3>> types;
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_buffer(xml.data(), xml.size());
    if (!parsed) {
        if (error != nullptr) *error = platform::utf8_to_utf16(parsed.description());
        return types;
    }
    pugi::xml_node root = document.document_element();
    // The name of the root element is not tested; its direct children named "Module" count, and
    // deeper ones are not looked for.
    for (pugi::xml_node module : root.children("Module")) types.push_back(std::make_unique<Module_Info3>(file_name, module));
    return types;
}
