#include "document/LoadedPlugCheck.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "document/CContainer.h"
#include "document/CDocOb.h"
#include "document/CLine2.h"
#include "document/CPlug4.h"
#include "document/CPlugIO4.h"
#include "document/CUG.h"
#include "document/IPlug.h"
#include "document/PlugOwner.h"
#include "platform/Text.h"
#include "registry/InterfaceObject.h"
#include "registry/Module_Info.h"
#include "registry/PlugJoinRule.h"

namespace {

// Whether the plug is one of its module type's fixed pins (not an IO, variable or duplicated
// plug, and not an older plug, which answers from the type by position anyway).
bool IsFixedPlug(CUG& module, IPlug* plug) {
    Module_Info* type = module.GetModuleType();
    if (type == nullptr || !type->IsRegistered()) return false;
    if (plug->IsContainerIo() || plug->IsVariablePlug() || plug->IsAutoDuplicate()) return false;
    return AsPlug4(plug) != nullptr;
}

// The registered type's description of a fixed plug's pin, or null when the type has none.
const InterfaceObject* TypePinOf(CUG& module, IPlug* plug) {
    Module_Info* type = module.GetModuleType();
    if (plug->IsGuiPin() && !plug->IsSdk2GuiPlug()) {
        if (const InterfaceObject* gui = type->FindGuiPin(plug->GetPinId())) return gui;
    }
    return type->FindDspPin(plug->GetPinId());
}

// Pin ids of the fixed DSP and GUI plugs met so far in one module. Most modules have a handful
// of plugs, searched in a list kept from module to module (no allocation per module); a module
// with many plugs goes over to a set, so a hostile project cannot make the check quadratic.
class pins_met {
public:
    void Clear() {
        few_.clear();
        many_.clear();
    }

    // False when the pin was met before.
    bool Insert(bool gui, int32_t pin_id) {
        const std::pair<bool, int32_t> pin{gui, pin_id};
        if (!many_.empty()) return many_.insert(pin).second;
        for (const auto& met : few_)
            if (met == pin) return false;
        if (few_.size() < kFew) {
            few_.push_back(pin);
            return true;
        }
        many_.insert(few_.begin(), few_.end());
        return many_.insert(pin).second;
    }

private:
    static constexpr std::size_t kFew = 32;
    std::vector<std::pair<bool, int32_t>> few_;
    std::set<std::pair<bool, int32_t>> many_;
};

void CheckModule(CUG& module, pins_met& pins) {
    // One plug per pin.
    pins.Clear();
    for (IPlug* plug : module.GetPlugs()) {
        if (IsFixedPlug(module, plug)) {
            const InterfaceObject* pin = TypePinOf(module, plug);
            if (pin == nullptr) throw DocumentFormatError("a plug names a pin its module type does not have");
            if (plug->GetDirection() != pin->GetDirection() || plug->GetDatatype() != pin->GetDatatype())
                throw DocumentFormatError("a plug's direction or datatype differs from its module type's pin");
            if (!pins.Insert(pin->IsGuiPin(), plug->GetPinId()))
                throw DocumentFormatError("a module holds two plugs for one pin of its type");
        }
        // Only container IO plugs (CPlugIO4) answer IsContainerIo.
        if (auto* io = plug->IsContainerIo() ? dynamic_cast<CPlugIO4*>(plug) : nullptr) {
            CPlugIO4* twin = io->GetTwin();
            if (twin != nullptr &&
                (twin->GetDirection() == io->GetDirection() || twin->GetDatatype() != io->GetDatatype()))
                throw DocumentFormatError("a container plug and its twin do not match");
        }
    }
}

// The refusal of a line, whose message names its ends (made for the case, so kept in a text
// the copies of the error share).
class refused_line_error : public DocumentFormatError {
public:
    explicit refused_line_error(const std::string& message)
        : DocumentFormatError("a line joins two plugs that cannot be connected"),
          message_(std::make_shared<const std::string>(message)) {}
    const char* what() const noexcept override { return message_->c_str(); }

private:
    std::shared_ptr<const std::string> message_;
};

// A line end for the message that refuses its line: its module's name, the plug's name, and
// its kind and direction ("Oscillator" "Pitch" (audio input)).
std::string DescribeLineEnd(IPlug& plug) {
    PlugOwner* owner = plug.GetOwner();
    const std::string module = owner != nullptr ? platform::utf16_to_utf8(owner->GetOwnerObject().GetTitle()) : "";
    return "\"" + module + "\" \"" + platform::utf16_to_utf8(plug.GetName()) + "\" (" + PlugKindName(plug.GetDatatype()) +
           (plug.GetDirection() == DR_OUT ? " output)" : " input)");
}

void CheckLine(CLine2& line) {
    IPlug* a = line.GetOutputEnd();
    IPlug* b = line.GetInputEnd();
    if (a == nullptr || b == nullptr) return;  // a line missing an end builds nothing
    if (!PlugsCanBeJoined(a->GetDirection(), a->GetDatatype(), b->GetDirection(), b->GetDatatype()))
        throw refused_line_error("a line joins two plugs that cannot be connected: " + DescribeLineEnd(*a) + " to " +
                                 DescribeLineEnd(*b));
}

}  // namespace

void CheckLoadedPlugs(CContainer& root) {
    // Iterative: nesting depth comes from the file.
    std::vector<CContainer*> pending{&root};
    pins_met pins;
    while (!pending.empty()) {
        CContainer* c = pending.back();
        pending.pop_back();
        CheckModule(*c, pins);
        for (CDocOb* child : c->GetChildren()) {
            if (auto* line = child->AsLine()) {
                CheckLine(*line);
            } else if (auto* inner = child->AsContainer()) {
                pending.push_back(inner);
            } else if (auto* module = child->AsModule()) {
                CheckModule(*module, pins);
            }
        }
    }
}
