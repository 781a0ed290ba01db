#pragma once
// CPlugin and CPlugin2: the document objects of modules from SDK2 and older module plug-in
// files. A CPlugin remembers the id of the plug-in module it stands for. A CPlugin2 (made for
// files that export makeModule) also attaches the module's GUI side: it passes line changes,
// plug value changes, messages from the audio side and idle calls to the plug-in's GUI
// dispatcher, and answers the plug-in's GUI host callback (plug values and texts, plugs added
// and removed, messages to the audio side, idle registration, file names).
//
// The plug-in's drawing areas on the control panel are sdk2_draw_area visuals: the module
// paints them through GUI opcode 2 (the canvas handed over as a tl_gui_surface, its clip put
// back afterwards), passes them left-button and move input (opcodes 3 to 5) and their coming
// and going (8 and 9), and answers the plug-in's font, capture, coordinate and invalidation
// requests for them. A visual handle from the plug-in is used only when it is one of the
// module's live areas or an ancestor of one.
//
// Bounds against a misbehaving GUI side: messages to the audio side carry at most 64 KiB, the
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
#include "hosting/sdk2_module_interface.h"
#include "platform/gfx/GfxTypes.h"

namespace platform::gfx {
class Canvas;
}
class CVisualOb;
class sdk2_draw_area;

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

class CPlugin2 : public CPlugin {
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

    // ---- The panel ----
    // Whether the module shows on a view of that kind: in the panel view only with a default
    // width above 0 and, with GUI flags bit 1, only there.
    bool ShowsDrawArea(int view_kind) const;
    // Makes the drawing area in `parent` (GUI flags bit 0: the parent keeps its stored size in
    // layout). False when the module shows none in the parent's view.
    bool CreatePanelWidgets(CVisualOb& parent);
    platform::gfx::SIZE GetDrawAreaDefaultSize() const {
        return platform::gfx::SIZE{default_width_, default_height_};
    }
    void PaintDrawArea(sdk2_draw_area* area, platform::gfx::Canvas& dc);
    // GUI opcode 3, 4 or 5 with the point, the area's record and the flags.
    void OnDrawAreaMouse(sdk2_draw_area* area, int32_t opcode, uint32_t flags, int x, int y);
    void OnDrawAreaAttached(sdk2_draw_area* area);
    void OnDrawAreaDetached(sdk2_draw_area* area);
    // Areas report their making and their end (the list the plug-in's handles are checked in).
    void AreaMade(sdk2_draw_area* area);
    void AreaGone(sdk2_draw_area* area);
    const std::vector<sdk2_draw_area*>& Areas() const { return areas_; }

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
    // The record of GUI opcodes 2 to 5, 8 and 9 for an area.
    tl_sdk2_area_info AreaInfo(sdk2_draw_area* area) const;
    // A visual the plug-in passed back: one of the live areas or an ancestor of one; else null.
    CVisualOb* CheckedVisual(const void* handle) const;
    // The parent hears code 7 (the module's plugs changed), or later when inside a GUI call.
    void NotifyParentOfPlugs();

    DocRect panel_rect_;
    uint32_t gui_flags_ = 0;
    int32_t default_width_ = 0;
    int32_t default_height_ = 0;
    tl_sdk2_gui_descriptor* gui_ = nullptr;  // the plug-in's; not owned
    std::string text_buffer_;                // what GUI host opcode 7 answered last
    bool own_window_ = false;
    std::vector<sdk2_draw_area*> areas_;  // live areas on any view; not owned
    int32_t gui_depth_ = 0;               // GUI dispatcher calls under way
    bool plugs_changed_in_call_ = false;  // code 7 owed to the parent once they return
    int32_t run_time_plugs_ = 0;
};

// Writes a CPlugin2 record (the module record, the plug-in id below file version 111000, the
// panel rectangle), for tools and tests that make projects. Answers the object's index.
uint32_t WriteCPlugin2Record(CArchive& ar, int32_t version, const CUGRecordFields& fields,
                             const std::u16string& plugin_id, const DocRect& panel_rect);
