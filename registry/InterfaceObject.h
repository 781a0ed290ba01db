#pragma once
// InterfaceObject: the description of one pin of a module type (name, direction, datatype,
// default value text, metadata, flag bits, pin id and linked parameter). Built-in engine
// modules make them when they list their pins, the module registry makes them from SDK2 plug
// records, and the project archive reads them for module types stored in a project. The same
// object is the last link of a document plug's description chain.
//
// GUI thread only (the engine reads descriptions while its graph is built, with audio stopped).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/archive/CObject.h"
#include "registry/pin_range.h"

// Datatype codes of plugs, GUI pins and stored parameter types. Codes 7 and 9 are unused.
enum plug_datatype : int32_t {
    DT_ENUM = 0,    // list index (16-bit), items from the enum-list metadata
    DT_TEXT = 1,    // text
    DT_MIDI = 2,    // MIDI data
    DT_DOUBLE = 3,  // 64-bit float
    DT_BOOL = 4,    // boolean
    DT_AUDIO = 5,   // audio-rate signal (sample blocks), unit "Volts"
    DT_FLOAT = 6,   // 32-bit float
    DT_INT = 8,     // 32-bit integer
    DT_BLOB = 10,   // binary value (MpBlob)
};

// Pin direction codes.
enum plug_direction : int32_t {
    DR_IN = 0,
    DR_OUT = 1,
};

// Pin flag bits of InterfaceObject::flags.
namespace pin_flags {
inline constexpr uint32_t pinFlag1 = 0x1;  // automatic on audio inputs without linearInput; no effect
inline constexpr uint32_t ignorePatchChange = 0x2;
inline constexpr uint32_t autoRename = 0x4;
inline constexpr uint32_t autoDuplicate = 0x8;
inline constexpr uint32_t isFilename = 0x10;
inline constexpr uint32_t keepsValue = 0x20;
inline constexpr uint32_t variablePlug = 0x40;
inline constexpr uint32_t pinFlag80 = 0x80;
inline constexpr uint32_t private_ = 0x100;  // "private"
inline constexpr uint32_t linearInput = 0x200;
inline constexpr uint32_t guiPin = 0x400;
inline constexpr uint32_t automaticList = 0x800;
inline constexpr uint32_t hideWithContainer = 0x1000;
inline constexpr uint32_t noAutomation = 0x2000;
inline constexpr uint32_t acceptsAnyList = 0x4000;
inline constexpr uint32_t patchStore = 0x8000;
inline constexpr uint32_t parameterPin = 0x10000;
inline constexpr uint32_t privateParameter = 0x20000;
inline constexpr uint32_t isMinimised = 0x40000;
inline constexpr uint32_t containerIo = 0x80000;
inline constexpr uint32_t sdk2GuiPlug = 0x100000;
inline constexpr uint32_t hostConnect = 0x200000;
inline constexpr uint32_t isPolyphonic = 0x400000;
inline constexpr uint32_t isPolyphonicGate = 0x800000;
inline constexpr uint32_t autoConfigureParameter = 0x2000000;
inline constexpr uint32_t pinFlag4000000 = 0x4000000;

// A pin is a parameter pin when any of these bits is set.
inline constexpr uint32_t parameterMask = patchStore | parameterPin;
// The pin bits a patch parameter made from the pin keeps; 0x1000000 is added to them.
inline constexpr uint32_t parameterFlagMask = 0xE20002;
inline constexpr uint32_t parameterFlagBase = 0x1000000;
}  // namespace pin_flags

// Which field of its linked parameter a pin carries. Code 2 has no name.
enum parameter_field : int32_t {
    FT_VALUE = 0,
    FT_SHORT_NAME = 1,
    FT_MENU_ITEMS = 3,
    FT_MENU_SELECTION = 4,
    FT_RANGE_LO = 5,
    FT_RANGE_HI = 6,
    FT_ENUM_LIST = 7,
    FT_FILE_EXTENSION = 8,
    FT_IGNORE_PROGRAM_CHANGE = 9,
    FT_PRIVATE = 10,
    FT_AUTOMATION = 11,
    FT_AUTOMATION_SYSEX = 12,
    FT_DEFAULT = 13,
    FT_GRAB = 14,
    FT_NORMALIZED = 15,
};

// The system's name of a parameter field code ("Value" ... "Normalized"); empty for 2 and
// for codes outside 0..15.
std::u16string_view parameter_field_name(int32_t code);

// One pin in the SDK2 plug-record form: static pin tables of the descriptor registrations
// and the records that callback pin functions fill. Texts are UTF-16 and may be null (read as
// empty); the record does not own them.
struct sdk2_plug_record {
    const char16_t* name = nullptr;
    int32_t direction = DR_IN;
    int32_t datatype = DT_ENUM;
    const char16_t* default_value = nullptr;
    const char16_t* metadata = nullptr;
    uint32_t flags = 0;
    const char16_t* special_text = nullptr;  // "{FT_SHORT_NAME}" / "{FT_ENUM_LIST}" or none
};

// What the plug-dependent description queries need to know about the plug they answer for.
// The plug fills it through its own operations, so decorators in front of the chain end are
// taken into account.
struct plug_facts {
    bool has_line = false;
    bool hidden = false;
    // The owning container's switch for hiding plugs is on.
    bool container_hides_plugs = false;
    // The plug has a line to a module that takes part in the engine build.
    bool line_to_engine_module = false;
    // The plug's own direction and datatype (a container IO plug takes them from its first
    // line, not from the shared description); -1: the description's.
    int32_t direction = -1;
    int32_t datatype = -1;
};

class InterfaceObject : public CObject {
    TL_DECLARE_SERIAL(InterfaceObject)

public:
    // The archive form: all texts empty, pin id and parameter id -1; Read fills the rest.
    InterfaceObject() = default;

    // The explicit form every built-in engine module uses for its pins. member_type names the
    // type of the bound member and is not kept.
    InterfaceObject(void* external_storage, int32_t member_type, std::u16string_view name, int32_t direction,
                    int32_t datatype, std::u16string_view default_text, std::u16string_view metadata,
                    uint32_t flags, std::u16string_view notes, void* bound_member);

    // From an SDK2 plug record, with the plug's index as pin id.
    InterfaceObject(const sdk2_plug_record& record, int32_t pin_id);

    ~InterfaceObject() override = default;

    InterfaceObject(const InterfaceObject&) = default;
    InterfaceObject& operator=(const InterfaceObject&) = default;

    // Reads the archive record ("InterfaceObject", schema 1). Notes stay empty, bound member
    // and external storage are cleared. Load only: a storing archive throws writeOnly; bad or
    // short data throws the archive's error.
    void Serialize(CArchive& ar) override;

    // Plain fields.
    const std::u16string& GetName() const { return name_; }
    const std::u16string& GetNotes() const { return notes_; }
    const std::u16string& GetHint() const { return notes_; }
    const std::u16string& GetValueText() const { return default_; }
    const std::u16string& GetMetadata() const { return metadata_; }
    const std::u16string& GetHostConnectText() const { return host_connect_; }
    int32_t GetDirection() const { return direction_; }
    int32_t GetDatatype() const { return datatype_; }
    uint32_t GetFlags() const { return flags_; }
    int32_t GetPinId() const { return pin_id_; }
    int32_t GetParameterId() const { return parameter_id_; }
    int32_t GetParameterField() const { return parameter_field_; }
    void* GetBoundMember() const { return bound_member_; }
    void* GetExternalStorage() const { return external_storage_; }
    pin_range GetRange() const { return pin_range(metadata_); }
    std::u16string_view GetUnitText() const;

    // Used by the registry when it takes descriptions into a module type.
    void SetPinIdDirect(int32_t id) { pin_id_ = id; }
    void SetParameterIdDirect(int32_t id) { parameter_id_ = id; }
    void SetParameterFieldDirect(int32_t field) { parameter_field_ = field; }
    void SetHostConnectDirect(std::u16string_view name) { host_connect_ = std::u16string(name); }
    void SetExternalStorage(void* storage) { external_storage_ = storage; }
    void SetBoundMember(void* member) { bound_member_ = member; }
    void AddFlags(uint32_t bits) { flags_ |= bits; }

    // Flag queries.
    bool HasFlag(uint32_t bits) const { return (flags_ & bits) != 0; }
    bool IgnoresPatchChange() const { return HasFlag(pin_flags::ignorePatchChange); }
    bool IsFilename() const { return HasFlag(pin_flags::isFilename); }
    bool IsVariablePlug() const { return HasFlag(pin_flags::variablePlug); }
    bool IsAutoRename() const { return HasFlag(pin_flags::autoRename); }
    bool IsParameter() const { return HasFlag(pin_flags::parameterMask); }
    bool IsHostConnect() const { return HasFlag(pin_flags::hostConnect); }
    bool IsPolyphonic() const { return HasFlag(pin_flags::isPolyphonic); }
    bool IsPolyphonicGate() const { return HasFlag(pin_flags::isPolyphonicGate); }
    bool HasPinFlag4000000() const { return HasFlag(pin_flags::pinFlag4000000); }
    bool IsGuiPin() const { return HasFlag(pin_flags::guiPin); }
    bool IsSdk2GuiPlug() const { return HasFlag(pin_flags::sdk2GuiPlug); }
    bool IsGuiAndDsp() const {
        return (flags_ & (pin_flags::guiPin | pin_flags::patchStore)) ==
               (pin_flags::guiPin | pin_flags::patchStore);
    }
    bool IsMinimised() const { return HasFlag(pin_flags::isMinimised); }
    bool IsAutoConfigureParameter() const { return HasFlag(pin_flags::autoConfigureParameter); }
    bool KeepsValue() const { return HasFlag(pin_flags::keepsValue); }
    bool IsAutoDuplicate() const { return HasFlag(pin_flags::autoDuplicate); }
    bool ChecksListCompatibility() const { return !HasFlag(pin_flags::acceptsAnyList); }
    bool IsPrivate() const { return HasFlag(pin_flags::private_); }
    bool IsOutput() const { return direction_ == DR_OUT; }
    // Enum pins only: a GUI pin by its automaticList bit, any other by metadata "{AUTO}".
    bool HasAutomaticList() const;
    int32_t GetPriority() const { return 100; }
    // One process-wide empty object list, made on first use; callers that need "no objects"
    // for a pin share it instead of making their own. Never changes.
    static const std::vector<CObject*>& GetEmptyList();

    // Queries whose answer depends on the plug they are asked for.
    bool IsSpare(const plug_facts& plug) const { return IsAutoDuplicate() && !plug.has_line; }
    bool CanBeRemoved(const plug_facts& plug) const { return IsSpare(plug); }
    bool IsRenamable(const plug_facts& plug) const { return IsAutoRename() && !IsSpare(plug); }
    bool IsValueEditable(const plug_facts& plug) const;
    bool AcceptsAnotherLine(const plug_facts& plug) const;
    bool TakesDocumentValue(const plug_facts& plug) const;
    bool IsShownInStructure(const plug_facts& plug) const;

    // The writing operations of the chain end never change this shared description: they say
    // whether the plug must push a decorator first (value, name or pin id differing from here).
    bool ValueNeedsDecorator(std::u16string_view text) const { return text != default_; }

    // Whether a plug answers the same from `other` as from this description: every text,
    // number and flag is equal. The bound member and external storage are not compared; they
    // serve an engine object listing its own pins and no plug reads them.
    bool DescribesSameAs(const InterfaceObject& other) const {
        return RecordsSameAs(other) && notes_ == other.notes_;
    }
    // The same for the fields of the archive record only (all but the notes, which a
    // description read from a project never has).
    bool RecordsSameAs(const InterfaceObject& other) const {
        return direction_ == other.direction_ && datatype_ == other.datatype_ && flags_ == other.flags_ &&
               pin_id_ == other.pin_id_ && parameter_id_ == other.parameter_id_ &&
               parameter_field_ == other.parameter_field_ && name_ == other.name_ &&
               default_ == other.default_ && metadata_ == other.metadata_ && host_connect_ == other.host_connect_;
    }
    bool NameNeedsDecorator(std::u16string_view name) const { return name != name_; }
    bool PinIdNeedsDecorator(int32_t id) const { return id != pin_id_; }

private:
    void ApplyAudioInputDefault();

    void* bound_member_ = nullptr;
    int32_t direction_ = DR_IN;
    std::u16string notes_;
    std::u16string name_;
    std::u16string default_;
    std::u16string metadata_;
    uint32_t flags_ = 0;
    int32_t datatype_ = DT_ENUM;
    void* external_storage_ = nullptr;
    int32_t pin_id_ = -1;
    int32_t parameter_id_ = -1;
    int32_t parameter_field_ = FT_VALUE;
    std::u16string host_connect_;
};

// Writers of the archive record, for tests and tools that make projects (the runtime only
// reads). The first writes the object header ("InterfaceObject", schema 1) and the record and
// returns the object's index; the second writes the record fields alone.
uint32_t WriteInterfaceObjectRecord(CArchive& ar, const InterfaceObject& pin);
void WriteInterfaceObjectFields(CArchive& ar, const InterfaceObject& pin);
