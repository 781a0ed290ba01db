/*
 * Implements several module document classes that extend CUG, plus the registration of the
 * archived classes. Most of them add a panel rectangle: Serialize puts it after the CUG record,
 * and the view-rect methods answer for the panel kind. CControl is also a parameter, so its title,
 * hint, value text and program number come from the module's plugs and parent, and changes go out
 * through two separate notifiers. CUG2 and CControlPlugs unpack binary messages with an eight-byte
 * head and pass other ids to CUG. CFeedbackDelay makes a second engine object in CreateDspObject
 * that BuildDsp later places.
 */
#include "document/CControl.h"

#include <cstring>

#include "document/CContainer.h"
#include "document/Ctl_VST_Plugin.h"
#include "document/IPlug.h"
#include "document/imbedded_file.h"
#include "engine/ug_base.h"
#include "engine/ug_container.h"
#include "platform/Text.h"
#include "platform/archive/CArchive.h"
#include "platform/conversion.h"
#include "registry/Module_Info.h"

TL_IMPLEMENT_SERIAL(CControl, CUG, 1, false)
TL_IMPLEMENT_SERIAL(control_ob_base, CDocOb, 1, false)
TL_IMPLEMENT_SERIAL(control_ob, control_ob_base, 1, false)
TL_IMPLEMENT_SERIAL(CUG2, CUG, 1, false)
TL_IMPLEMENT_SERIAL(CFeedbackDelay, CUG, 1, false)
TL_IMPLEMENT_SERIAL(CControlPlugs, CUG, 1, false)
TL_IMPLEMENT_SERIAL(CMidiAutomator, CUG, 1, false)

void RegisterModuleDocumentClasses(CClassRegistry& registry) {
    registry.Register({
        TL_RUNTIME_CLASS(CUG),
        TL_RUNTIME_CLASS(CUG_with_patches),
        TL_RUNTIME_CLASS(CContainer),
        TL_RUNTIME_CLASS(CControl),
        TL_RUNTIME_CLASS(control_ob_base),
        TL_RUNTIME_CLASS(control_ob),
        TL_RUNTIME_CLASS(CUG2),
        TL_RUNTIME_CLASS(CFeedbackDelay),
        TL_RUNTIME_CLASS(CControlPlugs),
        TL_RUNTIME_CLASS(CMidiAutomator),
        TL_RUNTIME_CLASS(Ctl_VST_Plugin),
        TL_RUNTIME_CLASS(imbedded_file),
    });
}

CDocOb* CreateCUG2(Module_Info* type) {
    return new CUG2(type);
}

namespace {

void ReadPanelRect(CArchive& ar, DocRect& r) {
    ar.ReadRect(r);
}

}  // namespace

// ---- CControl ----

void CControl::Serialize(CArchive& ar) {
    // The base record comes first in both directions; the rectangle follows it directly, so any
    // new field must be written and read at the same place.
    CUG::Serialize(ar);
    if (ar.IsStoring()) {
        ar.WriteRect(panel_rect_);
        return;
    }
    ReadPanelRect(ar, panel_rect_);
}

void CControl::GetViewRect(DocRect& out, int32_t kind) {
    if (kind == view_kind::panel)
        out = panel_rect_;
    else
        CUG::GetViewRect(out, kind);
}

void CControl::SetViewRect(int32_t kind, const DocRect& rect) {
    if (kind != view_kind::panel) {
        CUG::SetViewRect(kind, rect);
        return;
    }
    if (rect == panel_rect_) return;
    panel_rect_ = rect;
    // Qualified because CControl holds two notifier parts: this reaches the module's clients,
    // while NotifyValueChanged reaches the parameter's.
    CDocOb::Notify(doc_notify::rect_changed, view_kind::panel);
}

void CControl::SetTitle(const std::u16string& title) {
    // The base takes the new title before anyone is told, so clients that ask for it in response
    // get the new one.
    CUG::SetTitle(title);
    NotifyParentAndRefresh();
}

void CControl::PlugValueChanged(IPlug* plug) {
    CUG::PlugValueChanged(plug);
    const std::u16string name = plug->GetName();
    // Plugs are matched by their exact names; a plug renamed elsewhere would no longer refresh the
    // panel.
    if (name == u"Appearance" || name == u"Show Readout" || name == u"Show Title On Panel" || name == u"Hint")
        NotifyParentAndRefresh();
}

void CControl::NotifyValueChanged(bool flag) {
    generic_parameter::Notify(notify_code::value_changed, flag ? 0 : 1);
}

void CControl::SetValueFromText(int32_t voice, const std::u16string& text) {
    // Text for any other datatype is dropped without a value change.
    if (datatype_ == kDatatypeInt)
        SetIntValue(voice, TextToInt(text));
    else if (datatype_ == kDatatypeReal || datatype_ == kDatatypeReal2)
        SetRealValue(voice, TextToDouble(text));
}

void CControl::GetValueText(std::u16string& out, int32_t voice) {
    if (datatype_ == kDatatypeInt) {
        out = platform::uformat("%d", GetIntValue(voice));
    } else if (datatype_ == kDatatypeReal || datatype_ == kDatatypeReal2) {
        const float v = static_cast<float>(GetRealValue(voice));
        // Decimals shrink as the value grows: 0.5 gives 0.500, 12.5 gives 12.50 and 250 gives
        // 250.0. The comparison is signed and made before rounding, so negative values take three
        // decimals and 99.999 gives 100.00.
        const char* format = v < 1.0f ? "%.3f" : v < 100.0f ? "%.2f" : "%.1f";
        out = platform::uformat(format, static_cast<double>(v));
    } else {
        out = u"UnSupported Datatype";
    }
}

std::u16string CControl::GetValueText() {
    std::u16string text;
    GetValueText(text, -1);
    return text;
}

int32_t CControl::GetPatchCount() const {
    IPlug* plug = FindPlugByName(u"Ignore Program Change");
    // A missing plug counts like "1". ExtraBool1 and GetCurrentPatch both build on this answer, so
    // they change with the plug.
    if (plug == nullptr || plug->GetValueText() == u"1") return 1;
    return patch_count_;
}

int32_t CControl::GetCurrentPatch() {
    // A control with a single value stays on program 0 whatever program its container is playing;
    // one without a parent container does too.
    if (GetPatchCount() <= 1) return 0;
    CContainer* parent = GetParentAsContainer();
    return parent != nullptr ? parent->GetCurrentProgram() : 0;
}

void CControl::SetInitialValueText(const std::u16string& text) {
    if (patch_count_ > 0) SetValueFromText(0, text);
}

void CControl::NotifyParentAndRefresh() {
    NotifyParentChanged();
    RefreshValue();
}

std::u16string CControl::GetHint() {
    return PlugValueText(u"Hint");
}

// ---- control_ob_base, control_ob ----

void control_ob_base::Serialize(CArchive& ar) {
    CUG::Serialize(ar);
    if (ar.IsStoring()) {
        // The legacy records and their end mark belong to control_ob.
        ar.WriteObject(linked_);
        ar.WriteRect(panel_rect_);
        return;
    }
    // The linked object precedes the rectangle, in the order the storing branch writes them.
    linked_ = ar.ReadObject<CDocOb>();
    ReadPanelRect(ar, panel_rect_);
}

void control_ob_base::GetViewRect(DocRect& out, int32_t kind) {
    if (kind == view_kind::panel)
        out = panel_rect_;
    else
        CUG::GetViewRect(out, kind);
}

void control_ob_base::SetViewRect(int32_t kind, const DocRect& rect) {
    if (kind == view_kind::panel && rect != panel_rect_) {
        panel_rect_ = rect;
        Notify(doc_notify::rect_changed, view_kind::panel);
    }
    // Unlike in CControl, the panel kind is passed on to CUG as well, even when the rectangle did
    // not change.
    CUG::SetViewRect(kind, rect);
}

void control_ob::Serialize(CArchive& ar) {
    control_ob_base::Serialize(ar);
    if (ar.IsStoring()) {
        ar << int32_t{-1};  // no legacy records
        return;
    }
    // Legacy records of three int32 each, ended by -1 in a record's first place. Each pass
    // consumes at least four bytes, so a missing end mark ends with the archive's
    // end-of-file error.
    for (;;) {
        int32_t first = 0;
        ar >> first;
        if (first == -1) break;
        // The other two values of the record. For 5, 7, 9, -1 the first pass takes three values
        // and the second stops at -1; a -1 in second or third place ends nothing.
        int32_t rest[2];
        ar.ReadExact(rest, sizeof rest);
    }
}

// ---- CUG2 ----

void CUG2::Serialize(CArchive& ar) {
    CUG::Serialize(ar);
    if (ar.IsStoring()) {
        ar.WriteRect(panel_rect_.Rect());
        return;
    }
    ReadPanelRect(ar, panel_rect_.Rect());
}

void CUG2::GetViewRect(DocRect& out, int32_t kind) {
    panel_rect_.Get(*this, out, kind);
}

void CUG2::SetViewRect(int32_t kind, const DocRect& rect) {
    panel_rect_.Set(*this, kind, rect);
}

void CUG2::OnMessage(int32_t id, std::span<const uint8_t> payload) {
    if (id != MakeFourCC("sdk")) {
        CUG::OnMessage(id, payload);
        return;
    }
    sdk_message message;
    if (payload.size() < 8) return;  // no room for value and size: not a message
    // Copied bytewise, since a byte span promises no alignment for int32.
    std::memcpy(&message.value, payload.data(), 4);
    std::memcpy(&message.size, payload.data() + 4, 4);
    // The size is bounded by the payload that carries it.
    if (message.size < 0 || static_cast<std::size_t>(message.size) > payload.size() - 8) return;
    // Points into the payload without copying. Both it and the local message end with this call,
    // so clients must copy what they want to keep.
    message.bytes = message.size > 0 ? payload.data() + 8 : nullptr;
    sdk_message_ = &message;
    Notify(doc_notify::sdk_message, 0);
    sdk_message_ = nullptr;
}

// ---- CFeedbackDelay ----

CFeedbackDelay::services& CFeedbackDelay::Services() {
    static services s;
    return s;
}

ug_base* CFeedbackDelay::CreateDspObject() {
    // Cleared first, so that an early return below leaves no pointer from a previous build for
    // BuildDsp to add again.
    output_half_ = nullptr;
    ug_base* input_half = CUG::CreateDspObject();
    if (input_half == nullptr || Services().make_output_half == nullptr) return input_half;
    output_half_ = Services().make_output_half();
    if (output_half_ == nullptr) return input_half;
    // The output half gets its plugs before the join, which redirects to them by name.
    if (CUG::Services().create_dsp_plugs != nullptr) CUG::Services().create_dsp_plugs(output_half_, this);
    output_half_->document_object = this;
    if (Services().join_halves != nullptr) Services().join_halves(input_half, output_half_);
    // Only the input half is returned; the output half waits in output_half_ for BuildDsp.
    return input_half;
}

void CFeedbackDelay::BuildDsp(ug_container* target, ug_container* patch_owner) {
    // The base build runs first because the test below depends on the module's engine object.
    CUG::BuildDsp(target, patch_owner);
    if (GetDspObject() != nullptr && output_half_ != nullptr) {
        target->AddModule(output_half_);
        output_half_->patch_owner = patch_owner;
    }
}

// ---- CControlPlugs ----

void CControlPlugs::OnMessage(int32_t id, std::span<const uint8_t> payload) {
    if (id != MakeFourCC("updt")) {
        CUG::OnMessage(id, payload);
        return;
    }
    int32_t index = 0;
    int32_t count = 0;
    if (payload.size() < 8) return;
    std::memcpy(&index, payload.data(), 4);
    std::memcpy(&count, payload.data() + 4, 4);
    // A count the payload does not hold is a broken message: dropped whole.
    if (count < 0 || static_cast<std::size_t>(count) > (payload.size() - 8) / 2) return;
    std::u16string text(static_cast<std::size_t>(count), u'\0');
    if (count > 0) std::memcpy(text.data(), payload.data() + 8, static_cast<std::size_t>(count) * 2);
    // Counted only once the message is accepted, and also when the text equals the previous one.
    ++update_count_;
    // One entry per plug index: a later text replaces the earlier one, so the list grows only with
    // new indices.
    for (auto& entry : updated_texts_) {
        if (entry.first == index) {
            entry.second = std::move(text);
            return;
        }
    }
    updated_texts_.emplace_back(index, std::move(text));
}

std::u16string CControlPlugs::UpdatedText(int32_t dsp_plug_index) const {
    for (const auto& entry : updated_texts_)
        if (entry.first == dsp_plug_index) return entry.second;
    // An index without an entry reads the same as one whose last text was empty.
    return {};
}
