#include "modules/control/ug_midi_recorder.h"

#include <new>

#include "engine/EventProcessor.h"
#include "engine/TlAudioMaster.h"
#include "engine/UPlug.h"
#include "engine/midi_output.h"
#include "engine/ug_io_mod.h"
#include "modules/signal/source_values.h"
#include "platform/KeptTakes.h"
#include "platform/Path.h"
#include "platform/PluginFolders.h"
#include "platform/RecordingNames.h"
#include "platform/Text.h"
#include "registry/pin_list_helpers.h"

namespace {

// The largest delta a 4-byte variable-length quantity holds (74 hours); readers refuse longer
// quantities, so a longer silence is shortened to this.
constexpr uint32_t kMaxDelta = 0x0FFFFFFF;

}  // namespace

ug_midi_recorder::ug_midi_recorder() {
    SetProcessRoutine(&ug_base::SleepWhenIdle);
}

ug_midi_recorder::~ug_midi_recorder() {
    deferred_name_.Stop();
    writer_.Abandon();
}

ug_base* ug_midi_recorder::CreateInstance() {
    return new (std::nothrow) ug_midi_recorder();
}

void ug_midi_recorder::ListInterface(std::vector<InterfaceObject*>& d) {
    using module_pins::value;
    value(d, &file_name, u"File Name", DR_IN, DT_TEXT, u"tessalo", u"mid", 0x10, u"A MIDI (*.mid) file.");
    value(d, &midi_in, u"MIDI In", DR_IN, DT_MIDI, u"", u"", 0);
    value(d, &channel, u"Channel", DR_IN, DT_ENUM, u"-1", u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16", 3,
          u"MIDI Channel");
}

void ug_midi_recorder::OnPlugStateChange(int64_t, UPlug* plug, int32_t) {
    // Only the name the take waited for is taken: any other change waits for the next Open.
    if (plug->index != PN_FILE_NAME || !deferred_name_.Waiting() || !deferred_name_.Offer(file_name)) return;
    // The messages of the host's block the name arrived in, held meanwhile, open the take.
    if (master != nullptr && held_block_ == master->BlockStart())
        for (int32_t i = 0; i < held_count_; ++i) WriteEvent(held_[i].time, held_[i].bytes, held_[i].size);
    held_count_ = 0;
}

void ug_midi_recorder::Open() {
    ug_base::Open();
    SetProcessRoutine(&ug_base::SleepWhenIdle);
    deferred_name_.Clear();
    TakeValuesFromSources(*this);
    path_ready_ = true;
    held_count_ = 0;
    held_block_ = -1;
    path_.clear();
    byte_count = 0;
    last_time = 0;
    overflow_ = false;
    own_midi_skipped_at_ = -1;
    if (file_name.empty() && FedAtRunTime(*this, PN_FILE_NAME)) {
        // The module feeding the name sends it once the sound runs: the take opens then, on a
        // thread of its own, while the writer's ring keeps what arrives from the name on.
        path_ready_ = false;
        writer_.Prepare();
        deferred_name_.Start([this](const std::u16string& name) {
            const bool opened = OpenFile(name, true) == 0;
            if (!opened) writer_.StopAccepting();
            return opened;
        });
        return;
    }
    OpenFile();
}

void ug_midi_recorder::PostDeferredMessages() {
    deferred_name_.PostMessages([this](const std::u16string& m) {
        if (master != nullptr) master->PostMessageBox(m, 0);
    });
}

void ug_midi_recorder::Close() {
    deferred_name_.Stop();
    PostDeferredMessages();
    if (deferred_name_.NoNameCame()) {
        ShowMessage(u"Nothing was recorded: no file name reached \"File Name\" while the sound ran");
        if (master != nullptr) master->SetFaulted();
    }
    CloseFile();
    ug_base::Close();
}

// A name is the project's own when the pin has no source, or when its source is the hidden
// value source the project's stored value made and no patch parameter drives the pin.
bool ug_midi_recorder::NameMayLeavePluginFolder() const {
    const UPlug* plug = plugs.size() > PN_FILE_NAME ? plugs[PN_FILE_NAME] : nullptr;
    if (plug == nullptr || !plug->IsConnected()) return true;
    if ((plug->flags & UPlug::kParameter) != 0) return false;
    const UPlug* source = plug->connections.front()->from;
    return source != nullptr && dynamic_cast<const ug_io_mod*>(source->owner) != nullptr;
}

int32_t ug_midi_recorder::OpenFile() {
    return OpenFile(file_name, false);
}

void ug_midi_recorder::Say(const std::u16string& text, bool later) {
    if (later)
        deferred_name_.Say(GetDisplayName() + u" : " + text);
    else
        ShowMessage(text);
}

int32_t ug_midi_recorder::OpenFile(const std::u16string& name, bool later) {
    path_.clear();
    if (name.empty()) {
        Say(u"File open error : ", later);
        if (master != nullptr) master->SetFaulted();
        return 1;
    }
    const bool relative = name.find(u':') == std::u16string::npos && name.front() != u'/' &&
                          name.front() != u'\\';
    const std::u16string folder = GetPluginDataFolder();
    const std::u16string refused = relative && folder.empty()
                                       ? u" (files are written only inside the plug-in's folder)"
                                       : RecordingNameProblem(name, NameMayLeavePluginFolder(), later);
    if (!refused.empty()) {
        Say(u"File open error : " + name + refused, later);
        if (master != nullptr) master->SetFaulted();
        return 1;
    }
    const std::u16string path = ResolveRecordingPath(name, u"mid");
    // The take's own folder, made when missing (a project's absolute name too).
    platform::make_directories(platform::to_native_path(platform::folder_of(path)));
    if (!midi_file_writer::MayReplace(platform::to_native_path(path))) {
        Say(u"File open error : " + path + platform::take_refusal_text(path, u"MIDI file"), later);
        if (master != nullptr) master->SetFaulted();
        return 1;
    }
    // Takes that a plug-in which ended without closing left unfinished beside this file.
    const std::string message = platform::leftover_message(
        platform::recover_leftover_takes(platform::to_native_path(path), &midi_file_writer::FinishLeftover));
    if (!message.empty()) Say(platform::utf8_to_utf16(message), later);
    const midi_file_writer::open_result r = writer_.Open(platform::to_native_path(path));
    if (r == midi_file_writer::open_result::not_created) {
        Say(u"File open error : " + path + platform::take_creation_failure_text(path, writer_.OpenProblem()), later);
        if (master != nullptr) master->SetFaulted();
        return 1;
    }
    if (r == midi_file_writer::open_result::header_failed) {
        Say(u"Error writing file " + path + u": the disk took nothing, so nothing was recorded", later);
        if (master != nullptr) master->SetFaulted();
        return 1;
    }
    path_ = path;
    return 0;
}

void ug_midi_recorder::CloseFile() {
    if (!writer_.IsOpen()) {
        writer_.Abandon();  // a ring that waited for a take which never opened
        return;
    }
    switch (writer_.Finish()) {
        case midi_file_writer::finish_result::written:
        case midi_file_writer::finish_result::nothing_recorded:
            break;
        case midi_file_writer::finish_result::cut_short:
            ShowMessage(u"Error writing file");
            ShowMessage(u"The disk took only part of the recording of " + path_ + u": that part is " +
                        (writer_.KeptAs().empty() ? u"in " + platform::utf8_to_utf16(writer_.TempPath())
                                                  : u"kept as " + platform::utf8_to_utf16(writer_.KeptAs())));
            if (master != nullptr) master->SetFaulted();
            break;
        case midi_file_writer::finish_result::nothing_written:
            ShowMessage(u"Error writing file " + path_ + u": the disk took nothing, so nothing was recorded");
            if (master != nullptr) master->SetFaulted();
            break;
        case midi_file_writer::finish_result::failed:
            ShowMessage(u"Error writing file " + path_ + u": the recording could not be finished; what the disk took is in " +
                        platform::utf8_to_utf16(writer_.TempPath()));
            if (master != nullptr) master->SetFaulted();
            break;
        case midi_file_writer::finish_result::placed_beside:
            ShowMessage(platform::utf8_to_utf16(platform::placed_take_message(writer_.Path(), writer_.PlacedAs())));
            break;
        case midi_file_writer::finish_result::folder_busy:
            ShowMessage(platform::utf8_to_utf16(platform::waiting_take_message(writer_.Path(), writer_.TempPath())));
            if (master != nullptr) master->SetFaulted();
            break;
        case midi_file_writer::finish_result::not_placed:
            ShowMessage(u"Error writing file: " + path_ + u" could not be replaced without losing it; the recording is in " +
                        platform::utf8_to_utf16(writer_.TempPath()));
            if (master != nullptr) master->SetFaulted();
            break;
    }
    if (overflow_) ShowMessage(u"The disk did not keep up: part of the recording was lost");
}

void ug_midi_recorder::HandleEvent(TessaLoomEvent* e) {
    if (e->type != UET_EVENT_MIDI) {
        ug_base::HandleEvent(e);
        return;
    }
    // System exclusive and other long messages are dropped before any work.
    if (e->parm2 <= 0 || e->parm2 > 4) return;
    const auto* bytes = static_cast<const uint8_t*>(e->Data());
    // What the plug-in sends itself when the sound starts is no part of a take (once a start:
    // the host may send the same message at the same time).
    if (own_midi_skipped_at_ != clock && master != nullptr && master->IsOwnMidi(clock, bytes, e->parm2)) {
        own_midi_skipped_at_ = clock;
        return;
    }
    // Before the name of a take that waits for it, the messages of the current host block are
    // held (the name may come later in the block); from the name on the writer's ring keeps
    // them until the take is open.
    if (!path_ready_) {
        if (deferred_name_.Waiting()) {
            HoldEvent(bytes, e->parm2);
            return;
        }
        if (deferred_name_.Failed()) {
            PostDeferredMessages();
            return;
        }
        if (deferred_name_.Opened()) {
            PostDeferredMessages();
            path_ready_ = true;
        }
    }
    WriteEvent(clock, bytes, e->parm2);
}

void ug_midi_recorder::HoldEvent(const uint8_t* bytes, int32_t size) {
    const int64_t block = master != nullptr ? master->BlockStart() : 0;
    if (held_block_ != block) {
        held_block_ = block;
        held_count_ = 0;
    }
    if (held_count_ == kHeldEvents) {
        overflow_ = true;
        return;
    }
    held_event& h = held_[held_count_++];
    h.time = clock;
    h.size = size;
    for (int32_t i = 0; i < size; ++i) h.bytes[i] = bytes[i];
}

int32_t ug_midi_recorder::EncodeEvent(uint32_t delta, const uint8_t* bytes, int32_t size, uint8_t* out) {
    if (size <= 0 || (bytes[0] & 0xF0) == 0xF0) return 0;
    // A data byte with its top bit set would read as a status byte in the file.
    if (!midi_output::IsWellFormedChannelMessage(bytes, size)) return 0;
    uint8_t s = bytes[0] & 0xF0;
    if (s == 0x90 && bytes[2] == 0) s = 0x80;
    if (delta > kMaxDelta) delta = kMaxDelta;
    int32_t n = 0;
    for (int shift = 21; shift > 0; shift -= 7)
        if (delta >> shift) out[n++] = static_cast<uint8_t>(0x80 | ((delta >> shift) & 0x7F));
    out[n++] = static_cast<uint8_t>(delta & 0x7F);
    out[n++] = s;
    out[n++] = bytes[1];
    if (s != 0xC0 && s != 0xD0) out[n++] = bytes[2];
    return n;
}

void ug_midi_recorder::WriteEvent(int64_t time, const uint8_t* bytes, int32_t size) {
    const int64_t rate = static_cast<int64_t>(GetSampleRate());
    if (rate <= 0 || time < 0) return;
    const int64_t ms = time / rate * 1000 + time % rate * 1000 / rate;
    const int64_t delta = ms > last_time ? ms - last_time : 0;
    uint8_t event[8];
    const int32_t n =
        EncodeEvent(static_cast<uint32_t>(delta > kMaxDelta ? kMaxDelta : delta), bytes, size, event);
    if (n == 0) return;
    if (!writer_.Push(event, static_cast<std::size_t>(n))) {
        if (writer_.Accepting()) overflow_ = true;
        return;
    }
    byte_count += n;
    last_time = ms;
}
