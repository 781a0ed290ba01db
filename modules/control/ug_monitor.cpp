/*
 * Copies an audio input to an output while writing a text log of what arrives: state changes,
 * samples that contradict the last announced state, periodic readings and MIDI messages. Plug
 * state changes set a status against which the per-sample loop checks the signal, comparing each
 * sample with the one before it, across block borders too. Two call events, a tick for the panel
 * and an optional periodic print, start in Open and keep themselves alive by queuing their own
 * successor. The texts leave through Print as messages on the DSP-to-GUI queue.
 */
#include "modules/control/ug_monitor.h"

#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#include "engine/TlAudioMaster.h"
#include "engine/UPlug.h"
#include "engine/interThreadQue.h"
#include "engine/my_output_stream.h"
#include "platform/Text.h"
#include "registry/pin_list_helpers.h"

namespace {

// Four characters packed with the first in the highest byte: 0x70726E74. The shifts are done
// unsigned and converted once at the end.
constexpr int32_t kPrntId = static_cast<int32_t>((uint32_t('p') << 24) | (uint32_t('r') << 16) |
                                                 (uint32_t('n') << 8) | uint32_t('t'));

void SleepFor(int32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Appends formatted text at `at`, keeping the buffer terminated; returns the new length.
template <class... A>
int Append(char* out, std::size_t size, int at, const char* fmt, A... args) {
    // A position at or past the end writes nothing and comes back unchanged, so a chain of calls
    // can go on after the buffer is full, and the size left below cannot wrap around.
    if (at < 0 || static_cast<std::size_t>(at) >= size) return at;
    return at + static_cast<int>(
                    platform::format_into(out + at, size - static_cast<std::size_t>(at), fmt, args...));
}

}  // namespace

ug_monitor::services& ug_monitor::Services() {
    // Built on the first call and handed out by reference, so start-up code can fill in or replace
    // the links. Without that, controllers have no names and the stall is a real sleep.
    static services s{nullptr, &SleepFor};
    return s;
}

ug_monitor::ug_monitor() {
    // The monitor sees a voice's signal as it is: no automatic voice mute on lines into it.
    flags |= kTakesVoiceSignals;
}

ug_base* ug_monitor::CreateInstance() {
    // A failed allocation yields null instead of an exception.
    return new (std::nothrow) ug_monitor();
}

// The pins are registered in the order of enum pin, which OnPlugStateChange and GetPlug rely on; a
// new pin needs the same place in both.
void ug_monitor::ListInterface(std::vector<InterfaceObject*>& d) {
    module_pins::value(d, &midi_placeholder, u"MIDI In", DR_IN, DT_MIDI, u"", u"", 0, u"MIDI Input Plug");
    module_pins::value(d, &channel, u"Channel", DR_IN, DT_ENUM, u"-1",
                       u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16", 0x3, u"MIDI Channel");
    module_pins::audio(d, &input, u"Signal in", DR_IN, u"0", u"", 0x200,
                       u"Signal to Monitor, passed direct through to Output");
    module_pins::audio(d, &output, u"Signal Out", DR_OUT, u"", u"", 0);
    module_pins::value(d, &print_time, u"Print Time", DR_IN, DT_DOUBLE, u"0", u"", 0x40000,
                       u"Time in seconds between debug window printouts. (0 for none");
    module_pins::value(d, &print_input_status, u"Print Input Stat Changes", DR_IN, DT_BOOL, u"1", u"",
                       0x40000, u"Print changes in input status to debug window");
    module_pins::value(d, &print_tick_processing, u"Print 'tick' processing", DR_IN, DT_BOOL, u"0", u"",
                       0x40000, u"Prints debug info for every processed sample (passthru routine)");
    // The list entries follow the order of enum display_mode, so the default 2 is the input
    // voltage.
    module_pins::value(d, &display_mode, u"Disp Mode", DR_IN, DT_ENUM, u"2",
                       u"Func List, Func Changes, In Voltage, Denormal Count", 0);
    module_pins::value(d, &use_trace_window, u"Use Trace Window", DR_IN, DT_BOOL, u"0", u"", 0x40000,
                       u"Prints debug information to the debugger's trace window");
    module_pins::value(d, &engine_overload_test, u"Engine Overload test", DR_IN, DT_BOOL, u"0", u"", 0x40000,
                       u"Overloads audio engine briefly when pressed");
}

void ug_monitor::Open() {
    ug_base::Open();
    // The table is looked up once and only its address is kept, so it must outlive the module; a
    // link set after Open does not reach this instance.
    controller_names = Services().controller_names != nullptr ? &Services().controller_names() : nullptr;
    SetProcessRoutine(&ug_monitor::Passthrough);
    const int32_t rate = static_cast<int32_t>(GetSampleRate());
    // A tenth of a second: 4410 samples at 44100 Hz.
    tick_interval = rate / 10;
    if (tick_interval < 1) tick_interval = 1;  // a rate below 10 Hz would re-queue at once forever
    // Half a second at 44100 Hz gives 22050 samples. The upper bound is the largest float below
    // 2^31, so the conversion to int32_t cannot overflow. The interval is worked out only here; a
    // later change of the print time does not alter it.
    const float interval = GetSampleRate() * static_cast<float>(print_time);
    // Out-of-range and NaN intervals mean no periodic print.
    print_interval = interval >= 1.0f && interval < 2147483520.0f ? static_cast<int32_t>(interval) : 0;
    if (print_interval > 0)
        AddCallEvent(clock + print_interval, static_cast<call_routine>(&ug_monitor::PeriodicPrint));
    AddCallEvent(clock + tick_interval, static_cast<call_routine>(&ug_monitor::Tick));
    Print("Open");
}

void ug_monitor::Print(const char* text) {
    if (master == nullptr) return;
    audio_master_host* host = master->Host();
    interThreadQue* queue = host != nullptr ? host->GetDspToGuiQueue() : nullptr;
    if (queue == nullptr) return;
    // Text beyond kMaxText characters is cut. The cast through unsigned char keeps bytes from 0x80
    // up from being sign-extended.
    char16_t wide[kMaxText];
    int32_t n = 0;
    for (; n < kMaxText && text[n] != '\0'; ++n)
        wide[n] = static_cast<char16_t>(static_cast<unsigned char>(text[n]));
    my_msg_que_output_stream out(queue, handle, kPrntId);
    // The byte length covers the count field and the UTF-16 text, which goes without a terminator:
    // "Open" has n = 4 and a length of 4 + 8 = 12.
    out << static_cast<int32_t>(4 + 2 * n) << n;
    out.Write(wide, 2 * n);
    out.Send();
}

// Sample time 2911100 at 44100 Hz is 66 whole seconds and 500 samples, which prints as "1:06+00500
// ". A rate that truncates to 0 counts as 1, to avoid dividing by zero.
int ug_monitor::FormatTimeStamp(char* out, std::size_t size, int64_t now, float sample_rate) {
    uint64_t rate = static_cast<uint64_t>(static_cast<int64_t>(sample_rate));
    if (rate == 0) rate = 1;
    const uint64_t t = static_cast<uint64_t>(now);
    const uint64_t s = t / rate;
    const uint64_t r = t % rate;
    return static_cast<int>(platform::format_into(out, size, "%01d:%02d+%05d ", static_cast<int>(s / 60),
                                                  static_cast<int>(s % 60), static_cast<int>(r)));
}

void ug_monitor::PrintTimeStamp(int64_t now) {
    char text[40];
    FormatTimeStamp(text, sizeof text, now, GetSampleRate());
    Print(text);
}

void ug_monitor::Passthrough(int32_t start, int32_t count) {
    const float* in = input + start;
    float* out = output + start;
    for (int32_t i = 0; i < count; ++i) {
        const float x = in[i];
        uint32_t bits;
        // Copying the bytes gives the bit pattern without breaking the aliasing rules.
        std::memcpy(&bits, &x, sizeof bits);
        if (x != 0.0f && (bits & 0x7ff00000u) == 0) ++denormal_count;
        // Written as a negated equality so that a NaN, which equals nothing, counts as a change
        // even when it is held.
        const bool changed = !(x == previous_input);
        // Lets through kStaticChecked, kStaticFirst and kNoStatusYet. kMissingStatusReported lies
        // one below kNoStatusYet and so stays out.
        if (input_status != kStreaming && input_status >= kNoStatusYet) [[unlikely]] {
            char text[kMaxText];
            const int64_t now = clock + i;
            if (input_status == kNoStatusYet) {
                // Moving to a status that fails the outer test makes this report appear once, not
                // at each sample.
                input_status = kMissingStatusReported;
                Print("Inp Status ERR. No Status received at startup.");
            } else if (input_status == kStaticFirst) {
                // The first sample after the notice equals the last one before it, so the notice
                // announced nothing new.
                if (!changed) {
                    PrintTimeStamp(now);
                    platform::format_into(text, sizeof text, "Unnesc ST_STATIC. Input %.2f V ->  %.2f V",
                                          previous_input * 10.0, x * 10.0);
                    Print(text);
                }
            } else if (input_status == kStaticChecked && changed) {
                // The status stays as it is, so each further change during the static period is
                // reported again.
                PrintTimeStamp(now);
                platform::format_into(text, sizeof text, "Stat-ERR. Input %.4f V -> %.4f V",
                                      previous_input * 10.0, x * 10.0);
                Print(text);
            }
            // Done after the checks above, so the first static sample may differ from its
            // predecessor without an error; from the next one on, a change is a breach.
            if (input_status == kStaticFirst) input_status = kStaticChecked;
        }
        // Kept up while streaming too, so the first sample after a static notice is compared with
        // the last streamed one.
        previous_input = x;
        out[i] = x;
    }
}

void ug_monitor::OnPlugStateChange(int64_t, UPlug* plug, int32_t state) {
    if (plug->index == PN_SIGNAL_IN) {
        // A new state: the first sample after it is checked against the one before.
        input_status = state == ST_STOP ? kStaticFirst : state;
        if (print_input_status) {
            PrintTimeStamp(clock);
            char text[kMaxText];
            platform::format_into(text, sizeof text, "Inp %s.   %.3g V", GetStatString(state),
                                  plug->GetCurrentSample() * 10.0);
            Print(text);
            shown_state = state;
            SendRefresh();
        }
        // The output is a copy of the input and takes over its state, whether or not printing is
        // on.
        GetPlug(PN_SIGNAL_OUT)->SetState(clock, state);
    } else if (plug->index == PN_OVERLOAD_TEST) {
        // Deliberate: the user asked to see how the host copes with a late audio thread.
        if (engine_overload_test && Services().stall != nullptr) Services().stall(kOverloadMilliseconds);
    }
}

void ug_monitor::Tick() {
    // Catches changes since the last tick, including the one the line below makes.
    if (shown_state != last_shown_state) {
        SendRefresh();
        last_shown_state = shown_state;
    }
    // A static notice is shown for one tick and then settles to stopped; the next tick sees the
    // difference and refreshes the panel once more.
    if (shown_state == ST_STATIC) shown_state = ST_STOP;
    AddCallEvent(clock + tick_interval, static_cast<call_routine>(&ug_monitor::Tick));
}

// Prints only when the reading differs from the last one printed. The display mode is read anew on
// each call, and the modes that print nothing still re-queue, so a switch of mode takes effect at
// the next period.
void ug_monitor::PeriodicPrint() {
    char text[kMaxText];
    if (display_mode == DM_IN_VOLTAGE) {
        const float v = GetPlug(PN_SIGNAL_IN)->GetCurrentSample();
        // The printed value starts at 0, so an input resting at 0 V prints nothing until it moves.
        if (!(v == printed_voltage)) {
            printed_voltage = v;
            platform::format_into(text, sizeof text, "%f Volts\n", v * 10.0);
            Print(text);
        }
    } else if (display_mode == DM_DENORMALS) {
        // The printed count starts at -1, so the first report comes even when the count is 0.
        if (denormal_count != printed_denormal_count) {
            printed_denormal_count = denormal_count;
            platform::format_into(text, sizeof text, "%d Denormals\n", denormal_count);
            Print(text);
        }
    }
    AddCallEvent(clock + print_interval, static_cast<call_routine>(&ug_monitor::PeriodicPrint));
}

void ug_monitor::HandleEvent(TessaLoomEvent* e) {
    if (e->type != UET_EVENT_MIDI) {
        ug_base::HandleEvent(e);
        return;
    }
    const int32_t size = e->parm2;
    const auto* bytes = static_cast<const uint8_t*>(e->Data());
    // Drops empty messages, so the formatter gets at least one byte.
    if (size <= 0 || bytes == nullptr) return;
    MidiToText(size, bytes);
}

int ug_monitor::FormatMidi(char* out, std::size_t size, int32_t length, const uint8_t* bytes,
                           const std::vector<std::u16string>* names) {
    // Bytes past the end of a short message read as 0 instead of being fetched.
    const int b0 = length > 0 ? bytes[0] : 0;
    const int b1 = length > 1 ? bytes[1] : 0;
    const int b2 = length > 2 ? bytes[2] : 0;
    int s = b0 & 0xF0;
    // By MIDI convention a note-on with velocity 0 is a note-off: 90 3C 00 prints "Note Off ( 60,
    // 0)".
    if (s == 0x90 && b2 == 0) s = 0x80;
    switch (s) {
        case 0x90:
            return Append(out, size, 0, "Note On  (%3d,%3d)", b1, b2);
        case 0x80:
            return Append(out, size, 0, "Note Off (%3d,%3d)", b1, b2);
        case 0xA0:
            return Append(out, size, 0, "Patern (%d)", b1);
        case 0xB0: {
            // The name cut to 20 characters; controllers beyond the table print their number.
            char name[24];
            int n = 0;
            if (names != nullptr && static_cast<std::size_t>(b1) < names->size()) {
                const std::u16string& w = (*names)[static_cast<std::size_t>(b1)];
                // Stops at 20 characters, which leaves room in name for the terminator; characters
                // outside ASCII become '?'.
                for (; n < 20 && static_cast<std::size_t>(n) < w.size(); ++n)
                    name[n] = w[static_cast<std::size_t>(n)] < 0x80
                                  ? static_cast<char>(w[static_cast<std::size_t>(n)])
                                  : '?';
                name[n] = '\0';
            } else {
                platform::format_into(name, sizeof name, "%3d", b1);
            }
            // Without a name table, B0 07 64 prints "Control (  7 0x64 )".
            return Append(out, size, 0, "Control (%s 0x%02x )", name, b2);
        }
        case 0xC0:
            return Append(out, size, 0, "Prg change (%3d)", b1);
        case 0xD0:
            return Append(out, size, 0, "Channel Pressure (%3d)", b1);
        case 0xE0:
            return Append(out, size, 0, "Bender (%3d)", b1);
        case 0xF0:
            // System messages carry their kind in the low four bits, which the mask removed, so
            // the whole first byte decides here.
            switch (b0) {
                case 0xF0: {
                    int at = Append(out, size, 0, "SYSEX");
                    // Shows at most 10 bytes, the leading F0 included, so the longest text is 5 +
                    // 10 * 3 + 3 = 38 characters.
                    const int32_t shown = length < 10 ? length : 10;
                    for (int32_t i = 0; i < shown; ++i) at = Append(out, size, at, " %02X", bytes[i]);
                    if (length > 10) at = Append(out, size, at, "...");
                    return at;
                }
                case 0xF8:
                    return Append(out, size, 0, "CLOCK");
                case 0xFA:
                    return Append(out, size, 0, "CLOCK - Start");
                case 0xFB:
                    return Append(out, size, 0, "CLOCK - Continue");
                case 0xFC:
                    return Append(out, size, 0, "CLOCK - Stop");
                default:
                    return Append(out, size, 0, "SYSTEM (%x)", b0);
            }
        case 0x00:
            return Append(out, size, 0, "Zeros bytes!");
        default:
            return Append(out, size, 0, "Byte = %02x %02x %02x", s, b1, b2);
    }
}

void ug_monitor::MidiToText(int32_t size, const uint8_t* bytes) {
    char text[kMaxText];
    int at = FormatTimeStamp(text, sizeof text, clock, GetSampleRate());
    // Continues right behind the time stamp with the room that is left, so stamp, message and line
    // feed go out as a single message.
    at += FormatMidi(text + at, sizeof text - static_cast<std::size_t>(at), size, bytes, controller_names);
    Append(text, sizeof text, at, "\n");
    Print(text);
}
