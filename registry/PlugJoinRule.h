#pragma once
// PlugJoinRule: which two plugs a line may join, and the names of plug kinds in messages. The
// loader refuses a project holding a line against the rule, and the description compiler
// refuses such a line before it writes a project, by this one rule.

#include <cstdint>

// A line joins one output and one input of the same datatype (audio to audio, MIDI to MIDI,
// a float to a float...); no datatype converts into another along a line.
bool PlugsCanBeJoined(int32_t direction_a, int32_t datatype_a, int32_t direction_b, int32_t datatype_b);

// A datatype's name in messages and listings: "audio", "MIDI", "float", "list", ...
const char* PlugKindName(int32_t datatype);
