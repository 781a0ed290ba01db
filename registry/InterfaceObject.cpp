/*
 * Builds pin descriptions from three sources (constructor arguments, plug records and archive
 * records) and answers questions about them. Both filling constructors end by normalising the
 * flags, so later queries only test stored fields. Queries that depend on a particular plug take a
 * plug_facts from the caller, whose direction and datatype win over the stored ones unless
 * negative. Reading and writing the archive record are separate functions that must agree on one
 * field order.
 */
#include "registry/InterfaceObject.h"

#include "platform/archive/CArchive.h"

namespace {

std::u16string text_or_empty(const char16_t* text) {
    return text ? std::u16string(text) : std::u16string();
}

}  // namespace

// The code is the index into the table, so the empty entry for code 2 has to stay: without it
// MenuItems and everything after it would shift down by one. The view points at static literals
// and never expires.
std::u16string_view parameter_field_name(int32_t code) {
    static constexpr std::u16string_view names[] = {
        u"Value",
        u"ShortName",
        u"",
        u"MenuItems",
        u"MenuSelection",
        u"RangeMinimum",
        u"RangeMaximum",
        u"EnumList",
        u"FileExtension",
        u"IgnoreProgramChange",
        u"Private",
        u"Automation",
        u"Automation Sysex",
        u"Default",
        u"Grab",
        u"Normalized",
    };
    if (code < 0 || code >= static_cast<int32_t>(std::size(names))) return {};
    return names[code];
}

// The pin id and parameter id stay -1 here; they are set afterwards through the Direct setters.
InterfaceObject::InterfaceObject(void* external_storage, int32_t /*member_type*/, std::u16string_view name,
                                 int32_t direction, int32_t datatype, std::u16string_view default_text,
                                 std::u16string_view metadata, uint32_t flags, std::u16string_view notes,
                                 void* bound_member)
    : bound_member_(bound_member),
      direction_(direction),
      notes_(notes),
      name_(name),
      default_(default_text),
      metadata_(metadata),
      flags_(flags),
      datatype_(datatype),
      external_storage_(external_storage) {
    ApplyAudioInputDefault();
    // A host-connect pin is known to the host side by its own name, so the text is taken from
    // name_ and needs no argument.
    if (flags_ & pin_flags::hostConnect) host_connect_ = name_;
}

// Copies the texts, so the record may be reused or freed after the call. Notes stay empty and the
// host-connect text is not derived from the flag here.
InterfaceObject::InterfaceObject(const sdk2_plug_record& record, int32_t pin_id)
    : direction_(record.direction),
      name_(text_or_empty(record.name)),
      default_(text_or_empty(record.default_value)),
      metadata_(text_or_empty(record.metadata)),
      flags_(record.flags),
      datatype_(record.datatype),
      pin_id_(pin_id) {
    // Only a special text in braces names a parameter field; anything else means "Value".
    const std::u16string special = text_or_empty(record.special_text);
    if (!special.empty() && special.front() == u'{') {
        if (special == u"{FT_SHORT_NAME}")
            parameter_field_ = FT_SHORT_NAME;
        else if (special == u"{FT_ENUM_LIST}")
            parameter_field_ = FT_ENUM_LIST;
    }
    ApplyAudioInputDefault();
}

// Example: an audio input with flags 0x8 becomes 0x9, while one with linearInput (0x200) stays
// 0x200. Running it twice changes nothing.
void InterfaceObject::ApplyAudioInputDefault() {
    if (datatype_ == DT_AUDIO && direction_ == DR_IN &&
        !(flags_ & (pin_flags::pinFlag1 | pin_flags::linearInput)))
        flags_ |= pin_flags::pinFlag1;
}

std::u16string_view InterfaceObject::GetUnitText() const {
    return datatype_ == DT_AUDIO ? std::u16string_view(u"Volts") : std::u16string_view();
}

// The metadata must equal "{AUTO}" exactly; an item list that merely contains it does not count.
bool InterfaceObject::HasAutomaticList() const {
    if (datatype_ != DT_ENUM) return false;
    if (IsGuiPin()) return HasFlag(pin_flags::automaticList);
    return metadata_ == u"{AUTO}";
}

bool InterfaceObject::IsValueEditable(const plug_facts& plug) const {
    const int32_t direction = plug.direction >= 0 ? plug.direction : direction_;
    const int32_t datatype = plug.datatype >= 0 ? plug.datatype : datatype_;
    // These refusals come before the keepsValue test, so a MIDI, hidden or spare plug is not
    // editable even when its pin keeps its value.
    if (datatype == DT_MIDI || plug.hidden || IsSpare(plug)) return false;
    // SDK2 GUI plugs are declared from the GUI object's side: their "output" is what the
    // user edits.
    const bool editable_direction = IsSdk2GuiPlug() ? direction == DR_OUT : direction == DR_IN;
    return editable_direction || KeepsValue();
}

// A plug without a line takes one whatever its type. With a line, only an input that is neither
// audio nor MIDI refuses a second: a connected DT_FLOAT input answers false, a connected DT_AUDIO
// input true.
bool InterfaceObject::AcceptsAnotherLine(const plug_facts& plug) const {
    const int32_t direction = plug.direction >= 0 ? plug.direction : direction_;
    const int32_t datatype = plug.datatype >= 0 ? plug.datatype : datatype_;
    return !plug.has_line || datatype == DT_AUDIO || datatype == DT_MIDI || direction == DR_OUT;
}

bool InterfaceObject::TakesDocumentValue(const plug_facts& plug) const {
    const int32_t direction = plug.direction >= 0 ? plug.direction : direction_;
    // A line from an engine module supplies the input's value, so the document's text gives way
    // unless the pin is both GUI and patchStore, or keeps its value.
    if (direction == DR_IN && !plug.line_to_engine_module) return true;
    return IsGuiAndDsp() || KeepsValue();
}

bool InterfaceObject::IsShownInStructure(const plug_facts& plug) const {
    // Tested first so that a connected plug stays visible, whatever its flags say; otherwise its
    // line would end at nothing.
    if (plug.has_line) return true;
    if (HasFlag(pin_flags::hideWithContainer) && plug.container_hides_plugs) return false;
    if (IsMinimised() || plug.hidden || IsPrivate() || HasFlag(pin_flags::noAutomation)) return false;
    return true;
}

TL_IMPLEMENT_SERIAL(InterfaceObject, CObject, 1, false)

void InterfaceObject::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        WriteInterfaceObjectFields(ar, *this);
        return;
    }
    // Fields are read by position, in the exact order WriteInterfaceObjectFields stores them. A
    // field added, dropped or moved on one side only makes every later one read wrongly.
    ar >> direction_;
    ar >> name_;
    ar >> default_;
    ar >> metadata_;
    ar >> flags_;
    ar >> datatype_;
    ar >> pin_id_;
    ar >> parameter_id_;
    ar >> parameter_field_;
    ar >> host_connect_;
    // None of these three is in the record; clearing them keeps an object that was filled before
    // from holding stale notes or pointers.
    notes_.clear();
    bound_member_ = nullptr;
    external_storage_ = nullptr;
}

void WriteInterfaceObjectFields(CArchive& ar, const InterfaceObject& pin) {
    ar << pin.GetDirection();
    ar.WriteString(pin.GetName());
    ar.WriteString(pin.GetValueText());
    ar.WriteString(pin.GetMetadata());
    ar << pin.GetFlags();
    ar << pin.GetDatatype();
    ar << pin.GetPinId();
    ar << pin.GetParameterId();
    ar << pin.GetParameterField();
    ar.WriteString(pin.GetHostConnectText());
}

// The class name and schema 1 must match the TL_IMPLEMENT_SERIAL line above, which is what the
// reading side declares.
uint32_t WriteInterfaceObjectRecord(CArchive& ar, const InterfaceObject& pin) {
    const uint32_t index = ar.WriteNewObjectHeader("InterfaceObject", 1);
    WriteInterfaceObjectFields(ar, pin);
    return index;
}

const std::vector<CObject*>& InterfaceObject::GetEmptyList() {
    static const std::vector<CObject*> empty;
    return empty;
}
