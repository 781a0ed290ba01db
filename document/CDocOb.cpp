#include "document/CDocOb.h"

#include "document/DocumentRecordWriters.h"
#include "document/IDocument.h"
#include "document/parent_walk_guard.h"
#include "engine/HandleRegistry.h"
#include "platform/archive/CArchive.h"
#include "registry/ModuleFactory.h"
#include "registry/Module_Info.h"

TL_IMPLEMENT_SERIAL(CDocOb, CObject, 1, false)

// An object that goes while the idle pump still lists it must not leave a dangling entry.
CDocOb::~CDocOb() {
    UnregisterFromIdle();
}

void CDocOb::Serialize(CArchive& ar) {
    const int32_t v = ar.GetFileVersion();
    if (ar.IsStoring()) {
        if (module_type_ == nullptr && archived_type_id_ && v > 110000) {
            // A type no registry knows keeps its id: a record of that id alone, so that the
            // object finds its type again once a module file providing it is there.
            const Module_Info unknown(*archived_type_id_);
            WriteModuleInfoRecord(ar, unknown);
            ar << GetHandle();
            if (v < 59) ar.WriteObjectReference(0);
            return;
        }
        WriteDocObFields(ar, v, DocObRecordFields{module_type_, GetHandle()});
        return;
    }
    if (v > 110000) {
        // Not an owning reference: the project's module database may claim the same object,
        // and an object nobody claims is freed with the archive's leftovers. So only its id
        // is kept; the type itself is the registered one (looked up again when the tree is
        // linked, after the module database has been read).
        module_type_ = nullptr;
        archived_type_id_.reset();
        if (const Module_Info* stored = ar.ReadObject<Module_Info>()) {
            module_type_ = ModuleFactory::Instance().FindModule(stored->GetId());
            if (module_type_ == nullptr) archived_type_id_ = std::make_unique<std::u16string>(stored->GetId());
        }
        int32_t handle = 0;
        ar >> handle;
        SetHandle(handle);  // entered later, by RegisterHandle
    }
    if (v < 59) {
        // An obsolete reference to the owning container: read and dropped.
        (void)ar.ReadObject(nullptr);
    }
}

void CDocOb::RegisterHandle(int32_t) {
    if (IDocument* doc = GetDocument()) {
        doc->GetHandleRegistry().Register(this);
        registered_in_ = doc;
    }
}

void CDocOb::AttachToDocument(bool loading) {
    if (loading) return;
    if (IDocument* doc = GetDocument()) {
        doc->GetHandleRegistry().RegisterWithNewHandle(this);
        registered_in_ = doc;
    }
}

IDocument* CDocOb::GetDocument() {
    parent_walk_guard guard;
    return parent_ != nullptr && guard ? parent_->GetDocument() : nullptr;
}

void CDocOb::OpenPropertiesView() {
    IDocument* doc = GetDocument();
    if (!doc) return;
    std::u16string title = module_type_ ? module_type_->GetName() : std::u16string();
    const std::u16string own = GetTitle();
    if (own != title) title += u" '" + own + u"'";
    doc->OpenView(view_kind::properties, this, title, -1);
}

void CDocOb::OnMenuCommand(int32_t, int32_t) {}

void CDocOb::GetViewWindowRect(DocRect& out, int32_t) {
    out = DocRect{};
}

void CDocOb::SetViewWindowRect(int32_t, int32_t, int32_t, int32_t, int32_t) {}

void CDocOb::Delete() {
    const int32_t handle = GetHandle();
    IDocument* doc = GetDocument();
    // An object taken out of the tree no longer reaches its document through a parent; the
    // document it was entered in still holds its handle, which must not outlive it.
    IDocument* registry_owner = doc != nullptr ? doc : registered_in_;
    const bool entered =
        registry_owner != nullptr && registry_owner->GetHandleRegistry().Find(handle) == this;
    if (parent_) parent_->RemoveChild(this);
    if (doc) doc->SetModifiedFlag(true);
    delete this;
    if (entered) registry_owner->GetHandleRegistry().EraseHandle(handle);
}

void CDocOb::Open() {}

void CDocOb::SetParent(CDocOb* container) {
    parent_ = container;
}

void CDocOb::SetParentRecursive(CDocOb* container) {
    SetParent(container);
}

void CDocOb::GetViewRect(DocRect& out, int32_t) {
    out = DocRect{};
}

void CDocOb::SetViewRect(int32_t, const DocRect&) {}

std::u16string CDocOb::GetTitle() {
    return {};
}

void CDocOb::SetTitle(const std::u16string&) {}

void CDocOb::EmptyHook(int32_t) {}

void CDocOb::SelectAllExcept(bool, CDocOb*) {}

void CDocOb::SetSelected(bool selected, bool deselect_others) {
    if (deselect_others && parent_) parent_->SelectAllExcept(false, this);
    if (selected != selected_) {
        selected_ = selected;
        Notify(doc_notify::selection, selected ? 1 : 0);
    }
}

int32_t CDocOb::GetModuleFlags() {
    return module_type_ ? static_cast<int32_t>(module_type_->GetFlags()) : 0;
}

void CDocOb::GetScrollPosition(DocPoint& out, int32_t) {
    out = DocPoint{};
}

const std::u16string& CDocOb::GetArchivedTypeId() const {
    static const std::u16string none;
    if (module_type_ != nullptr) return module_type_->GetId();
    return archived_type_id_ != nullptr ? *archived_type_id_ : none;
}

void CDocOb::ResolveModuleInfo(bool) {
    const std::u16string& id = GetArchivedTypeId();
    if (module_type_ == nullptr && id.empty()) return;
    Module_Info* found = ModuleFactory::Instance().FindModule(id);
    // The id stays known when the type it named is no longer found.
    if (found == nullptr && module_type_ != nullptr)
        archived_type_id_ = std::make_unique<std::u16string>(module_type_->GetId());
    module_type_ = found;
}

CPatchManager* CDocOb::GetPatchManager() {
    parent_walk_guard guard;
    return parent_ != nullptr && guard ? parent_->GetPatchManager() : nullptr;
}

void CDocOb::RemoveChild(CDocOb*) {}

void CDocOb::SetModifiedFlag() {
    if (IDocument* doc = GetDocument()) doc->SetModifiedFlag(true);
}
