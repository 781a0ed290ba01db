#include "modules/signal/source_values.h"

#include <cstdint>
#include <string>

#include "engine/UPlug.h"
#include "engine/ug_base.h"

void TakeValuesFromSources(ug_base& module) {
    for (UPlug* plug : module.plugs) {
        if (plug->direction != UPlug::DR_IN || plug->value == nullptr || !plug->IsConnected()) continue;
        const UPlug* source = plug->connections.front()->from;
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
