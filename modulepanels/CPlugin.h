#pragma once
// CPlugin and CPlugin2: the document objects of modules from SDK2 and older module plug-in
// files. A CPlugin remembers the id of the plug-in module it stands for. A CPlugin2 (made for
// files that export makeModule) also attaches the module's GUI side: it passes line changes,
// plug value changes, messages from the audio side and idle calls to the plug-in's GUI
// dispatcher, and answers the plug-in's GUI host callback (plug values and texts, plugs added
// and removed, messages to the audio side, idle registration, file names).
//
// The drawing area on the control panel is not built yet: the GUI callback's drawing, font,
// capture and coordinate opcodes answer 0, and the default size and GUI flags the plug-in
// sets are only kept.
//
// GUI thread only.

#include <cstdint>
#include <string>

#include "document/CUG.h"
#include "document/ContainerRecordWriters.h"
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

class CPlugin2 : public CPlugin {
    TL_DECLARE_SERIAL(CPlugin2)

public:
    CPlugin2() = default;
    explicit CPlugin2(Module_Info* type) : CPlugin(type) {}
    // GUI opcode 1 when the GUI side is attached.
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

    DocRect panel_rect_;
    uint32_t gui_flags_ = 0;
    int32_t default_width_ = 0;
    int32_t default_height_ = 0;
    tl_sdk2_gui_descriptor* gui_ = nullptr;  // the plug-in's; not owned
    std::string text_buffer_;                // what GUI host opcode 7 answered last
    bool own_window_ = false;
};

// Writes a CPlugin2 record (the module record, the plug-in id below file version 111000, the
// panel rectangle), for tools and tests that make projects. Answers the object's index.
uint32_t WriteCPlugin2Record(CArchive& ar, int32_t version, const CUGRecordFields& fields,
                             const std::u16string& plugin_id, const DocRect& panel_rect);
