#include "document/CContainer.h"

#include "document/ContainerRecordWriters.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <queue>
#include <stdexcept>
#include <unordered_set>

#include "document/IDocument.h"
#include "document/CLine2.h"
#include "document/IPlug.h"
#include "document/PlugOwner.h"
#include "document/hosted_state_section.h"
#include "document/it_doc_ob_recursive.h"
#include "document/parent_walk_guard.h"
#include "engine/BuildMasterScope.h"
#include "engine/ConnectPlugs.h"
#include "engine/HandleRegistry.h"
#include "engine/TlAudioMaster.h"
#include "engine/UPlug.h"
#include "engine/VoiceList.h"
#include "engine/my_output_stream.h"
#include "engine/ug_base.h"
#include "engine/ug_container.h"
#include "params/CPatchManager.h"
#include "params/ug_patch_automator.h"
#include "params/ug_patch_automator_out.h"
#include "params/dsp_patch_container_host.h"
#include "params/patch_chunk.h"
#include "params/patch_container_link.h"
#include "params/patch_queue_sink.h"
#include "platform/Text.h"
#include "platform/archive/CArchive.h"
#include "platform/conversion.h"
#include "platform/flat_pointer_map.h"
#include "registry/InterfaceObject.h"
#include "registry/ModuleFactory.h"
#include "registry/Module_Info.h"

const CRuntimeClass CContainer::classInfo{"CContainer", &CUG::classInfo, CContainer::kSchema, true,
                                          &CContainer::CreateObject};
CObject* CContainer::CreateObject() {
    return new CContainer;
}
const CRuntimeClass* CContainer::GetRuntimeClass() const {
    return &CContainer::classInfo;
}

namespace {

constexpr int32_t kPlugIgnoreProgramChange = 3;

bool PlugReads(IPlug* plug, const char16_t* text) {
    return plug != nullptr && plug->GetValueText() == text;
}

// The children in the order they attach after a load: `order`, except that a child whose GUI
// inputs are joined to GUI outputs of other children comes after those children. A GUI
// module computes its outputs when its inputs are joined to their sources; attaching the
// sources first means every module hears only final values and computes each output once,
// instead of once from a source's initial value and again when the source computes. Among
// children with no such tie the order stays; where GUI lines form a loop, the earliest
// child of the loop goes first.
std::vector<CDocOb*> UpstreamFirst(std::vector<CDocOb*> order, const CDocOb* container) {
    const std::size_t n = order.size();
    // The child of this container that holds `object` (itself, or a container it sits in).
    const auto child_holding = [&](const CDocOb* object) -> const CDocOb* {
        for (int steps = 0; object != nullptr && object->GetParent() != container; ++steps)
            object = steps < parent_walk_guard::kMaxDepth ? object->GetParent() : nullptr;
        return object;
    };
    // The GUI ties, source first (the source as the child that holds it); most containers
    // have none, and then the order stays without the children's positions being looked up.
    std::vector<std::pair<const CDocOb*, std::size_t>> tied_sources;
    for (std::size_t i = 0; i < n; ++i) {
        auto* module = order[i]->AsModule();
        if (module == nullptr) continue;
        for (int32_t k = 0; k < module->PlugCount(); ++k) {
            IPlug* plug = module->GetPlug(k);
            if (plug == nullptr || plug->GetDirection() != DR_IN || !plug->IsGuiPin()) continue;
            for (CLine2* line : plug->GetLines()) {
                IPlug* from = line != nullptr ? line->GetOutputEnd() : nullptr;
                PlugOwner* owner = from != nullptr && from != plug ? from->GetOwner() : nullptr;
                if (owner == nullptr) continue;
                const CDocOb* source = child_holding(&owner->GetOwnerObject());
                if (source == nullptr) continue;
                tied_sources.emplace_back(source, i);
            }
        }
    }
    if (tied_sources.empty()) return order;
    flat_pointer_map<std::size_t> place(n);
    for (std::size_t i = 0; i < n; ++i) place.Insert(order[i], i);
    std::vector<std::pair<std::size_t, std::size_t>> ties;
    for (const auto& [source, i] : tied_sources) {
        const std::size_t* u = place.Find(source);
        if (u == nullptr || *u == i) continue;
        ties.emplace_back(*u, i);
    }
    if (ties.empty()) return order;
    // The ties grouped by source, in the order they were found.
    std::vector<std::size_t> first_tie(n + 1, 0);
    std::vector<std::size_t> sources(n, 0);
    for (const auto& [u, i] : ties) {
        ++first_tie[u + 1];
        ++sources[i];
    }
    for (std::size_t u = 0; u < n; ++u) first_tie[u + 1] += first_tie[u];
    std::vector<std::size_t> downstream(ties.size());
    {
        std::vector<std::size_t> fill(first_tie.begin(), first_tie.end() - 1);
        for (const auto& [u, i] : ties) downstream[fill[u]++] = i;
    }
    // Kahn's order, always taking the earliest ready child; a loop leaves none ready, and
    // then the earliest child not yet taken goes. A child becomes ready once at most.
    std::vector<CDocOb*> result;
    result.reserve(n);
    std::vector<bool> taken(n, false);
    std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> ready;
    for (std::size_t i = 0; i < n; ++i)
        if (sources[i] == 0) ready.push(i);
    std::size_t first_left = 0;
    while (result.size() < n) {
        std::size_t next;
        if (!ready.empty()) {
            next = ready.top();
            ready.pop();
        } else {
            while (taken[first_left]) ++first_left;
            next = first_left;
        }
        taken[next] = true;
        result.push_back(order[next]);
        for (std::size_t t = first_tie[next]; t < first_tie[next + 1]; ++t) {
            const std::size_t d = downstream[t];
            if (sources[d] > 0 && --sources[d] == 0 && !taken[d]) ready.push(d);
        }
    }
    return result;
}

}  // namespace

namespace {

CObject* CreateManager(CContainer* container) {
    return new CPatchManager(static_cast<patch_container_link*>(container));
}
CPatchManager* AsManager(CObject* object) {
    return dynamic_cast<CPatchManager*>(object);
}
void SetManagerContainer(CPatchManager* manager, CContainer* container) {
    manager->SetContainer(static_cast<patch_container_link*>(container));
}
void RegisterParameterHandles(CPatchManager* manager, HandleRegistry& registry) {
    manager->RegisterParameterHandles(&registry);
}
int32_t GetProgram(CPatchManager* manager) {
    return manager->GetProgram();
}
std::u16string GetProgramName(CPatchManager* manager, int32_t index) {
    return manager->GetProgramName(index);
}
void SetProgramName(CPatchManager* manager, const std::u16string& name, int32_t index) {
    manager->SetProgramName(index, name);
}
void CopyProgramToRange(CPatchManager* manager, int32_t first, int32_t last) {
    manager->CopyProgramToRange(first, last);
}
void WriteChunk(CPatchManager* manager, CArchive& ar, bool is_preset) {
    patch_chunk::Write(*manager, ar, is_preset);
}
// The chunk reader changes nothing unless the whole chunk parsed; anything else is reported as
// a damaged chunk, so that the host's call fails and the state stays as it was.
void ReadChunk(CPatchManager* manager, CArchive& ar, bool is_preset) {
    if (patch_chunk::Read(*manager, ar, is_preset) != patch_chunk::read_result::applied)
        throw CArchiveException(CArchiveException::badSchema);
}
// The audio-side manager reports program changes and takes time information through the
// plug-in object the manager was given (none outside a plug-in).
void CreateDspPatchManager(CPatchManager* manager, ug_container* patch_owner) {
    manager->CreateDspPatchManager(patch_owner, dynamic_cast<dsp_plugin_link*>(manager->GetPluginLink()));
}

CContainer::services DefaultContainerServices() {
    CContainer::services s;
    s.create_manager = &CreateManager;
    s.as_manager = &AsManager;
    s.set_manager_container = &SetManagerContainer;
    s.register_parameter_handles = &RegisterParameterHandles;
    s.get_program = &GetProgram;
    s.get_program_name = &GetProgramName;
    s.set_program_name = &SetProgramName;
    s.copy_program_to_range = &CopyProgramToRange;
    s.write_chunk = &WriteChunk;
    s.read_chunk = &ReadChunk;
    s.create_dsp_patch_manager = &CreateDspPatchManager;
    return s;
}

}  // namespace

CContainer::services& CContainer::Services() {
    static services s = DefaultContainerServices();
    return s;
}

CContainer::CContainer() = default;

CContainer::CContainer(Module_Info* type) : CUG_with_patches(type) {}

CDocOb* CContainer::Factory(Module_Info* type) {
    return new CContainer(type);
}

CContainer::~CContainer() {
    DrainClients(doc_notify::going_away);
    HandleRegistry* registry = GetHandleRegistry();
    while (!children_.empty()) {
        CDocOb* child = children_.back();
        children_.pop_back();
        if (positions_made_) child_positions_.Erase(child);
        const int32_t handle = child->GetHandle();
        // The child asks to be taken out as it goes; a child that takes another one with it
        // has that one taken out of the list as usual.
        leaving_ = child;
        delete child;
        leaving_ = nullptr;
        if (registry != nullptr) registry->EraseHandle(handle);
    }
    delete patch_manager_object_;
    patch_manager_object_ = nullptr;
    patch_manager_ = nullptr;
}

// ---- Record ----

bool CContainer::IsLine(const CObject* object) {
    for (const CRuntimeClass* c = object->GetRuntimeClass(); c != nullptr; c = c->m_pBaseClass)
        if (std::strcmp(c->m_lpszClassName, "CLine2") == 0) return true;
    return false;
}

void CContainer::TakePatchManager(CObject* object) {
    if (object == nullptr) return;
    CPatchManager* manager = Services().as_manager != nullptr ? Services().as_manager(object) : nullptr;
    if (manager == nullptr) {
        delete object;
        throw DocumentFormatError("a container's patch manager reference holds another kind of object");
    }
    delete patch_manager_object_;
    patch_manager_object_ = object;
    patch_manager_ = manager;
}

void CContainer::CreatePatchManager() {
    if (patch_manager_ != nullptr || Services().create_manager == nullptr) return;
    TakePatchManager(Services().create_manager(this));
    if (patch_manager_ != nullptr && Services().set_manager_container != nullptr)
        Services().set_manager_container(patch_manager_, this);
}

void CContainer::Store(CArchive& ar) {
    CUG::Serialize(ar);
    ContainerRecordFields f;
    f.controls_on_parent = controls_on_parent_;
    f.patch_manager = ObjectRef(patch_manager_object_);
    // Reading puts each module in front of those read before it and each line at the end:
    // modules go out last first, then the lines, and the list reads back in this order.
    for (auto it = children_.rbegin(); it != children_.rend(); ++it)
        if (!IsLine(*it) && (*it)->IsStoredWithProject()) f.children.push_back(ObjectRef(*it));
    for (CDocOb* child : children_)
        if (IsLine(child) && child->IsStoredWithProject()) f.children.push_back(ObjectRef(child));
    f.module_panel_rect = module_panel_rect_;
    f.panel_window_rect = panel_window_rect_;
    f.structure_window_rect = structure_window_rect_;
    f.panel_scroll = panel_scroll_;
    f.structure_scroll = structure_scroll_;
    f.open_views = open_views_;
    f.skin = skin_name_;
    f.fold = fold_;
    f.group_position = group_position_;
    WriteContainerTail(ar, ar.GetFileVersion(), f);
}

void CContainer::ReadChildReference(CArchive& ar, bool& ended) {
    CObject* object = ar.ReadOwnedObject(nullptr);
    if (object == nullptr) {
        ended = true;
        return;
    }
    CDocOb* child = dynamic_cast<CDocOb*>(object);
    if (child == nullptr) {
        // Later references in the project may still name the object, so it cannot be dropped
        // and the load go on: the project is refused.
        delete object;
        throw DocumentFormatError("a container's child list holds an object that is not a document object");
    }
    AddToChildList(child);
}

void CContainer::Serialize(CArchive& ar) {
    const int32_t v = ar.GetFileVersion();
    if (ar.IsStoring()) {
        Store(ar);
        return;
    }
    CUG::Serialize(ar);
    if (v <= 9) {
        std::vector<CObject*> list;
        ar.ReadObjectList(list, nullptr, true);
        // The document objects are listed (and go with this container if the load fails);
        // anything else refuses the project, as in ReadChildReference.
        bool foreign = false;
        for (CObject* object : list) {
            if (CDocOb* child = dynamic_cast<CDocOb*>(object)) {
                AddToChildList(child);
            } else {
                delete object;
                foreign = true;
            }
        }
        if (foreign)
            throw DocumentFormatError(
                "a container's child list holds an object that is not a document object");
    }
    if (v > 111340) ar >> controls_on_parent_;
    if (v > 95269) TakePatchManager(ar.ReadOwnedObject(nullptr));
    if (v > 9) {
        bool ended = false;
        if (v < 95321) {
            int32_t n = 0;
            ar >> n;
            // Each reference takes at least two bytes.
            if (n < 0 || static_cast<std::size_t>(n) > ar.BytesLeft() / 2)
                throw CArchiveException(CArchiveException::endOfFile);
            for (int32_t i = 0; i < n; ++i) ReadChildReference(ar, ended);
        } else {
            while (!ended) ReadChildReference(ar, ended);
        }
    }
    if (v > 94950) ar.ReadRect(module_panel_rect_);
    ar.ReadRect(panel_window_rect_);
    ar.ReadRect(structure_window_rect_);
    if (v > 27) {
        int32_t p[4];
        ar.ReadExact(p, 8);
        ar.ReadExact(p + 2, 8);
        panel_scroll_ = {p[0], p[1]};
        structure_scroll_ = {p[2], p[3]};
    }
    if (v > 8) ar >> open_views_;
    skin_name_ = u"default";
    if (v > 47) ar >> skin_name_;
    if (v > 49 && v < 95270) {
        std::vector<std::u16string> names;
        ar.ReadStringArray(names);
        int32_t current = 0;
        ar >> current;
        CreatePatchManager();
        if (patch_manager_ != nullptr) {
            if (Services().set_program_name != nullptr)
                for (std::size_t i = 0; i < names.size(); ++i)
                    Services().set_program_name(patch_manager_, names[i], static_cast<int32_t>(i));
            if (CUG::Services().set_program != nullptr) CUG::Services().set_program(patch_manager_, current);
        }
    }
    if (v > 94950) ar >> fold_;
    if (v > 110000) {
        int32_t p[2];
        ar.ReadExact(p, 8);
        group_position_ = {p[0], p[1]};
    }
    if (v < 94811) SetModuleType(ModuleFactory::Instance().FindModule(u"Container"));
}

// ---- Children ----

void CContainer::AddToChildList(CDocOb* object) {
    if (IsLine(object)) {
        children_.push_back(object);
        if (positions_made_) child_positions_.Assign(object, std::prev(children_.end()));
    } else {
        children_.push_front(object);
        if (positions_made_) child_positions_.Assign(object, children_.begin());
    }
}

void CContainer::MakeChildPositions() {
    child_positions_.Clear();
    child_positions_.Reserve(children_.size());
    // A child listed twice maps to its last listing.
    for (auto it = children_.begin(); it != children_.end(); ++it) child_positions_.Assign(*it, it);
    positions_made_ = true;
}

void CContainer::AddChild(CDocOb* object) {
    AddToChildList(object);
    object->SetParent(this);
    Notify(doc_notify::child_added, object->GetHandle());
}

// A line's destructor asks again for a line that Delete already took out: a child that is
// not in the list (any more) is left alone.
void CContainer::RemoveChild(CDocOb* child) {
    if (child == leaving_) return;
    if (!positions_made_) MakeChildPositions();
    const auto* found = child_positions_.Find(child);
    if (found == nullptr) return;
    const auto it = *found;
    child_positions_.Erase(child);
    child->DrainClients(doc_notify::going_away);
    children_.erase(it);
}

std::vector<CUG*> CContainer::ChildModules() const {
    std::vector<CUG*> modules;
    for (CDocOb* child : children_)
        if (CUG* m = child->AsModule()) modules.push_back(m);
    return modules;
}

CUG* CContainer::EnsureIOModule() {
    for (CUG* m : ChildModules())
        if (m->GetModuleType() != nullptr && (m->GetModuleType()->GetFlags() & module_flags::ioModule))
            return m;
    CUG* io = dynamic_cast<CUG*>(ModuleFactory::Instance().CreateDocumentObject(u"IO Mod"));
    if (io == nullptr) return nullptr;
    AddChild(io);
    io->AttachToDocument(false);
    DocRect r;
    io->GetViewRect(r, view_kind::structure);
    io->SetViewRect(view_kind::structure, DocRect{r.left + 20, r.top + 20, r.right + 20, r.bottom + 20});
    return io;
}

bool CContainer::HasPatchAutomator() const {
    Module_Info* automator = ModuleFactory::Instance().FindModule(u"TL Patch Automator");
    if (automator == nullptr) return false;
    for (CDocOb* child : children_)
        if (child->GetModuleType() == automator) return true;
    return false;
}

bool CContainer::PatchAutomatorInScope() const {
    int steps = 0;
    for (const CContainer* c = this; c != nullptr && steps < parent_walk_guard::kMaxDepth;
         c = c->GetParentAsContainer(), ++steps)
        if (c->HasPatchAutomator()) return true;
    return false;
}

bool CContainer::IgnoresProgramChange() const {
    if (PlugReads(GetPlug(kPlugIgnoreProgramChange), u"1")) return true;
    parent_walk_guard guard;
    const CContainer* parent = GetParentAsContainer();
    return parent != nullptr && guard && parent->IgnoresProgramChange();
}

bool CContainer::IsIgnoringProgramChange() const {
    return IgnoresProgramChange();
}

bool CContainer::CanMergeIntoParent() {
    if (patch_manager_ != nullptr) return false;
    for (CUG* m : ChildModules()) {
        Module_Info* type = m->GetModuleType();
        if (type != nullptr && (type->GetFlags() & module_flags::ownsContainer) && !m->SkipDsp())
            return false;
    }
    return true;
}

int32_t CContainer::CountAudioPlugs(int32_t direction) const {
    int32_t n = 0;
    for (int32_t i = 0; i < PlugCount(); ++i) {
        IPlug* p = GetPlug(i);
        if (p->GetDirection() == direction && p->GetDatatype() == DT_AUDIO && !p->IsSpare()) ++n;
    }
    return n;
}

IPlug* CContainer::FindMidiInputPlug() const {
    return FindPlugByKind(DR_IN, DT_MIDI, 0);
}

IPlug* CContainer::FindMidiOutputPlug() const {
    return FindPlugByKind(DR_OUT, DT_MIDI, 0);
}

// ---- Document ----

void CContainer::RegisterHandle(int32_t unused) {
    if (patch_manager_ != nullptr && Services().register_parameter_handles != nullptr) {
        if (HandleRegistry* registry = GetHandleRegistry())
            Services().register_parameter_handles(patch_manager_, *registry);
    }
    CDocOb::RegisterHandle(unused);
    for (CDocOb* child : children_) child->RegisterHandle(unused);
}

void CContainer::AttachToDocument(bool loading) {
    if ((GetParent() == nullptr || HasPatchAutomator()) && patch_manager_ == nullptr) CreatePatchManager();
    attaching_ = true;
    CUG::AttachToDocument(loading);
    attaching_ = false;
    if (loading) {
        if (IPlug* spare = FindPlugByName(u"Spare")) spare->SetHidden(fold_ ? 1 : 0);
        // Attaching may add children (IO modules of nested containers): walk a snapshot.
        const std::vector<CDocOb*> snapshot =
            UpstreamFirst(std::vector<CDocOb*>(children_.rbegin(), children_.rend()), this);
        for (CDocOb* child : snapshot) child->AttachToDocument(true);
        // Lines read from the project join without the list event a new line sends: each list
        // pin joined by a line sends it now, so that a control choosing from a list (its patch
        // parameter's items) has the list before anyone reads or sets its value.
        for (CDocOb* child : snapshot) {
            auto* module = dynamic_cast<CUG*>(child);
            if (module == nullptr) continue;
            for (IPlug* plug : module->GetPlugs()) {
                if (plug->GetDatatype() != DT_ENUM || plug->GetLineCount() == 0) continue;
                if (!plug->IsGuiPin()) plug->PropagateUpstream(plug, doc_notify::plug_value);
                if (plug->IsSdk2GuiPlug()) plug->PropagateDownstream(plug, doc_notify::plug_value);
            }
        }
    } else if (GetParent() != nullptr) {
        EnsureIOModule();
    }
}

IDocument* CContainer::GetDocument() {
    return document_ != nullptr ? document_ : CDocOb::GetDocument();
}

HandleRegistry* CContainer::GetHandleRegistry() const {
    IDocument* doc = const_cast<CContainer*>(this)->GetDocument();
    return doc != nullptr ? &doc->GetHandleRegistry() : nullptr;
}

void CContainer::GetViewWindowRect(DocRect& out, int32_t kind) {
    if (kind == view_kind::panel)
        out = panel_window_rect_;
    else if (kind == view_kind::structure)
        out = structure_window_rect_;
    else
        out = DocRect{};
}

void CContainer::SetViewWindowRect(int32_t kind, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (kind != view_kind::panel && kind != view_kind::structure) return;
    (kind == view_kind::panel ? panel_window_rect_ : structure_window_rect_) =
        DocRect{left, top, right, bottom};
    SetModifiedFlag();
}

void CContainer::Open() {
    if (IDocument* doc = GetDocument()) doc->OpenView(view_kind::structure, this, GetTitle(), -1);
}

void CContainer::ReopenSavedViews() {
    if (open_views_ != 0) {
        if (IDocument* doc = GetDocument()) {
            if (open_views_ & view_kind::structure) doc->OpenView(view_kind::structure, this, GetTitle(), -1);
            if (open_views_ & view_kind::panel) doc->OpenView(view_kind::panel, this, GetTitle(), -1);
        }
    }
    for (CDocOb* child : children_)
        if (CContainer* c = child->AsContainer()) c->ReopenSavedViews();
}

// Not recursive, and every container is linked once (under the first parent met): a tree that
// lists a container inside itself, which the loader refuses, still cannot make this endless.
void CContainer::SetParentRecursive(CDocOb* container) {
    std::unordered_set<const CContainer*> linked{this};
    std::vector<CContainer*> open{this};
    SetParent(container);
    while (!open.empty()) {
        CContainer* c = open.back();
        open.pop_back();
        if (c->patch_manager_ != nullptr && Services().set_manager_container != nullptr)
            Services().set_manager_container(c->patch_manager_, c);
        for (auto it = c->children_.rbegin(); it != c->children_.rend(); ++it) {
            CDocOb* child = *it;
            auto* inner = child->AsContainer();
            if (inner == nullptr) {
                child->SetParentRecursive(c);
                continue;
            }
            if (!linked.insert(inner).second) continue;
            inner->SetParent(c);
            open.push_back(inner);
        }
    }
}

std::size_t CContainer::DetachRepeatedChildren() {
    // Every object met, with the container that keeps listing it (null for this one).
    flat_pointer_map<CContainer*> keeper(children_.size() + 1);
    keeper.Insert(this, nullptr);
    std::vector<std::pair<CDocOb*, CContainer*>> detached;  // object, the container that let go
    std::vector<CContainer*> open{this};
    while (!open.empty()) {
        CContainer* c = open.back();
        open.pop_back();
        // Room for all of this container's children at once, rather than doubling on the way.
        keeper.Reserve(keeper.Size() + c->children_.size());
        for (auto it = c->children_.begin(); it != c->children_.end();) {
            CDocOb* child = *it;
            if (!keeper.Insert(child, c)) {
                // Only the listing goes: the object stays where it was met first.
                it = c->children_.erase(it);
                detached.emplace_back(child, c);
                continue;
            }
            if (auto* inner = child->AsContainer()) open.push_back(inner);
            ++it;
        }
    }
    // The positions of the containers that let go of a listing point at what stays.
    std::unordered_set<CContainer*> changed;
    for (const auto& [object, former] : detached) changed.insert(former);
    for (CContainer* c : changed)
        if (c->positions_made_) c->MakeChildPositions();
    // A parent link to a container that no longer lists the object would outlive that
    // container when the tree is deleted: it follows the listing that stays.
    for (auto [object, former] : detached)
        if (object->GetParent() == former) object->SetParent(*keeper.Find(object));
    return detached.size();
}

void CContainer::GetViewRect(DocRect& out, int32_t kind) {
    if (kind == view_kind::panel)
        out = module_panel_rect_;
    else
        CUG::GetViewRect(out, kind);
}

void CContainer::SetViewRect(int32_t kind, const DocRect& rect) {
    if (kind != view_kind::panel) {
        CUG::SetViewRect(kind, rect);
        return;
    }
    if (rect == module_panel_rect_) return;
    module_panel_rect_ = rect;
    Notify(doc_notify::rect_changed, view_kind::panel);
}

void CContainer::SelectAllExcept(bool selected, CDocOb* except) {
    for (CDocOb* child : children_)
        if (child != except) child->SetSelected(selected, false);
}

void CContainer::GetScrollPosition(DocPoint& out, int32_t kind) {
    if (kind == view_kind::panel)
        out = panel_scroll_;
    else if (kind == view_kind::structure)
        out = structure_scroll_;
    else
        out = DocPoint{};
}

void CContainer::SetViewScrollPosition(int32_t kind, const DocPoint& point) {
    (kind == view_kind::panel ? panel_scroll_ : structure_scroll_) = point;
}

void CContainer::SetControlsOnParent(bool on) {
    controls_on_parent_ = on;
    SetModifiedFlag();
}

void CContainer::ResolveModuleInfo(bool flag) {
    CUG::ResolveModuleInfo(flag);
    // Every object is resolved, also one whose record already named a registered type: its
    // plugs still carry the descriptions stored in the project until they re-bind here. The
    // walk reaches every object below, so a nested container resolves only itself.
    it_doc_ob_recursive it(this);
    for (it.First(); !it.IsDone(); it.Next()) {
        CDocOb* object = it.CurrentItem();
        if (object == this) continue;
        if (auto* inner = object->AsContainer()) {
            inner->CUG::ResolveModuleInfo(flag);
        } else {
            object->ResolveModuleInfo(flag);
        }
    }
}

CPatchManager* CContainer::GetPatchManager() {
    return patch_manager_ != nullptr ? patch_manager_ : CDocOb::GetPatchManager();
}

// ---- Engine graph ----

ug_base* CContainer::CreateDspObject() {
    ug_base* dsp = CUG::CreateDspObject();
    if (dsp == nullptr) return nullptr;
    ug_container* own = dynamic_cast<ug_container*>(dsp);
    if (own == nullptr) return dsp;
    Build(own, own);
    return dsp;
}

void CContainer::Build(ug_container* target, ug_container* patch_owner) {
    ug_container* own = dynamic_cast<ug_container*>(GetDspObject());
    if (own == nullptr) return;
    if (patch_manager_ != nullptr) {
        patch_owner = own;
        own->patch_owner = patch_owner;
        // Plugs left from an earlier build would join the new twins to deleted modules.
        patch_manager_->ClearConnectedPlugs();
    }
    own->GetParameterSetter();

    const std::vector<CUG*> modules = ChildModules();
    // Room for this container's modules up front (growing geometrically still, since nested
    // containers may add theirs to the same list), so a large container's lists and maps do
    // not grow one step at a time.
    if (!target->voices.empty() && target->voices.back() != nullptr) {
        std::vector<ug_base*>& list = target->voices.back()->modules;
        if (list.capacity() - list.size() < modules.size())
            list.reserve(std::max(list.size() + modules.size(), list.capacity() * 2));
    }
    if (TlAudioMaster* master = BuildMasterScope::Current()) master->ReserveObjects(modules.size());
    for (CUG* m : modules) {
        if (CContainer* c = m->AsContainer()) {
            ug_base* dsp = c->CUG::CreateDspObject();
            if (dsp == nullptr) continue;
            target->AddModule(dsp);
            dsp->patch_owner = patch_owner;
            ug_container* inner = dynamic_cast<ug_container*>(dsp);
            if (inner != nullptr) c->Build(c->CanMergeIntoParent() ? target : inner, patch_owner);
            if (CUG::Services().apply_document_pin_values != nullptr)
                CUG::Services().apply_document_pin_values(dsp);
        } else {
            m->BuildDsp(target, patch_owner);
        }
    }

    if (patch_manager_ != nullptr) {
        ug_base* automator = nullptr;
        if (!target->voices.empty() && target->voices.front() != nullptr)
            automator = target->voices.front()->FindPatchAutomator();
        if (automator == nullptr) {
            automator = target->CreateServiceModule(u"TL Patch Automator");
            if (automator != nullptr) automator->patch_owner = target;
        }
        ug_base* automator_out = nullptr;
        if (automator != nullptr) {
            Module_Info* out_type = ModuleFactory::Instance().FindModule(u"MIDI Automator Output");
            automator_out = out_type != nullptr ? out_type->CreateDspObject() : nullptr;
            if (automator_out != nullptr) {
                automator_out->patch_owner = target;
                target->AddModule(automator_out);
                if (automator->document_object != nullptr && CUG::Services().create_dsp_plugs != nullptr)
                    CUG::Services().create_dsp_plugs(automator_out, automator->document_object);
                else
                    automator_out->CreatePlugsFromModuleInfo(out_type);
                // The output sends the parameters' values on a program change only when its
                // automator's "Send All On Patch Change" is on: it reads that from the automator.
                if (auto* out = dynamic_cast<ug_patch_automator_out*>(automator_out))
                    out->SetOwner(dynamic_cast<ug_patch_automator*>(automator));
                if (automator->PlugCount() > 2) {
                    if (UPlug* midi_out = automator_out->FindPlugByName(u"MIDI Out"))
                        automator->GetPlug(2)->redirect = midi_out;
                }
            }
        }
        target->patch_automator = automator;
        target->patch_automator_out = automator_out;
    }

    // Lines become connections between the engine plugs of their ends.
    for (CUG* m : modules) {
        if (m->GetDspObject() == nullptr) continue;
        for (int32_t i = 0; i < m->PlugCount(); ++i) {
            IPlug* out = m->GetPlug(i);
            if (out->GetDirection() != DR_OUT || out->IsGuiPin()) continue;
            for (CLine2* line : out->GetLines()) {
                IPlug* in = CUG::Services().line_input_end != nullptr ? CUG::Services().line_input_end(line)
                                                                      : nullptr;
                if (in == nullptr || in->GetOwner() == nullptr) continue;
                CUG* in_module = in->GetOwner()->GetOwnerObject().AsModule();
                if (in_module == nullptr || in_module->GetDspObject() == nullptr || in->TwinIsUnconnected())
                    continue;
                UPlug* from = out->GetDspPlug();
                UPlug* to = in->GetDspPlug();
                if (from != nullptr && to != nullptr) ConnectPlugs(from, to);
            }
        }
    }

    // A module whose engine object could not be made (its module file could be written
    // nowhere, its type is unknown) gives silence: the audio inputs its lines lead to read
    // zeros, so only the modules that cannot run are silent, not the graph they are in.
    for (CUG* m : modules) {
        if (m->GetDspObject() == nullptr) continue;
        for (int32_t i = 0; i < m->PlugCount(); ++i) {
            IPlug* in = m->GetPlug(i);
            if (in->GetDirection() != DR_IN || in->GetDatatype() != DT_AUDIO || in->IsGuiPin()) continue;
            UPlug* to = in->GetDspPlug();
            if (to == nullptr || to->IsConnected() || in->GetLines().empty()) continue;
            bool from_unbuilt = false;
            for (CLine2* line : in->GetLines()) {
                IPlug* out = line->GetOtherEnd(in);
                PlugOwner* owner = out != nullptr ? out->GetOwner() : nullptr;
                CUG* source = owner != nullptr ? owner->GetOwnerObject().AsModule() : nullptr;
                if (source != nullptr && source->GetDspObject() == nullptr && !owner->SkipDsp()) from_unbuilt = true;
            }
            if (from_unbuilt) to->SetValueFromText(u"0");
        }
    }

    if (own->patch_automator_out != nullptr && own->patch_automator != nullptr &&
        own->patch_automator->PlugCount() > 3 && !target->voices.empty() &&
        target->voices.front() != nullptr) {
        UPlug* automation = own->patch_automator->GetPlug(3);
        for (ug_base* module : target->voices.front()->modules) {
            if ((module->flags & 0x40000) == 0) continue;
            if (UPlug* midi_in = module->FindPlugByName(u"MIDI In")) ConnectPlugs(automation, midi_in);
        }
    }

    if (patch_manager_ != nullptr && Services().create_dsp_patch_manager != nullptr)
        Services().create_dsp_patch_manager(patch_manager_, patch_owner);
    // While the graph exists, edits of the programs and parameters travel to it as frames of
    // the master's GUI-to-DSP queue, addressed to this container's handle.
    if (patch_manager_ != nullptr && own->master != nullptr) {
        patch_sink_ = std::make_unique<patch_queue_sink>(&own->master->GuiToDspQueue(), GetHandle());
        patch_manager_->SetMessageSink(patch_sink_.get());
    }
}

void CContainer::PrepareDspGraph() {
    ug_container* own = dynamic_cast<ug_container*>(GetDspObject());
    if (own == nullptr) return;
    own->FlattenConnections();
    own->ComputeSortOrder();
    own->CreateVoices();
    // A damaged project can join an input to a module that was never built (a type it does
    // not name, for one): the input then has no samples to read, and the module must not run.
    if (UPlug* unbound = own->FindUnboundAudioPlug()) {
        std::u16string module = u"a module", pin;
        if (CUG* doc = unbound->owner != nullptr ? unbound->owner->document_object : nullptr) {
            module = u"the module \"" + doc->GetTitle() + u"\"";
            if (Module_Info* type = doc->GetModuleType()) {
                if (const InterfaceObject* d = type->FindDspPin(unbound->pin_id)) pin = d->GetName();
            }
        }
        std::u16string plug = pin.empty() ? u"an audio plug" : u"its plug \"" + pin + u"\"";
        throw std::runtime_error(platform::utf16_to_utf8(
            module + u" cannot run: " + plug + u" is joined to nothing that makes samples (the project is damaged)"));
    }
}

void CContainer::ClearDspObject() {
    if (patch_manager_ != nullptr) patch_manager_->SetMessageSink(nullptr);
    patch_sink_.reset();
    CUG::ClearDspObject();
    for (CUG* m : ChildModules()) m->ClearDspObject();
}

void CContainer::ShowDiagnosticTitle() {
    for (CUG* m : ChildModules()) m->ShowDiagnosticTitle();
    CUG::ShowDiagnosticTitle();
}

void CContainer::SendIntToDsp(int32_t id, int32_t value) {
    ug_base* dsp = GetDspObject();
    if (dsp == nullptr || dsp->master == nullptr) return;
    my_msg_que_output_stream out(&dsp->master->GuiToDspQueue(), GetHandle(), id);
    out << int32_t{4} << value;
    out.Send();
}

// ---- Programs ----

int32_t CContainer::GetFxId() {
    IDocument* doc = GetDocument();
    if (doc == nullptr || Services().plugin_id_text == nullptr) return 0;
    return TextToFourCC(Services().plugin_id_text(doc));
}

int32_t CContainer::GetCurrentProgram() {
    CPatchManager* manager = GetPatchManager();
    return manager != nullptr && Services().get_program != nullptr ? Services().get_program(manager) : 0;
}

void CContainer::SetCurrentProgram(int32_t program) {
    if (patch_manager_ != nullptr && CUG::Services().set_program != nullptr)
        CUG::Services().set_program(patch_manager_, program);
}

void CContainer::SetCurrentProgramName(const std::u16string& name) {
    CPatchManager* manager = GetPatchManager();
    if (manager != nullptr && Services().set_program_name != nullptr)
        Services().set_program_name(manager, name, -1);
    NotifyProgramChanged();
}

std::u16string CContainer::GetCurrentProgramName() {
    return GetProgramName(-1);
}

std::u16string CContainer::GetProgramName(int32_t index) {
    CPatchManager* manager = GetPatchManager();
    if (manager == nullptr || Services().get_program_name == nullptr) return {};
    return Services().get_program_name(manager, index);
}

void CContainer::CopyPrograms(int32_t first, int32_t last) {
    CPatchManager* manager = GetPatchManager();
    if (manager == nullptr) return;
    const std::u16string current = GetCurrentProgramName();
    if (Services().set_program_name != nullptr) {
        int32_t n = 1;
        for (int32_t i = first; i <= last; ++i, ++n)
            Services().set_program_name(manager, platform::uformat("(Copy %d) ", n) + current, i);
    }
    if (Services().copy_program_to_range != nullptr) Services().copy_program_to_range(manager, first, last);
}

int32_t CContainer::GetChunk(const uint8_t** out, bool is_preset) {
    chunk_buffer_.clear();
    CPatchManager* manager = GetPatchManager();
    if (manager != nullptr && Services().write_chunk != nullptr) {
        CArchive ar;
        Services().write_chunk(manager, ar, is_preset);
        hosted_state_section::Append(*this, ar, is_preset);
        chunk_buffer_ = ar.TakeStoredBytes();
    }
    if (out != nullptr) *out = chunk_buffer_.data();
    return static_cast<int32_t>(chunk_buffer_.size());
}

int32_t CContainer::SetChunk(const uint8_t* data, int32_t size, bool is_preset) {
    CPatchManager* manager = GetPatchManager();
    if (manager == nullptr || Services().read_chunk == nullptr || size < 0 || (data == nullptr && size > 0))
        return 0;
    try {
        CArchive ar(data, static_cast<std::size_t>(size));
        Services().read_chunk(manager, ar, is_preset);
        ar.ReleaseUnclaimedObjects();
        // The patch chunk was applied; the hosted plug-ins' section follows it, when there is one.
        hosted_state_section::Restore(*this, ar);
    } catch (const CArchiveException&) {
        return -1;
    }
    return 0;
}
