#pragma once
// CUG: the document side of one module of the project. It owns the module's plugs (kept in
// plug order), its user-given name and structure-view rectangle, and a flag that keeps it out
// of the engine graph. On a graph build it makes its engine object through its type and joins
// it to an engine container; afterwards it forwards plug values changed on the GUI side to the
// matching engine plugs.
//
// Threads: GUI thread only, except the Refreshable pending byte, which the audio side sets
// (only when clear) and the GUI side clears (see Refreshable).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "document/CDocOb.h"
#include "document/PlugOwner.h"
#include "document/values/GuiPin.h"
#include "document/values/MetaData.h"
#include "document/values/variable.h"
#include "params/patch_container_link.h"

class CContainer;
class CLine2;
struct ModuleParameterDescription;
class IPlug;
class InterfaceObject;
class UPlug;
class ug_base;
class ug_container;
class CVisualOb;

// Something with a redraw request pending between the audio side and the GUI. `pending` is a
// plain byte: the audio side sets it only while it is clear (when it sends "refr"), the GUI
// side clears it when it handles the message, so at most one "refr" is queued per module.
class Refreshable {
public:
    virtual ~Refreshable() = default;
    virtual void Refresh() = 0;

    unsigned char pending = 0;
};

// Refreshable comes last among the bases: the module's own flag and rectangle take the room
// after its pending byte.
class CUG : public CDocOb, public PlugOwner, public patch_module_link, public Refreshable {
    TL_DECLARE_SERIAL(CUG)

public:
    // The archive's form (no type, no plugs).
    CUG();
    // A document factory's form: name and title from the type, one plug per pin description
    // of the type (GUI pins first, then DSP pins, each map in order).
    explicit CUG(Module_Info* type);
    ~CUG() override;
    CUG(const CUG&) = delete;
    CUG& operator=(const CUG&) = delete;

    // The document factory registered for plain module types.
    static CDocOb* Factory(Module_Info* type);

    // ---- CDocOb ----
    void Serialize(CArchive& ar) override;
    void AttachToDocument(bool loading) override;
    void Delete() override;
    void GetViewRect(DocRect& out, int32_t kind) override;
    void SetViewRect(int32_t kind, const DocRect& rect) override;
    std::u16string GetTitle() override;
    void SetTitle(const std::u16string& title) override;
    void ResolveModuleInfo(bool flag) override;
    CUG* AsModule() override { return this; }

    // ---- Refreshable ----
    void Refresh() override {}

    // ---- has_features / ui_msg_target ----
    bool GetFeatureInfo(int32_t index, feature_info& info) override;
    void OnVariableChanged(generic_variable* variable) override;
    void OnMessage(int32_t id, std::span<const uint8_t> payload) override;

    // ---- Module operations ----
    virtual bool ShowTitleOnPanel();
    // Makes the engine object and adds it to `target`; `patch_owner` is the engine container
    // whose patch manager serves it. Containers build their children instead.
    virtual void BuildDsp(ug_container* target, ug_container* patch_owner);
    // The engine object made through the type (plugs made from this module), or null when
    // the module is skipped or its type has no engine class.
    virtual ug_base* CreateDspObject();
    // Forgets the engine object (the engine container owns and deletes it).
    virtual void ClearDspObject();
    // The module's skip flag, or the parent container's SkipDsp.
    bool SkipDsp() override;
    virtual void ShowDiagnosticTitle();
    // Adds the module's own widgets as owned children of `parent` (the title group, the
    // module's frame or the view); the second argument is not used. Plain modules add none.
    virtual void CreatePanelWidgets(CVisualOb* parent, int unused) {
        (void)parent;
        (void)unused;
    }

    // ---- PlugOwner ----
    CDocOb& GetOwnerObject() override { return *this; }
    const std::vector<IPlug*>& GetPlugs() override { return plugs_; }
    IPlug* CreatePlug(IPlugDescriptionDecorator& end) override;
    void AddPlugAndNotifyParent(IPlug* plug) override;
    void RemovePlug(IPlug* plug) override;
    void PlugValueChanged(IPlug* plug) override;
    void OnPlugEvent(IPlug* plug, IPlug* origin, int32_t code) override;
    void RefreshPlugEnumLists() override;
    UPlug* GetDspPlug(IPlug* plug) override;
    void RegisterParameter(const ModuleParameterDescription& parameter) override;
    // The inner IO module answers its parent container (containers answer their IO module).
    PlugOwner* GetOtherSideOfBoundary() override;
    void FindHostControl(const std::u16string& name) override;
    void MapSdk2PatchMemory(IPlug* plug) override;

    // ---- patch_module_link ----
    int32_t GetModuleHandle() const override { return GetHandle(); }
    std::u16string GetModulePath() const override;
    patch_container_link* GetParentContainer() const override;
    int32_t GetSdkGeneration() const override;
    bool HoldsDocumentPlug(const CObject* plug) const override;
    bool IgnoresProgramChanges() const override;

    // ---- Plugs ----
    IPlug* GetPlug(int32_t index) const;
    int32_t PlugCount() const { return static_cast<int32_t>(plugs_.size()); }
    IPlug* FindPlugByName(const std::u16string& name) const;
    IPlug* FindPlugByPinId(int32_t pin_id) const;
    // The n-th plug (from 0) with that direction and datatype.
    IPlug* FindPlugByKind(int32_t direction, int32_t datatype, int32_t n) const;
    int32_t IndexOfPlug(const IPlug* plug) const;
    // Inserts in plug order and makes this module the plug's owner (takes ownership).
    void InsertPlugSorted(IPlug* plug);
    // The plug's index among the engine object's plugs; -1 when absent or excepted (spare
    // plugs and GUI-only plugs have no engine plug).
    int32_t DspPlugIndex(const IPlug* plug) const;
    static bool HasDspPlug(IPlug* plug);
    // From the end, the first spare plug, or null.
    IPlug* LastSparePlug() const;
    void DisconnectAllPlugs();
    // Text of the first plug named `name`, or `fallback` without one.
    std::u16string PlugValueText(const std::u16string& name, const std::u16string& fallback = {}) const;

    // Marks every line from this module's outputs into `target`; true when there was one.
    bool HighlightLinesTo(CUG* target);
    // Posts a "noti" to the engine object and each of its voice clones.
    void PostToDspClones(int32_t type, int32_t argument);

    ug_base* GetDspObject() const { return dsp_object_; }
    bool GetSkipDspFlag() const { return skip_dsp_; }
    void SetSkipDspFlag(bool skip) { skip_dsp_ = skip; }
    CContainer* GetParentAsContainer() const;

    // The last title sent with code 10 (the name, or the diagnostic title); clients read it
    // while they handle the notification.
    const std::u16string& GetNotifiedTitle() const;

    // Links to services whose owners live elsewhere (plugs, engine plug creation, the patch
    // manager, lines). Each is set once at start-up (InstallDocumentServices); a missing one
    // makes the step do nothing.
    struct services {
        // A new document plug for a pin description (CPlug4, or CPlugIO4 for container IO
        // pins); owned by the caller.
        IPlug* (*make_plug)(const InterfaceObject* description) = nullptr;
        // The engine object's plugs from the module (ug_base::CreatePlugsFromDocumentObject).
        void (*create_dsp_plugs)(ug_base* dsp, CUG* module) = nullptr;
        // ug_base::ApplyDocumentPinValues.
        void (*apply_document_pin_values)(ug_base* dsp) = nullptr;
        // The container-boundary twin of a container IO plug, or null.
        IPlug* (*twin_of)(IPlug* plug) = nullptr;
        // Patch manager (the module's GetPatchManager()) operations.
        void (*register_parameter)(CPatchManager* manager, CUG* module,
                                   const ModuleParameterDescription& d) = nullptr;
        void (*remove_module_parameters)(CPatchManager* manager, CUG* module, int32_t parameter_id) = nullptr;
        void (*set_program)(CPatchManager* manager, int32_t program) = nullptr;
        // The audio side changed the program ("pat2").
        void (*set_program_from_audio)(CPatchManager* manager, int32_t program) = nullptr;
        // Field 7 (enum list) of the module's parameter, then its clients told of field 0.
        void (*set_parameter_enum_list)(CPatchManager* manager, CUG* module, int32_t parameter_id,
                                        const std::u16string& list) = nullptr;
        void (*find_host_control)(CPatchManager* manager, const std::u16string& name) = nullptr;
        // Copies an SDK2 GUI plug's list text into the enum variable it is bound to.
        void (*set_sdk2_list_text)(IPlug* plug) = nullptr;
        // Marks a line highlighted (CLine2::Highlight); answers the line's input-end plug.
        IPlug* (*line_input_end)(CLine2* line) = nullptr;
        void (*highlight_line)(CLine2* line) = nullptr;
    };
    static services& Services();
    // The name as a value.
    std::u16string GetNameValue() const { return name_.GetValue(); }

protected:
    // Reads the plugs of the record, for either layout.
    void ReadPlugs(CArchive& ar);
    void StoreNameFromRecord(std::u16string&& name);
    void SetDspObject(ug_base* object) { dsp_object_ = object; }

    void NotifyTitle(const std::u16string& title);

private:
    static bool SortsBefore(IPlug* a, IPlug* b, bool gui_first);
    IPlug* MakePlugFor(const InterfaceObject* description);

    bool skip_dsp_ = false;
    DocRect structure_rect_;
    ug_base* dsp_object_ = nullptr;  // owned by the engine container
    std::vector<IPlug*> plugs_;      // owned
    variable_addin<std::u16string, MetaData_filename> name_{this};
    // Made with the first title sent (most modules never send one).
    std::unique_ptr<std::u16string> notified_title_;
};
