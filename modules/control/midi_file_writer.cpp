#include "modules/control/midi_file_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "platform/KeptTakes.h"

namespace {

constexpr std::size_t kMask = midi_file_writer::kRingBytes - 1;
static_assert((midi_file_writer::kRingBytes & kMask) == 0, "the ring size is a power of two");

// Delta 0, meta event End of Track.
constexpr uint8_t kEndOfTrack[] = {0x00, 0xFF, 0x2F, 0x00};

void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

}  // namespace

midi_file_writer::~midi_file_writer() {
    Abandon();
}

void midi_file_writer::MakeHeader(uint8_t* out, uint32_t track_bytes) {
    std::memcpy(out, "MThd", 4);
    put32(out + 4, 6);
    out[8] = 0;  // format 0
    out[9] = 0;
    out[10] = 0;  // one track
    out[11] = 1;
    out[12] = 0xE7;  // -25 frames per second
    out[13] = 0x28;  // 40 ticks per frame
    std::memcpy(out + 14, "MTrk", 4);
    put32(out + 18, track_bytes);
}

bool midi_file_writer::MayReplace(const std::string& path) {
    return platform::may_replace_file(path, 4, [](const uint8_t* head) { return std::memcmp(head, "MThd", 4) == 0; });
}

void midi_file_writer::Prepare() {
    Abandon();
    if (!ring_) ring_ = std::make_unique<uint8_t[]>(kRingBytes);
    head_.store(0, std::memory_order_relaxed);
    tail_.store(0, std::memory_order_relaxed);
    written_.store(0, std::memory_order_relaxed);
    failed_.store(false, std::memory_order_relaxed);
    accepting_.store(true, std::memory_order_release);
}

midi_file_writer::open_result midi_file_writer::Open(const std::string& path) {
    // The ring may hold what the audio thread recorded before the name came: it is kept.
    if (!accepting_.load(std::memory_order_acquire)) Prepare();
    path_ = path;
    kept_as_.clear();
    placed_as_.clear();
    open_problem_.clear();
    if (!platform::create_temporary_take(path, file_, temp_path_, lock_, &open_problem_)) {
        accepting_.store(false, std::memory_order_release);
        return open_result::not_created;
    }
    uint8_t header[kHeaderBytes];
    MakeHeader(header, 0);
    if (!file_.write(header, sizeof header) || !file_.flush()) {
        file_.close();
        std::remove(temp_path_.c_str());
        lock_.release();
        accepting_.store(false, std::memory_order_release);
        return open_result::header_failed;
    }
    worker_.Start([this] { Drain(); }, kWriterPollMs);
    return open_result::created;
}

bool midi_file_writer::Push(const uint8_t* bytes, std::size_t count) {
    if (!accepting_.load(std::memory_order_acquire)) return false;
    const uint64_t head = head_.load(std::memory_order_relaxed);
    const uint64_t tail = tail_.load(std::memory_order_acquire);
    if (count > kRingBytes - (head - tail)) return false;
    const std::size_t at = static_cast<std::size_t>(head & kMask);
    const std::size_t first = std::min(count, kRingBytes - at);
    std::memcpy(ring_.get() + at, bytes, first);
    std::memcpy(ring_.get(), bytes + first, count - first);
    head_.store(head + count, std::memory_order_release);
    // The writer polls the ring on its own period; waking it is a system call, made only when
    // this push takes the ring past half full.
    const uint64_t before = head - tail;
    if (before < kRingBytes / 2 && before + count >= kRingBytes / 2) worker_.Wake();
    return true;
}

void midi_file_writer::Drain() {
    uint64_t tail = tail_.load(std::memory_order_relaxed);
    const uint64_t head = head_.load(std::memory_order_acquire);
    while (tail != head) {
        const std::size_t at = static_cast<std::size_t>(tail & kMask);
        const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(head - tail, kRingBytes - at));
        if (!failed_.load(std::memory_order_relaxed)) {
            if (file_.write(ring_.get() + at, n))
                written_.fetch_add(n, std::memory_order_release);
            else
                failed_.store(true, std::memory_order_release);
        }
        tail += n;
        tail_.store(tail, std::memory_order_release);
    }
    // What was written goes to the disk now: should the process end before Finish, the take
    // is there to be finished (FinishLeftover).
    if (!failed_.load(std::memory_order_relaxed) && !file_.flush()) failed_.store(true, std::memory_order_release);
}

midi_file_writer::finish_result midi_file_writer::Finish() {
    const finish_result result = PlaceTake();
    // The take has its name, or was kept, or was removed; or it waits under its temporary
    // name for the next recovery, which may have it now.
    lock_.release();
    return result;
}

midi_file_writer::finish_result midi_file_writer::PlaceTake() {
    if (!file_.is_open()) {
        Abandon();  // what the ring held had no file to go to
        return finish_result::failed;
    }
    worker_.Stop();
    Drain();
    accepting_.store(false, std::memory_order_release);
    if (head_.load(std::memory_order_acquire) == 0) {
        Abandon();
        return finish_result::nothing_recorded;
    }
    bool ok = !failed_.load(std::memory_order_acquire) && file_.write(kEndOfTrack, sizeof kEndOfTrack);
    // The track length field is 32 bits; a longer track cannot be stored.
    const uint64_t track = BytesWritten() + sizeof kEndOfTrack;
    ok = ok && track <= 0xFFFFFFFFull;
    uint8_t header[kHeaderBytes];
    MakeHeader(header, static_cast<uint32_t>(track));
    ok = ok && file_.seek(0) && file_.write(header, sizeof header) && file_.flush();
    file_.close();
    if (!ok) {
        // A full disk: the stream keeps its error, so the events that reached the disk are
        // finished through a fresh handle and kept beside the take they were to replace.
        switch (platform::keep_cut_short_take(temp_path_, path_, kept_as_, &FinishLeftover)) {
            case platform::leftover_state::finished:
                return finish_result::cut_short;
            case platform::leftover_state::holds_nothing:
                return finish_result::nothing_written;
            default:
                return finish_result::failed;
        }
    }
    // A complete take that cannot take its name is kept where it is, never thrown away.
    bool busy = false;
    if (!platform::publish_keeping_previous(temp_path_, path_, kept_as_, &busy, &placed_as_))
        return busy ? finish_result::folder_busy : finish_result::not_placed;
    temp_path_.clear();
    return placed_as_.empty() ? finish_result::written : finish_result::placed_beside;
}

namespace {

// Walks a track of this writer's events: channel messages with their status byte, each after
// its delta time, up to an End of Track. Anything else ends the walk.
class track_walk {
public:
    explicit track_walk(int64_t length) : length_(length) {}
    // Takes the byte at offset `at`; false once the walk has ended.
    bool Take(uint8_t b, int64_t at) {
        switch (state_) {
            case state::delta:
                if (++count_ > 4) return false;
                if ((b & 0x80) == 0) state_ = state::status;
                return true;
            case state::status:
                if (b >= 0x80 && b < 0xF0) {
                    left_ = (b & 0xF0) == 0xC0 || (b & 0xF0) == 0xD0 ? 1 : 2;
                    state_ = state::data;
                    return true;
                }
                if (b != 0xFF) return false;
                state_ = state::meta;
                return true;
            case state::data:
                if (b >= 0x80) return false;
                if (--left_ == 0) Boundary(at + 1);
                return true;
            case state::meta:
                if (b != 0x2F) return false;
                state_ = state::meta_length;
                return true;
            case state::meta_length:
                if (b == 0 && Fits(at + 1)) end_of_track_ = at + 1;
                return false;
        }
        return false;
    }
    int64_t last_end() const { return last_end_; }
    int64_t last_end_with_room() const { return last_end_with_room_; }
    int64_t end_of_track() const { return end_of_track_; }

private:
    enum class state { delta, status, data, meta, meta_length };
    // The track length field is 32 bits.
    static bool Fits(int64_t end) { return static_cast<uint64_t>(end) - midi_file_writer::kHeaderBytes <= 0xFFFFFFFFull; }
    void Boundary(int64_t end) {
        // End of Track must fit after the event.
        if (Fits(end + static_cast<int64_t>(sizeof kEndOfTrack))) {
            last_end_ = end;
            if (end + static_cast<int64_t>(sizeof kEndOfTrack) <= length_) last_end_with_room_ = end;
        }
        state_ = state::delta;
        count_ = 0;
    }
    int64_t length_;
    state state_ = state::delta;
    int count_ = 0;
    int left_ = 0;
    int64_t last_end_ = midi_file_writer::kHeaderBytes;
    int64_t last_end_with_room_ = midi_file_writer::kHeaderBytes;
    int64_t end_of_track_ = 0;
};

}  // namespace

platform::leftover_state midi_file_writer::FinishLeftover(platform::File& file, bool may_grow) {
    const int64_t length = file.length();
    uint8_t ours[kHeaderBytes];
    MakeHeader(ours, 0);
    uint8_t head[kHeaderBytes] = {};
    const std::size_t head_bytes = static_cast<std::size_t>(std::clamp<int64_t>(length, 0, kHeaderBytes));
    if (!file.seek(0) || file.read(head, head_bytes) != head_bytes) return platform::leftover_state::unreadable;
    // Everything but the track length is this writer's; a header cut short holds nothing.
    if (std::memcmp(head, ours, std::min<std::size_t>(head_bytes, kHeaderBytes - 4)) != 0)
        return platform::leftover_state::unreadable;
    if (head_bytes < kHeaderBytes) return platform::leftover_state::holds_nothing;
    track_walk walk(length);
    uint8_t block[4096];
    int64_t at = kHeaderBytes;
    bool walking = true;
    while (walking && at < length) {
        const std::size_t n = file.read(block, static_cast<std::size_t>(std::min<int64_t>(sizeof block, length - at)));
        if (n == 0) break;
        for (std::size_t i = 0; i < n && walking; ++i) walking = walk.Take(block[i], at + static_cast<int64_t>(i));
        at += static_cast<int64_t>(n);
    }
    int64_t end = walk.end_of_track();
    if (end == 0) {
        int64_t cut = walk.last_end();
        if (!may_grow && cut + static_cast<int64_t>(sizeof kEndOfTrack) > length) cut = walk.last_end_with_room();
        if (cut == static_cast<int64_t>(kHeaderBytes)) return platform::leftover_state::holds_nothing;
        if (!file.seek(cut) || !file.write(kEndOfTrack, sizeof kEndOfTrack) || !file.flush())
            return platform::leftover_state::write_failed;
        end = cut + static_cast<int64_t>(sizeof kEndOfTrack);
    } else if (walk.last_end() == static_cast<int64_t>(kHeaderBytes)) {
        return platform::leftover_state::holds_nothing;  // End of Track alone
    }
    MakeHeader(head, static_cast<uint32_t>(end - static_cast<int64_t>(kHeaderBytes)));
    if (!file.seek(0) || !file.write(head, sizeof head) || !file.flush()) return platform::leftover_state::write_failed;
    if (end < file.length() && !file.truncate(end)) return platform::leftover_state::write_failed;
    return platform::leftover_state::finished;
}

void midi_file_writer::Abandon() {
    worker_.Stop();
    accepting_.store(false, std::memory_order_release);
    if (file_.is_open()) {
        file_.close();
        std::remove(temp_path_.c_str());
    }
    lock_.release();
    temp_path_.clear();
}
