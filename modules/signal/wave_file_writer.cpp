/*
 * Records a stream of sample bytes into a WAV file through a ring buffer: Push copies into the
 * ring, and Drain, on a worker thread, moves the bytes on to a temporary file. Open writes a
 * header for zero samples, and Finish stops the worker, empties the ring, writes the true size
 * into the header and moves the file to its name. head_ and tail_ count bytes since Prepare and
 * are masked only to index the ring, so their difference is the fill. Prepare may run before Open
 * to record ahead of the file, while Abandon drops whatever take is open.
 */
#include "modules/signal/wave_file_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "platform/Clock.h"
#include "platform/KeptTakes.h"

namespace {

// Stores the low byte first whatever the machine's own order: 44100 (0xAC44) becomes 44 AC 00 00.
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

wave_file_writer::~wave_file_writer() {
    Abandon();
}

bool wave_file_writer::MayReplace(const std::string& path) {
    // Only the two tags in the first 12 bytes are compared; the size between them may be anything.
    return platform::may_replace_file(path, 12, [](const uint8_t* head) {
        return std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0;
    });
}

void wave_file_writer::Prepare(std::size_t ring_bytes) {
    Abandon();
    // Rounded up to a power of two so that `& mask_` can replace a division: 5000 gives 8192, with
    // a mask of 8191.
    std::size_t size = 4096;
    while (size < ring_bytes) size <<= 1;
    ring_ = std::make_unique<uint8_t[]>(size);
    mask_ = size - 1;
    head_.store(0, std::memory_order_relaxed);
    tail_.store(0, std::memory_order_relaxed);
    written_.store(0, std::memory_order_relaxed);
    failed_.store(false, std::memory_order_relaxed);
    // Stored last and with release, so a thread that sees true also sees the new ring and the
    // zeroed counters.
    accepting_.store(true, std::memory_order_release);
}

wave_file_writer::open_result wave_file_writer::Open(const std::string& path, std::size_t ring_bytes,
                                                     const format& fmt) {
    // The ring may hold what the audio thread recorded before the name came: it is kept.
    if (!accepting_.load(std::memory_order_acquire)) Prepare(ring_bytes);
    path_ = path;
    kept_as_.clear();
    placed_as_.clear();
    open_problem_.clear();
    format_ = fmt;
    // On failure the ring is closed to pushes, so the next Open goes through Prepare and starts
    // with an empty one.
    if (!platform::create_temporary_take(path, file_, temp_path_, lock_, &open_problem_)) {
        accepting_.store(false, std::memory_order_release);
        return open_result::not_created;
    }
    // A take of no samples, which is taken for a WAV file and may be recorded over.
    uint8_t header[kHeaderBytes];
    MakeHeader(header, fmt.tag, fmt.channels, fmt.rate, fmt.bits, 0);
    // Flushed at once, so that a take cut off before its first Drain already has a header
    // FinishLeftover can recognise.
    if (!file_.write(header, sizeof header) || !file_.flush()) {
        file_.close();
        std::remove(temp_path_.c_str());
        lock_.release();
        accepting_.store(false, std::memory_order_release);
        return open_result::nothing_written;
    }
    // Started only once the header is in the file, because Drain appends from there. Bytes
    // recorded before Open go out with the first Drain.
    worker_.Start([this] { Drain(); }, kWriterPollMs);
    return open_result::opened;
}

// All or nothing: a block that does not fit is refused whole. One thread at a time may push, since
// head_ is advanced without a compare.
bool wave_file_writer::Push(const uint8_t* bytes, std::size_t count) {
    if (!accepting_.load(std::memory_order_acquire)) return false;
    const uint64_t head = head_.load(std::memory_order_relaxed);
    const uint64_t tail = tail_.load(std::memory_order_acquire);
    // In a ring of 4096 with head 5000 and tail 1000, 4000 bytes are in use, so 96 fit and 100 are
    // refused.
    if (count > mask_ + 1 - (head - tail)) return false;
    const std::size_t at = static_cast<std::size_t>(head & mask_);
    // A block that meets the ring's end is split: 10 bytes at index 4090 of 4096 go as 6 there and
    // 4 at the start. Without a split the second copy has length 0.
    const std::size_t first = std::min(count, mask_ + 1 - at);
    std::memcpy(ring_.get() + at, bytes, first);
    std::memcpy(ring_.get(), bytes + first, count - first);
    // Published after the copies, so Drain cannot read bytes that are not there yet.
    head_.store(head + count, std::memory_order_release);
    // The writer polls the ring on its own period; waking it is a system call, made only when
    // this push takes the ring past half full.
    const uint64_t before = head - tail;
    const std::size_t half = (mask_ + 1) / 2;
    // With 4096 bytes, a push from 2000 to 2100 crosses 2048 and wakes the worker; the next one
    // starts above half and does not.
    if (before < half && before + count >= half) worker_.Wake();
    return true;
}

bool wave_file_writer::PushWaiting(const uint8_t* bytes, std::size_t count, int64_t stall_ms) {
    // A block larger than the whole ring could never fit, so it is refused instead of waited for.
    if (!accepting_.load(std::memory_order_acquire) || count > mask_ + 1) return false;
    uint64_t seen = tail_.load(std::memory_order_acquire);
    int64_t since = platform::monotonic_ms();
    while (!Push(bytes, count)) {
        if (!accepting_.load(std::memory_order_acquire)) return false;
        worker_.Wake();
        platform::sleep_ms(1);
        const uint64_t tail = tail_.load(std::memory_order_acquire);
        const int64_t now = platform::monotonic_ms();
        // The limit counts from the last progress, not from the call: while the worker keeps
        // freeing space, a slow disk does not end the wait.
        if (tail != seen) {
            seen = tail;
            since = now;
        } else if (now - since > stall_ms) {
            return false;
        }
    }
    return true;
}

// Drops the oldest bytes by moving tail_ forward: head 10000, tail 2000 and 3000 to keep give tail
// 7000. Must not run while the worker drains, because Drain stores its own tail over this one.
// `bytes` should be whole frames, or the take would begin inside one.
uint64_t wave_file_writer::KeepNewest(uint64_t bytes) {
    const uint64_t head = head_.load(std::memory_order_relaxed);
    const uint64_t tail = tail_.load(std::memory_order_relaxed);
    if (head - tail <= bytes) return head - tail;
    tail_.store(head - bytes, std::memory_order_release);
    return bytes;
}

void wave_file_writer::HoldForTests(bool held) {
    held_.store(held, std::memory_order_release);
    if (!held) worker_.Wake();
}

void wave_file_writer::Drain() {
    if (held_.load(std::memory_order_acquire)) return;
    uint64_t tail = tail_.load(std::memory_order_relaxed);
    // Read once, so bytes pushed during this round wait for the next and the loop is sure to end.
    const uint64_t head = head_.load(std::memory_order_acquire);
    while (tail != head) {
        const std::size_t at = static_cast<std::size_t>(tail & mask_);
        const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(head - tail, mask_ + 1 - at));
        // After a failed write the bytes are discarded but tail_ still moves on, so the pushing
        // side does not stall on a full ring.
        if (!failed_.load(std::memory_order_relaxed)) {
            if (file_.write(ring_.get() + at, n)) {
                written_.fetch_add(n, std::memory_order_release);
            } else {
                failed_.store(true, std::memory_order_release);
            }
        }
        tail += n;
        tail_.store(tail, std::memory_order_release);
    }
    // What was written goes to the disk now: should the process end before Finish, the take
    // is there to be finished (FinishLeftover).
    if (!failed_.load(std::memory_order_relaxed) && !file_.flush()) failed_.store(true, std::memory_order_release);
}

wave_file_writer::finish_result wave_file_writer::Finish() {
    const finish_result result = PlaceTake();
    // The take has its name, or was kept, or was removed; or it waits under its temporary
    // name for the next recovery, which may have it now.
    lock_.release();
    return result;
}

wave_file_writer::finish_result wave_file_writer::PlaceTake() {
    if (!file_.is_open()) {
        Abandon();  // what the ring held had no file to go to
        return finish_result::nothing_recorded;
    }
    // A hold left on would make the last Drain return with the ring still full.
    held_.store(false, std::memory_order_release);
    // The worker is stopped first, so the Drain that follows has the file and tail_ to itself.
    worker_.Stop();
    Drain();
    accepting_.store(false, std::memory_order_release);
    ring_.reset();
    // head_ counts what was pushed, not what was written, so a take whose writes all failed goes
    // on to the next branch instead of passing for an empty one.
    if (head_.load(std::memory_order_acquire) == 0) {
        Abandon();
        return finish_result::nothing_recorded;
    }
    if (failed_.load(std::memory_order_acquire)) {
        // A full disk: the stream keeps its error, so the part that reached the disk is
        // finished through a fresh handle, with a header for the whole frames it holds, and
        // kept beside the take it was to replace.
        file_.close();
        switch (platform::keep_cut_short_take(temp_path_, path_, kept_as_, &FinishLeftover)) {
            case platform::leftover_state::finished:
                return finish_result::cut_short;
            case platform::leftover_state::holds_nothing:
                return finish_result::nothing_written;
            default:
                return finish_result::header_failed;
        }
    }
    const uint64_t frame = static_cast<uint64_t>(format_.channels) * format_.bits / 8;
    // Only whole frames are declared: 10 bytes of 4-byte frames give 2 frames, so the header says
    // 8.
    const uint64_t frames = frame != 0 ? BytesWritten() / frame : 0;
    uint8_t header[kHeaderBytes];
    MakeHeader(header, format_.tag, format_.channels, format_.rate, format_.bits,
               static_cast<uint32_t>(frames * frame));
    const bool ok = file_.seek(0) && file_.write(header, sizeof header) && file_.flush();
    file_.close();
    if (!ok) return finish_result::header_failed;
    bool busy = false;
    if (!platform::publish_keeping_previous(temp_path_, path_, kept_as_, &busy, &placed_as_))
        return busy ? finish_result::folder_busy : finish_result::not_placed;
    return placed_as_.empty() ? finish_result::written : finish_result::placed_beside;
}

// Accepts only the header layout MakeHeader writes, so a foreign file is reported unreadable and
// left unchanged. The data size comes from the file's length, since the stored one is still 0 when
// Finish never ran.
platform::leftover_state wave_file_writer::FinishLeftover(platform::File& file, bool) {
    const int64_t length = file.length();
    uint8_t h[kHeaderBytes];
    if (length < static_cast<int64_t>(kHeaderBytes) || !file.seek(0) || !file.read_exact(h, sizeof h)) {
        // Shorter than a header: only a header cut short is a take that holds nothing.
        const std::size_t n = length > 0 ? static_cast<std::size_t>(std::min<int64_t>(length, 4)) : 0;
        // Compares as many bytes as there are, up to 4: a 2-byte file holding "RI" counts as a
        // header cut short.
        uint8_t head[4] = {};
        const bool ours = file.seek(0) && file.read(head, n) == n && std::memcmp(head, "RIFF", n) == 0;
        return ours ? platform::leftover_state::holds_nothing : platform::leftover_state::unreadable;
    }
    const auto get16 = [&](int at) { return static_cast<uint32_t>(h[at] | h[at + 1] << 8); };
    const auto get32 = [&](int at) { return get16(at) | get16(at + 2) << 16; };
    const uint32_t tag = get16(20), channels = get16(22), rate = get32(24), bits = get16(34);
    // The derived fields must agree too: 16-bit stereo at 48000 needs 4 bytes a frame and 192000 a
    // second.
    const bool ours = std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "WAVE", 4) == 0 &&
                      std::memcmp(h + 12, "fmt ", 4) == 0 && get32(16) == 16 &&
                      std::memcmp(h + 36, "data", 4) == 0 && ((tag == 1 && bits == 16) || (tag == 3 && bits == 32)) &&
                      (channels == 1 || channels == 2) && rate > 0 && get16(32) == channels * bits / 8 &&
                      get32(28) == static_cast<uint32_t>(static_cast<uint64_t>(channels) * bits * rate / 8);
    if (!ours) return platform::leftover_state::unreadable;
    const uint64_t frame = channels * bits / 8;
    const uint64_t present = std::min<uint64_t>(static_cast<uint64_t>(length) - kHeaderBytes, kMaxDataBytes);
    // Rounds down to whole frames: 1003 bytes of 4-byte frames become 1000.
    const uint64_t data = present / frame * frame;
    if (data == 0) return platform::leftover_state::holds_nothing;
    MakeHeader(h, static_cast<uint16_t>(tag), static_cast<uint16_t>(channels), rate, static_cast<uint16_t>(bits),
               static_cast<uint32_t>(data));
    if (!file.seek(0) || !file.write(h, sizeof h) || !file.flush()) return platform::leftover_state::write_failed;
    // Cuts off the partial frame last, so if this fails the header already gives the right size.
    if (static_cast<int64_t>(kHeaderBytes + data) < length && !file.truncate(static_cast<int64_t>(kHeaderBytes + data)))
        return platform::leftover_state::write_failed;
    return platform::leftover_state::finished;
}

// The worker stops first because it uses both the file and the ring. Only a file still open is
// removed, so a take that Finish has closed is not touched and repeated calls do no harm.
void wave_file_writer::Abandon() {
    worker_.Stop();
    if (file_.is_open()) {
        file_.close();
        std::remove(temp_path_.c_str());
    }
    lock_.release();
    accepting_.store(false, std::memory_order_release);
    ring_.reset();
}

void wave_file_writer::MakeHeader(uint8_t* out, uint16_t format_tag, uint16_t channels, uint32_t rate,
                                  uint16_t bits, uint32_t data_bytes) {
    std::memcpy(out, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, so 1000 data bytes give 1036.
    put32(out + 4, data_bytes + 36);
    std::memcpy(out + 8, "WAVE", 4);
    std::memcpy(out + 12, "fmt ", 4);
    put32(out + 16, 16);
    put16(out + 20, format_tag);
    put16(out + 22, channels);
    put32(out + 24, rate);
    // FinishLeftover checks this field with the same formula; change both together, or it will
    // reject the takes written here.
    put32(out + 28, static_cast<uint32_t>(static_cast<uint64_t>(channels) * bits * rate / 8));
    put16(out + 32, static_cast<uint16_t>(bits / 8 * channels));
    put16(out + 34, bits);
    std::memcpy(out + 36, "data", 4);
    put32(out + 40, data_bytes);
}
