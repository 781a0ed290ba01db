#include "document/PinDescriptionEnd.h"

#include "document/IPlug.h"
#include "document/PlugDescriptionDecorator.h"
#include "document/PlugOwner.h"

namespace {

// The rare end with a description of its own: a pin read from a project that its registered
// type describes otherwise, or the empty end of a damaged chain.
class own_pin_description_end final : public PinDescriptionEnd {
public:
    explicit own_pin_description_end(std::unique_ptr<InterfaceObject> own)
        : PinDescriptionEnd(own.get()), own_(std::move(own)) {}

    bool HasOwnCopy() const override { return own_ != nullptr; }

protected:
    void DropOwnCopy() override { own_.reset(); }

private:
    std::unique_ptr<InterfaceObject> own_;
};

}  // namespace

PinDescriptionEnd* PinDescriptionEnd::WithOwnCopy(std::unique_ptr<InterfaceObject> own) {
    return new own_pin_description_end(std::move(own));
}

void PinDescriptionEnd::SetDescription(const InterfaceObject* description) {
    if (!description || description == description_) return;
    description_ = description;
    DropOwnCopy();
}

plug_facts PinDescriptionEnd::FactsOf(IPlug* plug) const {
    plug_facts facts;
    facts.has_line = plug->GetLineCount() > 0;
    facts.hidden = plug->IsHidden();
    PlugOwner* owner = plug->GetOwner();
    facts.container_hides_plugs = owner && owner->ContainerHidesPlugs();
    facts.direction = plug->GetDirection();
    facts.datatype = plug->GetDatatype();
    return facts;
}

bool PinDescriptionEnd::IsValueEditable(IPlug* plug) {
    return description_->IsValueEditable(FactsOf(plug));
}

bool PinDescriptionEnd::IsRenamable(IPlug* plug) {
    return description_->IsRenamable(FactsOf(plug));
}

bool PinDescriptionEnd::AcceptsAnotherLine(IPlug* plug) {
    return description_->AcceptsAnotherLine(FactsOf(plug));
}

bool PinDescriptionEnd::CanBeRemoved(IPlug* plug) {
    return description_->CanBeRemoved(FactsOf(plug));
}

bool PinDescriptionEnd::TakesDocumentValue(IPlug* plug) {
    // A line to an engine module can only turn a yes into a no: a no without it stands, and a
    // plug without lines has none to walk.
    plug_facts facts = FactsOf(plug);
    if (!facts.has_line || !description_->TakesDocumentValue(facts)) return description_->TakesDocumentValue(facts);
    facts.line_to_engine_module = plug->HasLineToBuiltModule();
    return description_->TakesDocumentValue(facts);
}

bool PinDescriptionEnd::IsShownInStructure(IPlug* plug) {
    return description_->IsShownInStructure(FactsOf(plug));
}

bool PinDescriptionEnd::IsSpare(IPlug* plug) {
    return description_->IsSpare(FactsOf(plug));
}

std::u16string PinDescriptionEnd::GetDisplayText(IPlug* plug) {
    return plug->GetValueText();
}

std::u16string PinDescriptionEnd::GetFileExtension(IPlug* plug) {
    return description_->IsFilename() ? plug->GetListText() : std::u16string();
}

UPlug* PinDescriptionEnd::GetDspPlug(IPlug* plug) {
    PlugOwner* owner = plug->GetOwner();
    return owner ? owner->GetDspPlug(plug) : nullptr;
}

// The chain end only receives a value while the chain holds no value decorator, so the
// description's default is then the plug's value.
void PinDescriptionEnd::SetValue(IPlug* plug, const std::u16string& text) {
    if (!description_->ValueNeedsDecorator(text)) return;
    if (plug->PushDecorator(new Plug_decorator_default)) plug->SetValue(text);
}

void PinDescriptionEnd::StoreValue(IPlug* plug, const std::u16string& text) {
    if (!description_->ValueNeedsDecorator(text)) return;
    if (plug->PushDecorator(new Plug_decorator_default)) plug->StoreValue(text);
}

void PinDescriptionEnd::Rename(IPlug* plug, const std::u16string& name) {
    if (!description_->NameNeedsDecorator(name)) return;
    if (plug->PushDecorator(new Plug_decorator_namable)) plug->Rename(name);
}

void PinDescriptionEnd::SetPinId(IPlug* plug, int32_t id) {
    if (!description_->PinIdNeedsDecorator(id)) return;
    plug->PushDecorator(new Plug_decorator_autoduplicate(id));
}

PinDescriptionEnd* PinDescriptionEnd::MakeEmpty() {
    return WithOwnCopy(std::make_unique<InterfaceObject>());
}
