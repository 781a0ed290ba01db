#pragma once
// "Monitor": a diagnostic module. It passes "Signal in" unchanged to "Signal Out" and prints
// what it sees into the text console of its panel ("prnt" messages on the DSP-to-GUI queue):
// the input's state changes with its voltage, breaches of the static-signal contract (a
// static input whose value changes, a static notice that changed nothing, no state at start),
// periodic readings of the input voltage or of the count of denormal samples, and every MIDI
// message that reaches "MIDI In". Switching "Engine Overload test" on stalls the audio thread
// for 300 ms, once per switch-on, on purpose; everything else is wait-free.
//
// Threads: construction, ListInterface and Open on the GUI thread (audio stopped); the rest on
// the audio thread. Texts are formatted into fixed buffers: nothing allocates after Open.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/ug_base.h"

class ug_monitor : public ug_base {
public:
    enum pin : int32_t {
        PN_MIDI_IN = 0,
        PN_CHANNEL = 1,
        PN_SIGNAL_IN = 2,
        PN_SIGNAL_OUT = 3,
        PN_PRINT_TIME = 4,
        PN_PRINT_INPUT_STATUS = 5,
        PN_PRINT_TICK = 6,
        PN_DISP_MODE = 7,
        PN_USE_TRACE = 8,
        PN_OVERLOAD_TEST = 9,
    };
    enum display_mode : int16_t {
        DM_FUNC_LIST = 0,
        DM_FUNC_CHANGES = 1,
        DM_IN_VOLTAGE = 2,
        DM_DENORMALS = 3
    };
    // Values of the input status beside the plug states.
    static constexpr int32_t kStaticChecked = 0;  // static, first sample checked
    static constexpr int32_t kStaticFirst = 1;    // static from this sample on, not checked yet
    static constexpr int32_t kStreaming = 2;
    static constexpr int32_t kNoStatusYet = -1000;
    static constexpr int32_t kMissingStatusReported = -1001;
    static constexpr int32_t kOverloadMilliseconds = 300;
    // Longest text of one "prnt" message (a SysEx line is the longest the module makes).
    static constexpr int32_t kMaxText = 160;

    // Links set once at start-up by the code that owns them (GUI thread).
    struct services {
        // The 128 MIDI controller names; missing: controllers print their number.
        const std::vector<std::u16string>& (*controller_names)() = nullptr;
        // Stalls the calling thread; the operating system's sleep unless a test replaces it.
        void (*stall)(int32_t milliseconds) = nullptr;
    };
    static services& Services();

    ug_monitor();
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void HandleEvent(TessaLoomEvent* e) override;
    void OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) override;
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void Open() override;

    void Passthrough(int32_t start, int32_t count);
    void Tick();
    void PeriodicPrint();
    // Sends one "prnt" message with the text (ASCII).
    void Print(const char* text);
    // Prints the time stamp of sample time `now`: "m:ss+rrrrr ".
    void PrintTimeStamp(int64_t now);
    void MidiToText(int32_t size, const uint8_t* bytes);

    // The time stamp text of a sample time at a rate (the rate truncated to an integer).
    static int FormatTimeStamp(char* out, std::size_t size, int64_t now, float sample_rate);
    // The message text of one MIDI message (without time stamp and line feed).
    static int FormatMidi(char* out, std::size_t size, int32_t length, const uint8_t* bytes,
                          const std::vector<std::u16string>* controller_names);

    int32_t DenormalCount() const { return denormal_count; }
    int32_t InputStatus() const { return input_status; }

private:
    int16_t channel = -1;
    int16_t midi_placeholder = 0;
    int16_t display_mode = DM_IN_VOLTAGE;
    int32_t shown_state = 0;
    float* input = nullptr;
    float* output = nullptr;
    int32_t denormal_count = 0;
    int32_t printed_denormal_count = -1;
    bool print_input_status = true;
    bool print_tick_processing = false;
    bool use_trace_window = false;
    int32_t print_interval = 0;
    double print_time = 0.0;
    int32_t last_shown_state = 0;
    int32_t tick_interval = 0;
    float printed_voltage = 0.0f;
    float previous_input = 0.0f;
    int32_t input_status = kNoStatusYet;
    bool engine_overload_test = false;
    const std::vector<std::u16string>* controller_names = nullptr;
};
