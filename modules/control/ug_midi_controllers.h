#pragma once
// "Controllers": channel pressure, pitch bend and four chosen MIDI controllers (14-bit, MSB
// and LSB) as control voltages, each output gliding linearly to a new value over 1/60 s so
// that 7-bit steps do not click. Sleeps while no output moves.
//
// Audio thread: OnMidiData, the smoothing routine, Resume. GUI thread: construction,
// ListInterface, Open.

#include <cstdint>
#include <vector>

#include "engine/smart_output.h"
#include "modules/control/ug_midi_device.h"

class ug_midi_controllers : public ug_midi_device {
public:
    enum pin : int32_t { PN_MIDI_IN = 0, PN_CHANNEL = 1, PN_TYPE = 2, PN_AFTERTOUCH = 6, PN_BENDER = 7, PN_CONTROLLER = 8 };
    static constexpr int32_t kControllers = 4;
    static constexpr int32_t kOutputs = 6;

    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void Open() override;
    void Resume() override;
    void OnMidiData(int32_t size, const uint8_t* bytes) override;
    void ProcessSmoothing(int32_t start, int32_t count);

protected:
    int16_t controller_numbers[kControllers] = {1, 2, 3, 4};

private:
    void SetOutput(int32_t plug_index, float value);
    uint16_t controller_values[kControllers] = {};
    smart_output outputs[kOutputs];  // Aftertouch, Bender, Controller 1 to 4
};
