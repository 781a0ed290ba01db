#pragma once
// Module_Info: one module type. Its id text is the name under which projects refer to it;
// it carries the type's name and group, the factories of its document, engine and GUI
// objects, its flag word, and the descriptions of its pins and patch parameters.
//
// Types live in the module registry (ModuleFactory) until the process unloads the plug-in;
// document objects keep plain pointers to them. GUI thread only, except that the engine reads
// types while it builds its graph (audio stopped).

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/archive/CObject.h"
#include "registry/InterfaceObject.h"
#include "registry/PinBindingList.h"

class CDocOb;
class ug_base;
class CVisualOb;
class Module_Info;

// Factories. Each answers a new object owned by the caller, or nullptr when the object's class
// is not part of this build.
using document_factory_fn = CDocOb* (*)(Module_Info* type);
using dsp_factory_fn = ug_base* (*)();
using gui_factory_fn = CVisualOb* (*)(Module_Info* type);

// The plain document objects of module types. CreateCUG is the default of built-in types;
// CreateCUG2 the document object of callback-registered (and SDK3) types. Both are defined
// by the document layer (document/CUG.cpp, document/CControl.cpp), above this one.
CDocOb* CreateCUG(Module_Info* type);
CDocOb* CreateCUG2(Module_Info* type);

// Module flag bits (see ModuleFactory for the registrations that pass them).
namespace module_flags {
inline constexpr uint32_t ioModule = 0x4;          // a container's IO module
inline constexpr uint32_t merges = 0x8;            // adders, VST I/O and a few others; no effect
inline constexpr uint32_t setsPolyphony = 0x20;    // hands "Polyphony"/"Polyphony Reserve" to its container
inline constexpr uint32_t ownsContainer = 0x40;    // its container keeps an engine container of its own
inline constexpr uint32_t panelView = 0x80;        // has visuals on the panel view (view kind 128)
inline constexpr uint32_t structureView = 0x100;   // has visuals on the structure view (view kind 256)
inline constexpr uint32_t listsOwnPins = 0x1000;   // built-in: the engine object lists its own pins
inline constexpr uint32_t noPanelFrame = 0x2000;   // no grab frame and no title on the panel view
inline constexpr uint32_t noPanelFrame2 = 0x4000;  // as 0x2000; only from project types
}  // namespace module_flags

// One patch parameter of a module type.
struct ModuleParameterDescription {
    int32_t parameter_id = 0;
    uint32_t flags = 0x1000000;
    int32_t automation = -1;
    std::u16string name;
    std::u16string default_value;
    std::u16string metadata;  // the enum list, for enum parameters
    int32_t datatype = DT_ENUM;
};

// Registration records of the static registration forms.
struct module_descriptor {
    int32_t reserved = 0;
    const char* id = nullptr;
    int32_t name_string_id = 0;  // -1 keeps the type's string ids
    int32_t group_string_id = 0;
    document_factory_fn document_factory = nullptr;
    dsp_factory_fn dsp_factory = nullptr;
    uint32_t flags = 0;
    const sdk2_plug_record* pins = nullptr;
    int32_t pin_count = 0;
};

struct module_descriptor_id_first {
    const char* id = nullptr;
    int32_t name_string_id = 0;  // -1 keeps the type's string ids
    int32_t group_string_id = 0;
    dsp_factory_fn dsp_factory = nullptr;
    uint32_t flags = 0;
    const sdk2_plug_record* pins = nullptr;
    int32_t pin_count = 0;
};

struct module_callback_info {
    std::string id;            // ANSI
    std::u16string menu_path;  // group "/" name
    uint32_t flags = 0;
};

using module_info_fn = void (*)(module_callback_info& info);
// Fills `record` for pin `index` and answers true, or answers false past the last pin.
using module_pin_fn = bool (*)(int32_t index, sdk2_plug_record& record);

class Module_Info : public CObject {
    TL_DECLARE_SERIAL(Module_Info)

public:
    using pin_map = std::map<int32_t, std::unique_ptr<InterfaceObject>>;
    using parameter_map = std::map<int32_t, std::unique_ptr<ModuleParameterDescription>>;

    // The archive form: empty texts, no factories, flags 0, nothing loaded, not registered.
    Module_Info() = default;
    // An empty registered type (ModuleFactory::FindOrCreateModule).
    explicit Module_Info(std::u16string_view id);

    // The built-in constructor: stores the fields, adds flag 0x1000, marks the type
    // registered, falls back to CreateCUG for the document object, and lists the pins of a
    // freshly made engine object. Defined with the built-in table (shell/Module_Info_builtin.cpp),
    // as it needs the module base.
    static std::unique_ptr<Module_Info> ConstructBuiltIn(std::u16string_view id, uint32_t name_string_id,
                                                         uint32_t group_string_id,
                                                         document_factory_fn document_factory,
                                                         dsp_factory_fn dsp_factory, uint32_t flags);

    Module_Info(const Module_Info&) = delete;
    Module_Info& operator=(const Module_Info&) = delete;
    ~Module_Info() override;

    // Virtual operations, in the order of the type's interface (after the run-time class).
    // Reads the archive record (load only: a storing archive throws writeOnly). Bad or short
    // data throws the archive's error. Texts, factories and loaded bytes are not stored.
    void Serialize(CArchive& ar) override;
    virtual const std::u16string& GetId() const { return id_; }
    virtual CVisualOb* CreateGuiObject();
    virtual ug_base* CreateDspObject();
    virtual CDocOb* CreateDocumentObject();
    virtual std::u16string GetGroupName() const;
    virtual std::u16string GetName() const;
    virtual std::u16string GetFileText() const { return {}; }
    virtual int32_t GetSdkGeneration() const { return 0; }
    // The DLL file of a module plug-in type; empty for every other type.
    virtual std::u16string GetFileName() const { return {}; }

    // Filling a type from a registration record (see ModuleFactory).
    void AttachDescriptor(const module_descriptor& d);
    void AttachIdFirstDescriptor(const module_descriptor_id_first& d);
    void AttachCallbacks(const module_callback_info& info, module_pin_fn pins, gui_factory_fn factory);

    // Takes the pin list of an engine object (which is deleted) into the DSP pin map.
    void TakePinsFromModule(ug_base* module);
    // The same for a list already made; takes ownership of every entry.
    void TakePinsFromList(std::vector<InterfaceObject*>& list);
    void AddParameterFromPin(const InterfaceObject& pin);
    ModuleParameterDescription& FindOrCreateParameter(int32_t parameter_id);

    // The n-th entry in ascending id order (not the entry with key n), or nullptr.
    InterfaceObject* GetPinByIndex(int n) const;
    ModuleParameterDescription* GetParameterByIndex(int n) const;
    InterfaceObject* FindDspPin(int32_t pin_id) const;
    InterfaceObject* FindGuiPin(int32_t pin_id) const;
    ModuleParameterDescription* FindParameter(int32_t parameter_id) const;

    bool HasPinDescription() const { return gui_pins_loaded_ || dsp_pins_loaded_; }
    bool IsFlag2000() const { return (flags_ & module_flags::noPanelFrame) != 0; }
    void ClearPins();

    // Whether the type names an engine object at all (false for GUI-only types). A type with a
    // DSP factory whose CreateDspObject answers nullptr is one whose engine class is missing.
    bool ExpectsDspObject() const { return dsp_factory_ != nullptr; }

    // Plain fields.
    uint32_t GetFlags() const { return flags_; }
    uint32_t GetNameStringId() const { return name_string_id_; }
    uint32_t GetGroupStringId() const { return group_string_id_; }
    const std::u16string& GetNameText() const { return name_; }
    const std::u16string& GetGroupText() const { return group_; }
    const std::u16string& GetHelpAddress() const { return help_address_; }
    document_factory_fn GetDocumentFactory() const { return document_factory_; }
    dsp_factory_fn GetDspFactory() const { return dsp_factory_; }
    gui_factory_fn GetGuiFactory() const { return gui_factory_; }
    bool GuiPinsLoaded() const { return gui_pins_loaded_; }
    bool DspPinsLoaded() const { return dsp_pins_loaded_; }
    bool IsRegistered() const { return registered_; }
    void SetRegistered(bool on) { registered_ = on; }
    const pin_map& DspPins() const { return dsp_pins_; }
    const pin_map& GuiPins() const { return gui_pins_; }
    const parameter_map& Parameters() const { return parameters_; }
    // The pin list its engine objects share, for a type whose objects all come from one plain
    // factory and list their own pins (a built-in type); null for the others, whose objects
    // list their pins each time.
    PinBindingList* SharedPinBindings();

protected:
    // For subclasses (module plug-in types) that fill a type themselves.
    void SetGroupText(std::u16string_view text) { group_ = std::u16string(text); }
    void SetIdText(std::u16string_view text) { id_ = std::u16string(text); }
    void SetNameText(std::u16string_view text) { name_ = std::u16string(text); }
    void SetFlags(uint32_t flags) { flags_ = flags; }
    void SetDspFactory(dsp_factory_fn factory) { dsp_factory_ = factory; }
    void SetHelpAddress(std::u16string_view text) { help_address_ = std::u16string(text); }
    void SetDocumentFactory(document_factory_fn factory) { document_factory_ = factory; }
    void SetDspPinsLoaded(bool on) { dsp_pins_loaded_ = on; }
    void SetGuiPinsLoaded(bool on) { gui_pins_loaded_ = on; }
    pin_map& MutableDspPins() { return dsp_pins_; }
    pin_map& MutableGuiPins() { return gui_pins_; }

private:
    void TakeSdk2Pins(const sdk2_plug_record* pins, int32_t count, bool id_first);

    bool gui_pins_loaded_ = false;
    bool dsp_pins_loaded_ = false;
    document_factory_fn document_factory_ = nullptr;
    dsp_factory_fn dsp_factory_ = nullptr;
    gui_factory_fn gui_factory_ = nullptr;
    std::u16string id_;
    uint32_t name_string_id_ = 0;
    uint32_t group_string_id_ = 0;
    uint32_t flags_ = 0;
    std::u16string name_;
    std::u16string group_;
    std::u16string help_address_;
    pin_map gui_pins_;
    pin_map dsp_pins_;
    parameter_map parameters_;
    bool registered_ = false;
    PinBindingList pin_bindings_;
};

// Writers of the archive record, for tests and tools that make projects (the runtime only
// reads). The first writes the object header ("Module_Info", schema 1) and the record, and
// answers the object's index; the second the record fields alone (the start of a subclass's
// record). Pins are written as new "InterfaceObject" objects; a parameter as its id, datatype
// and flags.
uint32_t WriteModuleInfoRecord(CArchive& ar, const Module_Info& type);
void WriteModuleInfoFields(CArchive& ar, const Module_Info& type);
