/*
 * Formats incoming MIDI messages as readable text and queues it for the GUI. An event's bytes go
 * from HandleEvent through PrintMessage to FormatLine, which builds an ASCII line in a fixed
 * buffer, then widens it to UTF-16 and folds it once if it is long. SendText wraps the result in a
 * "prnt" frame. Open prepares the controller name table that the formatter later reads, so it must
 * run before the first event.
 */
#include "params/ug_midi_monitor.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/EventProcessor.h"
#include "engine/TlAudioMaster.h"
#include "engine/interThreadQue.h"
#include "engine/my_output_stream.h"
#include "params/ControllerRoutines.h"
#include "registry/pin_list_helpers.h"

namespace {

// Counted in characters of the ASCII line, time stamp included. The fold is made at most once,
// which is what lets kMaxText add just 30 units: a line feed, 28 spaces and the final line feed.
constexpr int32_t kLineBreakAt = 40;
constexpr int32_t kContinuationIndent = 28;

// An ASCII text being built in a fixed buffer; what does not fit is cut.
struct line_buffer {
    char text[ug_midi_monitor::kMaxLine];
    int32_t length = 0;

    // The attribute counts the hidden this as argument 1, hence 2 for the format and 3 for the
    // first value.
    void Append(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        if (length >= static_cast<int32_t>(sizeof text) - 1) return;
        va_list args;
        va_start(args, format);
        const int n =
            std::vsnprintf(text + length, sizeof text - static_cast<std::size_t>(length), format, args);
        va_end(args);
        // vsnprintf returns the length the whole text would have had, not what fitted. With length
        // 180 and n 30 the clamp gives 191, the index of the terminator, instead of 210. A
        // negative n (an error) leaves the line as it was.
        if (n > 0) length = std::min(length + n, static_cast<int32_t>(sizeof text) - 1);
    }
};

// The controller's name as printed: from its '-' on, at most 20 characters, when the '-' is
// not the first character; otherwise the whole entry.
void AppendControllerName(line_buffer& line, uint8_t controller) {
    const std::vector<std::u16string>& names = GetControllerNameTable();
    if (controller >= names.size()) return;
    std::u16string_view name = names[controller];
    const std::size_t dash = name.find(u'-');
    if (dash != std::u16string_view::npos && dash != 0) name = name.substr(dash, 20);
    char ascii[64];
    std::size_t n = 0;
    for (; n < name.size() && n < sizeof ascii - 1; ++n)
        ascii[n] = name[n] < 0x80 ? static_cast<char>(name[n]) : '?';
    ascii[n] = '\0';
    line.Append("%s", ascii);
}

// v / 8192 with three decimals as printf's "%.3f" prints it, without the process locale:
// the value is exact in binary, so the thousandths are v * 125 / 1024, rounded half to even.
void AppendBendFraction(line_buffer& line, int32_t v) {
    // The sign is printed separately because a small negative value has a whole part of 0, which
    // would lose it. Example: v = -100 gives q = 12500, thousandths 12 and rest 212, printed as
    // -0.012. A tie: v = 512 gives 62 with rest 512, and 62 is even, so 0.062.
    const int32_t magnitude = v < 0 ? -v : v;
    const int32_t q = magnitude * 125;
    int32_t thousandths = q / 1024;
    const int32_t rest = q % 1024;
    if (rest > 512 || (rest == 512 && (thousandths & 1) != 0)) ++thousandths;
    line.Append("%s%d.%03d", v < 0 ? "-" : "", thousandths / 1000, thousandths % 1000);
}

void AppendDescription(line_buffer& line, int32_t size, const uint8_t* bytes) {
    const uint8_t b0 = bytes[0];
    // Bytes a short message lacks read as 0.
    const uint8_t d1 = size > 1 ? bytes[1] : 0;
    const uint8_t d2 = size > 2 ? bytes[2] : 0;
    uint8_t status = b0 & 0xF0;
    // By MIDI convention a note-on with velocity 0 is a note-off. A note-on cut short before its
    // velocity byte is printed the same way, since d2 is then 0.
    if (status == 0x90 && d2 == 0) status = 0x80;
    switch (status) {
        case 0x00:
            line.Append("Zeros bytes!");
            break;
        case 0x80:
            line.Append("Note Off (%3d,%3d)", d1, d2);
            break;
        case 0x90:
            line.Append("Note On  (%3d,%3d)", d1, d2);
            break;
        case 0xA0:
            line.Append("Poly After-touch (%d, %d)", d1, d2);
            break;
        case 0xB0:
            if (d1 > 127) {
                line.Append("Cntlr: ILEGAL CNTRLR");
            } else {
                line.Append("CC%d %d ", d1, d2);
                AppendControllerName(line, d1);
            }
            break;
        case 0xC0:
            // Program numbers are shown from 1, so data byte 0 prints as 1.
            line.Append("Prg change (%3d)", d1 + 1);
            break;
        case 0xD0:
            line.Append("Channel Pressure (%3d)", d1);
            break;
        case 0xE0: {
            // Centres the 14-bit bend on 0: bytes (0, 64) give 0, (0, 0) give -8192 and (127, 127)
            // give 63 * 128 + 127 = 8191.
            const int32_t v = (d2 - 64) * 128 + d1;
            line.Append("Bender (%.3d) ", v);
            AppendBendFraction(line, v);
            break;
        }
        case 0xF0:
            switch (b0) {
                case 0xF0: {
                    line.Append("SX");
                    // The 20-byte limit bounds the text to 2 + 20 * 3 + 3 = 65 characters, the
                    // figure kMaxLine is based on.
                    const int32_t shown = size < 20 ? size : 20;
                    for (int32_t i = 0; i < shown; ++i) line.Append(" %02X", bytes[i]);
                    if (size > 20) line.Append("...");
                    break;
                }
                case 0xF8:
                    line.Append("CLOCK");
                    break;
                case 0xFA:
                    line.Append("CLOCK - Start");
                    break;
                case 0xFB:
                    line.Append("CLOCK - Continue");
                    break;
                case 0xFC:
                    line.Append("CLOCK - Stop");
                    break;
                default:
                    line.Append("SYSTEM (%x)", b0);
                    break;
            }
            break;
        default:  // 0x10 to 0x70: not a status byte
            line.Append("Byte = %02x %02x %02x", status, d1, d2);
            break;
    }
}

}  // namespace

ug_base* ug_midi_monitor::CreateInstance() {
    return new (std::nothrow) ug_midi_monitor();
}

void ug_midi_monitor::ListInterface(std::vector<InterfaceObject*>& d) {
    using module_pins::value;
    value(d, &midi_in, u"MIDI In", DR_IN, DT_MIDI, u"", u"", 0, u"MIDI Input Plug");
    value(d, &channel, u"Channel", DR_IN, DT_ENUM, u"-1", u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16", 3,
          u"MIDI Channel");
}

void ug_midi_monitor::Open() {
    ug_base::Open();
    BuildControllerNameTable();
    SendText(u"Sound ON");
    SetProcessRoutine(&ug_base::SleepWhenIdle);
}

void ug_midi_monitor::HandleEvent(TessaLoomEvent* e) {
    if (e->type != UET_EVENT_MIDI) {
        ug_base::HandleEvent(e);
        return;
    }
    PrintMessage(e->parm2, static_cast<const uint8_t*>(e->Data()));
}

// The stamp splits the sample time by whole seconds: time 2690101 at rate 44100 is 61 seconds and
// 1 sample, printed as 1:01+00001. A rate of 0 or less is replaced by 1 to avoid dividing by zero.
int32_t ug_midi_monitor::FormatLine(int64_t time, int32_t rate, int32_t size, const uint8_t* bytes,
                                    char16_t* out) {
    if (size <= 0 || bytes == nullptr) return 0;
    if (rate <= 0) rate = 1;
    line_buffer line;
    const int64_t s = time / rate;
    line.Append("%01" PRId64 ":%02" PRId64 "+%05" PRId64 " ", s / 60, s % 60, time % rate);
    // System messages use the low four bits as part of their type, so only other messages get a
    // channel, shown from 1.
    if ((bytes[0] & 0xF0) != 0xF0) line.Append("C%2d ", (bytes[0] & 0x0F) + 1);
    AppendDescription(line, size, bytes);

    int32_t n = 0;
    for (int32_t i = 0; i < line.length; ++i) {
        // A line of exactly 40 characters is not folded, because the index never reaches 40; the
        // 41st character causes the break.
        if (i == kLineBreakAt) {
            out[n++] = u'\n';
            for (int32_t k = 0; k < kContinuationIndent; ++k) out[n++] = u' ';
        }
        out[n++] = static_cast<char16_t>(static_cast<uint8_t>(line.text[i]));
    }
    out[n++] = u'\n';
    return n;
}

void ug_midi_monitor::PrintMessage(int32_t size, const uint8_t* bytes) {
    char16_t text[kMaxText];
    const int32_t n = FormatLine(clock, static_cast<int32_t>(GetSampleRate()), size, bytes, text);
    if (n > 0) SendText(std::u16string_view(text, static_cast<std::size_t>(n)));
}

void ug_midi_monitor::SendText(std::u16string_view text) {
    audio_master_host* host = master != nullptr ? master->Host() : nullptr;
    interThreadQue* queue = host != nullptr ? host->GetDspToGuiQueue() : nullptr;
    if (queue == nullptr) return;
    my_msg_que_output_stream out(queue, handle, "prnt");
    // The declared length must match what writing the text produces: 4 bytes plus 2 for each
    // UTF-16 unit. "Sound ON" has 8 units and declares 20.
    out << static_cast<int32_t>(4 + 2 * text.size()) << text;
    out.Send();
}
