/*
 * Runs an SDK2 plug-in's GUI half inside a module's document object and carries calls both ways
 * between them. Document events such as lines, value changes, idle time, painting and mouse moves
 * go out through one dispatch function, while the plug-in's requests come back through a static
 * callback that finds the object and switches on an opcode. Both directions name plugs by their
 * position in the plug list and draw areas by handle, so each request starts with a lookup that
 * may find nothing. The plug-in may call back while it is being called, and a depth counter holds
 * the parent's notice about changed plugs until the outermost call returns. Attaching must come
 * before any dispatch has effect, and the destructor drops the areas before it detaches.
 */
#include "modulepanels/CPlugin.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "document/CLine2.h"
#include "document/CPlug4.h"
#include "document/IDocument.h"
#include "document/IPlug.h"
#include "document/PlugDescriptionDecorator.h"
#include "document/PlugDescriptionSelfContained.h"
#include "document/values/MetaData.h"
#include "document/values/variable.h"
#include "engine/TlAudioMaster.h"
#include "engine/my_output_stream.h"
#include "engine/ug_base.h"
#include "modules/plugins/Module_Info_Plugin.h"
#include "platform/PluginFolders.h"
#include "platform/Text.h"
#include "platform/archive/CArchive.h"
#include "platform/conversion.h"
#include "registry/ModuleFactory.h"

TL_IMPLEMENT_SERIAL(CPlugin, CUG, 1, false)
TL_IMPLEMENT_SERIAL(CPlugin2, CPlugin, 1, false)

namespace {

constexpr uint32_t kGuiPinFlag = 0x400;
// A plug-in's text, read up to this many bytes: enough for any name or value it passes.
constexpr std::size_t kMaxPluginText = 1 << 16;

// Null gives an empty string. The strnlen bound means that text without a terminator is read only
// up to the limit, and longer text is cut there. Callers choose the code page by the plug's pin
// flag, so setting and getting a text must use the same test.
std::u16string narrow_text(const char* text, bool cp1252) {
    if (text == nullptr) return {};
    const std::string_view view(text, strnlen(text, kMaxPluginText));
    return cp1252 ? platform::cp1252_to_utf16(view) : platform::ansi_to_utf16(view);
}

// `size` counts char16_t units, terminator included, so the result is cut to size - 1 units and
// always terminated. With a size of 4, "abcdef" becomes "abc" and a terminator. A null buffer or a
// size of 0 or less leaves everything untouched.
void copy_wide(std::u16string_view text, char16_t* buffer, intptr_t size) {
    if (buffer == nullptr || size <= 0) return;
    const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(size) - 1);
    std::memcpy(buffer, text.data(), n * sizeof(char16_t));
    buffer[n] = u'\0';
}

// The most bytes one message to the audio side may carry.
constexpr intptr_t kMaxMessageBytes = TL_MODULE_MESSAGE_MAX_BYTES;

// The value object of a GUI pin: the variable of an output, the feature an input's control
// watches; null for other plugs.
generic_feature* gui_value_object(IPlug* plug) {
    // The later calls ask for a GUI pin's variable or control, so ordinary plugs leave here with
    // null. Callers take that null as the sign to work through the plug's text value instead.
    if (!plug->IsSdk2GuiPlug()) return nullptr;
    if (plug->GetDirection() == 1) return plug->GetSdk2Variable();
    generic_control* control = plug->GetSdk2Control();
    return control != nullptr ? control->GetFeature() : nullptr;
}

// A null value or a variable of another value or metadata type gives null, so callers can test the
// cast alone without checking the value first.
template <typename T, typename M>
variable_base<T, M>* typed_value(generic_feature* value) {
    return dynamic_cast<variable_base<T, M>*>(value);
}

// A GUI pin's value as a number, by datatype; false for a value object of another type.
bool gui_number(generic_feature* value, int32_t datatype, double& out) {
    switch (datatype) {
        case 0:
            // The comma expression stores the number and then returns true. On the false path
            // `out` is left as the caller set it.
            if (auto* v = typed_value<int16_t, MetaData_enum>(value)) return out = v->GetValue(), true;
            return false;
        case 4:
            if (auto* v = typed_value<bool, MetaData_none>(value)) return out = v->GetValue() ? 1 : 0, true;
            return false;
        case 6:
            if (auto* v = typed_value<float, MetaData_none>(value)) return out = v->GetValue(), true;
            return false;
        case 8:
            if (auto* v = typed_value<int32_t, MetaData_none>(value)) return out = v->GetValue(), true;
            return false;
        default:
            return false;
    }
}

// A GUI pin's value set from a number (enum as 16-bit, bool as nonzero); its observers hear a
// change.
void set_gui_number(generic_feature* value, int32_t datatype, intptr_t whole, float real) {
    // Of the two number arguments only one is used: `real` for datatype 6 and `whole` for 0, 4 and
    // 8. A value object whose type does not match the datatype is left alone.
    switch (datatype) {
        case 0:
            if (auto* v = typed_value<int16_t, MetaData_enum>(value)) v->SetValue(static_cast<int16_t>(whole), nullptr);
            break;
        case 4:
            if (auto* v = typed_value<bool, MetaData_none>(value)) v->SetValue(whole != 0, nullptr);
            break;
        case 6:
            if (auto* v = typed_value<float, MetaData_none>(value)) v->SetValue(real, nullptr);
            break;
        case 8:
            if (auto* v = typed_value<int32_t, MetaData_none>(value)) v->SetValue(static_cast<int32_t>(whole), nullptr);
            break;
        default:
            break;
    }
}

// A value text as a number: a whole number in base 10, else a decimal number; 0 when neither.
double parse_number(const std::u16string& text) {
    std::size_t used = 0;
    const long whole = platform::parse_long(text, 10, &used);
    // The whole number counts only if it used up all the text. "12" uses 2 of 2 characters and
    // gives 12; "12.5" stops after 2 of 4 and goes on to the decimal parser. An empty text also
    // has used == size, so the used > 0 test is what sends it on.
    if (used == text.size() && used > 0) return static_cast<double>(whole);
    return platform::parse_double(text);
}

}  // namespace

// ---- CPlugin ----

CPlugin::CPlugin(Module_Info* type) : CUG(type) {
    if (type != nullptr) plugin_id_ = type->GetId();
}

namespace {

// The plug-in id of a CPlugin record, kept below file version 111000 (later ones take the
// module's type from the module record).
void write_cplugin_id_field(CArchive& ar, int32_t v, const std::u16string& plugin_id) {
    // Serialize and WriteCPlugin2Record both write the id through here. The version limit must
    // stay equal to the one in the reading half of Serialize, or every field after the id would be
    // read from the wrong place.
    if (v < 111000) ar.WriteString(plugin_id);
}

}  // namespace

void CPlugin::Serialize(CArchive& ar) {
    CUG::Serialize(ar);
    if (ar.IsStoring()) {
        write_cplugin_id_field(ar, ar.GetFileVersion(), plugin_id_);
        return;
    }
    if (ar.GetFileVersion() < 111000) {
        std::u16string id;
        ar.ReadString(id);
        // Reading goes through SetPluginId rather than filling the field, because in these older
        // files the id also decides the module type.
        SetPluginId(id);
    }
}

// An id the registry does not know falls back to the "Plugin" type, but plugin_id_ keeps the id
// that was asked for. Storing the project in an older file version therefore writes the wanted id,
// not the fallback's.
void CPlugin::SetPluginId(const std::u16string& id) {
    plugin_id_ = id;
    ModuleFactory& registry = ModuleFactory::Instance();
    Module_Info* type = registry.FindModule(id);
    SetModuleType(type != nullptr ? type : registry.FindModule(u"Plugin"));
}

// With no module type, or a type without a pin description, the module is left out of the audio
// side whatever the base class would answer.
bool CPlugin::SkipDsp() {
    Module_Info* type = GetModuleType();
    if (type == nullptr || !type->HasPinDescription()) return true;
    return CUG::SkipDsp();
}

// ---- CPlugin2 ----

CPlugin2::~CPlugin2() {
    // Areas still on a view are deleted with their views; they must not call back.
    for (sdk2_area_link* area : areas_) area->OwnerGone();
    // The list is emptied before the detach call, so a request the plug-in makes during it finds
    // no area through AreaKnowing and does nothing. gui_ must still be set at that point, since
    // GuiDispatch returns at once when it is null.
    areas_.clear();
    GuiDispatch(tl_sdk2_gui_detach);
    gui_ = nullptr;
}

// The panel rectangle follows everything CPlugin stores, in both directions. WriteCPlugin2Record
// writes the same layout by hand, so a field added here has to be added there too.
void CPlugin2::Serialize(CArchive& ar) {
    CPlugin::Serialize(ar);
    if (ar.IsStoring())
        ar.WriteRect(panel_rect_);
    else
        ar.ReadRect(panel_rect_);
}

void CPlugin2::AttachToDocument(bool loading) {
    CPlugin::AttachToDocument(loading);
    // A second call stops here, so the plug-in is attached once and hears one attach opcode. If
    // the type is no Module_Info_Plugin, gui_ stays null and the dispatch below does nothing.
    if (gui_ != nullptr) return;
    if (auto* type = dynamic_cast<Module_Info_Plugin*>(GetModuleType())) gui_ = type->AttachGui(&GuiHostCallback, this);
    GuiDispatch(tl_sdk2_gui_attach, loading ? 1 : 0);
}

void CPlugin2::GetViewRect(DocRect& out, int32_t kind) {
    if (kind == view_kind::panel)
        out = panel_rect_;
    else
        CPlugin::GetViewRect(out, kind);
}

void CPlugin2::SetViewRect(int32_t kind, const DocRect& rect) {
    if (kind != view_kind::panel) {
        CPlugin::SetViewRect(kind, rect);
        return;
    }
    // An unchanged rectangle sends no notice, which keeps observers that answer a notice by
    // setting the same rectangle from going round in a loop.
    if (rect == panel_rect_) return;
    panel_rect_ = rect;
    Notify(doc_notify::rect_changed, view_kind::panel);
}

void CPlugin2::OnLineAdded(CLine2* line) {
    if (line == nullptr) return;
    // The output end is tried first and the first end that belongs to this module is the one
    // reported. A line joining two of this module's own plugs is therefore reported once, for its
    // output.
    for (IPlug* end : {line->GetOutputEnd(), line->GetInputEnd()}) {
        const int32_t index = IndexOfPlug(end);
        if (index >= 0) {
            GuiDispatch(tl_sdk2_gui_line_added, index);
            return;
        }
    }
}

// The position is looked up at the time of the call, so the plug must still be in the list; one
// that is not gives -1 and the plug-in is not told.
void CPlugin2::OnPlugLineRemoved(IPlug* plug) {
    const int32_t index = IndexOfPlug(plug);
    if (index >= 0) GuiDispatch(tl_sdk2_gui_line_removed, index);
}

// The base class handles the change first, so the plug-in hears of it only after that work is
// done.
void CPlugin2::PlugValueChanged(IPlug* plug) {
    CPlugin::PlugValueChanged(plug);
    const int32_t index = IndexOfPlug(plug);
    if (index >= 0) GuiDispatch(tl_sdk2_gui_pin_changed, index);
}

void CPlugin2::OnMessage(int32_t id, std::span<const uint8_t> payload) {
    if (id != MakeFourCC("sdk")) {
        CPlugin::OnMessage(id, payload);
        return;
    }
    // The payload is two 32-bit numbers, the message id and the byte count, followed by the bytes.
    // A payload of 12 may carry a count of up to 4; a count of 5 exceeds 12 - 8 and the message is
    // dropped.
    if (payload.size() < 8) return;
    int32_t message_id = 0, size = 0;
    std::memcpy(&message_id, payload.data(), 4);
    std::memcpy(&size, payload.data() + 4, 4);
    // The size is bounded by the payload that carries it.
    if (size < 0 || static_cast<std::size_t>(size) > payload.size() - 8) return;
    // The plug-in gets a copy it may keep a pointer into for the length of the call.
    std::vector<uint8_t> bytes(payload.begin() + 8, payload.begin() + 8 + size);
    // The count travels as `index` and the id as `value`. A message without bytes passes a null
    // pointer, so the plug-in has to go by the count.
    GuiDispatch(tl_sdk2_gui_dsp_message, size, message_id, bytes.empty() ? nullptr : bytes.data());
}

bool CPlugin2::OnIdle() {
    return GuiDispatch(tl_sdk2_gui_idle) != 0;
}

// Answers 0 when no GUI is attached or it has no dispatcher, so callers need no check of their
// own. Calls can nest, because the plug-in may call the host from inside one and that request may
// lead to another dispatch.
intptr_t CPlugin2::GuiDispatch(int32_t opcode, intptr_t index, intptr_t value, void* ptr, float opt) {
    if (gui_ == nullptr || gui_->gui_dispatcher == nullptr) return 0;
    ++gui_depth_;
    const intptr_t answer = gui_->gui_dispatcher(gui_, opcode, index, value, ptr, opt);
    --gui_depth_;
    // Only the outermost call sends the held notice. A plug-in that adds three plugs while it is
    // being attached thus causes one notice to the parent, not three. The flag is cleared first,
    // so changes made in response to the notice are recorded afresh.
    if (gui_depth_ == 0 && plugs_changed_in_call_) {
        plugs_changed_in_call_ = false;
        NotifyParentOfPlugs();
    }
    return answer;
}

// The plug goes into the list before the notice, so a parent that reads the plugs in answer to it
// finds the new one.
void CPlugin2::AddPlugAndNotifyParent(IPlug* plug) {
    InsertPlugSorted(plug);
    NotifyParentOfPlugs();
}

// Inside a plug-in call this only sets the flag that GuiDispatch looks at on its way out; outside
// one the parent is told at once. An object without a parent tells nobody.
void CPlugin2::NotifyParentOfPlugs() {
    if (gui_depth_ > 0) {
        plugs_changed_in_call_ = true;
        return;
    }
    if (CDocOb* parent = GetParent()) parent->Notify(doc_notify::child_changed, GetHandle());
}

// ---- CPlugin2: the panel ----

bool CPlugin2::ShowsDrawArea(int32_t view_kind) {
    // The width alone says whether there is an area, which is why the default-size request also
    // sets it to 0 when the height is 0.
    if (default_width_ <= 0) return false;
    // Bit 1 of the flags hides the area in views other than the panel. The parameter shares its
    // name with view_kind, but a name before :: is looked up only among namespaces, types and
    // templates, so view_kind::panel still means the constant.
    return view_kind == view_kind::panel || (gui_flags_ & 2u) == 0;
}

// `info` is a local copy and the surface is passed by address in `index`, so the plug-in may use
// both only until the call returns.
void CPlugin2::PaintDrawArea(sdk2_area_link* area, tl_gui_surface& surface) {
    tl_sdk2_area_info info = area->Info();
    GuiDispatch(tl_sdk2_gui_paint, reinterpret_cast<intptr_t>(&surface), 0, &info);
}

void CPlugin2::OnDrawAreaMouse(sdk2_area_link* area, int32_t opcode, uint32_t flags, int32_t x, int32_t y) {
    tl_sdk2_area_info info = area->Info();
    float carried = 0.0f;
    static_assert(sizeof carried == sizeof flags);
    // The mouse flags travel in the float argument as raw bits, not as a converted number. Flags
    // of 1 arrive as the float whose bit pattern is 0x00000001, not as 1.0, so the receiver must
    // copy the bits back out.
    std::memcpy(&carried, &flags, sizeof flags);
    GuiDispatch(opcode, x, y, &info, carried);
}

void CPlugin2::OnDrawAreaAttached(sdk2_area_link* area) {
    tl_sdk2_area_info info = area->Info();
    GuiDispatch(tl_sdk2_gui_area_attached, 0, 0, &info);
}

void CPlugin2::OnDrawAreaDetached(sdk2_area_link* area) {
    tl_sdk2_area_info info = area->Info();
    GuiDispatch(tl_sdk2_gui_area_detached, 0, 0, &info);
}

// The list holds plain pointers and owns none of them. An area has to be taken out with AreaGone
// before it is deleted, or later handle lookups and the destructor would use a dead pointer.
void CPlugin2::AreaMade(sdk2_area_link* area) {
    areas_.push_back(area);
}

// Removes every entry equal to `area`; an area that is not in the list changes nothing.
void CPlugin2::AreaGone(sdk2_area_link* area) {
    areas_.erase(std::remove(areas_.begin(), areas_.end(), area), areas_.end());
}

// Asks the areas in the order they were made and returns the first that recognises the handle.
// With a handle no area knows, the requests that use this answer 0 or do nothing.
sdk2_area_link* CPlugin2::AreaKnowing(const void* handle) const {
    for (sdk2_area_link* area : areas_)
        if (area->Knows(handle)) return area;
    return nullptr;
}

// The range is checked at full pointer width before the cast to 32 bits, so a huge index cannot
// wrap round to a valid plug.
IPlug* CPlugin2::PlugAt(intptr_t index) {
    return index >= 0 && index < PlugCount() ? GetPlug(static_cast<int32_t>(index)) : nullptr;
}

// Compares addresses one by one and gives -1 for a plug that is not in the list. The position can
// change when plugs are added or removed, so it is looked up for each event and not kept.
int32_t CPlugin2::IndexOfPlug(const IPlug* plug) {
    for (int32_t i = 0; i < PlugCount(); ++i)
        if (GetPlug(i) == plug) return i;
    return -1;
}

// The plug-in calls a plain function, so the object is recovered from the descriptor's
// host_object. A missing descriptor or object answers 0, the same as an unknown opcode.
intptr_t CPlugin2::GuiHostCallback(void* descriptor, int32_t opcode, intptr_t index, intptr_t value, void* ptr,
                                   float opt) {
    if (descriptor == nullptr) return 0;
    auto* target = static_cast<CPlugin2*>(static_cast<tl_sdk2_gui_descriptor*>(descriptor)->host_object);
    return target != nullptr ? target->OnGuiHostCall(opcode, index, value, ptr, opt) : 0;
}

// The meaning of `index`, `value`, `ptr` and `opt` differs from opcode to opcode: `index` may be a
// plug position, a byte count, an area handle or a switch. Each case must cast and check them for
// itself.
intptr_t CPlugin2::OnGuiHostCall(int32_t opcode, intptr_t index, intptr_t value, void* ptr, float opt) {
    switch (opcode) {
        case tl_sdk2_guihost_repaint:
            Notify(doc_notify::program_changed, 0);
            return 0;
        case tl_sdk2_guihost_handle:
            return GetHandle();
        case tl_sdk2_guihost_send_to_dsp: {
            // Bounded like the audio side's messages; nothing while the engine is faulted or
            // the module has no engine object.
            if (index < 0 || index > kMaxMessageBytes || (index > 0 && ptr == nullptr)) return 0;
            ug_base* dsp = GetDspObject();
            if (dsp == nullptr || dsp->master == nullptr || dsp->master->IsFaulted()) return 0;
            my_msg_que_output_stream out(&dsp->master->GuiToDspQueue(), GetHandle(), MakeFourCC("sdk"));
            // The first number is the length of what follows it: the id, the count and the bytes.
            // For 4 bytes of data it is 12. OnMessage takes the same id, count and bytes order in
            // the other direction.
            out << static_cast<int32_t>(index + 8) << static_cast<int32_t>(value) << static_cast<int32_t>(index);
            if (index > 0) out.Write(ptr, static_cast<int32_t>(index));
            out.Send();
            return 0;
        }
        case tl_sdk2_guihost_set_default_size:
            // A width of 0 or less means no area; sizes beyond the limit are held to it.
            default_width_ = static_cast<int32_t>(std::clamp<intptr_t>(index, 0, kMaxAreaSize));
            default_height_ = static_cast<int32_t>(std::clamp<intptr_t>(value, 0, kMaxAreaSize));
            // A size of 200 by 0 is stored as 0 by 0, so ShowsDrawArea, which tests only the
            // width, reports no area.
            if (default_height_ == 0) default_width_ = 0;
            return 0;
        case tl_sdk2_guihost_keep_size:
            // This changes bit 0 alone and keeps the other flags. The set-flags request replaces
            // the whole word, so if it comes later it overrides what was chosen here.
            if (index >= 1)
                gui_flags_ |= 1u;
            else
                gui_flags_ &= ~1u;
            return 0;
        case tl_sdk2_guihost_plug_count:
            return PlugCount();
        case tl_sdk2_guihost_set_text: {
            IPlug* plug = PlugAt(index);
            if (plug == nullptr) return 0;
            const std::u16string text = narrow_text(static_cast<const char*>(ptr), plug->HasPinFlag4000000());
            // An ordinary plug takes the text as its value. A GUI pin takes it only if its value
            // object is a text; for a pin of another type the request has no effect.
            if (!plug->IsSdk2GuiPlug())
                plug->SetValue(text);
            else if (auto* v = typed_value<std::u16string, MetaData_filename>(gui_value_object(plug)))
                v->SetValue(text, nullptr);
            return 0;
        }
        case tl_sdk2_guihost_get_text: {
            IPlug* plug = PlugAt(index);
            std::u16string text;
            if (plug != nullptr) {
                generic_feature* value = gui_value_object(plug);
                double number = 0;
                // The kinds are tried in order: a text value, then a number, then the plug's own
                // text, which also serves ordinary plugs because their value object is null.
                // Floats use %g and so keep six significant digits: 1234567 reads back as
                // 1.23457e+06.
                if (auto* v = typed_value<std::u16string, MetaData_filename>(value))
                    text = v->GetValue();
                else if (value != nullptr && gui_number(value, plug->GetDatatype(), number))
                    text = plug->GetDatatype() == 6 ? platform::uformat("%g", number)
                                                    : platform::uformat("%d", static_cast<int32_t>(number));
                else
                    text = plug->GetValueText();
            }
            text_buffer_ = plug != nullptr && plug->HasPinFlag4000000() ? platform::utf16_to_cp1252(text)
                                                                         : platform::utf16_to_ansi(text);
            // The pointer leads into a member, so it outlives this call but holds good only until
            // the next text request on this object. A missing plug gives an empty string, not
            // null.
            return reinterpret_cast<intptr_t>(text_buffer_.c_str());
        }
        case tl_sdk2_guihost_add_plug:
            AddPlugAtRunTime(static_cast<int32_t>(index), value, static_cast<const char*>(ptr));
            return 0;
        case tl_sdk2_guihost_font: {
            // `index` carries the window handle and `value` the address of the category name. If
            // no area knows the handle, the caller's record is reset to its defaults instead of
            // being left unfilled.
            const void* handle = reinterpret_cast<const void*>(index);
            const std::u16string category = narrow_text(reinterpret_cast<const char*>(value), false);
            auto* out = static_cast<tl_gui_font_info*>(ptr);
            if (sdk2_area_link* area = AreaKnowing(handle))
                area->FontInfo(category.c_str(), out);
            else if (out != nullptr)
                *out = tl_gui_font_info{};
            // The skin's fonts are not handed out as handles.
            return 0;
        }
        case tl_sdk2_guihost_window_handle: {
            sdk2_area_link* area = AreaKnowing(reinterpret_cast<const void*>(index));
            return area != nullptr ? area->WindowHandle(reinterpret_cast<const void*>(index)) : 0;
        }
        case tl_sdk2_guihost_capture:
        case tl_sdk2_guihost_has_capture: {
            const auto* record = static_cast<const tl_sdk2_area_info*>(ptr);
            const void* handle = record != nullptr ? record->area : nullptr;
            sdk2_area_link* area = AreaKnowing(handle);
            if (area == nullptr) return 0;
            // Both opcodes share the handle lookup and part here: one only asks, the other takes
            // the capture. A null record or unknown handle has already answered 0.
            if (opcode == tl_sdk2_guihost_has_capture) return area->HasCapture(handle) ? 1 : 0;
            area->Capture(handle);
            return 0;
        }
        // This request names no handle, so the areas are asked in turn and the loop ends at the
        // first that reports a release.
        case tl_sdk2_guihost_release:
            for (sdk2_area_link* area : areas_)
                if (area->ReleaseCapture()) break;
            return 0;
        case tl_sdk2_guihost_parent: {
            const void* handle = reinterpret_cast<const void*>(index);
            sdk2_area_link* area = AreaKnowing(handle);
            return area != nullptr ? reinterpret_cast<intptr_t>(area->Parent(handle)) : 0;
        }
        case tl_sdk2_guihost_map_point: {
            const void* from = reinterpret_cast<const void*>(index);
            // The area is chosen by the handle the point comes from; the target handle is handed
            // on to it unchanged.
            sdk2_area_link* area = AreaKnowing(from);
            if (area != nullptr) area->MapPoint(from, reinterpret_cast<const void*>(value), static_cast<int32_t*>(ptr));
            return 0;
        }
        case tl_sdk2_guihost_to_screen: {
            const void* handle = reinterpret_cast<const void*>(index);
            if (sdk2_area_link* area = AreaKnowing(handle)) area->ToScreen(handle, static_cast<int32_t*>(ptr));
            return 0;
        }
        case tl_sdk2_guihost_invalidate: {
            const void* handle = reinterpret_cast<const void*>(index);
            if (sdk2_area_link* area = AreaKnowing(handle)) area->Invalidate(handle, static_cast<const int32_t*>(ptr));
            return 0;
        }
        case tl_sdk2_guihost_own_window:
            own_window_ = index != 0;
            return 0;
        case tl_sdk2_guihost_set_flags:
            gui_flags_ = static_cast<uint32_t>(index);
            return 0;
        case tl_sdk2_guihost_get_value: {
            IPlug* plug = PlugAt(index);
            // Here 1 means that there is no such plug. Any other call answers 0, even with a null
            // pointer, when nothing is written.
            if (plug == nullptr) return 1;
            if (ptr == nullptr) return 0;
            double number = 0;
            // An ordinary plug has no value object, so its text is parsed instead. The result is
            // written as 4 bytes for each type handled, enum and bool included, so the caller
            // needs room for 4. Other datatypes leave the caller's memory as it was.
            if (!gui_number(gui_value_object(plug), plug->GetDatatype(), number))
                number = parse_number(plug->GetValueText());
            switch (plug->GetDatatype()) {
                case 0:  // enum
                case 8: {  // int
                    // The cast drops any fraction, so a text of "2.9" on an int plug is handed out
                    // as 2.
                    const auto v = static_cast<int32_t>(number);
                    std::memcpy(ptr, &v, 4);
                    break;
                }
                case 4: {  // bool
                    const int32_t v = number != 0.0 ? 1 : 0;
                    std::memcpy(ptr, &v, 4);
                    break;
                }
                case 6: {  // float
                    const auto v = static_cast<float>(number);
                    std::memcpy(ptr, &v, 4);
                    break;
                }
                default:
                    break;
            }
            return 0;
        }
        case tl_sdk2_guihost_set_value: {
            IPlug* plug = PlugAt(index);
            if (plug == nullptr) return 0;
            // GUI pins get the number directly, while ordinary plugs get it as text, so a float
            // loses digits beyond six: 0.1234567 is set as "0.123457". Whole numbers come in
            // `value` and floats in `opt`.
            if (plug->IsSdk2GuiPlug()) {
                set_gui_number(gui_value_object(plug), plug->GetDatatype(), value, opt);
                return 0;
            }
            switch (plug->GetDatatype()) {
                case 0:
                case 4:
                case 8:
                    plug->SetValue(platform::uformat("%d", static_cast<int32_t>(value)));
                    break;
                case 6:
                    plug->SetValue(platform::uformat("%g", static_cast<double>(opt)));
                    break;
                default:
                    break;
            }
            return 0;
        }
        case tl_sdk2_guihost_set_list: {
            IPlug* plug = PlugAt(index);
            if (plug == nullptr || !plug->IsSdk2GuiPlug()) return 0;
            const std::u16string text = narrow_text(static_cast<const char*>(ptr), plug->HasPinFlag4000000());
            generic_feature* value = gui_value_object(plug);
            // Only enum pins and output pins of datatype 1 take a list: the first as its choices,
            // the second as its file types. Other pins ignore the request.
            if (plug->GetDatatype() == 0) {
                // An input's list is its control's, which is the watched value's.
                if (auto* v = typed_value<int16_t, MetaData_enum>(value)) v->SetEnumList(text);
            } else if (plug->GetDatatype() == 1 && plug->GetDirection() == 1) {
                if (auto* v = typed_value<std::u16string, MetaData_filename>(value)) v->SetFileTypeText(text);
            }
            return 0;
        }
        case tl_sdk2_guihost_get_list: {
            IPlug* plug = PlugAt(index);
            const std::u16string list = plug == nullptr      ? std::u16string()
                                        : plug->IsFilename() ? plug->GetFileExtension()
                                                             : plug->GetListText();
            // A size of 0 asks how much room is needed, terminator included: a list of 3
            // characters answers 4. The caller then asks again with a buffer of that many char16_t
            // units. A missing plug answers 1, for the terminator alone.
            if (value == 0) return static_cast<intptr_t>(list.size()) + 1;
            copy_wide(list, static_cast<char16_t*>(ptr), value);
            return 0;
        }
        case tl_sdk2_guihost_call_vst_host: {
            ug_base* dsp = GetDspObject();
            const auto* call = static_cast<const tl_sdk2_vst_call*>(ptr);
            // The call goes through the engine, so it answers 0 while the module has no engine
            // object.
            if (call == nullptr || dsp == nullptr || dsp->master == nullptr) return 0;
            return dsp->master->CallHost(call->opcode, call->index, call->value, call->ptr, call->opt);
        }
        case tl_sdk2_guihost_want_idle:
            // Registering is what leads to OnIdle calls, whose answer is the plug-in's own.
            if (index != 0)
                RegisterForIdle();
            else
                UnregisterFromIdle();
            return 0;
        case tl_sdk2_guihost_dll_path: {
            Module_Info* type = GetModuleType();
            // `value` is the buffer size in char16_t units. The temporary string lives until the
            // whole call has ended, so the view that copy_wide takes of it stays valid.
            copy_wide(type != nullptr ? type->GetFileName() : std::u16string(), static_cast<char16_t*>(ptr), value);
            return 0;
        }
        case tl_sdk2_guihost_resolve_file: {
            auto* name = static_cast<char16_t*>(ptr);
            if (name == nullptr || value <= 0) return 0;
            const std::u16string given(name, std::char_traits<char16_t>::length(name) < static_cast<std::size_t>(value)
                                                 ? std::char_traits<char16_t>::length(name)
                                                 : static_cast<std::size_t>(value));
            // The buffer is both input and output. `given` is a separate copy, so the resolved
            // path can overwrite the name it was made from; a path that does not fit is cut at
            // value - 1 units.
            copy_wide(ResolveDataFilePath(given, u""), name, value);
            return 0;
        }
        case tl_sdk2_guihost_generation:
            return 2;
        case tl_sdk2_guihost_remove_plug: {
            IPlug* plug = PlugAt(index);
            if (plug == nullptr) return 0;
            RemovePlug(plug);
            // The request comes from inside a plug-in call in the usual case, so the parent hears
            // of the removal once that call has returned.
            NotifyParentOfPlugs();
            return 0;
        }
        case tl_sdk2_guihost_loaded: {
            IDocument* doc = GetDocument();
            return doc != nullptr && doc->IsLoaded() ? 1 : 0;
        }
        case tl_sdk2_guihost_is_connected: {
            IPlug* plug = PlugAt(index);
            return plug != nullptr && plug->HasLineToBuiltModule() ? 1 : 0;
        }
        default:
            return 0;
    }
}

void CPlugin2::AddPlugAtRunTime(int32_t datatype, intptr_t direction_code, const char* name) {
    // The limit counts additions, and the remove request does not itself lower the count. Once it
    // is reached, further requests are dropped without an answer that says so.
    if (run_time_plugs_ >= kMaxRunTimePlugs) return;
    ++run_time_plugs_;
    // Code 1 gives direction 0; all other codes give direction 1, which is an output. Codes other
    // than 0 and 1 also set the flag byte: 0 gives direction 1 with flag 0, and 2 gives direction
    // 1 with flag 1.
    const int32_t direction = direction_code == 1 ? 0 : 1;
    const uint8_t flag_byte = direction_code != 0 && direction_code != 1 ? 1 : 0;
    auto* description =
        new PlugDescriptionSelfContained(PlugCount(), narrow_text(name, false), datatype, direction, flag_byte);
    // The decorator is put on before the plug is inserted, so whoever hears of the new plug meets
    // it complete. PlugCount() above was taken before the insertion and is therefore the position
    // after the last existing plug.
    auto* plug = new CPlugSdk2Dynamic(this, description);
    plug->PushDecorator(new Plug_decorator_sdk2);
    AddPlugAndNotifyParent(plug);
}

// Writes a whole CPlugin2 record from loose values, with no live object needed. The order has to
// match what Serialize reads: the CUG fields, the id for older versions only, then the panel
// rectangle. Returns the index that the object header was given.
uint32_t WriteCPlugin2Record(CArchive& ar, int32_t v, const CUGRecordFields& fields, const std::u16string& plugin_id,
                             const DocRect& panel_rect) {
    const uint32_t index = ar.WriteNewObjectHeader("CPlugin2", 1);
    WriteCUGFields(ar, v, fields);
    write_cplugin_id_field(ar, v, plugin_id);
    ar.WriteRect(panel_rect);
    return index;
}
