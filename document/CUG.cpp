/*
 * Holds the document side of a module: its plugs, name and structure rectangle, how they are
 * stored and read back, and how an engine object is made from them. Calls into the patch manager,
 * the lines and the concrete plug classes mostly go through the function table behind Services(),
 * whose entries are tested for null before use. The module owns the plugs in plugs_, and their
 * order matters, because DspPlugIndex counts along it to find the matching engine plug. BuildDsp
 * has CreateDspObject set dsp_object_ and create its plugs, then adds the object to the target
 * container, joins twins and applies pin values. Until dsp_object_ is set, GetDspPlug and
 * PlugValueChanged do nothing useful and return early.
 */
#include "document/CUG.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "document/CContainer.h"
#include "document/CControl.h"
#include "document/CLine2.h"
#include "document/CPlug4.h"
#include "document/CPlugIO4.h"
#include "document/ContainerRecordWriters.h"
#include "document/IPlug.h"
#include "document/IPlugDescriptionDecorator.h"
#include "document/PinDescriptionEnd.h"
#include "document/PlugDescriptionDecorator.h"
#include "document/parent_walk_guard.h"
#include "engine/UPlug.h"
#include "engine/VoiceList.h"
#include "engine/ug_base.h"
#include "engine/ug_container.h"
#include "params/CPatchManager.h"
#include "params/PatchParameter_base.h"
#include "platform/Text.h"
#include "platform/archive/CArchive.h"
#include "platform/conversion.h"
#include "registry/InterfaceObject.h"
#include "registry/Module_Info.h"

TL_IMPLEMENT_SERIAL(CUG, CDocOb, 1, false)

namespace {

// Upper caps only, applied with std::min in BuildDsp: a plug text read as 200 gives a polyphony of
// 128, and a low or negative number passes through unchanged.
constexpr int32_t kPolyphonyMax = 128;
constexpr int32_t kPolyphonyReserveMax = 32;

// Owning guard for plugs read from a record: deleted unless handed over.
struct PlugBatch {
    std::vector<IPlug*> plugs;
    ~PlugBatch() {
        for (IPlug* p : plugs) delete p;
    }
    // Leaves an empty vector behind, so the destructor, which still runs at the end of the scope,
    // finds nothing to delete.
    std::vector<IPlug*> release() { return std::exchange(plugs, {}); }
};

}  // namespace

namespace {

// Builds the plug around a chain end that wraps the description, with a null owner, since
// InsertPlugSorted sets the owner later. The description is dereferenced at once, so it must not
// be null; MakePlugFor tests that before calling.
IPlug* MakeDocumentPlug(const InterfaceObject* description) {
    auto* end = new PinDescriptionEnd(description);
    IPlug* plug = description->HasFlag(pin_flags::containerIo)
                      ? static_cast<CPlug4*>(new CPlugIO4(nullptr, end))
                      : new CPlug4(nullptr, end);
    if (description->HasFlag(pin_flags::sdk2GuiPlug)) plug->PushDecorator(new Plug_decorator_sdk2);
    return plug;
}

// Null has two meanings here: the plug is not a CPlugIO4, or it is one that has no twin yet.
// BuildDsp treats both alike and skips the plug.
IPlug* TwinOfPlug(IPlug* plug) {
    auto* io = dynamic_cast<CPlugIO4*>(plug);
    return io != nullptr ? io->GetTwin() : nullptr;
}

void RegisterModuleParameter(CPatchManager* manager, CUG* module, const ModuleParameterDescription& d) {
    // Has to be asked before RegisterParameter runs, because afterwards a parameter just made
    // looks the same as one that was already stored, and a stored name would be overwritten below.
    const bool made = manager->FindParameter(module, d.parameter_id) == nullptr;
    PatchParameter_base* parameter = manager->RegisterParameter(module, d);
    if (!made || parameter == nullptr || dynamic_cast<CControl*>(module) == nullptr) return;
    // A panel control's parameter made now (the project stores none) is known by the module's
    // title, as the host lists it, rather than by its pin's name ("patchValue"). A control
    // with several parameters names each after the title and the pin.
    const std::u16string title = module->GetTitle();
    if (title.empty()) return;
    const Module_Info* type = module->GetModuleType();
    const bool several = type != nullptr && type->Parameters().size() > 1;
    // With the title "Cutoff" and a pin called "Value", a type with several parameters gives
    // "Cutoff Value", and a type with one gives "Cutoff".
    parameter->SetName(several ? title + u" " + d.name : title);
}

void RemoveParameters(CPatchManager* manager, CUG* module, int32_t parameter_id) {
    manager->RemoveModuleParameters(module, parameter_id);
}

void SetProgram(CPatchManager* manager, int32_t program) {
    manager->SetProgram(program);
}

void SetProgramFromAudio(CPatchManager* manager, int32_t program) {
    manager->SetProgramFromAudio(program);
}

void SetParameterEnumList(CPatchManager* manager, CUG* module, int32_t parameter_id,
                          const std::u16string& list) {
    PatchParameter_base* parameter = manager->FindParameter(module, parameter_id);
    if (parameter == nullptr) return;
    constexpr int32_t kFieldEnumList = 7;
    // The length is passed in bytes, not characters: a list of 5 characters is sent as 10.
    parameter->SetField(kFieldEnumList, list.data(), static_cast<int32_t>(list.size() * sizeof(char16_t)), 0,
                        manager->GetProgram());
    parameter->NotifyClients(0, 0);
}

void FindOrMakeHostControl(CPatchManager* manager, const std::u16string& name) {
    manager->FindHostControl(name, true);
}

IPlug* LineInputEnd(CLine2* line) {
    return line->GetInputEnd();
}

void HighlightLine(CLine2* line) {
    line->Highlight();
}

// Fills the table with the functions above. set_sdk2_list_text gets no entry here, which is why
// RefreshPlugEnumLists tests it before calling.
CUG::services DefaultModuleServices() {
    CUG::services s;
    s.make_plug = &MakeDocumentPlug;
    s.twin_of = &TwinOfPlug;
    s.register_parameter = &RegisterModuleParameter;
    s.remove_module_parameters = &RemoveParameters;
    s.set_program = &SetProgram;
    s.set_program_from_audio = &SetProgramFromAudio;
    s.set_parameter_enum_list = &SetParameterEnumList;
    s.find_host_control = &FindOrMakeHostControl;
    s.line_input_end = &LineInputEnd;
    s.highlight_line = &HighlightLine;
    s.create_dsp_plugs = [](ug_base* dsp, CUG* module) { dsp->CreatePlugsFromDocumentObject(module); };
    s.apply_document_pin_values = [](ug_base* dsp) { dsp->ApplyDocumentPinValues(); };
    return s;
}

}  // namespace

// The table is built on the first call and shared by all modules. It is returned by reference, so
// replacing an entry through it changes the behaviour of modules that already exist too.
CUG::services& CUG::Services() {
    static services s = DefaultModuleServices();
    return s;
}

CUG::CUG() = default;

// Makes one plug for each pin description of the type. InsertPlugSorted decides the final order,
// so taking GUI pins before DSP pins matters only where two plugs sort as equal. A null type
// leaves the module without plugs.
CUG::CUG(Module_Info* type) : CDocOb(type) {
    if (type == nullptr) return;
    const std::u16string name = type->GetName();
    name_.SetValueFromOwner(name);
    for (const Module_Info::pin_map* map : {&type->GuiPins(), &type->DspPins()}) {
        for (const auto& [id, description] : *map) {
            (void)id;
            if (IPlug* plug = MakePlugFor(description.get())) InsertPlugSorted(plug);
        }
    }
}

CDocOb* CUG::Factory(Module_Info* type) {
    return new CUG(type);
}

CUG::~CUG() {
    // The engine object may live on after the module, so its back pointer is cleared, but only if
    // it still names this module and not another.
    if (dsp_object_ != nullptr && dsp_object_->document_object == this)
        dsp_object_->document_object = nullptr;
    // Clients are told while the plugs and the name still exist, so a client that looks at the
    // module in response finds it whole.
    DrainClients(doc_notify::going_away);
    // Every plug goes, from the last one back, with no refresh of the lists of the plugs
    // that remain (they go too): linear in the plug count.
    while (!plugs_.empty()) {
        IPlug* plug = plugs_.back();
        plug->OnRemovedFromModule();
        // OnRemovedFromModule can change plug lists (a CPlugIO4 has its twin removed from the
        // twin's owner), so the end of the list is looked at again. Usually the plug is still last
        // and is popped at constant cost; otherwise it is erased by value. Either way it leaves
        // the list before it is deleted, so plugs_ holds no dangling pointer.
        if (!plugs_.empty() && plugs_.back() == plug)
            plugs_.pop_back();
        else
            std::erase(plugs_, plug);
        delete plug;
    }
    if (GetParent() != nullptr && Services().remove_module_parameters != nullptr) {
        if (CPatchManager* manager = GetPatchManager())
            Services().remove_module_parameters(manager, this, -1);
    }
}

// ---- Record ----

void CUG::Serialize(CArchive& ar) {
    const int32_t v = ar.GetFileVersion();
    if (ar.IsStoring()) {
        CUGRecordFields fields;
        fields.plugs.reserve(plugs_.size());
        for (IPlug* plug : plugs_) fields.plugs.push_back(ObjectRef(plug->AsObject()));
        fields.name = name_.GetValue();
        fields.skip_dsp = skip_dsp_;
        fields.structure_rect = structure_rect_;
        if (v > 36) CDocOb::Serialize(ar);
        WriteCUGTail(ar, v, fields);
        return;
    }
    if (v > 36) CDocOb::Serialize(ar);
    ReadPlugs(ar);
    std::u16string name;
    ar >> name;
    StoreNameFromRecord(std::move(name));
    int16_t skip = 0;
    ar >> skip;
    // Stored as a 16-bit number; any value other than zero counts as set.
    skip_dsp_ = skip != 0;
    if (v > 36) {
        DocRect r;
        ar.ReadRect(r);
        // Goes through the setter, so clients hear of the rectangle if it differs from the present
        // one. Older files skip this and leave the rectangle as it was.
        SetViewRect(view_kind::structure, r);
    }
}

// Reads the whole list into a local vector first and replaces plugs_ only at the end, so an
// exception on the way leaves the module with the plugs it had. Versions above 110000 store a
// count followed by owned objects; older ones go through ReadPlugList.
void CUG::ReadPlugs(CArchive& ar) {
    std::vector<IPlug*> read;
    if (ar.GetFileVersion() > 110000) {
        int32_t n = 0;
        ar >> n;
        // Each reference takes at least two bytes: a count the data cannot hold is refused
        // before anything is read.
        if (n < 0 || static_cast<std::size_t>(n) > ar.BytesLeft() / 2)
            throw CArchiveException(CArchiveException::endOfFile);
        PlugBatch batch;
        batch.plugs.reserve(static_cast<std::size_t>(n));
        // Names this module's type for the plugs being read. A CPlugIO4 opens its own scope with
        // null while it reads its twin, because the twin belongs to a different module.
        chain_end_type_scope type_scope(GetModuleType());
        for (int32_t i = 0; i < n; ++i) {
            CObject* object = ar.ReadOwnedObject(nullptr);
            IPlug* plug = AsPlug(object);
            if (plug == nullptr) {
                // The object is not in the batch yet, so it must be deleted here; the plugs read
                // before it are freed by the batch when the exception leaves. A null reference
                // ends up here as well and is refused.
                delete object;
                throw DocumentFormatError("a module's plug list holds an object that is not a plug");
            }
            batch.plugs.push_back(plug);
        }
        // A plug read before, through a line of a module read earlier, kept a copy of its
        // stored pin; now that its type is known it may share the registered one (in a chain,
        // one plug of every module).
        for (IPlug* plug : batch.plugs) {
            if (CPlug4* p = AsPlug4(plug)) p->ShareRegisteredPin(GetModuleType());
        }
        // Ownership leaves the batch only once all plugs are read and their pins shared, so a
        // failure in either loop still frees them.
        read = batch.release();
    } else {
        ReadPlugList(ar, read);
    }
    for (IPlug* plug : plugs_) delete plug;
    // The stored order is taken as it is, without InsertPlugSorted. Owners are set after the swap,
    // when the old plugs are gone.
    plugs_ = std::move(read);
    for (IPlug* plug : plugs_) plug->SetOwner(this);
}

void CUG::StoreNameFromRecord(std::u16string&& name) {
    // The record's text becomes the variable's.
    name_.TakeValueFromOwner(std::move(name));
}

// ---- CDocOb ----

void CUG::AttachToDocument(bool loading) {
    CDocOb::AttachToDocument(loading);
    if (Module_Info* type = GetModuleType()) {
        // The number of parameters is not asked for: the index runs up until the type answers
        // null.
        for (int i = 0;; ++i) {
            ModuleParameterDescription* parameter = type->GetParameterByIndex(i);
            if (parameter == nullptr) break;
            RegisterParameter(*parameter);
        }
    }
    // Attaching may add or remove plugs (spares), so walk over a snapshot (on the stack for
    // the usual handful of plugs).
    constexpr std::size_t kOnStack = 16;
    IPlug* on_stack[kOnStack];
    std::vector<IPlug*> copied;
    // The count is fixed before the loop, so a plug added while another attaches is not attached
    // here; CPlugIO4::AddLine, for one, attaches the spare it adds by itself. Sixteen plugs still
    // fit on the stack, seventeen use the vector.
    const std::size_t count = plugs_.size();
    IPlug** snapshot = on_stack;
    if (count > kOnStack) {
        copied = plugs_;
        snapshot = copied.data();
    } else {
        std::copy(plugs_.begin(), plugs_.end(), on_stack);
    }
    // A plug still at its place is still there (the usual case, which keeps this linear in the
    // plug count); one that moved is looked for.
    for (std::size_t i = 0; i < count; ++i) {
        IPlug* plug = snapshot[i];
        // Until it is found in plugs_ the pointer is compared and not dereferenced, because an
        // earlier Attach may have removed and deleted that plug.
        const bool present = (i < plugs_.size() && plugs_[i] == plug) ||
                             std::find(plugs_.begin(), plugs_.end(), plug) != plugs_.end();
        if (present) plug->Attach(loading);
    }
}

// Lines are taken off while the plugs are still in place. The base call comes last, and no member
// is touched after it.
void CUG::Delete() {
    DisconnectAllPlugs();
    CDocOb::Delete();
}

void CUG::GetViewRect(DocRect& out, int32_t kind) {
    // A kind other than structure gives a default rectangle, not an error.
    out = kind == view_kind::structure ? structure_rect_ : DocRect{};
}

void CUG::SetViewRect(int32_t kind, const DocRect& rect) {
    // Setting the rectangle it already has sends no notice, which spares clients a needless update
    // and stops a client that writes back the same value from looping.
    if (kind != view_kind::structure || rect == structure_rect_) return;
    structure_rect_ = rect;
    Notify(doc_notify::rect_changed, view_kind::structure);
}

std::u16string CUG::GetTitle() {
    return name_.GetValue();
}

// Sends no title notice itself; that is done by OnVariableChanged when it is called for name_.
void CUG::SetTitle(const std::u16string& title) {
    name_.SetValue(title, nullptr);
    SetModifiedFlag();
}

void CUG::ResolveModuleInfo(bool flag) {
    CDocOb::ResolveModuleInfo(flag);
    if (!flag) return;
    if (GetModuleType() == nullptr) return;
    // Each plug finds the registered type's description of its pin itself; plugs of older
    // projects (CPlug2) look theirs up by index on every query and need nothing.
    for (IPlug* plug : plugs_) {
        if (CPlug4* p = AsPlug4(plug)) p->ResolveChainEnd();
    }
}

// ---- Features and messages ----

bool CUG::GetFeatureInfo(int32_t index, feature_info& info) {
    // The module offers a single feature, its name, so index 1 ends a caller's enumeration.
    if (index != 0) return false;
    info.name = u"Short Name";
    info.datatype = 1;
    info.text.clear();
    info.control = nullptr;
    // Points at the member itself, so the pointer is valid only as long as the module is.
    info.variable = &name_;
    info.flag = false;
    info.flags = 256;
    return true;
}

void CUG::OnVariableChanged(generic_variable* variable) {
    if (variable != &name_) return;
    SetModifiedFlag();
    const std::u16string title = name_.GetValue();
    NotifyTitle(title);
    NotifyParentChanged();
}

void CUG::OnMessage(int32_t id, std::span<const uint8_t> payload) {
    if (id == MakeFourCC("refr")) {
        // Cleared before Refresh, not after: a flag set again while Refresh runs would otherwise
        // be wiped and that later change missed.
        __atomic_store_n(&pending, 0, __ATOMIC_RELEASE);
        Refresh();
    } else if (id == MakeFourCC("pat2")) {
        int32_t program = 0;
        if (payload.size() < sizeof program) return;  // a short payload carries no program
        // Copied byte by byte because the payload is a plain byte span with no promise of
        // alignment for an int32_t.
        std::memcpy(&program, payload.data(), sizeof program);
        CPatchManager* manager = GetPatchManager();
        // The audio variant is preferred; the plain set_program is used only when the table has no
        // audio entry.
        if (manager != nullptr && Services().set_program_from_audio != nullptr)
            Services().set_program_from_audio(manager, program);
        else if (manager != nullptr && Services().set_program != nullptr)
            Services().set_program(manager, program);
    }
}

// ---- Engine graph ----

bool CUG::ShowTitleOnPanel() {
    if (GetSdkGeneration() == 1) return true;
    IPlug* plug = FindPlugByName(u"Show Title On Panel");
    return plug != nullptr && plug->GetValueText() == u"1";
}

ug_base* CUG::CreateDspObject() {
    __atomic_store_n(&pending, 0, __ATOMIC_RELEASE);
    if (SkipDsp()) return nullptr;
    Module_Info* type = GetModuleType();
    dsp_object_ = type != nullptr ? type->CreateDspObject() : nullptr;
    if (dsp_object_ != nullptr) {
        if (Services().create_dsp_plugs != nullptr) Services().create_dsp_plugs(dsp_object_, this);
        // The destructor tests and clears this link, so it has to be set for each engine object
        // made here.
        dsp_object_->document_object = this;
    }
    return dsp_object_;
}

// Makes the engine object and hands it to the target before anything is connected. An IO module
// then joins its engine plugs with their twins, a module that sets polyphony passes its limits to
// the target, and the document's pin values are applied last, when patch_owner is already set.
void CUG::BuildDsp(ug_container* target, ug_container* patch_owner) {
    ug_base* dsp = CreateDspObject();
    if (dsp == nullptr) {
        // A type that has a DSP side but could not make one (not built in this program): the
        // graph would run without the module and its lines, so the build stops here and the
        // application names the type in its message.
        Module_Info* type = GetModuleType();
        if (!SkipDsp() && type != nullptr && type->ExpectsDspObject())
            throw std::runtime_error("the module type \"" + platform::utf16_to_utf8(type->GetId()) +
                                     "\" has no DSP side in this build");
        return;
    }
    target->AddModule(dsp);
    const uint32_t flags = GetModuleType() != nullptr ? GetModuleType()->GetFlags() : 0;
    if (flags & module_flags::ioModule) {
        for (IPlug* plug : plugs_) {
            // GUI pins are left out, since this step joins engine plugs and a plug that is GUI
            // only has none.
            if (!plug->IsContainerIo() || plug->IsGuiPin()) continue;
            IPlug* twin = Services().twin_of != nullptr ? Services().twin_of(plug) : nullptr;
            if (twin == nullptr) continue;
            UPlug* mine = plug->GetDspPlug();
            UPlug* theirs = twin->GetDspPlug();
            // Both engine plugs must exist by now. If the container's side has none, the pair
            // stays unjoined, since the link has to be set in both directions.
            if (mine == nullptr || theirs == nullptr) continue;
            mine->twin = theirs;
            theirs->twin = mine;
        }
    }
    // A plug that is missing leaves the target's own setting untouched. The reserve is capped at
    // 32 and the polyphony at 128.
    if (flags & module_flags::setsPolyphony) {
        if (IPlug* reserve = FindPlugByName(u"Polyphony Reserve"))
            target->SetPolyphonyReserve(std::min(TextToInt(reserve->GetValueText()), kPolyphonyReserveMax));
        if (IPlug* polyphony = FindPlugByName(u"Polyphony"))
            target->SetPolyphony(std::min(TextToInt(polyphony->GetValueText()), kPolyphonyMax));
    }
    dsp->patch_owner = patch_owner;
    if (Services().apply_document_pin_values != nullptr) Services().apply_document_pin_values(dsp);
}

// Forgets the engine object without deleting it, and leaves that object's back pointer alone.
void CUG::ClearDspObject() {
    dsp_object_ = nullptr;
}

// True if this module or a module above it has the flag set, so skipping a container skips its
// content. The guard bounds the climb; once it refuses, the answer is false, which ends the
// recursion even if the parents form a loop.
bool CUG::SkipDsp() {
    if (skip_dsp_) return true;
    parent_walk_guard guard;
    CUG* parent = GetParent() != nullptr ? GetParent()->AsModule() : nullptr;
    return parent != nullptr && guard && parent->SkipDsp();
}

void CUG::ShowDiagnosticTitle() {
    if (dsp_object_ == nullptr) return;
    // For a per-voice object with sort order 12, voice 3 and the title "Osc", the text is "+12v3
    // Osc", or "*12v3 Osc" when star marked. A negative sort order shows as "?", and a negative
    // voice drops the "v3 " part. The text is only sent out as a notice; name_ keeps the real
    // title.
    std::u16string text =
        dsp_object_->sort_order < 0 ? std::u16string(u"?") : platform::uformat("%d", dsp_object_->sort_order);
    if (dsp_object_->voice_id >= 0) text += platform::uformat("v%d ", dsp_object_->voice_id);
    text += GetTitle();
    if (dsp_object_->flags & ug_base::kPerVoice) text = (dsp_object_->IsStarMarked() ? u"*" : u"+") + text;
    NotifyTitle(text);
}

void CUG::PostToDspClones(int32_t type, int32_t argument) {
    // Starts with the module's own engine object and follows next_clone, so without an engine
    // object nothing is posted.
    for (ug_base* m = dsp_object_; m != nullptr; m = m->next_clone) m->PostNotify(type, argument);
}

// ---- Plugs ----

IPlug* CUG::GetPlug(int32_t index) const {
    return index >= 0 && index < PlugCount() ? plugs_[static_cast<std::size_t>(index)] : nullptr;
}

// The first match in list order wins when several plugs share a name, and null means none has it.
IPlug* CUG::FindPlugByName(const std::u16string& name) const {
    for (IPlug* p : plugs_)
        if (p != nullptr && p->GetName() == name) return p;
    return nullptr;
}

IPlug* CUG::FindPlugByPinId(int32_t pin_id) const {
    for (IPlug* p : plugs_)
        if (p != nullptr && p->GetPinId() == pin_id) return p;
    return nullptr;
}

IPlug* CUG::FindPlugByKind(int32_t direction, int32_t datatype, int32_t n) const {
    for (IPlug* p : plugs_) {
        if (p == nullptr || p->GetDirection() != direction || p->GetDatatype() != datatype) continue;
        // n counts matching plugs from zero and goes down only on a match: n = 1 gives the second
        // plug of that kind. A negative n finds nothing.
        if (n-- == 0) return p;
    }
    return nullptr;
}

int32_t CUG::IndexOfPlug(const IPlug* plug) const {
    const auto it = std::find(plugs_.begin(), plugs_.end(), plug);
    return it == plugs_.end() ? -1 : static_cast<int32_t>(it - plugs_.begin());
}

// Compares by three keys in turn: container IO plugs go last, then GUI pins first if gui_first is
// set, then the lower pin id. With gui_first, GUI pin 5 comes before DSP pin 2; without it, pin 2
// comes first. Equal plugs give false both ways.
bool CUG::SortsBefore(IPlug* a, IPlug* b, bool gui_first) {
    const bool a_io = a->IsContainerIo();
    const bool b_io = b->IsContainerIo();
    if (a_io != b_io) return !a_io;
    const bool a_gui = a->IsGuiPin();
    const bool b_gui = b->IsGuiPin();
    if (a_gui != b_gui && gui_first) return a_gui;
    return a->GetPinId() < b->GetPinId();
}

void CUG::InsertPlugSorted(IPlug* plug) {
    const bool gui_first =
        GetModuleType() == nullptr || (GetModuleType()->GetFlags() & module_flags::listsOwnPins) == 0;
    // Finds the first plug that must follow the new one, so a plug equal to others lands behind
    // them and keeps the order of insertion. If none must follow, it goes to the end.
    auto it = std::find_if(plugs_.begin(), plugs_.end(), [&](IPlug* other) {
        return other != nullptr && SortsBefore(plug, other, gui_first);
    });
    plugs_.insert(it, plug);
    plug->SetOwner(this);
}

// Says which document plugs have an engine counterpart: spares have none, and a GUI pin has one
// only if it serves both sides.
bool CUG::HasDspPlug(IPlug* plug) {
    if (plug->IsSpare()) return false;
    return !(plug->IsGuiPin() && !plug->IsGuiAndDsp());
}

// Counts only plugs with an engine counterpart. For the list GUI pin, audio in, spare, audio out,
// the answers are -1, 0, -1 and 1. The result depends on the present state: a spare that gets its
// first line starts to count and shifts the plugs behind it.
int32_t CUG::DspPlugIndex(const IPlug* plug) const {
    int32_t index = 0;
    for (IPlug* p : plugs_) {
        const bool has = HasDspPlug(p);
        if (p == plug) return has ? index : -1;
        if (has) ++index;
    }
    return -1;
}

UPlug* CUG::GetDspPlug(IPlug* plug) {
    if (dsp_object_ == nullptr) return nullptr;
    const int32_t index = DspPlugIndex(plug);
    // The document's list can grow after the engine object was built, so an index may lie past the
    // engine's plugs; that gives null.
    if (index < 0 || index >= dsp_object_->PlugCount()) return nullptr;
    return dsp_object_->plugs[static_cast<std::size_t>(index)];
}

IPlug* CUG::LastSparePlug() const {
    // Searched from the back, as CPlugIO4::MakeTwin does on the other side, so both settle on the
    // last free plug.
    for (auto it = plugs_.rbegin(); it != plugs_.rend(); ++it)
        if ((*it)->IsSpare() && (*it)->IsContainerIo()) return *it;
    return nullptr;
}

IPlug* CUG::CreatePlug(IPlugDescriptionDecorator& end) {
    return MakePlugFor(end.GetPinDescription());
}

void CUG::AddPlugAndNotifyParent(IPlug* plug) {
    InsertPlugSorted(plug);
    NotifyParentChanged();
}

void CUG::RemovePlug(IPlug* plug) {
    const auto it = std::find(plugs_.begin(), plugs_.end(), plug);
    if (it == plugs_.end()) return;
    plug->OnRemovedFromModule();
    // Searched for again because OnRemovedFromModule may have changed plugs_ and made the first
    // iterator invalid. For a CPlugIO4 that call also removes the twin from its owner; the two are
    // unlinked before that, so the removal does not bounce back. The plug is deleted next, so
    // callers must not use it afterwards.
    plugs_.erase(std::find(plugs_.begin(), plugs_.end(), plug));
    delete plug;
    RefreshPlugEnumLists();
}

void CUG::DisconnectAllPlugs() {
    // A spare plug may remove itself when its last line goes: start again at the new end.
    std::size_t i = plugs_.size();
    while (i > 0) {
        const std::size_t before = plugs_.size();
        plugs_[i - 1]->DisconnectAll();
        // A change in size is the only sign that a plug removed itself, after which the old index
        // may lie past the end. If disconnecting the third of five plugs leaves four, the walk
        // starts again at the fourth.
        if (plugs_.size() != before)
            i = plugs_.size();
        else
            --i;
    }
}

// The fallback stands in for a missing plug only; a plug whose text is empty returns that empty
// text.
std::u16string CUG::PlugValueText(const std::u16string& name, const std::u16string& fallback) const {
    IPlug* plug = FindPlugByName(name);
    return plug != nullptr ? plug->GetValueText() : fallback;
}

void CUG::PlugValueChanged(IPlug* plug) {
    if (dsp_object_ == nullptr || plug->IsGuiPin()) return;
    // Unless the plug keeps its value, an output's value comes from the engine and a connected
    // input's from its line, so the document's text must not overwrite them.
    if (!plug->KeepsValue() && (plug->GetDirection() == DR_OUT || plug->HasLineToBuiltModule())) return;
    if (UPlug* dsp = plug->GetDspPlug()) dsp->SetValueFromText(plug->GetValueText());
}

void CUG::OnPlugEvent(IPlug* plug, IPlug* origin, int32_t code) {
    if (code == doc_notify::plug_value) {
        if (!plug->IsAutoConfigureParameter() || origin == nullptr) return;
        // The first parameter plug takes the list text of the plug that started the event, and the
        // search stops there even if no patch manager was found to store it. RefreshPlugEnumLists
        // sends such events with its own plug as origin.
        for (IPlug* p : plugs_) {
            if (!p->IsParameter()) continue;
            CPatchManager* manager = GetPatchManager();
            if (manager != nullptr && Services().set_parameter_enum_list != nullptr)
                Services().set_parameter_enum_list(manager, this, p->GetParameterId(), origin->GetListText());
            return;
        }
    } else if (code == doc_notify::gui_input_disconnected) {
        if (plug->IsGuiPin()) plug->OnSourceLost();
    }
}

void CUG::RefreshPlugEnumLists() {
    for (IPlug* plug : plugs_) {
        if (!plug->HasAutomaticList()) continue;
        // The plug passes itself as origin, so a module further up can read the list text from it
        // in OnPlugEvent.
        if (!plug->IsGuiPin()) plug->PropagateUpstream(plug, doc_notify::plug_value);
        if (plug->IsSdk2GuiPlug() && Services().set_sdk2_list_text != nullptr)
            Services().set_sdk2_list_text(plug);
    }
}

// ---- Paths ----

CContainer* CUG::GetParentAsContainer() const {
    return GetParent() != nullptr ? GetParent()->AsContainer() : nullptr;
}

patch_container_link* CUG::GetParentContainer() const {
    return GetParentAsContainer();
}

// The text is stored before the notice goes out, because the notice carries just a code and
// clients fetch the text with GetNotifiedTitle. It can differ from the name, as with
// ShowDiagnosticTitle.
void CUG::NotifyTitle(const std::u16string& title) {
    if (notified_title_ == nullptr)
        notified_title_ = std::make_unique<std::u16string>(title);
    else
        *notified_title_ = title;
    Notify(doc_notify::title_changed, 0);
}

const std::u16string& CUG::GetNotifiedTitle() const {
    // A static empty string, so the returned reference stays valid when no title has been sent
    // yet.
    static const std::u16string none;
    return notified_title_ != nullptr ? *notified_title_ : none;
}

IPlug* CUG::MakePlugFor(const InterfaceObject* description) {
    if (description == nullptr || Services().make_plug == nullptr) return nullptr;
    return Services().make_plug(description);
}

PlugOwner* CUG::GetOtherSideOfBoundary() {
    Module_Info* type = GetModuleType();
    // Only an IO module has another side, namely the container around it. For other types the null
    // makes CPlugIO4::MakeTwin leave its plug without a twin.
    if (type == nullptr || (type->GetFlags() & module_flags::ioModule) == 0) return nullptr;
    return GetParentAsContainer();
}

void CUG::RegisterParameter(const ModuleParameterDescription& parameter) {
    CPatchManager* manager = GetPatchManager();
    if (manager != nullptr && Services().register_parameter != nullptr)
        Services().register_parameter(manager, this, parameter);
}

void CUG::FindHostControl(const std::u16string& name) {
    CPatchManager* manager = GetPatchManager();
    if (manager != nullptr && Services().find_host_control != nullptr)
        Services().find_host_control(manager, name);
}

void CUG::MapSdk2PatchMemory(IPlug* plug) {
    if (CPatchManager* manager = GetPatchManager()) manager->MapSdk2PatchMemory(this, plug);
}

bool CUG::HighlightLinesTo(CUG* target) {
    if (Services().line_input_end == nullptr || Services().highlight_line == nullptr) return false;
    bool any = false;
    for (IPlug* plug : plugs_) {
        // Starting from outputs alone visits a line from its source end, so it is not highlighted
        // a second time from the input's side.
        if (plug->GetDirection() != DR_OUT) continue;
        for (CLine2* line : plug->GetLines()) {
            IPlug* in = Services().line_input_end(line);
            if (in == nullptr || in->GetOwner() == nullptr) continue;
            if (&in->GetOwner()->GetOwnerObject() != target) continue;
            Services().highlight_line(line);
            any = true;
        }
    }
    return any;
}

// Collects titles from the innermost parent outwards and joins them in reverse: "Osc" inside
// "Voice" inside "Main" gives "/Main/Voice/Osc", and a module without a parent gives "/Osc". The
// step limit ends the walk if parents form a loop; in a deeper tree the outermost titles are left
// off.
std::u16string CUG::GetModulePath() const {
    std::vector<std::u16string> names;
    int steps = 0;
    for (CDocOb* p = GetParent(); p != nullptr && steps < parent_walk_guard::kMaxDepth;
         p = p->GetParent(), ++steps)
        names.push_back(p->GetTitle());
    std::u16string path;
    for (auto it = names.rbegin(); it != names.rend(); ++it) path += u"/" + *it;
    return path + u"/" + name_.GetValue();
}

int32_t CUG::GetSdkGeneration() const {
    return GetModuleType() != nullptr ? GetModuleType()->GetSdkGeneration() : 0;
}

bool CUG::HoldsDocumentPlug(const CObject* plug) const {
    if (plug == nullptr) return false;
    for (IPlug* p : plugs_)
        if (p->AsObject() == plug) return true;
    return false;
}

bool CUG::IgnoresProgramChanges() const {
    // Static, so the string is built once and not on each call.
    static const std::u16string kName = u"Ignore Program Change";
    IPlug* plug = FindPlugByName(kName);
    return plug != nullptr && plug->GetValueText() == u"1";
}

CDocOb* CreateCUG(Module_Info* type) {
    return new CUG(type);
}
