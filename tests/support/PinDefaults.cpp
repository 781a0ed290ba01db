/*
 * Walks a module's declared pins and gives unconnected audio inputs a static source.
 */
#include "support/PinDefaults.h"

#include <vector>

#include "registry/InterfaceObject.h"
#include "platform/Text.h"
#include "support/TestGraph.h"

void FeedPinDefaults(TestGraph& graph, ug_base* module) {
    std::vector<InterfaceObject*> list;
    module->ListInterface(list);
    for (int32_t i = 0; i < static_cast<int32_t>(list.size()); ++i) {
        const InterfaceObject* d = list[static_cast<std::size_t>(i)];
        if (i < module->PlugCount() && d->GetDatatype() == DT_AUDIO && d->GetDirection() == DR_IN) {
            // The position in the list doubles as the plug number. A default text of "5" feeds
            // 0.5.
            UPlug* plug = module->GetPlug(i);
            if (!plug->IsConnected())
                graph.Static(module, i, static_cast<float>(platform::parse_double(d->GetValueText()) / 10.0));
        }
    }
    // The descriptors in the list belong to this function.
    for (InterfaceObject* d : list) delete d;
}
