#pragma once
// Small shared routines for MIDI controllers and parameter fields: 14-bit controller values
// built from MSB and LSB data bytes, controller scaling, a bool with hysteresis, the test
// for per-key controller kinds, the process-wide table of the 128 controller names, and the
// datatype and byte-size tables of the parameter fields.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/LogicLevel.h"  // the bool with hysteresis (FloatToBoolWithHysteresis)

// The low 7 bits of a 14-bit controller value replaced by the data byte. Only the data
// byte's 7 bits are used, so a stray status byte cannot spill into the MSB.
void SetLsbOf14Bit(int16_t& value, uint8_t data);
// The high 7 bits replaced by the data byte (its 7 bits).
void SetMsbOf14Bit(int16_t& value, uint8_t data);
// The same two operations on the RPN/NRPN data-entry value.
inline void SetDataEntryLsb(int16_t& value, uint8_t data) {
    SetLsbOf14Bit(value, data);
}
inline void SetDataEntryMsb(int16_t& value, uint8_t data) {
    SetMsbOf14Bit(value, data);
}

// value / 16256: 16256 = 127 x 128, so an MSB of 127 with an LSB of 0 gives exactly 1.0.
float ControllerValueToFloat(int16_t value);

// True for the per-key kinds (top byte of an automation_source_id above 0x12).
bool IsPolyphonicControllerKind(int32_t kind);

// The datatype code of a parameter field (1 text, 4 bool, 6 float, 8 int), or -1 when the
// field has the parameter's own datatype or is unknown.
int32_t HostParameterFieldDatatype(int32_t field);
// The fixed byte size of a parameter field, or -1 when it varies or is the parameter's own.
int32_t HostParameterFieldSize(int32_t field);

// Fills the controller name table once per process; later calls change nothing. Safe to
// call from several plug-in instances.
void BuildControllerNameTable();
// The 128 controller names (built on first use).
const std::vector<std::u16string>& GetControllerNameTable();
