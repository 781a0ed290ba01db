/*
 * Connects the GUI side of an SDK3 module plug-in to the panel. The maker at the end builds a
 * panel object, passes it to the plug-in's factory as host and keeps the interfaces the created
 * object offers. Pin changes, audio messages, input and painting then flow to the plug-in, while
 * its host calls come back as pin values, queued messages, menu entries or window requests. Both
 * plug-in panel objects share this host part and differ in drawing: one renders on the panel
 * canvas, the other opens a window in a native child. Their opened_ flag pairs the opening in
 * Attach with one closing, in Detach or the destructor.
 */
#include "panel/ui_plugin3.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "document/CControl.h"
#include "document/CUG.h"
#include "document/IPlug.h"
#include "document/values/GuiPin.h"
#include "engine/TlAudioMaster.h"
#include "engine/my_output_stream.h"
#include "engine/ug_base.h"
#include "modules/plugins/Module_Info3.h"
#include "panel/IContextMenuBuilder.h"
#include "panel/PluginSurface.h"
#include "platform/MessageBox.h"
#include "platform/PluginFolders.h"
#include "platform/Text.h"
#include "platform/conversion.h"
#include "registry/InterfaceObject.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Font.h"
#include "platform/window/Screen.h"
#include "platform/window/WindowTypes.h"

namespace {

// A wide text from a plug-in, read up to this many characters.
constexpr std::size_t kMaxPluginText = 1 << 12;

std::u16string bounded_wide(const char16_t* text) {
    if (text == nullptr) return {};
    // The count is tested before the character is read, so a text without a terminator is cut at
    // 4096 characters and nothing beyond them is read. Null gives an empty string.
    std::size_t n = 0;
    while (n < kMaxPluginText && text[n] != 0) ++n;
    return std::u16string(text, n);
}

void copy_terminated(std::u16string_view text, char16_t* buffer, int32_t max_chars) {
    // Zero and negative capacities have to leave here: a max_chars of 0 would wrap to a huge
    // size_t in the subtraction below.
    if (buffer == nullptr || max_chars <= 0) return;
    // One place is kept for the terminator. A text of 9 characters with max_chars 4 copies 3
    // characters and puts the zero at index 3.
    const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(max_chars) - 1);
    std::memcpy(buffer, text.data(), n * sizeof(char16_t));
    buffer[n] = 0;
}

// A GUI pin of the plug's datatype joined to the plug's value (its variable for an output,
// the feature its control watches for an input); null for a datatype without GUI pins.
template <typename T>
IGuiPin* joined_pin(IPlug* plug) {
    // The same pin class serves both directions; only the value it is attached to differs.
    auto* pin = new GuiPinIn<T>;
    generic_feature* value = nullptr;
    if (plug->GetDirection() == 1)
        value = plug->GetSdk2Variable();
    else if (generic_control* control = plug->GetSdk2Control())
        value = control->GetFeature();
    // A plug without a value still gets its pin, unattached, so it keeps its index and the pins
    // after it do not move down.
    if (value != nullptr) pin->Attach(value);
    return pin;
}

// A datatype without a case yields null, and BindModulePins then passes over the plug without
// using up an index. Datatypes 0 and 8 share the int32_t pin.
IGuiPin* pin_for(IPlug* plug) {
    switch (plug->GetDatatype()) {
        case 0:
        case 8:
            return joined_pin<int32_t>(plug);
        case 1:
            return joined_pin<std::u16string>(plug);
        case 4:
            return joined_pin<bool>(plug);
        case 6:
            return joined_pin<float>(plug);
        default:
            return nullptr;
    }
}

}  // namespace

// ---- sdk3_gui_host ----

sdk3_gui_host::~sdk3_gui_host() {
    // The derived destructor has run by now, so the drawing interface is already closed and
    // released when this reference goes.
    if (gui_ != nullptr) gui_->Release();
    gui_ = nullptr;
}

// QueryInterface hands out a reference of its own, which gui_ keeps. That lets the maker release
// the created object whether or not this succeeds. Call it once for each host, as an earlier gui_
// is not released here.
bool sdk3_gui_host::TakeGuiObject(gmpi::IMpUnknown* made) {
    void* gui = nullptr;
    if (made == nullptr || made->QueryInterface(gmpi::MP_IID_GUI_PLUGIN, &gui) != gmpi::MP_OK ||
        gui == nullptr)
        return false;
    gui_ = static_cast<gmpi::IMpGuiPlugin*>(gui);
    return true;
}

// Looked up anew on each call through the visual's owner. The result is null without an owner or
// when the owner is not a module, so callers test it.
CUG* sdk3_gui_host::Module() {
    CDocOb* owner = Visual().GetOwner();
    return owner != nullptr ? owner->AsModule() : nullptr;
}

// Indices continue after the pins already registered and count only the plugs that yield a pin;
// they are not plug numbers. For GUI plugs of datatypes 1, 3 and 6 in an empty host, the first
// gets 0, the second none and the third 1.
void sdk3_gui_host::BindModulePins(CUG* module) {
    if (module == nullptr) return;
    int32_t index = HasGuiPins::GetPinCount();
    for (int32_t i = 0; i < module->PlugCount(); ++i) {
        IPlug* plug = module->GetPlug(i);
        if (plug == nullptr || !plug->IsGuiPin()) continue;
        IGuiPin* pin = pin_for(plug);
        if (pin == nullptr) continue;
        RegisterPin(index, pin, true);
        // The delegate must carry the index the pin was registered under, because OnGuiPinUpdate
        // finds the pin again by that index alone.
        pin->Register(this, index, new GuiPinUpdateDelegate_C(this, index));
        ++index;
    }
}

void sdk3_gui_host::OnGuiPinUpdate(int32_t pin_index, int32_t voice) {
    IGuiPin* pin = GetPin(pin_index);
    if (pin == nullptr || gui_ == nullptr) return;
    void* block = nullptr;
    int32_t size = 0;
    pin->GetValueRaw(&block, &size, voice);
    gui_->SetGuiPin(pin_index, voice, size, block);
    // The raw block belongs to this function and is freed before NotifyGuiPin, so the plug-in has
    // to copy what it needs during SetGuiPin. The value goes in first so that the notification
    // finds it in place. An empty value may leave block null, which free accepts.
    std::free(block);
    gui_->NotifyGuiPin(pin_index, voice);
}

int32_t sdk3_gui_host::PinTransmit(int32_t pin_index, int32_t size, const void* data, int32_t voice) {
    IGuiPin* pin = GetPin(pin_index);
    // Null data is accepted only with size 0, which sets an empty value. A refusal is reported as
    // MP_FAIL here, whereas SendMessageToAudio drops a bad size and still answers MP_OK.
    if (pin == nullptr || size < 0 || size > kMaxMessageBytes || (size > 0 && data == nullptr))
        return gmpi::MP_FAIL;
    pin->SetValueRaw(data, size, voice);
    return gmpi::MP_OK;
}

int32_t sdk3_gui_host::SendMessageToAudio(int32_t id, int32_t size, const void* data) {
    // Oversized or malformed messages are dropped, like those of a faulted engine.
    if (size < 0 || size > kMaxMessageBytes || (size > 0 && data == nullptr)) return gmpi::MP_OK;
    CUG* module = Module();
    ug_base* dsp = module != nullptr ? module->GetDspObject() : nullptr;
    // Any link from the module to the audio master may be absent, and the message is then dropped.
    // The answer stays MP_OK, so the plug-in cannot tell from it whether the message was queued.
    if (dsp == nullptr || dsp->master == nullptr || dsp->master->IsFaulted()) return gmpi::MP_OK;
    my_msg_que_output_stream out(&dsp->master->GuiToDspQueue(), module->GetHandle(), MakeFourCC("sdk"));
    // The announced length covers all that follows it: 4 bytes of id, 4 bytes of size and the
    // data. A message with 12 data bytes is announced as 20.
    out << static_cast<int32_t>(size + 8) << id << size;
    if (size > 0) out.Write(data, size);
    out.Send();
    return gmpi::MP_OK;
}

int32_t sdk3_gui_host::GetHandle(int32_t* handle) {
    if (handle != nullptr) *handle = Visual().GetOwnerHandle();
    return gmpi::MP_OK;
}

int32_t sdk3_gui_host::GetHostId(int32_t max_chars, char16_t* host_id) {
    // The name has nine characters, so a buffer of ten takes it whole. A smaller one gets a
    // shortened but terminated text, with MP_OK either way.
    copy_terminated(u"TessaLoom", host_id, max_chars);
    return gmpi::MP_OK;
}

int32_t sdk3_gui_host::GetHostVersion(int32_t* version) {
    if (version != nullptr) *version = gmpi::kHostVersion;
    return gmpi::MP_OK;
}

int32_t sdk3_gui_host::GetOptionA(int32_t* value) {
    if (value != nullptr) *value = 0;
    return gmpi::MP_OK;
}

int32_t sdk3_gui_host::ResolveFilename(const char16_t* name, int32_t max_chars, char16_t* full_path) {
    // A null name is resolved as an empty one. A path longer than the buffer is cut to fit, and
    // the result code does not show it.
    copy_terminated(ResolveDataFilePath(bounded_wide(name), u""), full_path, max_chars);
    return gmpi::MP_OK;
}

int32_t sdk3_gui_host::AddContextMenuItem(const char16_t* text, int32_t id, int32_t) {
    // Only while the plug-in populates a menu, and only ids that map into the range.
    if (menu_builder_ == nullptr || id < 0 || id > kLastMenuId - kFirstMenuId) return gmpi::MP_OK;
    // Item id 0 becomes command 41301 and 498 becomes 41799, the last of the range. MenuCommand
    // subtracts the same base on the way back.
    menu_builder_->AddItem(&Visual(), kFirstMenuId + id, bounded_wide(text), 100,
                           IContextMenuBuilder::kPlain);
    return gmpi::MP_OK;
}

int32_t sdk3_gui_host::GetPinCount(int32_t* count) {
    // The base class has to be named: the overload declared in this class hides the one that
    // returns the count.
    if (count != nullptr) *count = HasGuiPins::GetPinCount();
    return gmpi::MP_OK;
}

int32_t sdk3_gui_host::OpenProtectedFile(const char16_t*, gmpi::IProtectedFile** file) {
    if (file != nullptr) *file = nullptr;
    return gmpi::MP_FAIL;
}

int32_t sdk3_gui_host::CheckPin(int32_t pin_id, int32_t, int32_t datatype) {
    // A pin id the type does not describe is treated like a wrong datatype. Without a type every
    // pin fails, and the message shows an empty module name.
    const InterfaceObject* d = type_ != nullptr ? type_->FindGuiPin(pin_id) : nullptr;
    if (d != nullptr && d->GetDatatype() == datatype) return 0;
    const std::u16string name = type_ != nullptr ? type_->GetName() : std::u16string();
    platform::message_box(u"SDK3 Module '" + name + u"'. pin " + platform::utf8_to_utf16(std::to_string(pin_id)) +
                              u" : XML file don't match InitPin()",
                          platform::MB_OK | platform::MB_ICONERROR);
    return -1;
}

bool sdk3_gui_host::ForwardAudioMessage(Notifier* sender, int32_t code) {
    if (code != doc_notify::sdk_message) return false;
    // The cast gives access to GetSdkMessage, which is read from CUG2. The sender is compared as a
    // Notifier so that both pointers refer to the same base part of the object. The same code from
    // another sender returns false and goes on to the panel base class.
    auto* module = dynamic_cast<CUG2*>(Module());
    if (module == nullptr || sender != static_cast<Notifier*>(module)) return false;
    const CUG2::sdk_message* message = module->GetSdkMessage();
    // Once the sender is our own module the notification counts as handled, even with no message
    // or no GUI object to receive it.
    if (message != nullptr && gui_ != nullptr)
        gui_->ReceiveMessageFromAudio(message->value, message->size, message->bytes);
    return true;
}

void sdk3_gui_host::PopulateMenu(IContextMenuBuilder* builder) {
    if (gui_ == nullptr || builder == nullptr) return;
    menu_builder_ = builder;
    gui_->PopulateContextMenu();
    // The plug-in calls AddContextMenuItem from inside PopulateContextMenu. Clearing the pointer
    // makes a later call find null instead of a builder that may be gone.
    menu_builder_ = nullptr;
}

bool sdk3_gui_host::MenuCommand(int id) {
    if (id < kFirstMenuId || id > kLastMenuId) return false;
    // Command 41305 reaches the plug-in as item 4. An id in the range is reported as handled even
    // without a GUI object, so the base class does not get it.
    if (gui_ != nullptr) gui_->OnContextMenu(id - kFirstMenuId);
    return true;
}

int32_t sdk3_gui_host::QueryHost(const gmpi::Guid& iid, void** object, void* drawing_host,
                                 const gmpi::Guid* drawing_iids, int drawing_iid_count) {
    if (object == nullptr) return gmpi::MP_NOSUPPORT;
    // The unknown and the UI host ids give the same pointer, so the host has one identity. No
    // reference is added, because the panel objects are not counted.
    if (gmpi::SameGuid(iid, gmpi::MP_IID_UNKNOWN) || gmpi::SameGuid(iid, gmpi::MP_IID_UI_HOST)) {
        *object = static_cast<gmpi::IMpUserInterfaceHost*>(this);
        return gmpi::MP_OK;
    }
    for (int i = 0; i < drawing_iid_count; ++i)
        if (gmpi::SameGuid(iid, drawing_iids[i])) {
            *object = drawing_host;
            return gmpi::MP_OK;
        }
    *object = nullptr;
    return gmpi::MP_NOSUPPORT;
}

// ---- ui_plugin3 ----

ui_plugin3::ui_plugin3(Module_Info3* type) : CPaintObject(nullptr), sdk3_gui_host(type) {
    SetFlag(0x832, true);
}

ui_plugin3::~ui_plugin3() {
    // Only an object destroyed while still open closes its drawing here; Detach has cleared
    // opened_ otherwise. The close has to come before the reference is released.
    if (opened_ && drawing_ != nullptr) drawing_->CloseDrawing();
    if (drawing_ != nullptr) drawing_->Release();
    drawing_ = nullptr;
}

bool ui_plugin3::TakeObjects(gmpi::IMpUnknown* made) {
    if (!TakeGuiObject(made)) return false;
    void* drawing = nullptr;
    // A plug-in without this interface is still accepted. The object then measures 0 by 0, paints
    // nothing and passes on no pointer input, while pins, messages and menu entries work.
    if (made->QueryInterface(gmpi::MP_IID_GRAPHICS_COMPOSITED, &drawing) == gmpi::MP_OK && drawing != nullptr)
        drawing_ = static_cast<gmpi::IMpGraphicsComposited*>(drawing);
    return true;
}

int32_t ui_plugin3::QueryInterface(const gmpi::Guid& iid, void** object) {
    static const gmpi::Guid kDrawingHost[] = {gmpi::MP_IID_GRAPHICS_HOST_COMPOSITED};
    // The cast selects the composited host part before the pointer turns into void*. After that no
    // conversion can adjust the address for multiple inheritance, and the plug-in would call
    // through the wrong part.
    return QueryHost(iid, object, static_cast<gmpi::ITlGraphicsHostComposited*>(this), kDrawingHost, 1);
}

void ui_plugin3::OnNotify(Notifier* sender, int32_t code, int32_t argument) {
    if (ForwardAudioMessage(sender, code)) return;
    CPaintObject::OnNotify(sender, code, argument);  // may delete this object
}

void ui_plugin3::AddContextMenuItems(IContextMenuBuilder* builder, int x, int y) {
    CPaintObject::AddContextMenuItems(builder, x, y);
    PopulateMenu(builder);
}

void ui_plugin3::OnContextMenuCommand(int id, int x, int y) {
    if (!MenuCommand(id)) CPaintObject::OnContextMenuCommand(id, x, y);
}

void ui_plugin3::Attach() {
    CPaintObject::Attach();
    if (opened_) return;
    // The client link is made before Initialize, so notifications sent by the module during that
    // call already arrive.
    if (CDocOb* owner = GetOwner()) owner->AddClient(this);
    // Set before the calls into the plug-in: an Attach nested in one of them returns at the test
    // above.
    opened_ = true;
    if (gui_ != nullptr) gui_->Initialize();
    if (drawing_ != nullptr) drawing_->OpenDrawing();
}

void ui_plugin3::Detach() {
    CPaintObject::Detach();
    if (!opened_) return;
    // Cleared first, so neither a second Detach nor the destructor closes the drawing again.
    // Initialize has no counterpart here, and a later Attach calls it again on the same GUI
    // object.
    opened_ = false;
    if (CDocOb* owner = GetOwner()) owner->RemoveClient(this);
    if (drawing_ != nullptr) drawing_->CloseDrawing();
}

void ui_plugin3::SetRect(const RECT& rect) {
    CPaintObject::SetRect(rect);
    // The initializer goes by position, in the order top, bottom, left, right, which is not the
    // order of RECT.
    if (drawing_ != nullptr) drawing_->Arrange(gmpi::MpRect{rect.top, rect.bottom, rect.left, rect.right});
}

SIZE ui_plugin3::CalcLayout(int max_width, int max_height) {
    gmpi::MpSize desired{0, 0};
    if (drawing_ != nullptr) drawing_->Measure(max_width, max_height, &desired);
    // A plug-in's wish is held to the space offered and to no less than nothing.
    cached_width_ = std::clamp(desired.width, 0, std::max(max_width, 0));
    // With 200 by 100 offered, a wish of 300 by -5 becomes 200 by 0. The inner max keeps the upper
    // bound from falling below 0 when the offer is negative, since std::clamp requires ordered
    // bounds.
    cached_height_ = std::clamp(desired.height, 0, std::max(max_height, 0));
    return SIZE{cached_width_, cached_height_};
}

void ui_plugin3::Draw(platform::gfx::Canvas& dc) {
    if (drawing_ == nullptr) return;
    PaintThroughPluginSurface(dc, rect_.Width(), rect_.Height(),
                              [&](tl_gui_surface& surface) { drawing_->Render(&surface); });
}

void ui_plugin3::DoLButtonDown(std::uint32_t flags, int x, int y) {
    // The focus is requested before the plug-in hears of the press, and also when there is no
    // drawing interface.
    RequestFocusFromParent();
    if (drawing_ != nullptr) drawing_->OnPointerDown(static_cast<int32_t>(flags), x, y);
}

void ui_plugin3::DoMouseMove(std::uint32_t flags, int x, int y) {
    if (drawing_ != nullptr) drawing_->OnPointerMove(static_cast<int32_t>(flags), x, y);
}

void ui_plugin3::DoLButtonUp(std::uint32_t flags, int x, int y) {
    if (drawing_ != nullptr) drawing_->OnPointerUp(static_cast<int32_t>(flags), x, y);
}

int32_t ui_plugin3::SetMouseCapture() {
    CPaintObject::SetCapture();
    return gmpi::MP_OK;
}

int32_t ui_plugin3::GetMouseCapture(int32_t* captured) {
    if (captured != nullptr) *captured = GetCapturedVisual() == this ? 1 : 0;
    return gmpi::MP_OK;
}

int32_t ui_plugin3::ReleaseMouseCapture() {
    // The test keeps the plug-in from ending a capture that another visual holds.
    if (GetCapturedVisual() == this) ReleaseMouse();
    return gmpi::MP_OK;
}

int32_t ui_plugin3::InvalidateArea(const gmpi::MpRect* rect) {
    // Null stands for the whole client area.
    if (rect == nullptr)
        CPaintObject::InvalidateRect(GetClientRect());
    else
        CPaintObject::InvalidateRect(RECT{rect->left, rect->top, rect->right, rect->bottom});
    return gmpi::MP_OK;
}

int32_t ui_plugin3::PointToScreen(gmpi::MpPoint* point) {
    if (point == nullptr) return gmpi::MP_OK;
    const POINT p = CPaintObject::ToScreen(point->x, point->y);
    point->x = p.x;
    point->y = p.y;
    return gmpi::MP_OK;
}

int32_t ui_plugin3::GetFontInfo(const char16_t* category, tl_gui_font_info* info, uintptr_t* font) {
    // No font handle is given out; the plug-in gets the font's description through info alone.
    if (font != nullptr) *font = 0;
    FillPluginFontInfo(GetSkin(), category, info);
    return gmpi::MP_OK;
}

// ---- ui_plugin3_hwnd ----

ui_plugin3_hwnd::ui_plugin3_hwnd(Module_Info3* type) : sdk3_gui_host(type) {
    SetFlag(0x832, true);
}

ui_plugin3_hwnd::~ui_plugin3_hwnd() {
    // An object deleted while open still has to close the plug-in's window. CloseWindow uses
    // drawing_, so the release follows it, and our own window, over which the native child lies,
    // is destroyed last.
    if (opened_) {
        opened_ = false;
        CloseWindow(GetScreen());
    }
    if (drawing_ != nullptr) drawing_->Release();
    drawing_ = nullptr;
    Destroy();
}

bool ui_plugin3_hwnd::TakeObjects(gmpi::IMpUnknown* made) {
    if (!TakeGuiObject(made)) return false;
    void* drawing = nullptr;
    if (made->QueryInterface(gmpi::MP_IID_GRAPHICS_WINDOW, &drawing) == gmpi::MP_OK && drawing != nullptr)
        drawing_ = static_cast<gmpi::IMpGraphicsWindow*>(drawing);
    return true;
}

int32_t ui_plugin3_hwnd::QueryInterface(const gmpi::Guid& iid, void** object) {
    // Both ids are answered with the same interface pointer.
    static const gmpi::Guid kDrawingHost[] = {gmpi::MP_IID_GRAPHICS_HOST_WINDOW, gmpi::MP_IID_GRAPHICS_HOST_WINDOW2};
    return QueryHost(iid, object, static_cast<gmpi::ITlGraphicsHostWindow*>(this), kDrawingHost, 2);
}

void ui_plugin3_hwnd::OnNotify(Notifier* sender, int32_t code, int32_t argument) {
    if (ForwardAudioMessage(sender, code)) return;
    CControlClient::OnNotify(sender, code, argument);  // may delete this object
}

void ui_plugin3_hwnd::AddContextMenuItems(IContextMenuBuilder* builder, int x, int y) {
    CControlClient::AddContextMenuItems(builder, x, y);
    PopulateMenu(builder);
}

void ui_plugin3_hwnd::OnContextMenuCommand(int id, int x, int y) {
    if (!MenuCommand(id)) CControlClient::OnContextMenuCommand(id, x, y);
}

void ui_plugin3_hwnd::Attach() {
    using namespace platform::window;
    CVisualOb* parent = CVisualOb::GetParent();
    Window* host = parent != nullptr ? parent->GetHostWnd() : nullptr;
    if (!Exists()) {
        // Without an existing host window nothing is opened and opened_ stays false, so a later
        // Attach tries again.
        if (host == nullptr || !host->Exists()) return;
        if (!CreateChild(*host, GetRectInHost(), 0, WS_CHILD | WS_VISIBLE)) return;
    }
    CVisualOb::Attach();
    if (opened_) return;
    opened_ = true;
    if (CDocOb* owner = GetOwner()) owner->AddClient(this);
    if (gui_ != nullptr) gui_->Initialize();
    // From here the object counts as open even if no native window follows. The plug-in is
    // initialized and linked to its module, and Detach must undo that.
    if (drawing_ == nullptr) return;
    // The plug-in's window goes into a native child over this window's client area (none on
    // a screen without native windows: the plug-in then shows nothing).
    Screen* screen = GetScreen();
    native_ = screen != nullptr ? screen->CreateNativeChild(*this) : nullptr;
    if (native_ == nullptr) return;
    // Needs native_ to be set, as it does nothing without it. The plug-in thus learns its area
    // before it is asked to open its window.
    ArrangeWindow();
    std::uintptr_t window = 0;
    drawing_->OpenWindow(reinterpret_cast<std::uintptr_t>(native_), &window);
    // The callback captures this object, so the watch has to end before the object goes;
    // CloseWindow sees to that. The id is stored only when watching succeeded, so only a watched
    // window is unwatched later.
    if (window != 0 && screen->WatchNativeWindow(window, [this](int kind, std::uint32_t flags, int x, int y) {
            OnWindowEvent(kind, flags, x, y);
        }))
        plugin_window_ = window;
}

void ui_plugin3_hwnd::CloseWindow(platform::window::Screen* screen) {
    // The order matters: the watch ends first, so events from the closing window no longer reach
    // OnWindowEvent; then the plug-in closes its window while the native parent still exists; the
    // parent goes last. Resetting both fields makes a second call do nothing.
    if (plugin_window_ != 0 && screen != nullptr) screen->UnwatchNativeWindow(plugin_window_);
    plugin_window_ = 0;
    if (native_ == nullptr) return;
    if (drawing_ != nullptr) drawing_->CloseWindow();
    if (screen != nullptr) screen->DestroyNativeChild(native_);
    native_ = nullptr;
}

void ui_plugin3_hwnd::Detach() {
    if (!opened_) {
        CWndOb::Detach();
        return;
    }
    opened_ = false;
    if (CDocOb* owner = GetOwner()) owner->RemoveClient(this);
    // Fetched before the base detaches, so that CloseWindow does not depend on what GetScreen
    // answers afterwards.
    platform::window::Screen* screen = GetScreen();
    CWndOb::Detach();
    CloseWindow(screen);
}

void ui_plugin3_hwnd::ArrangeWindow() {
    // The plug-in's parent is the native child over this object: its rectangle there starts
    // at the child's corner.
    if (drawing_ == nullptr || native_ == nullptr) return;
    const RECT r = CVisualOb::GetRect();
    // Left and top stay 0 and only the size is filled in. A rectangle from 10,20 to 110,70 is
    // passed on with right 100 and bottom 50.
    gmpi::MpRect area{};
    area.bottom = r.bottom - r.top;
    area.right = r.right - r.left;
    drawing_->Arrange(area);
}

void ui_plugin3_hwnd::SetRect(const RECT& rect) {
    CWndOb::SetRect(rect);
    // Before opening there is no native child to arrange; Attach passes the current rectangle on
    // when it has made one.
    if (opened_) ArrangeWindow();
}

SIZE ui_plugin3_hwnd::CalcLayout(int max_width, int max_height) {
    gmpi::MpSize desired{0, 0};
    if (drawing_ != nullptr) drawing_->Measure(max_width, max_height, &desired);
    cached_width_ = std::clamp(desired.width, 0, std::max(max_width, 0));
    cached_height_ = std::clamp(desired.height, 0, std::max(max_height, 0));
    return SIZE{cached_width_, cached_height_};
}

int32_t ui_plugin3_hwnd::GetFontInfo(const char16_t* category, tl_gui_font_info* info, uintptr_t* font) {
    if (font != nullptr) *font = 0;
    FillPluginFontInfo(GetSkin(), category, info);
    return gmpi::MP_OK;
}

void ui_plugin3_hwnd::OnWindowEvent(int kind, std::uint32_t flags, int x, int y) {
    // The test relies on the kinds from expose to left-button release being consecutive. Other
    // kinds are dropped before any focus request.
    if (kind < gmpi::MP_WINDOW_EXPOSE || kind > gmpi::MP_WINDOW_LBUTTON_UP || drawing_ == nullptr) return;
    if (kind == gmpi::MP_WINDOW_LBUTTON_DOWN) RequestFocusFromParent();
    drawing_->OnWindowEvent(kind, static_cast<int32_t>(flags), x, y);
}

// ---- tlm_gui_placeholder ----

tlm_gui_placeholder::tlm_gui_placeholder() : CPaintObject(nullptr) {
    SetFlag(0x832, true);
}

// The offered space is ignored: the square stays 20 by 20 even where less is available.
SIZE tlm_gui_placeholder::CalcLayout(int, int) {
    cached_width_ = 20;
    cached_height_ = 20;
    return SIZE{20, 20};
}

void tlm_gui_placeholder::Draw(platform::gfx::Canvas& dc) {
    const RECT r = GetClientRect();
    dc.FillSolidRect(r, platform::gfx::RGB(0, 173, 0));
    RECT text = r;
    dc.SetBkMode(platform::gfx::TRANSPARENT);
    dc.DrawText(u"TLM Missing", text,
                platform::gfx::DT_LEFT | platform::gfx::DT_TOP | platform::gfx::DT_NOCLIP);
}

// ---- the maker ----

CVisualOb* MakeSdk3GuiObject(Module_Info3* type) {
    // Null means that there is nothing to show or that creation failed. Any other result is a new
    // visual that passes to the caller.
    if (type == nullptr) return nullptr;
    // A type without a GUI part gets the placeholder only if it has no file name yet names a
    // graphics API; otherwise it has no GUI to stand in for.
    if (!type->HasGuiPart())
        return type->GetFileName().empty() && type->GetGraphicsApi() != 0 ? new tlm_gui_placeholder : nullptr;
    // A file that does not load has said why; its module shows the placeholder.
    gmpi::IMpFactory* factory = type->GetFactory();
    if (factory == nullptr) return new tlm_gui_placeholder;
    // Graphics API 1 is a window GUI; any other is drawn on the panel.
    CVisualOb* visual = nullptr;
    // Both host interfaces carry an IMpUnknown, so the route to it has to be fixed; it goes
    // through the user interface host for both kinds. Of the two typed pointers below exactly one
    // is set, and it later selects which TakeObjects runs.
    gmpi::IMpUserInterfaceHost* host = nullptr;
    ui_plugin3* composited = nullptr;
    ui_plugin3_hwnd* windowed = nullptr;
    if (type->GetGraphicsApi() == 1) {
        visual = windowed = new ui_plugin3_hwnd(type);
        host = windowed;
    } else {
        visual = composited = new ui_plugin3(type);
        host = composited;
    }
    void* made = nullptr;
    const std::u16string id = type->GetId();
    // The host is handed over while gui_ and drawing_ are still null, so host methods the plug-in
    // calls during its creation must cope with that.
    const int32_t r = factory->CreateInstance(id.c_str(), gmpi::MP_SUB_TYPE_GUI, static_cast<gmpi::IMpUnknown*>(host), &made);
    auto* object = static_cast<gmpi::IMpUnknown*>(made);
    const bool taken = r == gmpi::MP_OK && object != nullptr &&
                       (windowed != nullptr ? windowed->TakeObjects(object) : composited->TakeObjects(object));
    // The creation reference is dropped in either case, since TakeObjects holds references of its
    // own. The factory's reference is given back as well, before the result is looked at.
    if (object != nullptr) object->Release();
    factory->Release();
    if (taken) return visual;
    platform::message_box(
        u"Fail to instansiate module GUI class. check RegisterPlugin() matches XML file module id",
        platform::MB_OK | platform::MB_ICONERROR);
    // The visual was never attached and took no interface, so its destructor has no drawing to
    // close or release.
    visual->DeleteOwnedChildren();
    delete visual;
    return nullptr;
}
