#pragma once
// "MIDI Player": plays a Standard MIDI File out of its "MIDI Out" pin, every track at once,
// timed by the file's tempo (or the Tempo pin), with MIDI clock (0xF8 every division / 24
// ticks), Start (0xFA) when a file starts and Stop (0xFC) when the sequence ends; with Loop
// Mode on it starts again from its beginning. Start goes out before the first clock, so a
// sequencer that follows the clock starts with it; clocks come 24 to the quarter note at any
// division (a fractional interval is carried), steady through loop points whatever the song's
// length (a song that ends on a clock loops with one clock at the loop point). Notes still held when the sequence ends, loops or stops are
// released.
//
// It follows the host's transport: when the host's time info says the transport is stopped
// the song waits; each start of the transport plays it from its beginning, and a stop ends
// the notes it holds. A host that gives no time info (or one that plays from the first
// block, as the render tool does) hears the song from the first value of the file name on.
//
// The file is read and checked (midi_file) where the graph opens, and a later file name (one
// that arrives from another module) on the loader's thread (midi_file_loader), never on the
// audio thread; playing only walks the checked event list. A new name ends the song that
// plays and starts the new file from its beginning once it is read. Tempo is timed by the
// file's microseconds per quarter note exactly (or the Tempo pin's bpm, to the nanosecond a
// quarter note), in whole samples with the remainder carried as a whole number, so that no
// rounding moves a clock or an event, however long a song loops. The player has no process
// routine: it wakes by call events at the sample of its next clock or event. A time-code file
// plays at its own ticks per second, whatever the tempo, with its clock at 48 a second (24 a
// quarter note at 120 bpm).
//
// Audio thread: OnPlugStateChange, Schedule, Process. GUI thread: construction, ListInterface,
// Open, Close, destruction.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/midi_output.h"
#include "engine/ug_base.h"
#include "modules/control/midi_file.h"
#include "modules/control/midi_file_loader.h"
#include "platform/File.h"

class ug_midi_player : public ug_base {
public:
    enum pin : int32_t { PN_FILE_NAME = 0, PN_TEMPO = 1, PN_MIDI_OUT = 2, PN_IGNORE_TEMPO = 3, PN_LOOP = 4 };
    using opener = std::function<std::unique_ptr<platform::File>(std::u16string_view)>;
    // Larger files are refused: they are read whole into memory.
    static constexpr int64_t kMaxFileBytes = midi_file_loader::kMaxFileBytes;

    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    ~ug_midi_player() override;
    void Open() override;
    void Close() override;
    void OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) override;

    // The file layer for this module's files (set before the graph opens); without one the
    // application's data files are used, or the disk alone when there is no application.
    void SetFileOpener(opener open) { custom_opener_ = std::move(open); }

    // True when the loader has answered every file name so far (tests wait for it).
    bool FileSettled() const { return loader_.Settled(); }

protected:
    std::u16string file_name = u"popcorn";
    bool ignore_tempo = false;
    bool loop = false;

private:
    void Rewind();
    void Start();
    // Ends the song where it stands: a note-off for every note it holds, and a Stop.
    void Halt();
    // A note-off for every note the song holds.
    void ReleaseHeld();
    void Schedule();
    // Sends what is due at the current position (clock, events) and passes a loop point;
    // false when the sequence ended.
    bool PlayMoment();
    // The position of the next clock or event.
    uint64_t NextPosition() const;
    // Process routine: takes a file the loader read, and follows the host's transport once a
    // file is playable (read once per host block).
    void Process(int32_t start, int32_t count);
    void FollowTransport();
    // -1 no time info from the host, else 0 stopped or 1 playing.
    int32_t TransportState();
    void SetTempoFromPin();
    // Tempo in nanoseconds per quarter note, clamped to 10..300 bpm (a time-code file keeps
    // its own ticks per second).
    void SetTempoNs(uint64_t tempo_ns);
    // The schedule's unit for the song that starts: one position is step_num_ / step_den_
    // samples; and where its clocks fall.
    void SetTimeBase();
    // Samples from this position to one `positions` positions later, in exact
    // arithmetic (the remainder carried): never negative, and the sum of every step is the
    // sample of the song's absolute position, rounded down.
    int64_t Advance(uint64_t positions);
    // Asks the loader for the file now named (the audio side of a new file name).
    void RequestFile();
    // The file of `load` becomes the song (the old one goes back to the loader); reports what
    // was wrong with it and starts it when it plays.
    void Install(midi_load* load);
    void Report(const midi_load& load);
    void BeginPlaying();

    float* tempo = nullptr;
    midi_output midi_out;
    opener custom_opener_;
    midi_file_loader loader_;
    midi_load* song_ = nullptr;  // the file that plays (owned; freed by the loader once retired)
    midi_load* open_load_ = nullptr;  // read where the graph opened, reported at the name's first value
    uint32_t pending_ = 0;             // the loader request the player waits for
    std::u16string loaded_name_;
    std::u16string long_name_message_;  // a name too long to be looked for, made in Open
    bool running_ = false;
    size_t next_event_ = 0;  // index into the song's events
    // Positions are fractions of a tick chosen so that clocks fall on whole numbers: 24ths of a
    // tick in a metrical file (24 clocks a quarter note at every division), 1/48048 of a tick
    // in a time-code file (48 clocks a second at every frame rate and ticks a frame).
    static constexpr uint64_t kTimeCodePositionsPerTick = 48 * 1001;
    uint64_t positions_per_tick_ = 24;
    uint64_t current_pos_ = 0;
    uint64_t next_clock_pos_ = 0;
    // Positions from one clock to the next: the division in a metrical file (one quarter note
    // / 24), ticks a second x 1001 in a time-code file (one second / 48).
    uint64_t clock_step_ = 24;
    // The schedule is exact: a position P (counted on through the loop points) falls on the
    // song's first sample + floor(P * step_num_ / step_den_), the fraction carried as the
    // whole number remainder_ < step_den_. The denominator stays while the song plays (a tempo
    // changes the numerator only), so no rounding can move an event before the sample it was
    // due on, nor a clock from its grid. Metrical files: step_num_ = sample rate * nanoseconds
    // a quarter note, step_den_ = 24 * 10^9 * division; time-code files: sample rate * 1001
    // over 48048 * 1001 * ticks a second.
    uint64_t rate_ = 44100;
    uint64_t step_num_ = 0;
    uint64_t step_den_ = 1;
    uint64_t remainder_ = 0;
    int64_t expected_call_ = -1;  // sample of the call event this player waits for
    bool playable_ = false;       // a file is read and its name's value arrived
    int32_t transport_ = -1;      // TransportState at the last host block
    int64_t transport_block_ = -1;
    uint16_t held_[16][8] = {};   // notes sent and not yet released: a bit per key per channel
};
