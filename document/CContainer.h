#pragma once
// CContainer: the document object of a "Container" module, a sub-patch holding modules,
// lines and further containers; the project's root is one. It owns its children and (the
// root, or a container holding a "TL Patch Automator") a patch manager with programs. On the
// first resume the root builds the whole engine graph under it (CreateDspObject, Build), then
// PrepareDspGraph flattens, orders and clones it into voices.
//
// Child order: lines at the end in the order added, every other object at the front, so
// non-line children run from the last added to the first added. GUI thread only.

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include "document/CUG_with_patches.h"
#include "platform/flat_hash_map.h"

class CArchive;
class HandleRegistry;
class IDocument;
class patch_message_sink;
class ug_container;

class CContainer : public CUG_with_patches, public patch_container_link {
    TL_DECLARE_SERIAL(CContainer)

public:
    // Archived with schema 95, versionable: fields are gated on the file-format version.
    static constexpr uint16_t kSchema = 95;

    CContainer();
    explicit CContainer(Module_Info* type);
    ~CContainer() override;

    // The document factory of "Container".
    static CDocOb* Factory(Module_Info* type);

    // ---- CDocOb ----
    void Serialize(CArchive& ar) override;
    void RegisterHandle(int32_t unused) override;
    void AttachToDocument(bool loading) override;
    IDocument* GetDocument() override;
    void OnMenuCommand(int32_t, int32_t) override {}
    void GetViewWindowRect(DocRect& out, int32_t kind) override;
    void SetViewWindowRect(int32_t kind, int32_t left, int32_t top, int32_t right, int32_t bottom) override;
    void Open() override;
    void SetParentRecursive(CDocOb* container) override;
    void GetViewRect(DocRect& out, int32_t kind) override;
    void SetViewRect(int32_t kind, const DocRect& rect) override;
    void SelectAllExcept(bool selected, CDocOb* except) override;
    void GetScrollPosition(DocPoint& out, int32_t kind) override;
    void ResolveModuleInfo(bool flag) override;
    CPatchManager* GetPatchManager() override;
    void RemoveChild(CDocOb* child) override;
    CContainer* AsContainer() override { return this; }

    // ---- CUG ----
    ug_base* CreateDspObject() override;
    void ClearDspObject() override;
    void ShowDiagnosticTitle() override;
    PlugOwner* GetOtherSideOfBoundary() override { return EnsureIOModule(); }
    bool ContainerHidesPlugs() override { return fold_; }

    // ---- Programs ----
    void OnProgramChanged() override { NotifyProgramChanged(); }
    void CopyPrograms(int32_t first, int32_t last) override;
    int32_t GetFxId() override;
    int32_t GetCurrentProgram() override;
    void SetCurrentProgram(int32_t program) override;
    void SetCurrentProgramName(const std::u16string& name) override;
    std::u16string GetCurrentProgramName() override;
    std::u16string GetProgramName(int32_t index) override;
    int32_t GetChunk(const uint8_t** out, bool is_preset) override;
    // Answers 0, or -1 when the chunk is damaged (the patch manager's reader refused it).
    int32_t SetChunk(const uint8_t* data, int32_t size, bool is_preset) override;

    // ---- patch_container_link ----
    int32_t GetModuleHandle() const override { return CUG::GetModuleHandle(); }
    std::u16string GetModulePath() const override { return CUG::GetModulePath(); }
    patch_container_link* GetParentContainer() const override { return CUG::GetParentContainer(); }
    int32_t GetSdkGeneration() const override { return CUG::GetSdkGeneration(); }
    bool IsIgnoringProgramChange() const override;
    void NotifyProgramChanged() override { CUG_with_patches::NotifyProgramChanged(); }
    void OnProgramCommand(int32_t command) override { CUG_with_patches::OnProgramCommand(command); }
    HandleRegistry* GetHandleRegistry() const override;

    // ---- Children ----
    void AddToChildList(CDocOb* object);
    void AddChild(CDocOb* object);
    const child_list& GetChildren() const { return children_; }
    // Takes out of the child lists below this container every listing of an object met
    // before in the walk: this container itself, a container holding its own parent, or an
    // object listed twice. The objects stay where they were met first, so that the tree can
    // then be walked and deleted. Answers how many listings were taken out (0 for a sound
    // tree). The loader refuses a project for which it is not 0.
    std::size_t DetachRepeatedChildren();
    // The child modules (CUG) in list order.
    std::vector<CUG*> ChildModules() const;
    // The first child module whose type has the IO-module flag; made when missing.
    CUG* EnsureIOModule();
    bool HasPatchAutomator() const;
    bool PatchAutomatorInScope() const;
    bool IgnoresProgramChange() const;
    bool CanMergeIntoParent();
    int32_t CountAudioPlugs(int32_t direction) const;
    IPlug* FindMidiInputPlug() const;
    IPlug* FindMidiOutputPlug() const;

    // ---- Engine graph ----
    // Builds the children into `target`; `patch_owner` is the engine container whose patch
    // manager serves them.
    void Build(ug_container* target, ug_container* patch_owner);
    // Flattens, orders (throws TlException on a feedback loop) and clones into voices.
    void PrepareDspGraph();
    // [handle][id][4][value] into the audio master's GUI-to-engine queue, when built.
    void SendIntToDsp(int32_t id, int32_t value);

    // ---- Plain fields ----
    void SetDocument(IDocument* document) { document_ = document; }
    void SetControlsOnParent(bool on);
    bool GetControlsOnParent() const { return controls_on_parent_; }
    void SetViewScrollPosition(int32_t kind, const DocPoint& point);
    bool HasParent() const { return GetParent() != nullptr; }
    bool GetFoldFlag() const { return fold_; }
    int32_t GetOpenViews() const { return open_views_; }
    // Records that a view of this container (view_kind::panel or ::structure) is open.
    void MarkViewOpen(int32_t kind) { open_views_ |= kind & (view_kind::panel | view_kind::structure); }
    const std::u16string& GetSkinName() const { return skin_name_; }
    DocPoint GetGroupPosition() const { return group_position_; }
    CPatchManager* GetOwnPatchManager() const { return patch_manager_; }
    bool IsAttaching() const { return attaching_; }
    void ReopenSavedViews();

    // Links to the patch manager (its class lives with the parameter model); set at start-up.
    struct services {
        // A new empty manager for the container, current program 0, as an archive object.
        CObject* (*create_manager)(CContainer* container) = nullptr;
        // The manager part of an archive object, or null when it is not one.
        CPatchManager* (*as_manager)(CObject* object) = nullptr;
        void (*set_manager_container)(CPatchManager* manager, CContainer* container) = nullptr;
        void (*register_parameter_handles)(CPatchManager* manager, HandleRegistry& registry) = nullptr;
        int32_t (*get_program)(CPatchManager* manager) = nullptr;
        std::u16string (*get_program_name)(CPatchManager* manager, int32_t index) = nullptr;
        void (*set_program_name)(CPatchManager* manager, const std::u16string& name, int32_t index) = nullptr;
        void (*copy_program_to_range)(CPatchManager* manager, int32_t first, int32_t last) = nullptr;
        void (*write_chunk)(CPatchManager* manager, CArchive& ar, bool is_preset) = nullptr;
        void (*read_chunk)(CPatchManager* manager, CArchive& ar, bool is_preset) = nullptr;
        void (*create_dsp_patch_manager)(CPatchManager* manager, ug_container* patch_owner) = nullptr;
        // The document's plug-in id text (four characters).
        std::u16string (*plugin_id_text)(IDocument* document) = nullptr;
    };
    static services& Services();

private:
    void ReadChildReference(CArchive& ar, bool& ended);
    // The storing half of Serialize: the record at the archive's version.
    void Store(CArchive& ar);
    void TakePatchManager(CObject* object);
    void CreatePatchManager();
    static bool IsLine(const CObject* object);

    int32_t open_views_ = 0;
    IDocument* document_ = nullptr;  // the root's document; not owned
    DocRect panel_window_rect_{30, 30, 530, 330};
    DocRect structure_window_rect_{0, 0, 500, 400};
    DocRect module_panel_rect_;
    DocPoint group_position_{-99999, -99999};
    DocPoint panel_scroll_;
    DocPoint structure_scroll_;
    std::u16string skin_name_ = u"default";
    child_list children_;  // owned
    // Where each child sits in children_, so that a child going away (a line's destructor, a
    // module's removal) is found in constant time: deleting a container of n children stays
    // linear. A child listed twice (only in a damaged project, until DetachRepeatedChildren)
    // maps to one of its listings. Made when a child is first removed one by one (a load
    // and a teardown remove none), sized once for the children listed then, and kept up to
    // date from then on.
    flat_hash_map<const CDocOb*, child_list::iterator> child_positions_;
    bool positions_made_ = false;
    void MakeChildPositions();
    // The child the destructor is deleting: it left the list already.
    const CDocOb* leaving_ = nullptr;
    bool fold_ = false;
    bool controls_on_parent_ = false;
    CObject* patch_manager_object_ = nullptr;  // owned; the manager's archive object
    CPatchManager* patch_manager_ = nullptr;   // the manager part of it
    // The manager's message sink while this container's DSP graph exists.
    std::unique_ptr<patch_message_sink> patch_sink_;
    bool attaching_ = false;
};
