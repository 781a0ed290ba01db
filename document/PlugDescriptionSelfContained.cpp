/*
 * Stores, copies and edits a plug description that lies wholly in five fields. It keeps no value:
 * a non-empty text makes it push a decorator on the plug and then hand the plug the same text
 * again.
 */
#include "document/PlugDescriptionSelfContained.h"

#include "document/IPlug.h"
#include "document/PlugDescriptionDecorator.h"
#include "platform/archive/CArchive.h"

TL_IMPLEMENT_SERIAL(PlugDescriptionSelfContained, CObject, 1, false)

void PlugDescriptionSelfContained::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        // The cast matters: a bare conditional would be stored as an int, while the load reads one
        // byte.
        ar << pin_id_ << static_cast<uint8_t>(hidden_ != 0 ? 1 : 0);
        ar.WriteString(name_);
        ar << datatype_ << direction_;
        return;
    }
    ar >> pin_id_ >> hidden_;
    ar.ReadString(name_);
    ar >> datatype_ >> direction_;
}

PlugDescriptionSelfContained* PlugDescriptionSelfContained::Clone() const {
    return new PlugDescriptionSelfContained(pin_id_, name_, datatype_, direction_, hidden_);
}

bool PlugDescriptionSelfContained::IsValueEditable(IPlug*) {
    return direction_ == DR_OUT;
}

pin_range PlugDescriptionSelfContained::GetRange(IPlug*) {
    pin_range r;
    r.first = 10.0;
    r.second = 0.0;
    r.maximum = 10.0;
    r.minimum = 0.0;
    return r;
}

void PlugDescriptionSelfContained::SetValue(IPlug* plug, const std::u16string& text) {
    if (text.empty()) return;
    // Repeated only after a successful push; otherwise the text is dropped.
    if (plug->PushDecorator(new Plug_decorator_default)) plug->SetValue(text);
}

void PlugDescriptionSelfContained::StoreValue(IPlug* plug, const std::u16string& text) {
    if (text.empty()) return;
    if (plug->PushDecorator(new Plug_decorator_default)) plug->StoreValue(text);
}
