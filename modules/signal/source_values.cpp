/*
 * Reads the pins joined to a module's inputs directly, ahead of the events that would deliver
 * their values. One function copies upstream values into the inputs' own storage, the other tells
 * whether an input can still change later; both look only at an input's first connection.
 */
#include "modules/signal/source_values.h"

#include <cstdint>
#include <string>

#include "engine/UPlug.h"
#include "engine/ug_io_mod.h"
#include "engine/ug_base.h"

void TakeValuesFromSources(ug_base& module) {
    for (UPlug* plug : module.plugs) {
        if (plug->direction != UPlug::DR_IN || plug->value == nullptr || !plug->IsConnected()) continue;
        const UPlug* source = plug->connections.front()->from;
        // The casts below rely on the input's datatype to read an untyped pointer, so a source of
        // another type is skipped and the input keeps its value.
        if (source == nullptr || source->value == nullptr || source->datatype != plug->datatype) continue;
        switch (plug->datatype) {
            case UPlug::DT_TEXT:
                plug->TextValue() = *static_cast<const std::u16string*>(source->value);
                break;
            case UPlug::DT_ENUM:
                plug->EnumValue() = *static_cast<const int16_t*>(source->value);
                break;
            case UPlug::DT_DOUBLE:
                plug->DoubleValue() = *static_cast<const double*>(source->value);
                break;
            case UPlug::DT_BOOL:
                plug->BoolValue() = *static_cast<const bool*>(source->value);
                break;
            default:
                break;
        }
    }
}

bool FedAtRunTime(const ug_base& module, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= module.plugs.size()) return false;
    const UPlug* plug = module.plugs[static_cast<std::size_t>(index)];
    if (plug == nullptr || !plug->IsConnected()) return false;
    if ((plug->flags & UPlug::kParameter) != 0) return true;
    const UPlug* source = plug->connections.front()->from;
    // Only a source owned by a ug_io_mod gives false here; a missing source counts as fed.
    return source == nullptr || dynamic_cast<const ug_io_mod*>(source->owner) == nullptr;
}
