#pragma once
// The disk side of the wave recorders: a WAV file written by a thread of its own from a ring
// of sample bytes that the audio thread fills, so that the audio thread never writes a file.
//
// The take is written under a temporary name beside the file it is for and takes that name
// only when it is finished and holds samples; the file it replaces is kept under the next
// free numbered name (platform/KeptTakes.h). A run that records nothing changes no file.
// The header written first already names the format, and every block reaches the disk when
// the thread writes it, so a take whose process ends before Finish can be finished later.
//
// Open and Finish run where the module opens and closes (GUI thread, audio stopped): Open
// creates the temporary file with the header of a take of no samples and starts the thread; Finish writes
// what is left and the final header, closes, and puts the take in place. Push and the state
// reads are for the audio thread: they never lock, allocate or wait; bytes that find the
// ring full are dropped and counted.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "modules/signal/background_worker.h"
#include "platform/File.h"
#include "platform/FileLock.h"
#include "platform/KeptTakes.h"

class wave_file_writer {
public:
    static constexpr std::size_t kHeaderBytes = 44;
    // Sample bytes a file can hold: the RIFF size field (data + 36) is 32 bits.
    static constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - 36;
    // The writer thread's look at the ring when nobody wakes it (the audio thread does only
    // past half the ring).
    static constexpr int kWriterPollMs = 20;

    wave_file_writer() = default;
    ~wave_file_writer();
    wave_file_writer(const wave_file_writer&) = delete;
    wave_file_writer& operator=(const wave_file_writer&) = delete;

    // [gui] Whether a recording may go to `path`: nothing is there, or an empty file, or a
    // WAV file (RIFF ... WAVE). Any other file, or a folder, device or pipe, is the user's and
    // is never replaced.
    static bool MayReplace(const std::string& path);
    // The sample format of a take.
    struct format {
        uint16_t tag;  // 1 PCM, 3 float
        uint16_t channels;
        uint32_t rate;
        uint16_t bits;
    };
    enum class open_result {
        opened,
        not_created,      // the temporary file could not be created
        nothing_written,  // its header did not reach the disk (a full disk): it is gone again
    };
    // [gui] Makes a ring of `ring_bytes` (rounded up to a power of two) that takes bytes
    // (Push) before the file is open: a take whose name comes later (deferred_take_name)
    // keeps what the audio thread recorded meanwhile, and Open, on another thread, keeps it.
    void Prepare(std::size_t ring_bytes);
    // [gui, or the thread that opens a take whose name came later once Prepare ran] Creates
    // the temporary file for `path`, writes the header of a take of no samples in `fmt` and
    // puts it on disk, makes the ring (Prepare) unless it was made, and starts the writer
    // thread. Every block the thread writes goes to the disk at once, so a take cut off with
    // its process is on disk but for its sizes (FinishLeftover).
    open_result Open(const std::string& path, std::size_t ring_bytes, const format& fmt);
    // [gui] Whether the file is open.
    bool IsOpen() const { return file_.is_open(); }
    // [audio] Whether Push takes bytes (the ring is made).
    bool Accepting() const { return accepting_.load(std::memory_order_acquire); }
    // [audio, before Open started the writer thread] Drops the oldest bytes of the ring so
    // that at most the newest `bytes` stay (whole frames when pushes were); answers how many
    // stay.
    uint64_t KeepNewest(uint64_t bytes);
    // The ring's size in bytes (0 before Prepare or Open).
    std::size_t Capacity() const { return ring_ != nullptr ? mask_ + 1 : 0; }
    // [any] Push takes nothing more, and PushWaiting waits no longer: the take whose name came
    // later will not open.
    void StopAccepting() { accepting_.store(false, std::memory_order_release); }

    // [audio] Queues bytes for the file; false (nothing queued) when the ring lacks room.
    bool Push(const uint8_t* bytes, std::size_t count);
    // [audio, outside real time only] Push that waits for the writer thread to make room.
    // False (nothing queued) only when the writer made no progress for `stall_ms`.
    bool PushWaiting(const uint8_t* bytes, std::size_t count, int64_t stall_ms);

    // Keeps the writer thread from writing while `held` (a slow disk, for tests).
    void HoldForTests(bool held);
    // How often the writer thread was woken (a system call each), for tests.
    uint32_t WriterWakes() const { return worker_.Wakes(); }

    enum class finish_result {
        written,          // the take is in place
        nothing_recorded, // no sample was queued: the temporary file is gone, nothing changed
        header_failed,    // the header could not be written: the file is left where it was
        cut_short,        // a write failed (a full disk): the part the file took is finished
                          // and kept under the next free numbered name (KeptAs), or at
                          // TempPath() when it could not be named
        nothing_written,  // a write failed before a whole frame reached the disk: the
                          // temporary file is gone, nothing changed
        not_placed,       // finished, but it could not take its name: it stays at TempPath()
        folder_busy,      // finished, but another kept the folder locked past the wait: it
                          // stays at TempPath() for the next recovery of its name
        placed_beside,    // finished, but the folder cannot be locked and the name was taken:
                          // the take has the next free numbered name (PlacedAs), and the file
                          // under the name is left as it was
    };
    // [gui] Stops the thread after it wrote everything queued, writes the 44-byte header for
    // the bytes in the file, closes it and gives it its name.
    finish_result Finish();

    // Finishes an unfinished take of this writer (a process that ended while recording): a
    // header of this writer's kind gets the sizes of the whole frames after it, and the file
    // is cut there. Reads at most the header: any size of file takes the same work.
    static platform::leftover_state FinishLeftover(platform::File& file, bool may_grow);
    // [gui] Stops and removes the temporary file (the module is destroyed without closing);
    // the file it was for is left alone.
    void Abandon();
    // The temporary file of the take being written or last finished.
    const std::string& TempPath() const { return temp_path_; }
    // The file the take is for.
    const std::string& Path() const { return path_; }
    // Where the file the last take replaced was kept (empty when there was none).
    const std::string& KeptAs() const { return kept_as_; }
    // Where the last take went when it could not take its name (placed_beside).
    const std::string& PlacedAs() const { return placed_as_; }
    // Why the last Open made no file, as the system says it (empty when it did).
    const std::string& OpenProblem() const { return open_problem_; }

    // Sample bytes that reached the file so far.
    uint64_t BytesWritten() const { return written_.load(std::memory_order_acquire); }
    // True once a write failed; later bytes are not written.
    bool WriteFailed() const { return failed_.load(std::memory_order_acquire); }

    // The header of a file of `data_bytes` sample bytes (little-endian).
    static void MakeHeader(uint8_t* out, uint16_t format_tag, uint16_t channels, uint32_t rate, uint16_t bits,
                           uint32_t data_bytes);

private:
    void Drain();
    finish_result PlaceTake();

    std::string path_;
    std::string temp_path_;
    std::string kept_as_;
    std::string placed_as_;
    std::string open_problem_;
    format format_{1, 1, 44100, 16};
    platform::DiskFile file_;
    // Held on the temporary file from its making until the take has its name or is gone.
    platform::FileLock lock_;
    std::unique_ptr<uint8_t[]> ring_;
    std::size_t mask_ = 0;
    std::atomic<uint64_t> head_{0};  // bytes pushed (audio)
    std::atomic<uint64_t> tail_{0};  // bytes taken (writer)
    std::atomic<uint64_t> written_{0};
    std::atomic<bool> failed_{false};
    std::atomic<bool> held_{false};
    std::atomic<bool> accepting_{false};
    background_worker worker_;
};
