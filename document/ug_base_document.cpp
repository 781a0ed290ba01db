// The build operations of ug_base that read the document: plugs made from a module's
// document plugs, and the document's pin values. GUI thread, audio stopped.
//
// The engine plugs line up with the document plugs that have an engine side (CUG::HasDspPlug):
// CUG::GetDspPlug finds a document plug's engine plug by that position, so every such document
// plug gets exactly one engine plug here, in plug order.

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "document/CUG.h"
#include "document/IPlug.h"
#include "engine/BuildMasterScope.h"
#include "engine/ConnectPlugs.h"
#include "engine/OwnPinList.h"
#include "engine/TlAudioMaster.h"
#include "engine/UPlug.h"
#include "engine/ug_base.h"
#include "params/CPatchManager.h"
#include "params/PatchParameter_base.h"
#include "registry/InterfaceObject.h"
#include "registry/Module_Info.h"

void ug_base::CreatePlugsFromDocumentObject(CUG* module) {
    if (module == nullptr) return;
    if (TlAudioMaster* m = BuildMasterScope::Current()) master = m;
    Module_Info* type = module->GetModuleType();
    const bool built_in = type != nullptr && (type->GetFlags() & module_flags::listsOwnPins) != 0;
    std::optional<OwnPinList> own;
    // One allocation for the list rather than a growth copy every few pins.
    if (built_in) own.emplace(this, type, static_cast<std::size_t>(std::max(module->PlugCount(), 4)));
    plugs.reserve(plugs.size() + static_cast<std::size_t>(module->PlugCount()));

    for (int32_t i = 0; i < module->PlugCount(); ++i) {
        IPlug* doc_plug = module->GetPlug(i);
        if (!CUG::HasDspPlug(doc_plug)) continue;
        UPlug* plug = nullptr;
        if (!doc_plug->IsVariablePlug() && !doc_plug->IsAutoDuplicate()) {
            const int32_t pin_id = doc_plug->GetPinId();
            if (built_in) {
                if (pin_id >= 0 && pin_id < static_cast<int32_t>(own->size()))
                    plug = own->MakePlug(static_cast<size_t>(pin_id), pin_id);
            } else if (type != nullptr) {
                if (const InterfaceObject* d = type->FindDspPin(pin_id)) {
                    plug = MakePlugFromDescription(this, *d, pin_id, false);
                    BindPinVariable(pin_id, plug);
                }
            }
        }
        // A variable plug, or a fixed plug whose description the type no longer has: a plug
        // of the document plug's kind keeps the positions of the later plugs right.
        if (plug == nullptr)
            plug = UPlug::ConstructDynamic(this, doc_plug->GetDirection(), doc_plug->GetDatatype());
        AddPlug(plug);
    }

    document_object = module;
    if (master != nullptr) master->RegisterObjectAs(this, module->GetHandle());
    if (module->GetModuleFlags() & module_flags::listsOwnPins) flags |= kDocumentFlag;
    SetupAudioBuffers();
}

void ug_base::ApplyDocumentPinValues() {
    CUG* module = document_object;
    if (module == nullptr) return;
    int32_t index = 0;
    for (int32_t i = 0; i < module->PlugCount(); ++i) {
        IPlug* doc_plug = module->GetPlug(i);
        if (!CUG::HasDspPlug(doc_plug)) continue;
        const int32_t dsp_index = index++;
        if (dsp_index >= PlugCount() || !doc_plug->TakesDocumentValue()) continue;
        UPlug* plug = plugs[static_cast<size_t>(dsp_index)];
        if (doc_plug->IsHostConnect()) {
            CPatchManager* manager = module->GetPatchManager();
            if (manager == nullptr) continue;
            if (PatchParameter_base* control = manager->FindHostControl(doc_plug->GetHostConnectText(), true))
                control->AddConnectedPlug(plug);
            continue;
        }
        plug->SetValueFromText(doc_plug->GetValueText());
    }
}
