/*
 * Builds, runs and tears down a plug's description chain. While a project loads, ReadChainLink and
 * Serialize call each other through the archive, so reading the head link pulls in the rest down
 * to the end. Once a plug is attached, OnAttached makes or fetches its GUI value object and
 * OnConnectionsChanged binds outputs to inputs; later value edits reach the GUI through
 * ApplyPlugValueToGui. A per-thread module type, set by chain_end_type_scope before the links are
 * read, decides whether a chain end shares a registered pin description or keeps a copy.
 */
#include "document/PlugDescriptionDecorator.h"

#include <memory>

#include "document/CDocOb.h"
#include "document/IDocument.h"
#include "document/IPlug.h"
#include "document/PinDescriptionEnd.h"
#include "document/PlugDescriptionSelfContained.h"
#include "document/PlugOwner.h"
#include "document/StoredTextLimit.h"
#include "document/values/MetaData.h"
#include "document/values/control_std.h"
#include "document/values/variable.h"
#include "platform/archive/CArchive.h"
#include "platform/conversion.h"
#include "registry/InterfaceObject.h"
#include "registry/Module_Info.h"

TL_IMPLEMENT_SERIAL(PlugDescriptionDecorator, CObject, 1, false)
TL_IMPLEMENT_SERIAL(Plug_decorator_namable, PlugDescriptionDecorator, 1, false)
TL_IMPLEMENT_SERIAL(Plug_decorator_sdk2, PlugDescriptionDecorator, 1, false)
TL_IMPLEMENT_SERIAL(Plug_decorator_default, PlugDescriptionDecorator, 1, false)
TL_IMPLEMENT_SERIAL(Plug_decorator_autoduplicate, PlugDescriptionDecorator, 1, false)

namespace {

// Answers for links whose chain has no end (only possible with a damaged project).
IPlugDescriptionDecorator* EmptyEnd() {
    // One end, made on first use, serves every chain that lacks its own. Next() hands it out but
    // it is not stored in next_, and since both the destructor and ReleaseChain go through next_,
    // no chain deletes it.
    static PinDescriptionEnd* end = PinDescriptionEnd::MakeEmpty();
    return end;
}

// Null for a plug without an owner as well as for an owner outside a document, so callers test
// just the result. A non-null document also proves that the plug has an owner.
IDocument* DocumentOf(IPlug* plug) {
    PlugOwner* owner = plug->GetOwner();
    return owner ? owner->GetOwnerObject().GetDocument() : nullptr;
}

void MarkModified(IPlug* plug) {
    if (IDocument* doc = DocumentOf(plug)) doc->SetModifiedFlag(true);
}

// Sets a GUI variable of the value layer from a value text, by datatype.
template <typename T, typename M>
bool SetVariable(generic_variable* v, const T& value) {
    // The cast succeeds only when both the value type and the metadata type match. A variable of
    // another kind, such as one supplied by the module, keeps its value and the call returns
    // false.
    auto* typed = dynamic_cast<variable_base<T, M>*>(v);
    if (!typed) return false;
    typed->SetValueFromOwner(value);
    return true;
}

// The text is converted by the plug's datatype, not by the variable's own type, so a mismatch ends
// in SetVariable without effect. Audio shares the float variable; a datatype not listed here
// changes nothing.
void SetSdk2Variable(generic_variable* v, int32_t datatype, const std::u16string& text) {
    switch (datatype) {
        case DT_ENUM:
            SetVariable<int16_t, MetaData_enum>(v, static_cast<int16_t>(WStringToInt(text)));
            break;
        case DT_TEXT:
            SetVariable<std::u16string, MetaData_filename>(v, text);
            break;
        case DT_BOOL:
            // Any non-zero number counts as true, so a text that reads as 2 sets the variable to
            // true.
            SetVariable<bool, MetaData_none>(v, WStringToInt(text) != 0);
            break;
        case DT_AUDIO:
        case DT_FLOAT:
            SetVariable<float, MetaData_none>(v, WStringToFloat(text));
            break;
        case DT_INT:
            SetVariable<int32_t, MetaData_none>(v, WStringToInt(text));
            break;
        default:
            break;
    }
}

}  // namespace

// ---- PlugDescriptionDecorator ----

PlugDescriptionDecorator::~PlugDescriptionDecorator() {
    // next_ is cleared before the release so that nothing can reach the successor through this
    // link while it goes. After ReleaseChain the pointer is already null and this does nothing.
    if (IPlugDescriptionDecorator* next = next_) {
        next_ = nullptr;
        next->ReleaseChain(nullptr);
    }
}

void PlugDescriptionDecorator::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        // AsObject of a PinDescriptionEnd is its description, not the end itself, so the record
        // holds an InterfaceObject at that place. ReadChainLink wraps a fresh end around it for
        // that reason.
        ar.WriteObject(next_ != nullptr ? next_->AsObject() : nullptr);
        return;
    }
    next_ = ReadChainLink(ar);
}

IPlugDescriptionDecorator* PlugDescriptionDecorator::Next() {
    return next_ ? next_ : EmptyEnd();
}

// Works from the tail: the successors are released first, then this link. For default -> sdk2 ->
// end, the end is deleted first, then sdk2, then default. Taking next_ out beforehand keeps the
// destructor from releasing the same link twice.
void PlugDescriptionDecorator::ReleaseChain(IPlug* plug) {
    IPlugDescriptionDecorator* next = next_;
    next_ = nullptr;
    if (next) next->ReleaseChain(plug);
    delete this;
}

// ---- Plug_decorator_namable ----

void Plug_decorator_namable::Serialize(CArchive& ar) {
    // The next link comes before the link's own fields in the record. Every subclass here follows
    // that order, and reading in another one would misplace all data after it.
    PlugDescriptionDecorator::Serialize(ar);
    if (ar.IsStoring()) {
        ar.WriteString(name_);
        return;
    }
    ar.ReadString(name_);
}

void Plug_decorator_namable::Rename(IPlug* plug, const std::u16string& name) {
    // Stored before the notification, because clients that hear of the change ask GetName for the
    // new text. During a load the name is kept and the method stops at the check below.
    name_ = name;
    IDocument* doc = DocumentOf(plug);
    if (!doc || !doc->IsLoaded()) return;
    // The notifier's data word cannot carry a pointer to the name: clients read GetName.
    plug->Notify(doc_notify::title_changed, 0);
    if (PlugOwner* owner = plug->GetOwner()) owner->PlugChanged(plug);
    doc->SetModifiedFlag(true);
}

// ---- Plug_decorator_sdk2 ----

Plug_decorator_sdk2::~Plug_decorator_sdk2() {
    // One flag covers both pointers: once either object came through a Take method, both are
    // deleted. An object lent through SetVariable or SetControl must therefore not be paired with
    // an owned one.
    if (!owns_objects_) return;
    delete control_;
    delete variable_;
}

void Plug_decorator_sdk2::Serialize(CArchive& ar) {
    PlugDescriptionDecorator::Serialize(ar);
    if (ar.IsStoring()) {
        // The id is part of the record from file version 111380 on. The test must be the same for
        // writing and reading, or the archive loses its place; an older file leaves parameter_id_
        // at -1.
        if (ar.GetFileVersion() >= 111380) ar << parameter_id_;
        return;
    }
    if (ar.GetFileVersion() >= 111380) ar >> parameter_id_;
}

// The previous pointer is overwritten, not deleted, so this expects an empty slot. MakeGuiObjects
// ensures that by returning early when either object exists.
void Plug_decorator_sdk2::TakeVariable(generic_variable* variable) {
    variable_ = variable;
    owns_objects_ = true;
}

void Plug_decorator_sdk2::TakeControl(generic_control* control) {
    control_ = control;
    owns_objects_ = true;
}

int32_t Plug_decorator_sdk2::GetParameterId(IPlug* plug) {
    // The next link's id decides first: if it is negative, it is returned whatever is stored here.
    // With 3 below and 7 stored, an auto-duplicate plug answers 7 and any other plug answers 3.
    const int32_t id = Next()->GetParameterId(plug);
    // A project older than the stored id has -1 here: the description's id holds then.
    if (id >= 0 && parameter_id_ >= 0 && plug->IsAutoDuplicate()) return parameter_id_;
    return id;
}

void Plug_decorator_sdk2::OnSourceLost(IPlug* plug) {
    if (control_) control_->Disconnect();
    Next()->OnSourceLost(plug);
}

std::u16string Plug_decorator_sdk2::GetDisplayText(IPlug* plug) {
    // The live variable is preferred to the stored text. When its type does not match the
    // datatype, the case breaks out and the links below answer, as they do for inputs and for
    // datatypes without a case.
    if (variable_ && plug->GetDirection() == DR_OUT) {
        switch (plug->GetDatatype()) {
            case DT_ENUM:
                if (auto* v = dynamic_cast<variable_base<int16_t, MetaData_enum>*>(variable_))
                    return IntToText(v->GetValue());
                break;
            case DT_TEXT:
                if (auto* v = dynamic_cast<variable_base<std::u16string, MetaData_filename>*>(variable_))
                    return v->GetValue();
                break;
            case DT_BOOL:
                if (auto* v = dynamic_cast<variable_base<bool, MetaData_none>*>(variable_))
                    return v->GetValue() ? u"1" : u"0";
                break;
            case DT_FLOAT:
                if (auto* v = dynamic_cast<variable_base<float, MetaData_none>*>(variable_))
                    return FloatToText(v->GetValue());
                break;
            case DT_INT:
                if (auto* v = dynamic_cast<variable_base<int32_t, MetaData_none>*>(variable_))
                    return IntToText(v->GetValue());
                break;
            default:
                break;
        }
    }
    return Next()->GetDisplayText(plug);
}

std::u16string Plug_decorator_sdk2::GetMetadata(IPlug* plug) {
    if (plug->GetDirection() == DR_OUT) {
        // A null variable_ also fails this cast, so a plug without a variable takes the chain's
        // metadata.
        if (auto* list = dynamic_cast<variable_base<int16_t, MetaData_enum>*>(variable_)) {
            const std::u16string text = list->GetMetaData().GetEnumList();
            PlugOwner* owner = plug->GetOwner();
            return owner ? owner->GetPlugNameList(plug, text) : text;
        }
    }
    return Next()->GetMetadata(plug);
}

void Plug_decorator_sdk2::MakeGuiObjects(IPlug* plug) {
    // Makes repeated attachment harmless: existing objects, whether owned or lent, are kept.
    if (variable_ || control_) return;
    PlugOwner* owner = plug->GetOwner();
    // The module goes first. It receives this decorator and can place its own object through
    // SetVariable or SetControl; the second check then stops, and ownership stays with the module.
    if (owner) owner->GetModuleFeature(plug->GetPinId(), this);
    if (variable_ || control_) return;
    has_features* features = owner ? &owner->GetOwnerObject() : nullptr;
    const int32_t datatype = plug->GetDatatype();
    if (plug->GetDirection() == DR_OUT) {
        // Asked of the plug, not of the next link, so a value override elsewhere in the chain is
        // included.
        const std::u16string text = plug->GetValueText();
        switch (datatype) {
            case DT_ENUM: {
                auto* v = new variable_addin<int16_t, MetaData_enum>(features);
                // The list comes from the links below, because this link's own GetMetadata answers
                // from the variable that is being filled here. List and value are set before
                // TakeVariable makes the variable reachable through GetSdk2Variable.
                v->SetEnumList(Next()->GetMetadata(plug));
                v->StoreValue(static_cast<int16_t>(WStringToInt(text)));
                TakeVariable(v);
                break;
            }
            case DT_TEXT: {
                auto* v = new variable_addin<std::u16string, MetaData_filename>(features);
                v->SetFileTypeText(plug->GetFileExtension());
                v->StoreValue(text);
                TakeVariable(v);
                break;
            }
            case DT_BOOL: {
                auto* v = new variable_addin<bool, MetaData_none>(features);
                v->StoreValue(WStringToInt(text) != 0);
                TakeVariable(v);
                break;
            }
            case DT_FLOAT: {
                auto* v = new variable_addin<float, MetaData_none>(features);
                v->StoreValue(WStringToFloat(text));
                TakeVariable(v);
                break;
            }
            case DT_INT: {
                auto* v = new variable_addin<int32_t, MetaData_none>(features);
                v->StoreValue(WStringToInt(text));
                TakeVariable(v);
                break;
            }
            default:
                break;  // midi, blob and the rest have no GUI value
        }
        return;
    }
    // Inputs get a control without a value of its own; OnConnectionsChanged attaches it to the
    // variable of the output it is connected to.
    switch (datatype) {
        case DT_ENUM:
            TakeControl(new control_addin<int16_t, MetaData_enum>(features));
            break;
        case DT_TEXT:
            TakeControl(new control_addin<std::u16string, MetaData_filename>(features));
            break;
        case DT_BOOL:
            TakeControl(new control_addin<bool, MetaData_none>(features));
            break;
        case DT_FLOAT:
            TakeControl(new control_addin<float, MetaData_none>(features));
            break;
        case DT_INT:
            TakeControl(new control_addin<int32_t, MetaData_none>(features));
            break;
        default:
            break;
    }
}

void Plug_decorator_sdk2::OnAttached(IPlug* plug, bool loading) {
    PlugOwner* owner = plug->GetOwner();
    // Must come before OnConnectionsChanged below, which has nothing to bind until the variable or
    // control exists.
    MakeGuiObjects(plug);
    Next()->OnAttached(plug, loading);
    if (owner && plug->IsParameter() && !plug->IsSpare() && plug->GetDirection() == DR_OUT)
        owner->MapSdk2PatchMemory(plug);
    OnConnectionsChanged(plug);
    if (owner && plug->HasAutomaticList()) owner->RefreshPlugEnumLists();
}

// Binding is tried from both ends, so it does not matter which plug is attached first: an output
// looks for unbound controls at all its destinations, an input looks for a variable at the first
// plug it reaches. IsBound keeps an existing binding from being replaced.
void Plug_decorator_sdk2::OnConnectionsChanged(IPlug* plug) {
    if (plug->GetDirection() == DR_OUT) {
        if (variable_) {
            for (IPlug* reached : PlugDestinations(plug)) {
                if (!reached->IsSdk2GuiPlug()) continue;
                generic_control* c = reached->GetSdk2Control();
                if (c && !c->IsBound()) c->Attach(variable_);
            }
        }
    } else {
        if (control_ && !control_->IsBound()) {
            const std::vector<IPlug*> reached = PlugDestinations(plug);
            if (!reached.empty() && reached.front()->IsSdk2GuiPlug()) {
                if (generic_variable* v = reached.front()->GetSdk2Variable()) control_->Attach(v);
            }
        }
        // Runs on every call for an enum input, whether or not a control was bound just now.
        if (plug->GetDatatype() == DT_ENUM) plug->PropagateDownstream(plug, doc_notify::plug_value);
    }
    Next()->OnConnectionsChanged(plug);
}

// ---- Plug_decorator_default ----

void Plug_decorator_default::Serialize(CArchive& ar) {
    PlugDescriptionDecorator::Serialize(ar);
    if (ar.IsStoring()) {
        ar.WriteString(value_);
        return;
    }
    ar.ReadString(value_);
    hold_stored_text(value_);
}

// Unlike StoreValue, this goes ahead even when the text equals the current one, and it tells the
// module.
void Plug_decorator_default::SetValue(IPlug* plug, const std::u16string& text) {
    Change(plug, text, true);
}

void Plug_decorator_default::StoreValue(IPlug* plug, const std::u16string& text) {
    if (text == value_) return;
    Change(plug, text, false);
}

void Plug_decorator_default::Change(IPlug* plug, const std::u16string& text, bool tell_module) {
    // Set first, since the module and the GUI update below read the value back through the plug.
    value_ = text;
    if (tell_module) {
        if (PlugOwner* owner = plug->GetOwner()) owner->PlugValueChanged(plug);
    }
    MarkModified(plug);
    ApplyPlugValueToGui(plug, this);
    // Back to exactly what the description says (case counts): the override goes.
    if (value_ == Next()->GetValueText(plug)) plug->UnlinkDecorator(this);
}

void Plug_decorator_default::OnAttached(IPlug* plug, bool loading) {
    // If the SDK2 variable does not exist yet, a view update goes out instead, and MakeGuiObjects
    // picks up the value through the plug when it creates the variable.
    ApplyPlugValueToGui(plug, this);
    Next()->OnAttached(plug, loading);
}

// ---- Plug_decorator_autoduplicate ----

void Plug_decorator_autoduplicate::Serialize(CArchive& ar) {
    PlugDescriptionDecorator::Serialize(ar);
    if (ar.IsStoring()) {
        ar << pin_id_;
        return;
    }
    ar >> pin_id_;
}

// ---- Helpers ----

void ApplyPlugValueToGui(IPlug* plug, const void* sender) {
    if (!plug->IsGuiPin()) return;
    const std::u16string text = plug->GetValueText();
    if (plug->IsSdk2GuiPlug()) {
        // An SDK2 plug that has no variable, such as an input holding a control, falls through to
        // the view update.
        if (generic_variable* v = plug->GetSdk2Variable()) {
            SetSdk2Variable(v, plug->GetDatatype(), text);
            return;
        }
    }
    IDocument* doc = DocumentOf(plug);
    if (!doc) return;
    PlugValueViewUpdate update;
    update.module_handle = plug->GetOwner()->GetOwnerObject().GetHandle();
    update.pin_id = plug->GetPinId();
    // Points at the local text, so the update is valid only during the UpdateAllViews call; a view
    // that needs the text later must copy it.
    update.value_text = &text;
    doc->UpdateAllViews(sender, IDocument::kHintPlugValue, &update);
}

namespace {

// Set and restored only by chain_end_type_scope. Null means that chain ends read on this thread
// make their own copies.
thread_local const Module_Info* t_chain_end_type = nullptr;

// Projects newer than this carry a module database, and their load resolves every module
// against its registered type.
constexpr int32_t kModuleDatabaseVersion = 110000;

// The registered type's description of the pin that `read` describes, when a plug answers the
// same from it (looked up as CPlug4::ResolveChainEnd does). Notes are not part of the record:
// from a project that has a module database the load ends by pointing every chain end at its
// registered description (ResolveModuleInfo), notes and all, so the recorded fields decide
// there; from an older one every field must be equal.
const InterfaceObject* RegisteredEqualPin(const Module_Info* type, const InterfaceObject& read, bool resolved_later) {
    if (type == nullptr || !type->IsRegistered()) return nullptr;
    const InterfaceObject* pin = nullptr;
    // GUI pins not in the SDK2 form are looked up among the type's GUI pins first. Everything
    // else, and a GUI pin not found there, is looked up by the same id among the DSP pins.
    if (read.IsGuiPin() && !read.IsSdk2GuiPlug()) pin = type->FindGuiPin(read.GetPinId());
    if (pin == nullptr) pin = type->FindDspPin(read.GetPinId());
    if (pin == nullptr) return nullptr;
    // For a project of version 110001 the recorded fields are enough; at 110000 or below nothing
    // resolves the end later, so the notes must match too.
    return (resolved_later ? pin->RecordsSameAs(read) : pin->DescribesSameAs(read)) ? pin : nullptr;
}

// The classes of the links a chain owns once read: decorators and self-contained ends (pin
// descriptions are shared). Exact classes: CPlug4 records declare the decorator as their base.
bool IsOwnedLinkClass(const CRuntimeClass* c) {
    // A new decorator class must be added here as well. Otherwise the archive would not hand over
    // ownership of its objects, and ReadChainLink would return null for them.
    return c == TL_RUNTIME_CLASS(PlugDescriptionDecorator) || c == TL_RUNTIME_CLASS(Plug_decorator_default) ||
           c == TL_RUNTIME_CLASS(Plug_decorator_namable) || c == TL_RUNTIME_CLASS(Plug_decorator_sdk2) ||
           c == TL_RUNTIME_CLASS(Plug_decorator_autoduplicate) ||
           c == TL_RUNTIME_CLASS(PlugDescriptionSelfContained);
}

}  // namespace

// The outer type is kept in the scope object itself, so scopes must end in reverse order of their
// creation, as local variables do.
chain_end_type_scope::chain_end_type_scope(const Module_Info* type) : previous_(t_chain_end_type) {
    t_chain_end_type = type;
}

chain_end_type_scope::~chain_end_type_scope() {
    t_chain_end_type = previous_;
}

const Module_Info* chain_end_type_scope::Current() {
    return t_chain_end_type;
}

const InterfaceObject* SharedRegisteredPin(const Module_Info* type, const InterfaceObject& stored) {
    // No archive is passed in, so the version comes from GetFileVersion(), whereas ReadChainLink
    // asks its archive.
    return RegisteredEqualPin(type, stored, GetFileVersion() > kModuleDatabaseVersion);
}

IPlugDescriptionDecorator* ReadChainLink(CArchive& ar) {
    // Decorators and self-contained ends become the chain's own as read (a second owning
    // reference to one is refused); a pin description is a plain reference, shared (a module
    // type in the project's database may claim the same object later).
    CObject* object = ar.ReadObjectOwningIf(&IsOwnedLinkClass);
    // A null here leaves the chain without an end, which Next() covers with the shared empty one.
    if (!object) return nullptr;
    const CRuntimeClass* c = object->GetRuntimeClass();
    if (c == TL_RUNTIME_CLASS(InterfaceObject)) {
        const auto& description = static_cast<const InterfaceObject&>(*object);
        const bool resolved_later = ar.GetFileVersion() > kModuleDatabaseVersion;
        if (const InterfaceObject* shared =
                RegisteredEqualPin(chain_end_type_scope::Current(), description, resolved_later))
            return new PinDescriptionEnd(shared);
        // A copy of its own, from the heap: it goes again when the plug is resolved against its
        // type, and the arena would not give its space back.
        std::unique_ptr<InterfaceObject> own;
        {
            // The braces limit heap allocation to the copy. The PinDescriptionEnd made after them
            // is allocated outside this scope.
            ObjectArena::HeapScope heap(ObjectArena::Use::document);
            own = std::make_unique<InterfaceObject>(description);
        }
        return PinDescriptionEnd::WithOwnCopy(std::move(own));
    }
    if (c == TL_RUNTIME_CLASS(PlugDescriptionSelfContained)) return static_cast<PlugDescriptionSelfContained*>(object);
    // The cast goes through the concrete class because CObject and IPlugDescriptionDecorator are
    // separate bases, and the conversion to the returned type has to adjust the pointer.
    if (IsOwnedLinkClass(c)) return static_cast<PlugDescriptionDecorator*>(object);
    return nullptr;
}
