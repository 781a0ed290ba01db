/*
 * Decides from directions and datatypes alone whether two plugs fit one line, and maps datatype
 * codes to fixed words for messages.
 */
#include "registry/PlugJoinRule.h"

#include "registry/InterfaceObject.h"

bool PlugsCanBeJoined(int32_t direction_a, int32_t datatype_a, int32_t direction_b, int32_t datatype_b) {
    // Both comparisons are symmetric, so the two plugs may be given in either order.
    return direction_a != direction_b && datatype_a == datatype_b;
}

const char* PlugKindName(int32_t datatype) {
    switch (datatype) {
        case DT_ENUM: return "list";
        case DT_TEXT: return "text";
        case DT_MIDI: return "MIDI";
        case DT_DOUBLE: return "double";
        case DT_BOOL: return "bool";
        case DT_AUDIO: return "audio";
        case DT_FLOAT: return "float";
        case DT_INT: return "int";
        case DT_BLOB: return "blob";
        default: return "other";
    }
}
