#pragma once
// "Audio Out" and "Wave Recorder": write the Left (Mono) and Right inputs to a 16-bit PCM or
// 32-bit float WAV file, mono when Right has no line. "Audio Out" also has a Mode pin: "File"
// writes, "No Audio" only times the run, "Speaker" does nothing here.
//
// The audio thread converts samples into a 2048-byte buffer; a timed event moves the buffer
// into the file writer's ring and a writer thread puts it on disk (wave_file_writer). When
// the ring is full in real time the buffer is lost (and reported once); outside real time (an
// offline render, as the host says, or blocks coming faster than the clock runs when it does
// not) the audio thread waits for the writer, so a render keeps every sample. The
// take is written under a temporary name from where the graph opens and finished with the
// real sizes where it closes (GUI thread, audio stopped); only then, and only when it holds a
// sample frame, does it take the file name, the file it replaces being kept under the next
// free numbered name. Where the graph opens, the takes beside the file that a process which
// ended without closing left unfinished are finished and kept under numbered names too
// (wave_file_writer::FinishLeftover). The file name stays inside the plug-in's folder: a name
// that would leave it is refused; one with folders records into them. A name that another
// module sends only once the sound runs opens the take when it arrives, on a thread of its own
// (deferred_take_name), while the writer's ring, made where the graph opened, keeps the samples
// from the name's arrival on. A new File Name, Mode or Format while the sound runs asks once a
// run for a restart; the value it opened with, sent again, does not.
//
// Audio thread: the process routines, the flush event, OnPlugStateChange. GUI thread:
// construction, ListInterface, Open, Close, destruction.

#include <cstdint>
#include <string>
#include <vector>

#include "modules/signal/deferred_take_name.h"
#include "modules/signal/ug_soundcard_out.h"
#include "modules/signal/wave_file_writer.h"

class ug_wave_out : public ug_soundcard_out_base {
public:
    enum pin : int32_t { PN_LEFT = 0, PN_RIGHT = 1, PN_FILE_NAME = 2, PN_MODE = 3 };
    enum mode_value : int16_t { kFile = 0, kSpeaker = 1, kNoAudio = 2 };
    static constexpr int32_t kBufferBytes = 2048;
    // Sample bytes a file can hold.
    static constexpr uint64_t kMaxDataBytes = wave_file_writer::kMaxDataBytes;
    // Outside real time, how long the audio thread waits for a writer that makes no progress
    // at all (a disk that hangs) before the buffer is given up.
    static constexpr int64_t kWriterStallMs = 30000;

    ug_wave_out();
    ~ug_wave_out() override;
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void Open() override;
    void Close() override;
    void OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) override;
    float GetElapsedSeconds() override;
    void StopOutput() override;

    void Write16(int32_t start, int32_t count);
    void WriteFloat(int32_t start, int32_t count);
    void FlushBuffer();
    void TimeLimitReached();

    // The most sample bytes written before recording stops; kMaxDataBytes unless a test
    // wants to reach the limit quickly.
    void SetDataLimit(uint64_t bytes) { data_limit_ = bytes; }
    // Keeps the writer thread from writing while `held`, as a disk slower than the render.
    void HoldWriterForTests(bool held) { writer_.HoldForTests(held); }
    // Whether the writer thread failed a write (a full disk); the audio side reports it at its
    // next flush event.
    bool WriteFailed() const { return writer_.WriteFailed(); }
    // False while the take waits for its name or opens it (tests wait for it).
    bool TakeSettled() const { return deferred_name_.Settled(); }
    // Where the file went (empty when none was opened).
    const std::u16string& FilePath() const { return path_; }

protected:
    std::u16string file_name;
    int16_t mode = kFile;
    int16_t format = 0;
    double time_limit = 4.0;
    bool play_when_done = false;
    bool report_stats = false;

private:
    template <int C>
    void Write16Block(int32_t start, int32_t count);
    template <int C>
    void WriteFloatBlock(int32_t start, int32_t count);
    void MoveBufferToRing();
    bool RendersOutsideRealTime();
    void ReportWriterState();
    // Opens the take of `name`; `later` on the thread that opens a take whose name came once
    // the sound ran (its messages are kept for the audio thread).
    bool OpenOutputFile(const std::u16string& name, bool later);
    void Say(const std::u16string& text, bool later);
    void StartWriting();
    // [audio] The name the take waited for arrived on "File Name": it is handed over, and the
    // ring, which held the latest samples meanwhile, keeps those from the start of this block.
    void TakeName();
    // [audio] Once the take whose name came late has opened or failed, posts what its opening
    // said; false (recording stopped) when it failed.
    bool CheckOpeningTake();
    // The writer's ring: eight seconds of samples.
    std::size_t RingBytes() const;
    void FinishFile();

    uint8_t* write_pointer = nullptr;
    int64_t start_time_ms = 0;
    int64_t open_clock_ = 0;
    int16_t file_format = 0;
    int32_t bits = 16;
    uint64_t queued_bytes_ = 0;  // sample bytes handed to the writer (or dropped at the limit)
    uint64_t data_limit_ = kMaxDataBytes;
    bool limit_reported_ = false;
    bool error_reported_ = false;
    bool overflow_reported_ = false;
    bool restart_told_ = false;  // "Restart sound" was told this run
    bool take_opening_ = false;  // a name that came late is being opened (audio thread)
    // The File Name, Mode and Format the run opened with (or the name that came late).
    std::u16string open_name_;
    int16_t open_mode_ = kFile;
    int16_t open_format_ = 0;
    std::u16string path_;
    // What ShowMessage would say of a failed write, of the size limit and of a disk that did not
    // keep up, made on the GUI thread for the audio thread (which posts them as they are).
    std::u16string write_error_message_;
    std::u16string limit_message_;
    std::u16string overflow_message_;
    std::u16string restart_message_;
    wave_file_writer writer_;
    deferred_take_name deferred_name_;
    alignas(32) uint8_t buffer[kBufferBytes] = {};
};

// "Wave Recorder": "Audio Out" with the file always written, "Format" in place of "Mode".
class ug_wave_recorder : public ug_wave_out {
public:
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
};
