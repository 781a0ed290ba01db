/*
 * Carries a hosted parameter's fields as raw bytes between GUI clients and the plug-in. Reads go
 * through FieldBytes, which serves both GetSize and GetValueRaw; writes enter by SetValueRaw,
 * which acts on the field and then has the owner tell the clients. The text getters ask the
 * plug-in and store its answer, but on the idle timer's thread they give the stored copy and mark
 * it stale, for TellFreshTexts to renew later. Without an owner they answer empty or false, and no
 * value reaches a plug-in.
 */
#include "document/parameter_vst_gui.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "document/Ctl_VST_Plugin.h"
#include "document/HostedParameterFields.h"
#include "hosting/HostedVstPlugin.h"
#include "platform/conversion.h"
#include "registry/InterfaceObject.h"

namespace {

int32_t int_of(const void* block, int32_t size) {
    int32_t v = 0;
    // Fewer than four bytes give 0, which is neither menu choice that SetValueRaw acts on. The
    // copy also spares the block any alignment demand.
    if (block != nullptr && size >= 4) std::memcpy(&v, block, 4);
    return v;
}

}  // namespace

int32_t parameter_vst_gui::IsPolyphonic(bool* polyphonic) {
    if (polyphonic != nullptr) *polyphonic = false;
    return 0;
}

int32_t parameter_vst_gui::GetFieldType(int32_t field, int32_t* datatype) {
    // FT_VALUE is text here without asking the shared lookup. A negative type from the lookup
    // marks a field it does not know: the answer is -1, with 0 as the datatype.
    const int32_t type = field == FT_VALUE ? DT_TEXT : hosted_fields::Datatype(field);
    if (datatype != nullptr) *datatype = type < 0 ? 0 : type;
    return type < 0 ? -1 : 0;
}

bool parameter_vst_gui::FromIdleTimer() {
    if (owner_ == nullptr || !HostedVstPlugin::OnIdleTimerThread()) return false;
    // Set before the owner is asked, since TellFreshTexts returns at once while the flag is clear.
    texts_stale_ = true;
    owner_->ReadTextsOnHostThread();
    return true;
}

bool parameter_vst_gui::CanBeAutomated() {
    if (owner_ == nullptr) return false;
    // Until the plug-in has been asked once this is -1, so the timer's thread gets false.
    if (FromIdleTimer()) return automatable_ == 1;
    automatable_ = owner_->Plugin().CanBeAutomated(GetIndex()) ? 1 : 0;
    return automatable_ == 1;
}

std::u16string parameter_vst_gui::GetDisplayText() {
    if (owner_ == nullptr) return {};
    if (FromIdleTimer()) return shown_text_;
    std::u16string text = owner_->Plugin().GetParameterDisplay(GetIndex());
    const std::u16string label = owner_->Plugin().GetParameterLabel(GetIndex());
    // The space goes only between two texts: "-6.0" and "dB" give "-6.0 dB", while an empty
    // display text gives just "dB".
    if (!label.empty()) text += (text.empty() ? u"" : u" ") + label;
    shown_text_ = text;
    return text;
}

std::u16string parameter_vst_gui::GetName() {
    if (owner_ == nullptr) return {};
    if (FromIdleTimer()) return name_;
    name_ = owner_->Plugin().GetParameterName(GetIndex());
    return name_;
}

void parameter_vst_gui::TellFreshTexts() {
    if (!texts_stale_ || owner_ == nullptr || HostedVstPlugin::OnIdleTimerThread()) return;
    // Cleared before the reading and telling below, so a mark set meanwhile survives for the next
    // call.
    texts_stale_ = false;
    const std::u16string name = name_;
    if (GetName() != name) {
        const std::vector<uint8_t> bytes = hosted_fields::BytesOf(name_);
        owner_->TellClients(GetIndex(), FT_SHORT_NAME, bytes.data(), static_cast<int32_t>(bytes.size()));
        owner_->TellClients(GetIndex(), hosted_fields::kLongName, bytes.data(), static_cast<int32_t>(bytes.size()));
    }
    // Called for its side effect: it renews automatable_, which the timer's thread is answered
    // from.
    CanBeAutomated();
    const std::vector<uint8_t> text = hosted_fields::BytesOf(GetDisplayText());
    owner_->TellClients(GetIndex(), FT_VALUE, text.data(), static_cast<int32_t>(text.size()));
}

float parameter_vst_gui::GetNormalized() {
    return owner_ != nullptr ? owner_->Plugin().GetParameter(GetIndex()) : 0.0f;
}

void parameter_vst_gui::SetNormalized(float value) {
    if (owner_ != nullptr) owner_->SetPluginParameter(GetIndex(), value);
}

bool parameter_vst_gui::TakesTypedText() {
    if (owner_ == nullptr) return false;
    if (typed_text_ == typed_text::unknown) {
        HostedVstPlugin& plugin = owner_->Plugin();
        // Handing a plug-in its own text can move the parameter: one at 0.503 that shows "0.50"
        // may land on 0.5, and this copy brings back 0.503.
        const float before = plugin.GetParameter(GetIndex());
        const bool taken = plugin.SetParameterFromText(GetIndex(), plugin.GetParameterDisplay(GetIndex()));
        if (taken && plugin.GetParameter(GetIndex()) != before) plugin.SetParameter(GetIndex(), before);
        typed_text_ = taken ? typed_text::taken : typed_text::refused;
    }
    return typed_text_ == typed_text::taken;
}

void parameter_vst_gui::SetFromText(const std::u16string& text) {
    if (owner_ == nullptr) return;
    if (TakesTypedText()) {
        // The plug-in reads the text as it shows its value ("3" on a dB parameter is 3 dB);
        // the instances of the other voices take the value it came to.
        HostedVstPlugin& plugin = owner_->Plugin();
        if (plugin.SetParameterFromText(GetIndex(), text)) SetNormalized(plugin.GetParameter(GetIndex()));
        return;
    }
    // The text is the normalised value; what is not a number between 0 and 1 is brought into
    // that range, and a value that is not finite never reaches the plug-in.
    const double value = TextToDouble(text);
    // The clamp below would let NaN through, as comparisons with it are false, and would turn
    // infinity into 1. A finite 1.7 does become 1.
    if (!std::isfinite(value)) return;
    SetNormalized(static_cast<float>(std::clamp(value, 0.0, 1.0)));
}

void parameter_vst_gui::SetControllerIdAndRebuild(int32_t id) {
    // The id is stored before the owner hears of it, so a rebuild started from there finds the new
    // one.
    SetControllerId(id);
    if (owner_ != nullptr) owner_->ControllersChanged();
}

std::vector<uint8_t> parameter_vst_gui::FieldBytes(int32_t field, bool* known) {
    if (known != nullptr) *known = true;
    switch (field) {
        case FT_VALUE:
            return hosted_fields::BytesOf(GetDisplayText());
        case FT_SHORT_NAME:
        case hosted_fields::kLongName:
            return hosted_fields::BytesOf(GetName());
        case FT_MENU_ITEMS:
            return hosted_fields::BytesOf(std::u16string(kMenuItems));
        case FT_MENU_SELECTION:
            // A menu pick acts once in SetValueRaw and is not kept, so the selection reads 0 again
            // afterwards.
            return hosted_fields::BytesOf<int32_t>(0);
        case FT_RANGE_LO:
            return hosted_fields::BytesOf(0.0f);
        case FT_RANGE_HI:
            return hosted_fields::BytesOf(1.0f);
        // These fields are supported but empty: `known` stays true, which tells them apart from
        // the default case.
        case FT_ENUM_LIST:
        case FT_FILE_EXTENSION:
        case FT_AUTOMATION_SYSEX:
            return {};
        case FT_AUTOMATION:
            return hosted_fields::BytesOf<int32_t>(GetControllerId());
        case FT_DEFAULT:
            return hosted_fields::BytesOf(0.5f);
        case FT_NORMALIZED:
            return hosted_fields::BytesOf(GetNormalized());
        case FT_IGNORE_PROGRAM_CHANGE:
        case FT_PRIVATE:
        case hosted_fields::kUiFlag:
        case hosted_fields::kIsHostParameter:
            return hosted_fields::BytesOf<uint8_t>(0);
        default:
            if (known != nullptr) *known = false;
            return {};
    }
}

int32_t parameter_vst_gui::GetSize(int32_t field, int32_t, int32_t* size) {
    if (size != nullptr) *size = static_cast<int32_t>(FieldBytes(field).size());
    return 0;
}

int32_t parameter_vst_gui::GetValueRaw(int32_t field, int32_t, void** block) {
    if (block == nullptr) return 0;
    bool known = false;
    const std::vector<uint8_t> bytes = FieldBytes(field, &known);
    hosted_fields::CopyOut(bytes, known, block);
    return 0;
}

int32_t parameter_vst_gui::SetValueRaw(int32_t field, int32_t, const void* block, int32_t size) {
    // A null block of size 0 passes as an empty value. A negative size, or a null block with a
    // size, changes nothing, tells nobody and still answers 0.
    if (size < 0 || (block == nullptr && size > 0)) return 0;
    // The data is copied first: a client told below may free or change what it handed us.
    const auto* p = static_cast<const uint8_t*>(block);
    const std::vector<uint8_t> data(p, p + (p != nullptr ? size : 0));
    switch (field) {
        case FT_MENU_SELECTION: {
            const int32_t choice = int_of(data.data(), size);
            if (choice == kMenuEdit && owner_ != nullptr) {
                owner_->OpenAssignControllerDialog(GetIndex());
            } else if (choice == kMenuClear) {
                SetControllerIdAndRebuild(-1);
                // The controller cell shows FT_AUTOMATION, not the menu: it hears the id too.
                if (owner_ != nullptr) {
                    const int32_t none = -1;
                    owner_->TellClients(GetIndex(), FT_AUTOMATION, &none, sizeof none);
                }
            }
            break;
        }
        case FT_AUTOMATION:
            // A shorter block would come out of int_of as 0 and assign controller 0, so it is
            // ignored.
            if (size >= 4) SetControllerIdAndRebuild(int_of(data.data(), size));
            break;
        case FT_VALUE: {
            // Typed into the value cell: the clients are told the value the plug-in took.
            std::u16string text(data.size() / 2, u'\0');
            // Two bytes make one UTF-16 unit, so five bytes give two characters and the odd byte
            // is dropped.
            if (!text.empty()) std::memcpy(text.data(), data.data(), 2 * text.size());
            SetFromText(text);
            if (owner_ != nullptr) owner_->ResendParameter(GetIndex());
            // Leaves early because the call at the end would tell the clients the text as typed.
            return 0;
        }
        case FT_NORMALIZED:
            if (size >= 4) {
                // A value typed as a number may be out of range, or no number at all: the
                // plug-in gets it in range, and the clients are told the value it has.
                float value = 0.0f;
                std::memcpy(&value, data.data(), 4);
                // NaN fails both comparisons and so counts as out of range: the plug-in keeps its
                // value, and the clients are sent that value in place of the NaN.
                const bool in_range = value >= 0.0f && value <= 1.0f;
                if (std::isfinite(value)) SetNormalized(std::clamp(value, 0.0f, 1.0f));
                if (owner_ != nullptr) {
                    const std::vector<uint8_t> text = hosted_fields::BytesOf(GetDisplayText());
                    owner_->TellClients(GetIndex(), FT_VALUE, text.data(), static_cast<int32_t>(text.size()));
                    // After 1.5 the plug-in was given 1, so its present value is told instead of
                    // the bytes received.
                    if (!in_range) {
                        const std::vector<uint8_t> now = hosted_fields::BytesOf(GetNormalized());
                        owner_->TellClients(GetIndex(), FT_NORMALIZED, now.data(), static_cast<int32_t>(now.size()));
                        return 0;
                    }
                }
            }
            break;
        default:
            break;
    }
    // Menu picks, controller ids and in-range values end here, as do fields without a case above:
    // the clients get the data as given.
    if (owner_ != nullptr) owner_->TellClients(GetIndex(), field, data.data(), static_cast<int32_t>(data.size()));
    return 0;
}
