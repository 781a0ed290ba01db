#pragma once
// CDocOb: the base of every object of the loaded project (modules, containers, lines,
// controls). It keeps the object's type, parent container, handle and selection, reads the
// record that every document class starts with, and carries the notifier through which
// views and containers hear about changes.
//
// Ownership: a container owns its children; the document owns the root container. A
// document object owns nothing of its own fields (the module type belongs to the registry,
// the parent to the tree). GUI thread only.

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "document/IdleClient.h"
#include "document/ui_msg_target.h"
#include "document/values/Notifier.h"
#include "document/values/has_features.h"
#include "platform/archive/CObject.h"

class CArchive;
class CContainer;
class CLine2;
class CPatchManager;
class CUG;
class IDocument;
class Module_Info;
class CDocOb;

// A container's children, in order. The list's nodes are carved from the document's arena while
// a project loads, like the children themselves.
using child_list = std::list<CDocOb*, ArenaAllocator<CDocOb*, ObjectArena::Use::document>>;

// Rectangles and points of the views, in pixels.
struct DocRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    bool operator==(const DocRect&) const = default;
};

struct DocPoint {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const DocPoint&) const = default;
};

// View kinds.
namespace view_kind {
inline constexpr int32_t panel = 128;
inline constexpr int32_t structure = 256;
inline constexpr int32_t properties = 512;
}  // namespace view_kind

// Notification codes that document objects send through their Notifier part.
namespace doc_notify {
inline constexpr int32_t child_changed = 7;  // data: the child's handle
inline constexpr int32_t going_away = 8;
inline constexpr int32_t selection = 9;
inline constexpr int32_t title_changed = 10;
inline constexpr int32_t child_added = 17;
inline constexpr int32_t plug_value = 27;
inline constexpr int32_t program_changed = 28;
inline constexpr int32_t value_changed = 31;
inline constexpr int32_t rect_changed = 35;
inline constexpr int32_t highlighted = 36;
inline constexpr int32_t enum_list_changed = 37;
inline constexpr int32_t editable_changed = 38;
inline constexpr int32_t fold_state = 44;
inline constexpr int32_t gui_input_disconnected = 54;
inline constexpr int32_t sdk_message = 60;
}  // namespace doc_notify

// ui_msg_target comes last among the bases: the selection flag takes the room after its handle.
class CDocOb : public CObject, public Notifier, public has_features, public IdleClient, public ui_msg_target {
    TL_DECLARE_SERIAL(CDocOb)

public:
    // The archive's form: no type, no parent, handle -1.
    CDocOb() = default;
    // A document factory's form.
    explicit CDocOb(Module_Info* type) : module_type_(type) {}
    // Releases the mix-ins; the Notifier part tells remaining clients code 8.
    ~CDocOb() override;

    // Reads the record every document class starts with (load only).
    void Serialize(CArchive& ar) override;

    // Enters the object under its current handle into the document's registry.
    virtual void RegisterHandle(int32_t unused);
    // When not loading: a fresh handle, entered. When loading: nothing.
    virtual void AttachToDocument(bool loading);
    // The parent's document; null without a parent. The root container overrides it.
    virtual IDocument* GetDocument();
    // Asks the document for a properties view titled with the type's name (and the title).
    virtual void OpenPropertiesView();
    virtual void OnMenuCommand(int32_t x, int32_t command_id);
    virtual void GetViewWindowRect(DocRect& out, int32_t kind);
    virtual void SetViewWindowRect(int32_t kind, int32_t left, int32_t top, int32_t right, int32_t bottom);
    // Removes the object from its parent, marks the document modified, destroys the object
    // and erases its handle. The object is gone when this returns.
    virtual void Delete();
    virtual void Open();
    virtual void SetParent(CDocOb* container);
    virtual void SetParentRecursive(CDocOb* container);
    virtual void GetViewRect(DocRect& out, int32_t kind);
    virtual void SetViewRect(int32_t kind, const DocRect& rect);
    virtual std::u16string GetTitle();
    virtual void SetTitle(const std::u16string& title);
    virtual void EmptyHook(int32_t unused);
    // Containers set the selection of all children but `except`.
    virtual void SelectAllExcept(bool selected, CDocOb* except);
    virtual void SetSelected(bool selected, bool deselect_others);
    virtual int32_t GetModuleFlags();
    virtual void GetScrollPosition(DocPoint& out, int32_t kind);
    // Replaces the module type by the registered type of the same id (null when unknown).
    virtual void ResolveModuleInfo(bool flag);
    virtual CPatchManager* GetPatchManager();

    // Containers override it: removes `child` from the child list without deleting it
    // (code 8 to the child's clients first). CDocOb has no children.
    virtual void RemoveChild(CDocOb* child);

    // The object as a module, a container or a line, or null when it is not one: the answers
    // of a dynamic_cast, at the cost of one virtual call. The walks over every object of a
    // project ask this of each object several times; a dynamic_cast through these classes'
    // several bases costs hundreds of instructions, most of them when the answer is no.
    virtual CUG* AsModule() { return nullptr; }
    virtual CContainer* AsContainer() { return nullptr; }
    virtual CLine2* AsLine() { return nullptr; }

    // IdleClient: document objects do not stay registered unless they say so.
    bool OnIdle() override { return false; }

    void SetModifiedFlag();
    void RegisterForIdle() { IdleClient::Add(this); }
    void UnregisterFromIdle() { IdleClient::Remove(this); }

    // Until ResolveModuleInfo, an object read from a project has the registered type of the
    // id its record names when one is registered already, else none; the id is kept (as the
    // type's own when it was found).
    Module_Info* GetModuleType() const { return module_type_; }
    const std::u16string& GetArchivedTypeId() const;
    void SetModuleType(Module_Info* type) { module_type_ = type; }
    CDocOb* GetParent() const { return parent_; }
    bool IsSelected() const { return selected_; }
    // Objects the plug-in makes anew at every load (the host's input and output modules and
    // the lines to them) are no part of the project: a stored project leaves them out.
    bool IsStoredWithProject() const { return !made_at_load_; }
    void MarkMadeAtLoad() { made_at_load_ = true; }

private:
    bool selected_ = false;
    bool made_at_load_ = false;
    Module_Info* module_type_ = nullptr;  // not owned
    CDocOb* parent_ = nullptr;            // the container; not owned
    // The id of the type object in the record, when no registered type had it (rare: made
    // only then).
    std::unique_ptr<std::u16string> archived_type_id_;
    // The document whose handle registry the object was last entered in (not owned; the
    // document outlives the objects of its tree). Lets Delete erase the handle of an object
    // that has no parent any more.
    IDocument* registered_in_ = nullptr;
};
