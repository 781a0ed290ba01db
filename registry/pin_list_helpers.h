#pragma once
// Small helpers for the ListInterface routines of the built-in modules: one call per pin,
// so a module's pin table reads as one block next to its process routines.
//
// Pin descriptions are made on the GUI thread (registry or graph build); the caller owns the
// appended objects.

#include <cstdint>
#include <string_view>
#include <vector>

#include "registry/InterfaceObject.h"

namespace module_pins {

// An audio pin bound to a sample-pointer member (input: the block read; output: the module's
// own block). `member` may be null for pins read through the plug list (adders).
inline void audio(std::vector<InterfaceObject*>& list, float** member, std::u16string_view name,
                  int32_t direction, std::u16string_view default_text, std::u16string_view range,
                  uint32_t flags, std::u16string_view notes = {}) {
    list.push_back(new InterfaceObject(nullptr, DT_AUDIO, name, direction, DT_AUDIO, default_text, range,
                                       flags, notes, static_cast<void*>(member)));
}

// A pin of any other datatype bound to the member that holds its value (enum: int16,
// bool: one byte, int: int32, float, double, text: std::u16string). `member` may be null.
inline void value(std::vector<InterfaceObject*>& list, void* member, std::u16string_view name,
                  int32_t direction, int32_t datatype, std::u16string_view default_text,
                  std::u16string_view metadata, uint32_t flags, std::u16string_view notes = {}) {
    list.push_back(new InterfaceObject(nullptr, datatype, name, direction, datatype, default_text, metadata,
                                       flags, notes, member));
}

}  // namespace module_pins
