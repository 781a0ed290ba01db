/*
 * Fills a module type from a registration record, a set of callbacks, a ready-made pin list or an
 * archive, then answers look-ups and makes objects from what was stored. The ways of filling end
 * in the same maps, keyed by id, which own their pins and parameters; callers get plain pointers
 * into them. Registration also turns value-carrying parameter pins into parameter records, while
 * the archive stores parameters as entries of their own. Loading and writing must go through the
 * fields in the same order, as the record has no field names.
 */
#include "registry/Module_Info.h"

#include <iterator>
#include <typeinfo>

#include "platform/Text.h"
#include "platform/archive/CArchive.h"
#include "registry/BuiltinModules.h"

namespace {

// A pin function that keeps answering true would never end the callback registration;
// no module type has anywhere near this many GUI pins.
constexpr int32_t kMaxCallbackPins = 4096;

// Counts entries in ascending key order, stepping from the start of the map. With keys 0, 2 and 5,
// n = 1 answers the entry of key 2, while find_value for key 1 answers null. Negative n is turned
// away before the cast, which would make it a huge index.
template <class Map>
auto nth_value(const Map& map, int n) -> decltype(map.begin()->second.get()) {
    if (n < 0 || static_cast<std::size_t>(n) >= map.size()) return nullptr;
    return std::next(map.begin(), n)->second.get();
}

template <class Map>
auto find_value(const Map& map, int32_t key) -> decltype(map.begin()->second.get()) {
    const auto it = map.find(key);
    return it == map.end() ? nullptr : it->second.get();
}

}  // namespace

Module_Info::Module_Info(std::u16string_view id) : id_(id), registered_(true) {}

Module_Info::~Module_Info() {
    ClearPins();
}

CVisualOb* Module_Info::CreateGuiObject() {
    return gui_factory_ ? gui_factory_(this) : nullptr;
}

ug_base* Module_Info::CreateDspObject() {
    return dsp_factory_ ? dsp_factory_() : nullptr;
}

PinBindingList* Module_Info::SharedPinBindings() {
    // A subclass makes its objects its own way (a plug-in file, a stored type), possibly each
    // with other pins: only the plain kind with its fixed factory shares.
    if (typeid(*this) != typeid(Module_Info) || dsp_factory_ == nullptr ||
        !(flags_ & module_flags::listsOwnPins))
        return nullptr;
    return &pin_bindings_;
}

CDocOb* Module_Info::CreateDocumentObject() {
    return document_factory_ ? document_factory_(this) : nullptr;
}

// A string id of 0 means "use the stored text"; any other id wins over group_, even when both are
// set.
std::u16string Module_Info::GetGroupName() const {
    return group_string_id_ != 0 ? LoadModuleString(group_string_id_) : group_;
}

std::u16string Module_Info::GetName() const {
    return name_string_id_ != 0 ? LoadModuleString(name_string_id_) : name_;
}

// An entry's position in the list becomes its pin id, so a null entry leaves a gap: {A, null, B}
// gives pins 0 and 2.
void Module_Info::TakePinsFromList(std::vector<InterfaceObject*>& list) {
    // Ownership moves into the map entry by entry, so nothing leaks if an entry is null.
    for (std::size_t i = 0; i < list.size(); ++i) {
        std::unique_ptr<InterfaceObject> pin(list[i]);
        list[i] = nullptr;
        if (!pin) continue;
        const auto pin_id = static_cast<int32_t>(i);
        pin->SetPinIdDirect(pin_id);
        pin->SetExternalStorage(nullptr);
        if (pin->IsGuiPin()) pin->AddFlags(pin_flags::sdk2GuiPlug);
        if (pin->IsParameter()) {
            // The parameter id is the key of the parameter record, so a negative one must be
            // raised to 0 before AddParameterFromPin reads it.
            if (pin->GetParameterId() < 0) pin->SetParameterIdDirect(0);
            // An input pin on the GUI side makes no parameter record; a GUI output or a DSP pin
            // does, if it carries the value field.
            if (pin->GetParameterField() == FT_VALUE && (!pin->IsGuiPin() || pin->IsOutput()))
                AddParameterFromPin(*pin);
        }
        // The pin is moved last, since the steps above still use it.
        dsp_pins_[pin_id] = std::move(pin);
    }
    list.clear();
}

// The parameter pins of one record all get parameter id 0, so they share a single parameter
// record, and a later pin overwrites the name, flags, datatype and default of an earlier one.
// `pins` must hold at least `count` records.
void Module_Info::TakeSdk2Pins(const sdk2_plug_record* pins, int32_t count, bool id_first) {
    if (!pins) return;
    for (int32_t i = 0; i < count; ++i) {
        auto pin = std::make_unique<InterfaceObject>(pins[i], i);
        if (id_first) {
            if (pin->HasFlag(pin_flags::parameterPin)) {
                pin->SetParameterIdDirect(0);
                AddParameterFromPin(*pin);
            }
        } else {
            if (pin->IsGuiPin()) pin->AddFlags(pin_flags::sdk2GuiPlug);
            if (pin->IsParameter()) {
                pin->SetParameterIdDirect(0);
                if (pin->GetParameterField() == FT_VALUE) AddParameterFromPin(*pin);
            }
        }
        dsp_pins_[i] = std::move(pin);
    }
}

// Flags are added to those already set and a null id keeps the present one, but both factories are
// replaced, even by null.
void Module_Info::AttachDescriptor(const module_descriptor& d) {
    flags_ |= d.flags;
    if (d.id) id_ = platform::ansi_to_utf16(d.id);
    dsp_factory_ = d.dsp_factory;
    document_factory_ = d.document_factory;
    // The name's id decides for both: at -1 the group id is left alone too, whatever the record
    // holds there.
    if (d.name_string_id > -1) {
        name_string_id_ = static_cast<uint32_t>(d.name_string_id);
        group_string_id_ = static_cast<uint32_t>(d.group_string_id);
    }
    registered_ = true;
    TakeSdk2Pins(d.pins, d.pin_count, false);
    // Set even when the record lists no pins, so HasPinDescription also answers true for a type
    // that has none.
    dsp_pins_loaded_ = true;
}

void Module_Info::AttachIdFirstDescriptor(const module_descriptor_id_first& d) {
    flags_ |= d.flags | module_flags::structureView;
    if (d.id) id_ = platform::ansi_to_utf16(d.id);
    dsp_factory_ = d.dsp_factory;
    // This record form has no document factory, so one set earlier is kept and CreateCUG only
    // fills the gap.
    if (!document_factory_) document_factory_ = CreateCUG;
    if (d.name_string_id > -1) {
        name_string_id_ = static_cast<uint32_t>(d.name_string_id);
        group_string_id_ = static_cast<uint32_t>(d.group_string_id);
    }
    registered_ = true;
    TakeSdk2Pins(d.pins, d.pin_count, true);
    dsp_pins_loaded_ = true;
}

void Module_Info::AttachCallbacks(const module_callback_info& info, module_pin_fn pins,
                                  gui_factory_fn factory) {
    gui_factory_ = factory;
    flags_ |= info.flags;
    id_ = platform::ansi_to_utf16(info.id);
    // Only the first slash splits: "A/B/C" gives group "A" and name "B/C". Without a slash the
    // whole path is the name and the group stays as it was.
    const auto slash = info.menu_path.find(u'/');
    if (slash == std::u16string::npos) {
        name_ = info.menu_path;
    } else {
        group_ = info.menu_path.substr(0, slash);
        name_ = info.menu_path.substr(slash + 1);
    }
    document_factory_ = CreateCUG2;
    for (int32_t i = 0; pins && i < kMaxCallbackPins; ++i) {
        // Made anew for each pin, so a field the callback leaves alone can't carry over from the
        // pin before.
        sdk2_plug_record record{};
        if (!pins(i, record)) break;
        auto pin = std::make_unique<InterfaceObject>(record, i);
        pin->AddFlags(pin_flags::guiPin);
        gui_pins_[i] = std::move(pin);
    }
    gui_pins_loaded_ = true;
}

void Module_Info::AddParameterFromPin(const InterfaceObject& pin) {
    ModuleParameterDescription& record = FindOrCreateParameter(pin.GetParameterId());
    record.name = pin.GetName();
    record.flags = (pin.GetFlags() & pin_flags::parameterFlagMask) | pin_flags::parameterFlagBase;
    record.datatype = pin.GetDatatype();
    record.default_value = pin.GetValueText();
    if (record.datatype == DT_ENUM) record.metadata = pin.GetMetadata();
}

// The records live on the heap, so a returned reference stays valid while further parameters are
// added, until ClearPins.
ModuleParameterDescription& Module_Info::FindOrCreateParameter(int32_t parameter_id) {
    auto& slot = parameters_[parameter_id];
    if (!slot) {
        slot = std::make_unique<ModuleParameterDescription>();
        slot->parameter_id = parameter_id;
    }
    return *slot;
}

InterfaceObject* Module_Info::GetPinByIndex(int n) const {
    return nth_value(dsp_pins_, n);
}

ModuleParameterDescription* Module_Info::GetParameterByIndex(int n) const {
    return nth_value(parameters_, n);
}

InterfaceObject* Module_Info::FindDspPin(int32_t pin_id) const {
    return find_value(dsp_pins_, pin_id);
}

InterfaceObject* Module_Info::FindGuiPin(int32_t pin_id) const {
    return find_value(gui_pins_, pin_id);
}

ModuleParameterDescription* Module_Info::FindParameter(int32_t parameter_id) const {
    return find_value(parameters_, parameter_id);
}

// Ends the life of every pointer the look-ups handed out. The loaded marks stay as they are.
void Module_Info::ClearPins() {
    dsp_pins_.clear();
    gui_pins_.clear();
    parameters_.clear();
}

TL_IMPLEMENT_SERIAL(Module_Info, CObject, 1, false)

namespace {

// A negative count would make the caller's loop run zero times and the rest of the record be read
// from the wrong place, so it is refused here.
int32_t read_count(CArchive& ar) {
    int32_t count = 0;
    ar >> count;
    if (count < 0) throw CArchiveException(CArchiveException::genericException);
    return count;
}

void read_pins(CArchive& ar, Module_Info::pin_map& pins) {
    const int32_t count = read_count(ar);
    // Every reference takes at least two bytes, so a hostile count runs out of data quickly.
    for (int32_t i = 0; i < count; ++i) {
        std::unique_ptr<InterfaceObject> pin(ar.ReadOwnedObject<InterfaceObject>());
        if (!pin) continue;
        // The key comes from the pin itself, not from its place in the record.
        const int32_t id = pin->GetPinId();
        // A damaged record can name one pin twice. The pin read first stays: plugs read later
        // may refer to its stored description, so it must not be freed while the archive
        // still hands it out. Such a record is refused.
        if (pins.count(id) != 0) throw CArchiveException(CArchiveException::genericException);
        pins[id] = std::move(pin);
    }
}

void write_pins(CArchive& ar, const Module_Info::pin_map& pins) {
    ar << static_cast<int32_t>(pins.size());
    for (const auto& [id, pin] : pins) WriteInterfaceObjectRecord(ar, *pin);
}

}  // namespace

void Module_Info::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        WriteModuleInfoFields(ar, *this);
        return;
    }
    ar >> id_;
    ar >> name_string_id_;
    ar >> group_string_id_;
    ar >> flags_;
    read_pins(ar, dsp_pins_);
    read_pins(ar, gui_pins_);
    const int32_t parameter_count = read_count(ar);
    for (int32_t i = 0; i < parameter_count; ++i) {
        int32_t id = 0, datatype = 0;
        uint32_t flags = 0;
        ar >> id >> datatype >> flags;
        // Unlike a repeated pin, a repeated parameter id is accepted: the later entry overwrites
        // datatype and flags.
        ModuleParameterDescription& record = FindOrCreateParameter(id);
        record.datatype = datatype;
        record.flags = flags;
    }
}

// Serialize reads these fields back in exactly this order; a change here needs the same change
// there.
void WriteModuleInfoFields(CArchive& ar, const Module_Info& type) {
    ar.WriteString(type.GetId());
    ar << type.GetNameStringId();
    ar << type.GetGroupStringId();
    ar << type.GetFlags();
    write_pins(ar, type.DspPins());
    write_pins(ar, type.GuiPins());
    ar << static_cast<int32_t>(type.Parameters().size());
    for (const auto& [id, record] : type.Parameters()) ar << id << record->datatype << record->flags;
}

uint32_t WriteModuleInfoRecord(CArchive& ar, const Module_Info& type) {
    const uint32_t index = ar.WriteNewObjectHeader("Module_Info", 1);
    WriteModuleInfoFields(ar, type);
    return index;
}
