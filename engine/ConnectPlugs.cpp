/*
 * Turns pin descriptions into plugs and joins plugs with lines during a graph build.
 * InstallGraphBuildHooks hands the routines here to UPlug and ug_base as function pointers.
 * ConnectPlugs puts an adder in front of an input that gets a second line and leaves a redirect on
 * that input, which later connections follow.
 */
#include "engine/ConnectPlugs.h"

#include <vector>

#include "engine/LineMerger.h"
#include "engine/UPlug.h"
#include "engine/VoiceList.h"
#include "engine/ug_base.h"
#include "engine/ug_container.h"
#include "registry/InterfaceObject.h"

void (*register_pin_parameter)(ug_base*, Module_Info*, UPlug*, const InterfaceObject&) = nullptr;

namespace {

// Redirect chains are made by the build and are short; a longer one can only be a cycle.
constexpr int kMaxRedirects = 64;

// Needs a non-null plug. A plug that redirects to itself ends the chain, and a cycle ends after 64
// hops at whichever plug was reached.
UPlug* FollowRedirects(UPlug* p) {
    for (int i = 0; i < kMaxRedirects && p->redirect != nullptr && p->redirect != p; ++i) p = p->redirect;
    return p;
}

ug_base* HiddenSourceOwner(UPlug* input, bool parameter_pin) {
    ug_container* c = input->owner != nullptr ? input->owner->container : nullptr;
    if (c == nullptr) return nullptr;
    return parameter_pin ? c->GetParameterSetter() : c->GetIOModule();
}

// The event carries its Voice pointer in parm3; null and other event types are ignored.
void VoiceEvent(ug_base&, const TessaLoomEvent& e) {
    auto* v = reinterpret_cast<Voice*>(static_cast<intptr_t>(e.parm3));
    if (v == nullptr) return;
    if (e.type == UET_SUSPEND) {
        v->Suspend(e.time);
    } else if (e.type == UET_DEACTIVATE_VOICE) {
        v->Deactivate(e.time);
    }
}

}  // namespace

void InstallGraphBuildHooks() {
    UPlug::connect_routine = &ConnectPlugs;
    UPlug::hidden_source_owner = &HiddenSourceOwner;
    ug_base::Services().voice_event = &VoiceEvent;
}

// A GUI pin gets a plug only when it is also a patch store.
bool IsPlugLessDescription(const InterfaceObject& d) {
    const uint32_t f = d.GetFlags();
    if (f & (pin_flags::variablePlug | pin_flags::autoDuplicate)) return true;
    return (f & pin_flags::guiPin) && !(f & pin_flags::patchStore);
}

UPlug* MakePlugFromDescription(ug_base* owner, const InterfaceObject& d, int32_t pin_id, bool bind) {
    return MakeBoundPlug(owner, d, pin_id, bind ? d.GetBoundMember() : nullptr);
}

UPlug* MakeBoundPlug(ug_base* owner, const InterfaceObject& d, int32_t pin_id, void* bound_member) {
    plug_description pd;
    const uint32_t f = d.GetFlags();
    // Audio pins bind a buffer pointer, all others the value itself.
    if (d.GetDatatype() == DT_AUDIO) {
        pd.buffer_member = static_cast<float**>(bound_member);
    } else {
        pd.bound_value = bound_member;
    }
    // A patch store's plug faces the other way from its description: 0 becomes 1 and 1 becomes 0.
    pd.direction = (f & pin_flags::patchStore) ? 1 - d.GetDirection() : d.GetDirection();
    pd.datatype = d.GetDatatype();
    pd.pin_id = pin_id;
    pd.pin_flags = f;
    return new UPlug(owner, pd);
}

void ConnectPlugs(UPlug* from, UPlug* to) {
    if (from == nullptr || to == nullptr) return;
    // Adders take further inputs through this same routine.
    if (UPlug::connect_routine == nullptr) UPlug::connect_routine = &ConnectPlugs;
    to = FollowRedirects(to);
    from = FollowRedirects(from);
    // MIDI inputs skip the merging and take further lines directly.
    if (to->IsConnected() && to->datatype != UPlug::DT_MIDI) {
        if (to->flags & UPlug::kMultiInput) {
            if (auto* merger = dynamic_cast<LineMerger*>(to->owner)) {
                merger->AddInputFrom(from);
                return;
            }
        }
        // Example: A already feeds the input and B arrives. A's line is removed, B and A go into
        // the adder, and the adder's output feeds the input.
        UConnection* existing = to->connections.front();
        UPlug* s = existing->from;
        ug_container* c = to->owner != nullptr ? to->owner->container : nullptr;
        ug_base* made = c != nullptr ? c->CreateAdder(s->datatype) : nullptr;
        auto* adder = dynamic_cast<LineMerger*>(made);
        if (adder == nullptr || made->PlugCount() < 2) {
            // No adder for this datatype (only audio lines are merged): the input keeps its
            // first line and the new one is not made.
            return;
        }
        // The source was read from the line above, because the line is not to be used once
        // disconnected.
        UPlug::Disconnect(existing);
        adder->AddInputFrom(from);
        adder->AddInputFrom(s);
        UPlug::Connect(made->GetPlug(LineMerger::kOutPlug), to);
        // Set last: a third source C now lands on the adder's first input, and joins through
        // AddInputFrom if that plug is marked multi-input, instead of stacking another adder.
        to->redirect = made->GetPlug(LineMerger::kFirstInPlug);
        return;
    }
    UPlug::Connect(from, to);
}
