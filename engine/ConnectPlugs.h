#pragma once
// Turning lines into connections while the DSP graph is built (GUI thread, audio stopped).
//
// ConnectPlugs follows redirects, merges a second line into a non-MIDI input through an adder
// ("Float Adder2") and otherwise makes a plain connection. MIDI inputs take any number of
// connections directly.

#include <cstdint>

class ug_base;
class UPlug;
class InterfaceObject;
class Module_Info;

void ConnectPlugs(UPlug* from, UPlug* to);

// A plug for `owner` from a pin description. `bind` lets the plug write into the member the
// description names (only for the module's own descriptions). Pin flag 0x8000 turns the
// direction round.
UPlug* MakePlugFromDescription(ug_base* owner, const InterfaceObject& description, int32_t pin_id, bool bind);
// The same with the member the plug writes into given apart from the description (null: none).
UPlug* MakeBoundPlug(ug_base* owner, const InterfaceObject& description, int32_t pin_id, void* bound_member);

// True for a description that gets no DSP plug: a GUI-only pin (0x400 without 0x8000), a
// variable-plug or auto-duplicate pattern (0x40, 0x8).
bool IsPlugLessDescription(const InterfaceObject& description);

// Installs the build's connecting routine, the hidden-source lookup of UPlug (container's IO
// module, or its parameter setter for parameter pins) and the voice handling of event types 1
// and 23. Called once at start-up (and by tests).
void InstallGraphBuildHooks();

// Link to the patch side: registers a host-connect or parameter pin of an engine-made module
// (made from its module type `info`) with the patch manager. Installed by the patch code at
// start-up; null: such pins get no patch parameter.
extern void (*register_pin_parameter)(ug_base* module, Module_Info* info, UPlug* plug,
                                      const InterfaceObject& description);
