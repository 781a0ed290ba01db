/*
 * Turns channel-filtered MIDI into six smoothed control outputs. OnMidiData decodes a message and
 * calls SetOutput, which gives one smart_output a new target and installs ProcessSmoothing; that
 * routine runs the outputs and hands over to SleepWhenIdle once they permit it. Open has to come
 * first, since it sets the ramp length and attaches the outputs to their plugs.
 */
#include "modules/control/ug_midi_controllers.h"

#include <new>

#include "engine/UPlug.h"
#include "modules/control/ug_control.h"
#include "registry/pin_list_helpers.h"

ug_base* ug_midi_controllers::CreateInstance() {
    return new (std::nothrow) ug_midi_controllers();
}

void ug_midi_controllers::ListInterface(std::vector<InterfaceObject*>& d) {
    using module_pins::value;
    value(d, &midi_in, u"MIDI In", DR_IN, DT_MIDI, u"0", u"", 0);
    value(d, &channel, u"Channel", DR_IN, DT_ENUM, u"-1", u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16", 0x3,
          u"MIDI Channel");
    const char16_t* defaults[kControllers] = {u"1", u"2", u"3", u"4"};
    // These pins take indices 2 to 5, which puts Aftertouch at 6; changing kControllers means
    // changing the pin enum and kOutputs too.
    for (int32_t i = 0; i < kControllers; ++i)
        value(d, &controller_numbers[i], u"Type", DR_IN, DT_ENUM, defaults[i], ug_control::ControllerList(), 0x1,
              u"Choose which MIDI controller you want converted to a Voltage output");
    module_pins::audio(d, nullptr, u"Aftertouch", DR_OUT, u"", u"", 0);
    module_pins::audio(d, nullptr, u"Bender", DR_OUT, u"", u"", 0);
    for (int32_t i = 0; i < kControllers; ++i) module_pins::audio(d, nullptr, u"Controller", DR_OUT, u"", u"", 0);
}

void ug_midi_controllers::Open() {
    ug_midi_device::Open();
    const int32_t ramp = static_cast<int32_t>(GetSampleRate()) / 60;  // 735 at 44.1 kHz
    for (int32_t i = 0; i < kOutputs; ++i) {
        outputs[i].Init(smart_output::kLinear, ramp);
        outputs[i].Attach(GetPlug(PN_AFTERTOUCH + i));
    }
    for (uint16_t& v : controller_values) v = 0;
    // Comes after the base Open, which selects the sleeping routine and would otherwise win.
    SetProcessRoutine(&ug_midi_controllers::ProcessSmoothing);
}

void ug_midi_controllers::Resume() {
    ug_base::Resume();
    for (int32_t i = kOutputs - 1; i >= 0; --i) outputs[i].RestartFill();
}

void ug_midi_controllers::SetOutput(int32_t plug_index, float value) {
    SetProcessRoutine(&ug_midi_controllers::ProcessSmoothing);
    smart_output& out = outputs[plug_index - PN_AFTERTOUCH];
    out.SetValue(clock, value);
    out.RestartFill();
}

void ug_midi_controllers::OnMidiData(int32_t size, const uint8_t* bytes) {
    const uint8_t type = bytes[0] & 0xF0;
    const int32_t needed = type == 0xD0 ? 2 : 3;
    if (size < needed) return;
    // Data bytes with the top bit set are not MIDI data; such a message is ignored.
    for (int32_t i = 1; i < needed; ++i)
        if (bytes[i] & 0x80) return;
    const int32_t d1 = bytes[1];
    switch (type) {
        case 0xB0: {
            const int32_t d2 = bytes[2];
            // No early exit: two pins set to the same controller both follow it.
            for (int32_t i = 0; i < kControllers; ++i) {
                uint16_t& v = controller_values[i];
                if (d1 == controller_numbers[i]) {
                    // Replaces the upper seven bits and keeps the LSB. The divisor is 127 << 7, so
                    // an MSB of 127 with LSB 0 gives exactly 1.0, and 64 gives 8192 / 16256, about
                    // 0.504.
                    v = static_cast<uint16_t>((v & 0x7F) | d2 << 7);
                    SetOutput(PN_CONTROLLER + i, static_cast<float>(v) / 16256.0f);
                } else if (d1 == controller_numbers[i] + 32 && d1 < 64) {
                    // The LSB number lies 32 above its MSB, so 33 refines controller 1; selected
                    // numbers above 31 have no LSB.
                    v = static_cast<uint16_t>((v & 0x3F80) | d2);
                    SetOutput(PN_CONTROLLER + i, static_cast<float>(v) / 16256.0f);
                }
            }
            break;
        }
        case 0xD0:
            SetOutput(PN_AFTERTOUCH, static_cast<float>(d1) / 127.0f);
            break;
        case 0xE0:
            // Data bytes 0, 64 are the centre and give 0; 0, 0 gives -1.0 and 127, 127 gives 8191
            // / 8192.
            SetOutput(PN_BENDER, static_cast<float>((bytes[2] - 64) * 128 + d1) * (1.0f / 8192.0f));
            break;
        default:
            break;
    }
}

void ug_midi_controllers::ProcessSmoothing(int32_t start, int32_t count) {
    bool may_sleep = true;
    for (int32_t i = kOutputs - 1; i >= 0; --i) outputs[i].Process(start, count, &may_sleep);
    if (may_sleep) SetProcessRoutine(&ug_base::SleepWhenIdle);
}
