#pragma once
// "MIDI Player": plays a Standard MIDI File out of its "MIDI Out" pin, every track at once,
// timed by the file's tempo (or the Tempo pin), with MIDI clock (0xF8 every division / 24
// ticks), Start (0xFA) when a file starts and Stop (0xFC) when the sequence ends; with Loop
// Mode on it starts again from its beginning.
//
// It follows the host's transport: when the host's time info says the transport is stopped
// the song waits; each start of the transport plays it from its beginning, and a stop ends
// the notes it holds. A host that gives no time info (or one that plays from the first
// block, as the render tool does) hears the song from the first value of the file name on.
//
// The file is read and checked (midi_file) where the graph opens, never on the audio thread;
// playing only walks the checked event list. The player has no process routine: it wakes by
// call events at the sample of its next clock or event. A time-code file plays at its own
// ticks per second, whatever the tempo.
//
// Audio thread: OnPlugStateChange, Schedule. GUI thread: construction, ListInterface, Open,
// destruction.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/midi_output.h"
#include "engine/ug_base.h"
#include "modules/control/midi_file.h"
#include "platform/File.h"

class ug_midi_player : public ug_base {
public:
    enum pin : int32_t { PN_FILE_NAME = 0, PN_TEMPO = 1, PN_MIDI_OUT = 2, PN_IGNORE_TEMPO = 3, PN_LOOP = 4 };
    using opener = std::function<std::unique_ptr<platform::File>(std::u16string_view)>;
    // Larger files are refused: they are read whole into memory.
    static constexpr int64_t kMaxFileBytes = 64 * 1024 * 1024;

    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void Open() override;
    void OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) override;

    // The file layer for this module's files (set before the graph opens); without one the
    // application's data files are used, or the disk alone when there is no application.
    void SetFileOpener(opener open) { custom_opener_ = std::move(open); }

    // Samples per tick for a tempo in beats per minute (ignored for a time-code file).
    double SamplesPerTick(int32_t bpm) const;

protected:
    std::u16string file_name = u"popcorn";
    bool ignore_tempo = false;
    bool loop = false;

private:
    enum class load_status { none, ok, not_found, too_big, no_memory, refused };
    void Load();
    void Rewind();
    void Start();
    // Ends the song where it stands: a Stop and a note-off for every note it holds.
    void Halt();
    void Schedule();
    // Process routine once the file is playable: reads the transport once per host block.
    void FollowTransport(int32_t start, int32_t count);
    // -1 no time info from the host, else 0 stopped or 1 playing.
    int32_t TransportState();
    void SetTempoFromPin();
    void SetTempo(int32_t bpm);

    float* tempo = nullptr;
    midi_output midi_out;
    opener custom_opener_;
    midi_file file_;
    load_status status_ = load_status::none;
    midi_file::result refusal_ = midi_file::result::ok;
    std::u16string loaded_name_;
    bool running_ = false;
    bool starting_ = false;  // Schedule runs from Start: the Stop waits for the Start
    size_t next_event_ = 0;  // index into file_.events
    uint32_t current_tick_ = 0;
    uint32_t next_clock_tick_ = 0;
    uint32_t clock_interval_ = 4;
    double samples_per_tick_ = 0.0;
    double sample_remainder_ = 0.0;
    int64_t expected_call_ = -1;  // sample of the call event this player waits for
    bool playable_ = false;       // the file's first value arrived and it loaded
    int32_t transport_ = -1;      // TransportState at the last host block
    int64_t transport_block_ = -1;
    uint16_t held_[16][8] = {};   // notes sent and not yet released: a bit per key per channel
};
