#pragma once
// The panel objects of SDK3 module plug-ins' GUI sides:
//   sdk3_gui_host        what both kinds offer the plug-in's GUI object: the
//                        IMpUserInterfaceHost services, the GUI pins the module's document
//                        object (CUG2) binds its GUI plugs to, messages both ways and the
//                        plug-in's context-menu entries;
//   ui_plugin3           a windowless object the plug-in draws on the panel canvas through its
//                        composited drawing interface (graphics API 2, or none given);
//   ui_plugin3_hwnd      a window GUI (graphics API "HWND"): a window of ours over its
//                        rectangle, with a real X child window of the backend over it that the
//                        plug-in opens its own X window in; the host reads that window's
//                        exposures and left-button input first (a press takes the focus) and
//                        then hands them to the plug-in (OnWindowEvent). On a screen without
//                        native windows (headless) the plug-in's window is not opened;
//   tlm_gui_placeholder  stands where a GUI object cannot be made (its file missing or not
//                        loadable): 20 by 20 pixels, green, "TLM Missing".
//
// References: the panel object holds one reference on each plug-in object it keeps and
// releases them when it goes; its own interfaces are not counted (the panel tree owns it).
// The plug-in's calls are checked: an index, size or rectangle out of bounds is refused.
//
// GUI thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "document/values/HasGuiPins.h"
#include "hosting/gmpi_interface.h"
#include "panel/CControlClient.h"
#include "panel/CPaintObject.h"

class CUG;
class Module_Info3;
class IContextMenuBuilder;

class sdk3_gui_host : public gmpi::IMpUserInterfaceHost, public HasGuiPins {
public:
    // Menu command ids of the plug-in's entries: 41301 + the plug-in's item id.
    static constexpr int kFirstMenuId = 41301;
    static constexpr int kLastMenuId = 41799;
    // The most bytes one message to the audio side may carry.
    static constexpr int32_t kMaxMessageBytes = TL_MODULE_MESSAGE_MAX_BYTES;

    explicit sdk3_gui_host(Module_Info3* type) : type_(type) {}
    ~sdk3_gui_host() override;

    // Takes the created object's GUI interface (one reference); false when it has none.
    bool TakeGuiObject(gmpi::IMpUnknown* made);
    gmpi::IMpGuiPlugin* GuiObject() const { return gui_; }
    Module_Info3* Type() const { return type_; }

    // One GUI pin for each GUI plug of the module, in plug order, joined to the plug's value.
    void BindModulePins(CUG* module);
    // A pin's value changed: SetGuiPin with its raw value, then NotifyGuiPin.
    void OnGuiPinUpdate(int32_t pin_index, int32_t voice) override;

    // ---- gmpi::IMpUserInterfaceHost (the unknown part is the panel object's) ----
    int32_t PinTransmit(int32_t pin_index, int32_t size, const void* data, int32_t voice) override;
    int32_t SendMessageToAudio(int32_t id, int32_t size, const void* data) override;
    int32_t SetIdle(int32_t) override { return gmpi::MP_OK; }
    int32_t GetHandle(int32_t* handle) override;
    int32_t GetHostId(int32_t max_chars, char16_t* host_id) override;
    int32_t GetHostVersion(int32_t* version) override;
    int32_t GetOptionA(int32_t* value) override;
    int32_t ResolveFilename(const char16_t* name, int32_t max_chars, char16_t* full_path) override;
    int32_t AddContextMenuItem(const char16_t* text, int32_t id, int32_t flags) override;
    int32_t GetPinCount(int32_t* count) override;
    // The GUI side opens no data files in this build: -1 and null.
    int32_t OpenProtectedFile(const char16_t* name, gmpi::IProtectedFile** file) override;

    // 0 when the type's GUI pin description with that id has that datatype; else a message
    // naming the module and the pin, and -1. The direction is not compared.
    int32_t CheckPin(int32_t pin_id, int32_t direction, int32_t datatype);

protected:
    // The panel object, the module it shows and the host's answers that depend on it.
    virtual CVisualOb& Visual() = 0;
    CUG* Module();
    // Code 60 from the module: an "sdk" message from the audio side. True when handled.
    bool ForwardAudioMessage(Notifier* sender, int32_t code);
    // The plug-in's entries, added while it populates the menu.
    void PopulateMenu(IContextMenuBuilder* builder);
    // True when the id is one of the plug-in's (it has been told).
    bool MenuCommand(int id);
    int32_t QueryHost(const gmpi::Guid& iid, void** object, void* drawing_host,
                      const gmpi::Guid* drawing_iids, int drawing_iid_count);

    gmpi::IMpGuiPlugin* gui_ = nullptr;  // one reference
    Module_Info3* type_;
    IContextMenuBuilder* menu_builder_ = nullptr;  // only while PopulateContextMenu runs
    std::vector<IGuiPin*> pins_made_;              // owned through the pin map
};

class ui_plugin3 : public CPaintObject, public gmpi::ITlGraphicsHostComposited, public sdk3_gui_host {
public:
    explicit ui_plugin3(Module_Info3* type);
    ~ui_plugin3() override;

    // Takes the created object's GUI and composited drawing interfaces (a missing one stays
    // null); false without a GUI interface.
    bool TakeObjects(gmpi::IMpUnknown* made);
    gmpi::IMpGraphicsComposited* Drawing() const { return drawing_; }

    // ---- the visual ----
    void OnNotify(Notifier* sender, int32_t code, int32_t argument) override;
    bool WantsMouse() override { return true; }
    void AddContextMenuItems(IContextMenuBuilder* builder, int x, int y) override;
    void OnContextMenuCommand(int id, int x, int y) override;
    void Attach() override;
    void Detach() override;
    void SetRect(const RECT& rect) override;
    SIZE CalcLayout(int max_width, int max_height) override;
    void Draw(platform::gfx::Canvas& dc) override;
    void DoLButtonDown(std::uint32_t flags, int x, int y) override;
    void DoMouseMove(std::uint32_t flags, int x, int y) override;
    void DoLButtonUp(std::uint32_t flags, int x, int y) override;

    // ---- gmpi::IMpUnknown, for both host interfaces ----
    int32_t QueryInterface(const gmpi::Guid& iid, void** object) override;
    int32_t AddRef() override { return 0; }
    int32_t Release() override { return 0; }

    // ---- gmpi::ITlGraphicsHostComposited ----
    int32_t SetMouseCapture() override;
    int32_t GetMouseCapture(int32_t* captured) override;
    int32_t ReleaseMouseCapture() override;
    int32_t InvalidateArea(const gmpi::MpRect* rect) override;
    int32_t PointToScreen(gmpi::MpPoint* point) override;
    int32_t GetFontInfo(const char16_t* category, tl_gui_font_info* info, uintptr_t* font) override;

protected:
    CVisualOb& Visual() override { return *this; }

private:
    gmpi::IMpGraphicsComposited* drawing_ = nullptr;  // one reference
    bool opened_ = false;
};

class ui_plugin3_hwnd : public CControlClient, public gmpi::ITlGraphicsHostWindow, public sdk3_gui_host {
public:
    explicit ui_plugin3_hwnd(Module_Info3* type);
    ~ui_plugin3_hwnd() override;

    // Takes the created object's GUI and window drawing interfaces (a missing one stays null);
    // false without a GUI interface.
    bool TakeObjects(gmpi::IMpUnknown* made);
    gmpi::IMpGraphicsWindow* Drawing() const { return drawing_; }
    // The window the plug-in opened (an X Window id), 0 while there is none.
    std::uintptr_t PluginWindow() const { return plugin_window_; }

    // ---- the visual ----
    void OnNotify(Notifier* sender, int32_t code, int32_t argument) override;
    bool WantsMouse() override { return true; }
    void AddContextMenuItems(IContextMenuBuilder* builder, int x, int y) override;
    void OnContextMenuCommand(int id, int x, int y) override;
    void Attach() override;
    void Detach() override;
    void SetRect(const RECT& rect) override;
    SIZE CalcLayout(int max_width, int max_height) override;

    // ---- gmpi::IMpUnknown, for both host interfaces ----
    int32_t QueryInterface(const gmpi::Guid& iid, void** object) override;
    int32_t AddRef() override { return 0; }
    int32_t Release() override { return 0; }

    // ---- gmpi::ITlGraphicsHostWindow ----
    int32_t GetFontInfo(const char16_t* category, tl_gui_font_info* info, uintptr_t* font) override;

    // An event of the plug-in's window (kinds of OnWindowEvent): a left press asks for the
    // focus first; then the plug-in has it.
    void OnWindowEvent(int kind, std::uint32_t flags, int x, int y);

protected:
    CVisualOb& Visual() override { return *this; }

private:
    void ArrangeWindow();
    void CloseWindow(platform::window::Screen* screen);

    gmpi::IMpGraphicsWindow* drawing_ = nullptr;  // one reference
    bool opened_ = false;
    void* native_ = nullptr;             // the native child the plug-in's window lives in
    std::uintptr_t plugin_window_ = 0;  // the plug-in's window, watched while it is open
};

class tlm_gui_placeholder : public CPaintObject {
public:
    tlm_gui_placeholder();
    SIZE CalcLayout(int max_width, int max_height) override;
    void Draw(platform::gfx::Canvas& dc) override;
};

// Module_Info3::CreateGuiObject's maker (connected at start-up): the panel object of the
// type's GUI side, or the placeholder.
CVisualOb* MakeSdk3GuiObject(Module_Info3* type);
