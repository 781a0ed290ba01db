#pragma once
// The decorators of a document plug's description chain. Each overrides a few answers for
// one plug and hands every other question to the next link unchanged:
//   PlugDescriptionDecorator       the pass-through base (priority 100)
//   Plug_decorator_namable         a name of its own (20)
//   Plug_decorator_sdk2            the GUI value of a GUI plug in the SDK2 form (30)
//   Plug_decorator_default         a value text of its own (40); unlinks itself when the
//                                  value returns exactly to what the next link says
//   Plug_decorator_autoduplicate   a pin id of its own (50)
//
// Ownership: the plug owns every decorator in its chain; ReleaseChain deletes them from the
// head to the end, each after its successors. Records are load only. GUI thread only.

#include <cstdint>
#include <string>

#include "document/IPlugDescriptionDecorator.h"
#include "platform/archive/CObject.h"

class CArchive;
class InterfaceObject;
class Module_Info;

class PlugDescriptionDecorator : public IPlugDescriptionDecorator, public CObject {
    TL_DECLARE_SERIAL(PlugDescriptionDecorator)

public:
    explicit PlugDescriptionDecorator(IPlugDescriptionDecorator* next = nullptr) : next_(next) {}
    // Releases a next link still held (a decorator that no plug took over); a plug's chain
    // is released link by link through ReleaseChain instead.
    ~PlugDescriptionDecorator() override;

    // Reads the next link (any class; none when the object is not a description link).
    void Serialize(CArchive& ar) override;

    bool IsValueEditable(IPlug* plug) override { return Next()->IsValueEditable(plug); }
    bool IsRenamable(IPlug* plug) override { return Next()->IsRenamable(plug); }
    bool AcceptsAnotherLine(IPlug* plug) override { return Next()->AcceptsAnotherLine(plug); }
    bool CanBeRemoved(IPlug* plug) override { return Next()->CanBeRemoved(plug); }
    bool TakesDocumentValue(IPlug* plug) override { return Next()->TakesDocumentValue(plug); }
    bool IgnoresPatchChange(IPlug* plug) override { return Next()->IgnoresPatchChange(plug); }
    bool IsShownInStructure(IPlug* plug) override { return Next()->IsShownInStructure(plug); }
    bool IsFilename(IPlug* plug) override { return Next()->IsFilename(plug); }
    bool IsSpare(IPlug* plug) override { return Next()->IsSpare(plug); }
    bool IsVariablePlug(IPlug* plug) override { return Next()->IsVariablePlug(plug); }
    bool IsAutoRename(IPlug* plug) override { return Next()->IsAutoRename(plug); }
    bool IsParameter(IPlug* plug) override { return Next()->IsParameter(plug); }
    bool IsHostConnect(IPlug* plug) override { return Next()->IsHostConnect(plug); }
    bool IsPolyphonic(IPlug* plug) override { return Next()->IsPolyphonic(plug); }
    bool IsPolyphonicGate(IPlug* plug) override { return Next()->IsPolyphonicGate(plug); }
    bool HasPinFlag4000000(IPlug* plug) override { return Next()->HasPinFlag4000000(plug); }
    int32_t GetParameterId(IPlug* plug) override { return Next()->GetParameterId(plug); }
    int32_t GetParameterField(IPlug* plug) override { return Next()->GetParameterField(plug); }
    std::u16string GetHostConnectText(IPlug* plug) override { return Next()->GetHostConnectText(plug); }
    bool IsGuiPin(IPlug* plug) override { return Next()->IsGuiPin(plug); }
    bool IsSdk2GuiPlug(IPlug* plug) override { return Next()->IsSdk2GuiPlug(plug); }
    bool IsGuiAndDsp(IPlug* plug) override { return Next()->IsGuiAndDsp(plug); }
    bool IsMinimised(IPlug* plug) override { return Next()->IsMinimised(plug); }
    bool IsAutoConfigureParameter(IPlug* plug) override { return Next()->IsAutoConfigureParameter(plug); }
    bool KeepsValue(IPlug* plug) override { return Next()->KeepsValue(plug); }
    bool IsAutoDuplicate(IPlug* plug) override { return Next()->IsAutoDuplicate(plug); }
    bool ChecksListCompatibility(IPlug* plug) override { return Next()->ChecksListCompatibility(plug); }
    bool IsPrivate(IPlug* plug) override { return Next()->IsPrivate(plug); }
    bool HasAutomaticList(IPlug* plug) override { return Next()->HasAutomaticList(plug); }
    std::u16string GetDisplayText(IPlug* plug) override { return Next()->GetDisplayText(plug); }
    std::u16string GetName(IPlug* plug) override { return Next()->GetName(plug); }
    int32_t GetDatatype(IPlug* plug) override { return Next()->GetDatatype(plug); }
    std::u16string GetNotes(IPlug* plug) override { return Next()->GetNotes(plug); }
    std::u16string GetFileExtension(IPlug* plug) override { return Next()->GetFileExtension(plug); }
    std::u16string GetValueText(IPlug* plug) override { return Next()->GetValueText(plug); }
    std::u16string GetMetadata(IPlug* plug) override { return Next()->GetMetadata(plug); }
    int32_t GetDirection(IPlug* plug) override { return Next()->GetDirection(plug); }
    UPlug* GetDspPlug(IPlug* plug) override { return Next()->GetDspPlug(plug); }
    std::u16string GetHint(IPlug* plug) override { return Next()->GetHint(plug); }
    pin_range GetRange(IPlug* plug) override { return Next()->GetRange(plug); }
    std::u16string GetUnitText(IPlug* plug) override { return Next()->GetUnitText(plug); }
    CObject* AsObject() override { return this; }
    void SetValue(IPlug* plug, const std::u16string& text) override { Next()->SetValue(plug, text); }
    void StoreValue(IPlug* plug, const std::u16string& text) override { Next()->StoreValue(plug, text); }
    void Rename(IPlug* plug, const std::u16string& name) override { Next()->Rename(plug, name); }
    void NotifyLineAdded(IPlug* plug, CLine2* line) override { Next()->NotifyLineAdded(plug, line); }
    void OnSourceLost(IPlug* plug) override { Next()->OnSourceLost(plug); }
    void ReleaseChain(IPlug* plug) override;
    void OnAttached(IPlug* plug, bool loading) override { Next()->OnAttached(plug, loading); }
    void OnConnectionsChanged(IPlug* plug) override { Next()->OnConnectionsChanged(plug); }
    int32_t GetPinId(IPlug* plug) override { return Next()->GetPinId(plug); }
    void SetPinId(IPlug* plug, int32_t id) override { Next()->SetPinId(plug, id); }
    generic_variable* GetSdk2Variable(IPlug* plug) override { return Next()->GetSdk2Variable(plug); }
    generic_control* GetSdk2Control(IPlug* plug) override { return Next()->GetSdk2Control(plug); }
    int32_t GetPriority() override { return 100; }
    IPlugDescriptionDecorator* GetNext() override { return next_; }
    void SetNext(IPlugDescriptionDecorator* next) override { next_ = next; }

protected:
    // The next link; a chain that an archive left without an end answers from an empty
    // description rather than follow a null link.
    IPlugDescriptionDecorator* Next();

private:
    IPlugDescriptionDecorator* next_ = nullptr;  // owned through the plug's chain
};

class Plug_decorator_namable : public PlugDescriptionDecorator {
    TL_DECLARE_SERIAL(Plug_decorator_namable)

public:
    Plug_decorator_namable() = default;
    void Serialize(CArchive& ar) override;

    std::u16string GetName(IPlug*) override { return name_; }
    // Stores the name; once the document has finished loading the plug's clients hear code
    // 10, the module's PlugChanged runs and the document is marked modified.
    void Rename(IPlug* plug, const std::u16string& name) override;
    int32_t GetPriority() override { return 20; }

    const std::u16string& Name() const { return name_; }

private:
    std::u16string name_;
};

class Plug_decorator_sdk2 : public PlugDescriptionDecorator {
    TL_DECLARE_SERIAL(Plug_decorator_sdk2)

public:
    Plug_decorator_sdk2() = default;
    // Deletes the control and the variable (in that order) when it owns them.
    ~Plug_decorator_sdk2() override;
    void Serialize(CArchive& ar) override;

    // The next link's id; for an auto-duplicate plug its own id when it has one.
    int32_t GetParameterId(IPlug* plug) override;
    // An output's GUI variable as text when it is of the plug's datatype.
    std::u16string GetDisplayText(IPlug* plug) override;
    // An output's list variable: its enum list, through the module's plug-name list.
    std::u16string GetMetadata(IPlug* plug) override;
    void OnSourceLost(IPlug* plug) override;
    void OnAttached(IPlug* plug, bool loading) override;
    void OnConnectionsChanged(IPlug* plug) override;
    generic_variable* GetSdk2Variable(IPlug*) override { return variable_; }
    generic_control* GetSdk2Control(IPlug*) override { return control_; }
    int32_t GetPriority() override { return 30; }

    // A GUI module puts its own value object here (not owned).
    void SetVariable(generic_variable* variable) { variable_ = variable; }
    void SetControl(generic_control* control) { control_ = control; }
    // Hands over objects the decorator then owns.
    void TakeVariable(generic_variable* variable);
    void TakeControl(generic_control* control);
    int32_t ParameterId() const { return parameter_id_; }
    void SetParameterId(int32_t id) { parameter_id_ = id; }
    bool OwnsObjects() const { return owns_objects_; }

private:
    // The module may supply its own value object; otherwise the decorator makes (and owns)
    // a variable for an output or a control for an input, of the datatype's kind.
    void MakeGuiObjects(IPlug* plug);

    generic_variable* variable_ = nullptr;  // outputs
    generic_control* control_ = nullptr;    // inputs
    bool owns_objects_ = false;
    int32_t parameter_id_ = -1;
};

class Plug_decorator_default : public PlugDescriptionDecorator {
    TL_DECLARE_SERIAL(Plug_decorator_default)

public:
    Plug_decorator_default() = default;
    void Serialize(CArchive& ar) override;

    std::u16string GetValueText(IPlug*) override { return value_; }
    // Either may unlink and delete this decorator (when the value is back to the next
    // link's): the caller must not touch it afterwards.
    void SetValue(IPlug* plug, const std::u16string& text) override;
    void StoreValue(IPlug* plug, const std::u16string& text) override;
    void OnAttached(IPlug* plug, bool loading) override;
    int32_t GetPriority() override { return 40; }

    const std::u16string& Value() const { return value_; }

private:
    void Change(IPlug* plug, const std::u16string& text, bool tell_module);

    std::u16string value_;
};

class Plug_decorator_autoduplicate : public PlugDescriptionDecorator {
    TL_DECLARE_SERIAL(Plug_decorator_autoduplicate)

public:
    explicit Plug_decorator_autoduplicate(int32_t pin_id = -1) : pin_id_(pin_id) {}
    void Serialize(CArchive& ar) override;

    int32_t GetPinId(IPlug*) override { return pin_id_; }
    void SetPinId(IPlug*, int32_t id) override { pin_id_ = id; }
    int32_t GetPriority() override { return 50; }

private:
    int32_t pin_id_;
};

// Applies a GUI pin's value to the GUI side: the SDK2 GUI variable when the plug has one,
// otherwise a view update (hint 57) with the module's handle, the pin id and the text.
// Nothing for plugs that are not GUI pins.
void ApplyPlugValueToGui(IPlug* plug, const void* sender);

// Reads one description link: a reference to an object of any class. A pin description is
// copied (from the heap) into an end of the chain's own, unless the registered type of the
// module whose plug list is being read (chain_end_type_scope) has a description of that pin
// that the plug would answer the same from once resolved against the type: then the end
// shares that one and no copy is made. A decorator or self-contained description is taken
// as read, by an owning reference (the archive refuses a second one); anything else gives
// none. The result is owned by the caller.
IPlugDescriptionDecorator* ReadChainLink(CArchive& ar);

// The registered description of `type` that a chain end read from the project being loaded
// shares instead of its copy of `stored` (the rule of ReadChainLink), or null.
const InterfaceObject* SharedRegisteredPin(const Module_Info* type, const InterfaceObject& stored);

// The module type whose pin descriptions the chain ends read in this scope may share (null:
// none). A module sets it while it reads its plug list; a plug keeps it for its own chain only
// and clears it for what it reads further in (lines, and the plugs at their other ends, which
// belong to other modules). Scopes nest per thread and restore the outer type when they end.
class chain_end_type_scope {
public:
    explicit chain_end_type_scope(const Module_Info* type);
    ~chain_end_type_scope();
    chain_end_type_scope(const chain_end_type_scope&) = delete;
    chain_end_type_scope& operator=(const chain_end_type_scope&) = delete;

    static const Module_Info* Current();

private:
    const Module_Info* previous_;
};
