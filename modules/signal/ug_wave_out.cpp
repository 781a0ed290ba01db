#include "modules/signal/ug_wave_out.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/TlAudioMaster.h"
#include "engine/UPlug.h"
#include "registry/pin_list_helpers.h"
#include "modules/signal/source_values.h"
#include "platform/Clock.h"
#include "platform/KeptTakes.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "platform/PluginFolders.h"
#include "platform/RecordingNames.h"
#include "platform/vst2/AEffect.h"

namespace {

// 16-bit sample of the 10 V = 1.0 scale; NaN takes the lower clamp.
inline int16_t To16(float x) {
    const float y = x > 0.999f ? 0.999f : (x >= -0.999f ? x : -0.999f);
    return static_cast<int16_t>(std::lrint(y * 32768.0f));
}

}  // namespace

ug_wave_out::ug_wave_out() {
    flags |= kPolyphonyBarrier;
}

ug_wave_out::~ug_wave_out() {
    deferred_name_.Stop();
    writer_.Abandon();
}

ug_base* ug_wave_out::CreateInstance() {
    return new (std::nothrow) ug_wave_out();
}

ug_base* ug_wave_recorder::CreateInstance() {
    return new (std::nothrow) ug_wave_recorder();
}

namespace {

constexpr char16_t kFileNameNotes[] =
    u"Enter the .WAV filename.  Check the menu 'Audio - Preferences' for the default directory.";

}  // namespace

void ug_wave_out::ListInterface(std::vector<InterfaceObject*>& d) {
    using module_pins::value;
    module_pins::audio(d, &inputs[0], u"Left (Mono)", DR_IN, u"", u"", 0x200);
    module_pins::audio(d, &inputs[1], u"Right", DR_IN, u"", u"", 0x200);
    value(d, &file_name, u"File Name", DR_IN, DT_TEXT, u"Wavefile", u"wav", 0x10, kFileNameNotes);
    value(d, &mode, u"Mode", DR_IN, DT_ENUM, u"1", u"File,Speaker,No Audio", 0,
          u"'File' mode directs output to a WAV file, 'Speaker' to the default DirectSound device");
    value(d, &time_limit, u"Sample Time", DR_IN, DT_DOUBLE, u"4", u"", 0x40000,
          u"Sets length of WAV file, in seconds");
    value(d, &play_when_done, u"Play Wavefile", DR_IN, DT_BOOL, u"0", u"", 0x40000,
          u"Plays sound once it is written to file");
    value(d, &report_stats, u"Report Stats", DR_IN, DT_BOOL, u"0", u"", 0x40000,
          u"After writing to File, shows efficiency statistics");
    value(d, &format, u"Format", DR_IN, DT_ENUM, u"0", u"16 bit, 32 bit float", 0x40000,
          u"Sets the file format");
}

void ug_wave_recorder::ListInterface(std::vector<InterfaceObject*>& d) {
    using module_pins::value;
    module_pins::audio(d, &inputs[0], u"Left (Mono)", DR_IN, u"", u"", 0x200);
    module_pins::audio(d, &inputs[1], u"Right", DR_IN, u"", u"", 0x200);
    value(d, &file_name, u"File Name", DR_IN, DT_TEXT, u"Wavefile", u"wav", 0x10, kFileNameNotes);
    value(d, &format, u"Format", DR_IN, DT_ENUM, u"0", u"16 bit, 32 bit float", 0x40000,
          u"Sets the file format");
    value(d, &time_limit, u"Time Limit", DR_IN, DT_DOUBLE, u"4", u"", 0x40000,
          u"Sets length of WAV file, in seconds");
    value(d, &play_when_done, u"Play Wavefile", DR_IN, DT_BOOL, u"0", u"", 0x40000,
          u"Plays sound once it is written to file");
    value(d, &report_stats, u"Report Stats", DR_IN, DT_BOOL, u"0", u"", 0x40000,
          u"After writing to File, shows efficiency statistics");
}

void ug_wave_out::Open() {
    ug_base::Open();
    deferred_name_.Clear();
    TakeValuesFromSources(*this);
    queued_bytes_ = 0;
    limit_reported_ = error_reported_ = overflow_reported_ = restart_told_ = take_opening_ = false;
    restart_message_ = GetDisplayName() + u" : For change to take effect, Restart sound";
    // Made here for the audio thread, which posts them as they are.
    write_error_message_ = GetDisplayName() + u" : Error writing file";
    limit_message_ = GetDisplayName() + u" : The WAV file has reached its size limit: recording stopped";
    overflow_message_ = GetDisplayName() + u" : The disk did not keep up: part of the recording was lost";
    // What the run opened with, to tell a pin that changes from one that is sent again (a
    // program change); room for any name the audio thread may copy in.
    open_name_.reserve(kMaxFedRecordingName + 1);
    open_name_.assign(file_name, 0, std::min(file_name.size(), open_name_.capacity()));
    open_mode_ = mode;
    open_format_ = format;
    channel_count = GetPlug(PN_RIGHT)->HasLiveConnection() ? 2 : 1;
    switch (mode) {
        case kFile:
            file_format = format;
            bits = format == 0 ? 16 : 32;
            if (bits == 16)
                SetProcessRoutine(&ug_wave_out::Write16);
            else
                SetProcessRoutine(&ug_wave_out::WriteFloat);
            if (file_name.empty() && FedAtRunTime(*this, PN_FILE_NAME)) {
                // The module feeding the name sends it once the sound runs: the take opens
                // then, on a thread of its own, while the ring keeps what is recorded from
                // the name's arrival on.
                writer_.Prepare(RingBytes());
                StartWriting();
                deferred_name_.Start([this](const std::u16string& name) {
                    const bool opened = OpenOutputFile(name, true);
                    if (!opened) writer_.StopAccepting();
                    return opened;
                });
                break;
            }
            if (file_name.empty()) {
                SetProcessRoutine(&ug_base::ProcessNothing);
                break;
            }
            StartWriting();
            if (!OpenOutputFile(file_name, false)) SetProcessRoutine(&ug_base::ProcessNothing);
            break;
        case kSpeaker:
            SetProcessRoutine(&ug_base::ProcessNothing);
            return;
        case kNoAudio:
            SetProcessRoutine(&ug_base::ProcessNothing);
            break;
        default:
            return;
    }
    start_time_ms = static_cast<int64_t>(platform::monotonic_ms());
    open_clock_ = clock;
    // A limit that is not a number or does not fit the clock sets no event.
    const double limit = std::trunc(static_cast<double>(GetSampleRate()) * time_limit);
    if (std::isfinite(limit) && std::fabs(limit) < 9.0e18) {
        const int64_t at = clock + static_cast<int64_t>(limit) - 1;
        AddCallEvent(std::max(at, clock), static_cast<call_routine>(&ug_wave_out::TimeLimitReached));
    }
}

void ug_wave_out::StartWriting() {
    write_pointer = buffer;
    AddCallEvent(clock + 16384 / (channel_count * bits), static_cast<call_routine>(&ug_wave_out::FlushBuffer));
}

std::size_t ug_wave_out::RingBytes() const {
    // Eight seconds of samples: the writer thread has that long to catch up with a burst (or
    // to open a take whose name came late).
    return static_cast<std::size_t>(std::max(262144.0, static_cast<double>(GetSampleRate()) * channel_count * bits / 8 * 8));
}

void ug_wave_out::TakeName() {
    if (file_name.empty()) return;
    // The ring has held the latest samples since the graph opened: those from the start of
    // the host's block the name arrived in are kept for the take, the older ones dropped.
    MoveBufferToRing();
    const int64_t block_start = master != nullptr ? master->BlockStart() : clock;
    const uint64_t frame = static_cast<uint64_t>(channel_count) * bits / 8;
    const uint64_t keep = static_cast<uint64_t>(std::max<int64_t>(clock - block_start, 0)) * frame;
    queued_bytes_ = writer_.KeepNewest(keep);
    if (!deferred_name_.Offer(file_name)) return;
    open_name_.assign(file_name, 0, std::min(file_name.size(), open_name_.capacity()));
    // From here on the ring holds the samples until the take is open.
    take_opening_ = true;
}

bool ug_wave_out::CheckOpeningTake() {
    if (!take_opening_ || !(deferred_name_.Opened() || deferred_name_.Failed())) return true;
    take_opening_ = false;
    deferred_name_.PostMessages([this](const std::u16string& m) {
        if (master != nullptr) master->PostMessageBox(m, 0);
    });
    if (deferred_name_.Opened()) return true;
    write_pointer = nullptr;
    SetProcessRoutine(&ug_base::ProcessNothing);
    return false;
}

void ug_wave_out::Say(const std::u16string& text, bool later) {
    if (later)
        deferred_name_.Say(GetDisplayName() + u" : " + text);
    else
        ShowMessage(text);
}

bool ug_wave_out::OpenOutputFile(const std::u16string& name, bool later) {
    path_.clear();
    const std::u16string folder = GetPluginDataFolder();
    const std::u16string refused =
        folder.empty() ? u" (files are written only inside the plug-in's folder)" : RecordingNameProblem(name, false, later);
    if (!refused.empty()) {
        Say(u"File open error : " + name + refused, later);
        if (master != nullptr) master->SetFaulted();
        return false;
    }
    const std::u16string path = ResolveRecordingPath(name, u"wav");
    // The take's own folder: a name may hold folders ("sub/take").
    platform::make_directories(platform::to_native_path(platform::folder_of(path)));
    if (!wave_file_writer::MayReplace(platform::to_native_path(path))) {
        Say(u"File open error : " + path + platform::take_refusal_text(path, u"WAV file"), later);
        if (master != nullptr) master->SetFaulted();
        return false;
    }
    // Takes that a plug-in which ended without closing left unfinished beside this file.
    const std::string message = platform::leftover_message(
        platform::recover_leftover_takes(platform::to_native_path(path), &wave_file_writer::FinishLeftover));
    if (!message.empty()) Say(platform::utf8_to_utf16(message), later);
    const double rate = GetSampleRate();
    const wave_file_writer::format fmt{static_cast<uint16_t>(file_format == 0 ? 1 : 3),
                                       static_cast<uint16_t>(channel_count), static_cast<uint32_t>(rate),
                                       static_cast<uint16_t>(bits)};
    switch (writer_.Open(platform::to_native_path(path), RingBytes(), fmt)) {
        case wave_file_writer::open_result::opened:
            path_ = path;
            return true;
        case wave_file_writer::open_result::not_created:
            Say(u"File open error : " + path + platform::take_creation_failure_text(path, writer_.OpenProblem()), later);
            break;
        case wave_file_writer::open_result::nothing_written:
            Say(u"Error writing file " + path + u": the disk took nothing, so nothing was recorded", later);
            break;
    }
    if (master != nullptr) master->SetFaulted();
    return false;
}

void ug_wave_out::OnPlugStateChange(int64_t, UPlug* plug, int32_t) {
    // The name the take waited for is no change to restart for.
    if (plug->index == PN_FILE_NAME && deferred_name_.Waiting()) {
        TakeName();
        return;
    }
    // Told once a run, however often the pin moves: the text was made where the graph opened.
    // A value sent again as it was (a program change that keeps it) changes nothing.
    const bool changed = (plug->index == PN_FILE_NAME && file_name != open_name_) ||
                         (plug->index == PN_MODE && (mode != open_mode_ || format != open_format_));
    if (clock > 5 && changed && !restart_told_ && !restart_message_.empty()) {
        restart_told_ = true;
        if (master != nullptr) master->PostMessageBox(restart_message_, 0);
    }
}

float ug_wave_out::GetElapsedSeconds() {
    return static_cast<float>(clock) / GetSampleRate();
}

void ug_wave_out::StopOutput() {
    gain = 0.0f;
    if (master != nullptr) master->SetFaulted();
}

void ug_wave_out::TimeLimitReached() {
    if (master != nullptr) master->SetFaulted();
}

void ug_wave_out::Write16(int32_t start, int32_t count) {
    if (channel_count == 2)
        Write16Block<2>(start, count);
    else
        Write16Block<1>(start, count);
}

void ug_wave_out::WriteFloat(int32_t start, int32_t count) {
    if (channel_count == 2)
        WriteFloatBlock<2>(start, count);
    else
        WriteFloatBlock<1>(start, count);
}

// Both writers fill the buffer in runs that fit its room; a full buffer goes to the writer
// before the next run, should the flush event be late.
template <int C>
void ug_wave_out::Write16Block(int32_t start, int32_t count) {
    constexpr int32_t frame = 2 * C;
    const float* l = inputs[0] + start;
    const float* r = inputs[C - 1] + start;
    while (count > 0) {
        int32_t room = static_cast<int32_t>((buffer + kBufferBytes - write_pointer) / frame);
        if (room == 0) {
            MoveBufferToRing();
            room = kBufferBytes / frame;
        }
        const int32_t n = std::min(count, room);
        int16_t out[kBufferBytes / 2];
        for (int32_t i = 0; i < n; ++i) {
            out[i * C] = To16(l[i]);
            if (C == 2) out[i * C + C - 1] = To16(r[i]);
        }
        std::memcpy(write_pointer, out, static_cast<std::size_t>(n) * frame);
        write_pointer += n * frame;
        l += n;
        r += n;
        count -= n;
    }
}

template <int C>
void ug_wave_out::WriteFloatBlock(int32_t start, int32_t count) {
    constexpr int32_t frame = 4 * C;
    const float* l = inputs[0] + start;
    const float* r = inputs[C - 1] + start;
    while (count > 0) {
        int32_t room = static_cast<int32_t>((buffer + kBufferBytes - write_pointer) / frame);
        if (room == 0) {
            MoveBufferToRing();
            room = kBufferBytes / frame;
        }
        const int32_t n = std::min(count, room);
        float out[kBufferBytes / 4];
        for (int32_t i = 0; i < n; ++i) {
            out[i * C] = l[i];
            if (C == 2) out[i * C + C - 1] = r[i];
        }
        std::memcpy(write_pointer, out, static_cast<std::size_t>(n) * frame);
        write_pointer += n * frame;
        l += n;
        r += n;
        count -= n;
    }
}

void ug_wave_out::MoveBufferToRing() {
    if (write_pointer == nullptr) return;
    uint64_t n = static_cast<uint64_t>(write_pointer - buffer);
    write_pointer = buffer;
    if (n == 0 || !writer_.Accepting()) return;
    if (deferred_name_.Waiting()) {
        // Before the name came only the latest samples matter: the oldest make room.
        if (!writer_.Push(buffer, static_cast<std::size_t>(n))) {
            writer_.KeepNewest(writer_.Capacity() - n);
            writer_.Push(buffer, static_cast<std::size_t>(n));
        }
        return;
    }
    if (queued_bytes_ + n > data_limit_) {
        const uint64_t frame = static_cast<uint64_t>(channel_count) * bits / 8;
        n = queued_bytes_ < data_limit_ ? (data_limit_ - queued_bytes_) / frame * frame : 0;
        queued_bytes_ = data_limit_;
        if (!limit_reported_) {
            limit_reported_ = true;
            if (master != nullptr) master->PostMessageBox(limit_message_, 0);
        }
    } else {
        queued_bytes_ += n;
    }
    if (n == 0 || writer_.Push(buffer, static_cast<std::size_t>(n))) return;
    // Outside real time nobody waits for this block but the render: waiting for the disk (or
    // for a take whose name came late to open) loses nothing, where dropping would cut a hole
    // into the recording's timeline.
    if (!deferred_name_.Failed() && RendersOutsideRealTime() && writer_.PushWaiting(buffer, static_cast<std::size_t>(n), kWriterStallMs))
        return;
    if (!overflow_reported_) {
        overflow_reported_ = true;
        if (master != nullptr) master->PostMessageBox(overflow_message_, 0);
    }
}

// Asked only when the ring is full, so the host is called rarely.
bool ug_wave_out::RendersOutsideRealTime() {
    audio_master_host* host = master != nullptr ? master->Host() : nullptr;
    const intptr_t level =
        host != nullptr ? host->CallHost(audioMasterGetCurrentProcessLevel, 0, 0, nullptr, 0.0f) : 0;
    if (level == kVstProcessLevelOffline || level == kVstProcessLevelUser) return true;
    if (level != kVstProcessLevelUnknown) return false;
    // A host that does not say: more sound made since the start than time went by cannot be
    // real time (a second of margin for the host's own buffering).
    const double rendered_ms = static_cast<double>(clock - open_clock_) * 1000.0 / GetSampleRate();
    const double elapsed_ms = static_cast<double>(static_cast<int64_t>(platform::monotonic_ms()) - start_time_ms);
    return rendered_ms > elapsed_ms + 1000.0;
}

void ug_wave_out::ReportWriterState() {
    if (!error_reported_ && writer_.WriteFailed()) {
        error_reported_ = true;
        // Also on the audio thread: the message was made where the file opened.
        if (master != nullptr) {
            master->PostMessageBox(write_error_message_, 0);
            master->SetFaulted();
        }
    }
}

void ug_wave_out::FlushBuffer() {
    // A take whose name came late and could not be opened records nothing more.
    if (!CheckOpeningTake()) return;
    MoveBufferToRing();
    ReportWriterState();
    AddCallEvent(clock + 16384 / (channel_count * bits),
                 static_cast<call_routine>(&ug_wave_out::FlushBuffer));
}

void ug_wave_out::FinishFile() {
    if (!writer_.IsOpen()) {
        writer_.Abandon();  // a ring that waited for a take which never opened
        return;
    }
    MoveBufferToRing();
    const wave_file_writer::finish_result done = writer_.Finish();
    ReportWriterState();
    const std::u16string temp = platform::utf8_to_utf16(writer_.TempPath());
    switch (done) {
        case wave_file_writer::finish_result::written:
            break;
        case wave_file_writer::finish_result::nothing_recorded:
            // No sample frame: the file of the last run stays as it was. Said when the sound
            // ran (a host that starts and stops the plug-in without a block recorded nothing
            // to speak of).
            if (clock > open_clock_)
                ShowMessage(u"Nothing was recorded into " + path_ +
                            u": the sound stopped before a sample reached it, and the file is left as it was");
            return;
        case wave_file_writer::finish_result::cut_short:
            // "Error writing file" was said when the write failed.
            if (!writer_.KeptAs().empty())
                ShowMessage(u"The disk took only part of the recording of " + path_ + u": that part is kept as " +
                            platform::utf8_to_utf16(writer_.KeptAs()));
            else
                ShowMessage(u"The disk took only part of the recording of " + path_ + u": that part is in " + temp);
            return;
        case wave_file_writer::finish_result::nothing_written:
            ShowMessage(u"Error writing file " + path_ + u": the disk took nothing, so nothing was recorded");
            return;
        case wave_file_writer::finish_result::header_failed:
            ShowMessage(u"Error writing file header: the recording was left in " + temp);
            if (master != nullptr) master->SetFaulted();
            return;
        case wave_file_writer::finish_result::placed_beside:
            ShowMessage(platform::utf8_to_utf16(platform::placed_take_message(writer_.Path(), writer_.PlacedAs())));
            return;
        case wave_file_writer::finish_result::folder_busy:
            ShowMessage(platform::utf8_to_utf16(platform::waiting_take_message(writer_.Path(), writer_.TempPath())));
            if (master != nullptr) master->SetFaulted();
            return;
        case wave_file_writer::finish_result::not_placed:
            ShowMessage(u"Error writing file: " + path_ + u" could not be replaced without losing it; the recording is in " +
                        temp);
            if (master != nullptr) master->SetFaulted();
            return;
    }
    // There is no system sound player to hand the file to; running one through a shell is
    // not an option for a plug-in.
    if (play_when_done) ShowMessage(u"Play Wavefile is not supported: the file is at " + path_);
}

void ug_wave_out::Close() {
    deferred_name_.Stop();
    deferred_name_.PostMessages([this](const std::u16string& m) {
        if (master != nullptr) master->PostMessageBox(m, 0);
    });
    if (deferred_name_.NoNameCame()) {
        ShowMessage(u"Nothing was recorded: no file name reached \"File Name\" while the sound ran");
        if (master != nullptr) master->SetFaulted();
    }
    FinishFile();
    if (report_stats && (mode == kFile || mode == kNoAudio)) {
        const double rendered = static_cast<double>(clock) / GetSampleRate();
        const double elapsed =
            static_cast<double>(static_cast<int64_t>(platform::monotonic_ms()) - start_time_ms) / 1000.0;
        const double efficiency = rendered * 100.0 / elapsed;
        ShowMessage(platform::uformat("%.1f seconds of sound rendered in %.2f s.  Efficiency = %.2f%%\n",
                                      rendered, elapsed, efficiency));
    }
    ug_base::Close();
}
