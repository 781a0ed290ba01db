#pragma once
// "MIDI Recorder": writes the short MIDI messages reaching "MIDI In" into a Standard MIDI File
// of one track timed in milliseconds (division E7 28): each event is its delta time, its
// status with the channel bits cleared (a note-on of velocity 0 becomes a note-off) and its
// data bytes, always with its status byte. System messages, long messages and messages whose
// data bytes are not data bytes are not written. The track ends with End of Track.
//
// The file named by "File Name" (extension "mid") is made where the graph opens and completed
// where it closes: every run that records a message replaces the previous recording, which is
// kept beside it under the next free numbered name; a run that records none changes no file.
// It is written under a temporary name and renamed when complete; where the graph opens, the
// takes beside the file that a process which ended without closing left unfinished are
// finished and kept under numbered names (midi_file_writer::FinishLeftover). A name stored in the project may be absolute; a name that
// can change while the plug-in runs (fed by another module or by a patch parameter, so by a
// program or the host's state) must stay inside the plug-in's folder or is refused; one that
// arrives only once the sound runs opens the take then, on a thread of its own
// (deferred_take_name), while the writer's ring keeps the events from the name's arrival on. The All Notes Off the plug-in sends itself when the sound starts
// (TlAudioMaster::MarkOwnMidi) is not recorded.
//
// Threads: construction, ListInterface, Open, Close and destruction on the GUI thread (audio
// stopped); HandleEvent on the audio thread, which only encodes the event into the file
// writer's ring (midi_file_writer); a thread of the writer puts it on disk.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/ug_base.h"
#include "modules/control/midi_file_writer.h"
#include "modules/signal/deferred_take_name.h"

class ug_midi_recorder : public ug_base {
public:
    enum pin : int32_t { PN_FILE_NAME = 0, PN_MIDI_IN = 1, PN_CHANNEL = 2 };

    ug_midi_recorder();
    ~ug_midi_recorder() override;
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void Open() override;
    void Close() override;
    void HandleEvent(TessaLoomEvent* e) override;
    // A pin change takes effect at the next Open.
    void OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) override;

    // 0 when the file was created, 1 when not.
    int32_t OpenFile();
    void CloseFile();
    // Appends one event of `size` bytes received at sample `time`.
    void WriteEvent(int64_t time, const uint8_t* bytes, int32_t size);

    // Encodes one event (delta in milliseconds, status without channel, data bytes) into
    // `out` (at least 7 bytes); returns its length, 0 for a message that is not written.
    static int32_t EncodeEvent(uint32_t delta_ms, const uint8_t* bytes, int32_t size, uint8_t* out);

    // False while the take waits for its name or opens it (tests wait for it).
    bool TakeSettled() const { return deferred_name_.Settled(); }
    // Where the last Open wrote (empty when nothing was opened).
    const std::u16string& FilePath() const { return path_; }

protected:
    int32_t byte_count = 0;
    std::u16string file_name;
    uint8_t midi_in = 0;
    int64_t last_time = 0;  // milliseconds of the latest written event
    int16_t channel = -1;   // kept, not consulted: every channel is recorded

private:
    bool NameMayLeavePluginFolder() const;
    // Opens the take of `name`; `later` on the thread that opens a take whose name came once
    // the sound ran (its messages are kept for the audio thread).
    int32_t OpenFile(const std::u16string& name, bool later);
    void Say(const std::u16string& text, bool later);
    void PostDeferredMessages();
    // [audio] Holds a message of the current host block while the take waits for its name.
    void HoldEvent(const uint8_t* bytes, int32_t size);

    midi_file_writer writer_;
    deferred_take_name deferred_name_;
    bool path_ready_ = true;  // false while the take waits for its name (audio thread)
    std::u16string path_;
    bool overflow_ = false;  // an event found the writer's ring full (audio thread; read at Close)
    int64_t own_midi_skipped_at_ = -1;  // when the plug-in's own message was last left out
    // The messages of the current host block while the take waits for its name (audio thread).
    struct held_event {
        int64_t time;
        uint8_t bytes[4];
        int32_t size;
    };
    static constexpr int32_t kHeldEvents = 256;
    held_event held_[kHeldEvents] = {};
    int32_t held_count_ = 0;
    int64_t held_block_ = -1;
};
