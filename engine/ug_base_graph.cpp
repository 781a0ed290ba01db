// The graph-building operations of ug_base: plugs for engine-made modules, the processing
// order, voice mutes and the reconnection of clones. GUI thread, audio stopped.

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "engine/ConnectPlugs.h"
#include "engine/OwnPinList.h"
#include "engine/TlAudioMaster.h"
#include "engine/TlException.h"
#include "engine/UPlug.h"
#include "engine/VoiceList.h"
#include "engine/ug_base.h"
#include "engine/ug_container.h"
#include "registry/InterfaceObject.h"
#include "registry/ModuleFactory.h"
#include "registry/Module_Info.h"

namespace {

// The module's own descriptions; the list owns them.
struct description_list {
    std::vector<InterfaceObject*> items;
    ~description_list() {
        for (InterfaceObject* d : items) delete d;
    }
};

}  // namespace

// ---- Plugs ----

void ug_base::CreatePlugsFromModuleInfo(Module_Info* info) {
    if (info == nullptr) return;
    if (container_module != nullptr) {
        master = container_module->master;
        patch_owner = container_module->patch_owner;
    }
    if (master != nullptr) master->RegisterObject(this);
    const bool built_in = (info->GetFlags() & module_flags::listsOwnPins) != 0;
    const int32_t count = static_cast<int32_t>(info->DspPins().size());
    std::optional<OwnPinList> own;
    if (built_in) own.emplace(this, info, static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const InterfaceObject* d = nullptr;
        UPlug* plug = nullptr;
        if (built_in) {
            if (i >= static_cast<int32_t>(own->size())) continue;
            d = &own->at(static_cast<size_t>(i));
            plug = own->MakePlug(static_cast<size_t>(i), i);
        } else {
            d = info->GetPinByIndex(i);
            if (d == nullptr) continue;
            plug = MakePlugFromDescription(this, *d, i, false);
        }
        AddPlug(plug);
        if ((d->IsHostConnect() || d->IsParameter()) && register_pin_parameter != nullptr)
            register_pin_parameter(this, info, plug, *d);
    }
    SetupAudioBuffers();
}

UPlug* ug_base::FindPlugByName(const std::u16string& name) {
    if (Services().description_name == nullptr) return nullptr;
    description_list own;
    ListInterface(own.items);
    for (std::size_t i = 0; i < own.items.size(); ++i) {
        if (Services().description_name(own.items[i]) == name) return i < plugs.size() ? plugs[i] : nullptr;
    }
    return nullptr;
}

void ug_base::CreatePlugsFromDescriptions() {
    description_list own;
    ListInterface(own.items);
    for (size_t i = 0; i < own.items.size(); ++i) {
        const InterfaceObject& d = *own.items[i];
        if (IsPlugLessDescription(d)) continue;
        AddPlug(MakePlugFromDescription(this, d, static_cast<int32_t>(i), true));
    }
}

void ug_base::CopyPlugsFrom(ug_base* module) {
    CreatePlugsFromDescriptions();
    for (int32_t i = PlugCount(); i < module->PlugCount(); ++i) {
        UPlug* copy = UPlug::ConstructCopy(this, *module->plugs[static_cast<size_t>(i)]);
        AddPlug(copy);
        // A fixed plug of a type registered from a pin table writes into this clone's own
        // member, exactly as the original's plug was bound when it was made. Plugs made
        // without a description (pin id -1) keep their own storage.
        if (copy->pin_id >= 0) BindPinVariable(copy->pin_id, copy);
        copy->AllocateStorage();
    }
    SetupAudioBuffers();
}

// ---- Processing order (ug_container::ComputeSortOrder) ----

ug_base* ug_base::GetFirstFedModule() const {
    for (UPlug* p : plugs) {
        if (p->direction == UPlug::DR_OUT && p->IsConnected()) return p->connections.front()->to->owner;
    }
    return nullptr;
}

// ---- Polyphony ----

void ug_base::MarkPerVoiceIfPolyphonic() {
    if ((flags & kPolyDownstream) && (flags & kPolyUpstream)) flags |= kPerVoice;
}

void ug_base::InsertVoiceMutes() {
    if (!(flags & kPerVoice) || (flags & kVoiceMute) || container == nullptr) return;
    for (int32_t i = PlugCount() - 1; i >= 0; --i) {
        UPlug* out = plugs[static_cast<size_t>(i)];
        if (out->direction != UPlug::DR_OUT) continue;
        // Connections change while they are moved: walk a copy.
        const std::vector<UConnection*> connections(out->connections.begin(), out->connections.end());
        for (UConnection* c : connections) {
            UPlug* to = c->to;
            ug_base* receiver = to->owner;
            if (receiver->flags & kPerVoice) continue;
            UPlug::Disconnect(c);
            // MIDI from a voice merges at the shared input directly (MIDI inputs take any
            // number of lines), so every clone is connected as it is.
            if (to->datatype == UPlug::DT_MIDI) {
                ConnectPlugs(out, to);
                continue;
            }
            UPlug* source = out;
            if (!(receiver->flags & kTakesVoiceSignals)) {
                if (ug_base* mute = container->CreateServiceModule(u"TL Voice Mute")) {
                    mute->flags |= kPerVoice | kVoiceMute;
                    if (mute->PlugCount() >= 4) {
                        Voice* first = container->VoiceAt(0);
                        if (first != nullptr && first->controller != nullptr &&
                            (first->controller->flags & kVoiceMuteFourthPin))
                            mute->GetPlug(3)->SetValueFromText(u"1");
                        ConnectPlugs(source, mute->GetPlug(0));
                        source = mute->GetPlug(2);
                    }
                }
            }
            if (to->flags & UPlug::kMultiInput) {
                to->redirect = nullptr;
                ConnectPlugs(source, to);
                receiver->flags |= kPolyphonyBarrier;
                continue;
            }
            ug_base* adder = container->CreateAdder(to->datatype);
            if (adder == nullptr || adder->PlugCount() < 2) {
                // No adder type: the voice feeds the input directly.
                to->redirect = nullptr;
                ConnectPlugs(source, to);
                continue;
            }
            ConnectPlugs(source, adder->GetPlug(1));
            to->redirect = nullptr;
            ConnectPlugs(adder->GetPlug(0), to);
            if (receiver->flags & kTakesVoiceSignals) adder->flags |= kTakesVoiceSignals;
            to->redirect = adder->GetPlug(1);
            adder->flags |= kPolyphonyBarrier;
        }
    }
}

// ---- Clones ----

void ug_base::ReconnectClone(ug_base* source, CUGLookupList* clones) {
    if (source == nullptr || clones == nullptr) return;
    for (int32_t i = source->PlugCount() - 1; i >= 0; --i) {
        if (i >= PlugCount()) continue;
        UPlug* sp = source->plugs[static_cast<size_t>(i)];
        UPlug* mine = plugs[static_cast<size_t>(i)];
        const std::vector<UConnection*> connections(sp->connections.begin(), sp->connections.end());
        for (UConnection* c : connections) {
            if (c->from == sp) {
                ug_base* receiver = clones->FindClone(c->to->owner);
                if (receiver == nullptr || c->to->index >= receiver->PlugCount()) continue;
                ConnectPlugs(mine, receiver->plugs[static_cast<size_t>(c->to->index)]);
            } else if (!(c->from->owner->flags & kPerVoice)) {
                ConnectPlugs(c->from, mine);
            }
        }
    }
}
