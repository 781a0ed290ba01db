#pragma once
// The disk side of "MIDI Recorder": a Standard MIDI File of one track written by a thread of
// its own from a ring of encoded track bytes that the audio thread fills, so the audio thread
// never touches the file. The file is written under a temporary name beside the target and
// takes the target's name only once it is complete and holds an event; the file it replaces
// is kept under the next free numbered name (platform/KeptTakes.h). A failure, or a run that
// recorded nothing, leaves the target as it was; the part of a take that a full disk took is
// finished and kept under a numbered name of its own. What the thread writes reaches the disk
// at once, so a take whose process ended before Finish can be finished later
// (FinishLeftover).
//
// Open, Finish and Abandon run where the module opens and closes (GUI thread, audio stopped).
// Push is for the audio thread: it never locks, allocates or waits; bytes that find the ring
// full are refused whole.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "modules/signal/background_worker.h"
#include "platform/File.h"
#include "platform/FileLock.h"
#include "platform/KeptTakes.h"

class midi_file_writer {
public:
    // The header chunk and the track chunk's header.
    static constexpr std::size_t kHeaderBytes = 22;
    // Eight thousand short events of at most 8 bytes.
    static constexpr std::size_t kRingBytes = 65536;
    // The writer thread's look at the ring when nobody wakes it (the audio thread does only
    // past half the ring).
    static constexpr int kWriterPollMs = 20;

    enum class open_result {
        created,
        header_failed,  // the headers did not reach the disk (a full disk): the file is gone
        not_created,
    };

    midi_file_writer() = default;
    ~midi_file_writer();
    midi_file_writer(const midi_file_writer&) = delete;
    midi_file_writer& operator=(const midi_file_writer&) = delete;

    // [gui] Whether a recording may replace what is at `path`: nothing, an empty file, or a
    // Standard MIDI File ("MThd"). Any other file, or a folder, device or pipe, is the user's
    // and is never replaced.
    static bool MayReplace(const std::string& path);
    // [gui] Creates the temporary file beside `path`, writes the headers with a track length
    // of 0, puts them on disk and starts the writer thread. Not open unless created.
    open_result Open(const std::string& path);
    // [gui] Makes the ring take bytes (Push) before the file is open: a take whose name comes
    // later (deferred_take_name) keeps what the audio thread recorded meanwhile, and Open, on
    // another thread, keeps it.
    void Prepare();
    // [gui] Whether the file is open.
    bool IsOpen() const { return file_.is_open(); }
    // [audio] Whether Push takes bytes.
    bool Accepting() const { return accepting_.load(std::memory_order_acquire); }
    // [any] Push takes nothing more: the take whose name came later will not open.
    void StopAccepting() { accepting_.store(false, std::memory_order_release); }

    // [audio] Queues track bytes; false (nothing queued) when the ring lacks room or takes
    // nothing (neither opened nor prepared).
    bool Push(const uint8_t* bytes, std::size_t count);

    enum class finish_result {
        written,           // the take is in place
        nothing_recorded,  // no event was queued: the temporary file is gone, nothing changed
        cut_short,         // a write failed (a full disk): the whole events the disk took are
                           // finished with End of Track and kept under the next free
                           // numbered name (KeptAs), or at TempPath() when it could not be named
        nothing_written,   // a write failed before an event reached the disk: the temporary
                           // file is gone
        failed,            // the file could not be finished: it stays at TempPath()
        not_placed,        // complete, but it could not take its name: it stays at TempPath()
        folder_busy,       // complete, but another kept the folder locked past the wait: it
                           // stays at TempPath() for the next recovery of its name
        placed_beside,     // complete, but the folder cannot be locked and the name was taken:
                           // the take has the next free numbered name (PlacedAs), and the
                           // file under the name is left as it was
    };
    // [gui] Writes what is queued and End of Track, writes the headers again with the track's
    // length, closes, and gives the file the target's name, keeping what was there under a
    // numbered name (KeptAs). The target is left alone unless the answer is written.
    finish_result Finish();
    // [gui] Stops and removes the temporary file; the target is left alone.
    void Abandon();

    // Finishes an unfinished take of this writer (a process that ended while recording, or a
    // full disk): after headers of this writer's kind, the track is cut after its last whole
    // event (or its End of Track), End of Track is added and the track length set. Without
    // `may_grow` End of Track goes over the last bytes present, dropping the events it needs
    // room from. Reads the file once, in blocks.
    static platform::leftover_state FinishLeftover(platform::File& file, bool may_grow);

    // The temporary file of the take (where a take that could not be placed stays).
    const std::string& TempPath() const { return temp_path_; }
    // The file the take is for.
    const std::string& Path() const { return path_; }
    // Where the file the last recording replaced was kept (empty when there was none).
    const std::string& KeptAs() const { return kept_as_; }
    // Where the last take went when it could not take its name (placed_beside).
    const std::string& PlacedAs() const { return placed_as_; }
    // Why the last Open made no file, as the system says it (empty when it did).
    const std::string& OpenProblem() const { return open_problem_; }

    // Track bytes that reached the file so far.
    uint64_t BytesWritten() const { return written_.load(std::memory_order_acquire); }

    // The 22 header bytes for a track of `track_bytes`: format 0, one track, division
    // E7 28 (25 frames per second, 40 ticks per frame: one tick per millisecond).
    static void MakeHeader(uint8_t* out, uint32_t track_bytes);

private:
    finish_result PlaceTake();
    void Drain();

    std::string path_;
    std::string temp_path_;
    std::string kept_as_;
    std::string placed_as_;
    std::string open_problem_;
    platform::DiskFile file_;
    // Held on the temporary file from its making until the take has its name or is gone.
    platform::FileLock lock_;
    std::unique_ptr<uint8_t[]> ring_;
    std::atomic<uint64_t> head_{0};  // bytes pushed (audio)
    std::atomic<uint64_t> tail_{0};  // bytes taken (writer)
    std::atomic<uint64_t> written_{0};
    std::atomic<bool> failed_{false};
    std::atomic<bool> accepting_{false};
    background_worker worker_;
};
