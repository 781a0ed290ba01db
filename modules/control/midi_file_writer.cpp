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

midi_file_writer::open_result midi_file_writer::Open(const std::string& path) {
    Abandon();
    path_ = path;
    kept_as_.clear();
    temp_path_ = platform::temporary_take_name(path);
    if (!file_.open(temp_path_, platform::DiskFile::Mode::write)) return open_result::not_created;
    uint8_t header[kHeaderBytes];
    MakeHeader(header, 0);
    const bool header_ok = file_.write(header, sizeof header);
    if (!ring_) ring_ = std::make_unique<uint8_t[]>(kRingBytes);
    head_.store(0, std::memory_order_relaxed);
    tail_.store(0, std::memory_order_relaxed);
    written_.store(0, std::memory_order_relaxed);
    failed_.store(false, std::memory_order_relaxed);
    worker_.Start([this] { Drain(); }, kWriterPollMs);
    return header_ok ? open_result::created : open_result::header_failed;
}

bool midi_file_writer::Push(const uint8_t* bytes, std::size_t count) {
    if (ring_ == nullptr || !worker_.Running()) return false;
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
}

midi_file_writer::finish_result midi_file_writer::Finish() {
    if (!file_.is_open()) return finish_result::failed;
    worker_.Stop();
    Drain();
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
        std::remove(temp_path_.c_str());
        temp_path_.clear();
        return finish_result::failed;
    }
    // A complete take that cannot take its name is kept where it is, never thrown away.
    if (!platform::publish_keeping_previous(temp_path_, path_, kept_as_)) return finish_result::not_placed;
    temp_path_.clear();
    return finish_result::written;
}

void midi_file_writer::Abandon() {
    worker_.Stop();
    if (file_.is_open()) {
        file_.close();
        std::remove(temp_path_.c_str());
    }
    temp_path_.clear();
}
