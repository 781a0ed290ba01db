#pragma once
// CPlugin and CPlugin2: the document objects of modules from SDK2 and older module plug-in
// files. A CPlugin remembers the id of the plug-in module it stands for. A CPlugin2 (made for
// files that export makeModule) also attaches the module's GUI side: it passes line changes,
// plug value changes, messages from the audio side and idle calls to the plug-in's GUI
// dispatcher, and answers the plug-in's GUI host callback (plug values and texts, plugs added
// and removed, messages to the audio side, idle registration, file names).
//
// The plug-in's drawing areas on the control panel are the panel's sdk2_draw_area visuals,
// reached through sdk2_area_link: the module paints them through GUI opcode 2, passes them
// left-button and move input (opcodes 3 to 5) and their coming and going (8 and 9), and has
// them carry out the plug-in's font, capture, coordinate and invalidation requests. A visual
// handle from the plug-in is used only when one of the module's live areas knows it.
//
// Bounds against a misbehaving GUI side: messages to the audio side carry at most 4 KiB, the
// default size is held to 4096 pixels, at most 256 plugs are added at run time, and a change
// of the module's plugs made from inside a GUI call reaches the panel only once that call has
// returned (the panel then rebuilds the module's visuals, the calling area among them).
//
// GUI thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "document/CUG.h"
#include "document/ContainerRecordWriters.h"
#include "document/sdk2_draw_area_link.h"
#include "hosting/sdk2_module_interface.h"

class CPlugin : public CUG {
    TL_DECLARE_SERIAL(CPlugin)

public:
    CPlugin() = default;
    explicit CPlugin(Module_Info* type);
    static CDocOb* Factory(Module_Info* type) { return new CPlugin(type); }

    // The CUG record; below file version 111000 the plug-in id follows and selects the type.
    void Serialize(CArchive& ar) override;
    // Skipped when the type has no pin descriptions, or as CUG says.
    bool SkipDsp() override;

    // Stores the id and takes the registered type of that id, else the "Plugin" type.
    void SetPluginId(const std::u16string& id);
    const std::u16string& GetPluginId() const { return plugin_id_; }

private:
    std::u16string plugin_id_;
};

class CPlugin2 : public CPlugin, public sdk2_area_owner {
    TL_DECLARE_SERIAL(CPlugin2)

public:
    CPlugin2() = default;
    explicit CPlugin2(Module_Info* type) : CPlugin(type) {}
    // The live drawing areas forget the module, then GUI opcode 1 when the GUI side is
    // attached.
    ~CPlugin2() override;
    static CDocOb* Factory(Module_Info* type) { return new CPlugin2(type); }

    // The CPlugin record, then the panel rectangle.
    void Serialize(CArchive& ar) override;
    // CUG's, then the GUI side is attached (for a module plug-in type) and hears GUI opcode 0.
    void AttachToDocument(bool loading) override;
    void GetViewRect(DocRect& out, int32_t kind) override;
    void SetViewRect(int32_t kind, const DocRect& rect) override;
    bool ShowTitleOnPanel() override { return true; }
    void OnLineAdded(CLine2* line) override;
    void OnPlugLineRemoved(IPlug* plug) override;
    void PlugValueChanged(IPlug* plug) override;
    // "sdk" messages from the audio side go to GUI opcode 6; others as CUG.
    void OnMessage(int32_t id, std::span<const uint8_t> payload) override;
    // GUI opcode 10: a nonzero answer keeps the idle calls coming.
    bool OnIdle() override;

    // The GUI host callback; the plug-in passes its GUI descriptor, whose host object is the
    // CPlugin2.
    static intptr_t GuiHostCallback(void* descriptor, int32_t opcode, intptr_t index, intptr_t value, void* ptr,
                                    float opt);

    // Inserts the plug; the parent hears code 7 now, or once the GUI call under way returns.
    void AddPlugAndNotifyParent(IPlug* plug) override;

    // ---- sdk2_area_owner: the panel's drawing areas ----
    CDocOb& AreaOwnerObject() override { return *this; }
    // In the panel view only with a default width above 0; with GUI flags bit 1, only there.
    bool ShowsDrawArea(int32_t view_kind) override;
    // GUI flags bit 0.
    bool KeepsAreaSize() override { return (gui_flags_ & 1u) != 0; }
    void GetDrawAreaDefaultSize(int32_t& width, int32_t& height) override {
        width = default_width_;
        height = default_height_;
    }
    void PaintDrawArea(sdk2_area_link* area, tl_gui_surface& surface) override;
    void OnDrawAreaMouse(sdk2_area_link* area, int32_t opcode, uint32_t flags, int32_t x, int32_t y) override;
    void OnDrawAreaAttached(sdk2_area_link* area) override;
    void OnDrawAreaDetached(sdk2_area_link* area) override;
    void AreaMade(sdk2_area_link* area) override;
    void AreaGone(sdk2_area_link* area) override;
    const std::vector<sdk2_area_link*>& Areas() const { return areas_; }

    // At most this many plugs are added at run time (GUI host opcode 8).
    static constexpr int32_t kMaxRunTimePlugs = 256;
    // Default sizes are held to this many pixels.
    static constexpr int32_t kMaxAreaSize = 4096;

    bool HasGui() const { return gui_ != nullptr; }
    uint32_t GetGuiFlags() const { return gui_flags_; }
    int32_t GetDefaultWidth() const { return default_width_; }
    int32_t GetDefaultHeight() const { return default_height_; }
    bool GetOwnWindow() const { return own_window_; }

private:
    intptr_t GuiDispatch(int32_t opcode, intptr_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0);
    intptr_t OnGuiHostCall(int32_t opcode, intptr_t index, intptr_t value, void* ptr, float opt);
    IPlug* PlugAt(intptr_t index);
    int32_t IndexOfPlug(const IPlug* plug);
    void AddPlugAtRunTime(int32_t datatype, intptr_t direction_code, const char* name);
    // The live area that knows a handle the plug-in passed back; else null.
    sdk2_area_link* AreaKnowing(const void* handle) const;
    // The parent hears code 7 (the module's plugs changed), or later when inside a GUI call.
    void NotifyParentOfPlugs();

    DocRect panel_rect_;
    uint32_t gui_flags_ = 0;
    int32_t default_width_ = 0;
    int32_t default_height_ = 0;
    tl_sdk2_gui_descriptor* gui_ = nullptr;  // the plug-in's; not owned
    std::string text_buffer_;                // what GUI host opcode 7 answered last
    bool own_window_ = false;
    std::vector<sdk2_area_link*> areas_;  // live areas on any view; not owned
    int32_t gui_depth_ = 0;               // GUI dispatcher calls under way
    bool plugs_changed_in_call_ = false;  // code 7 owed to the parent once they return
    int32_t run_time_plugs_ = 0;
};

// Writes a CPlugin2 record (the module record, the plug-in id below file version 111000, the
// panel rectangle), for tools and tests that make projects. Answers the object's index.
uint32_t WriteCPlugin2Record(CArchive& ar, int32_t version, const CUGRecordFields& fields,
                             const std::u16string& plugin_id, const DocRect& panel_rect);
