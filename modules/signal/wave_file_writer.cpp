#include "modules/signal/wave_file_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "platform/Clock.h"
#include "platform/KeptTakes.h"

namespace {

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
    return platform::may_replace_file(path, 12, [](const uint8_t* head) {
        return std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0;
    });
}

bool wave_file_writer::Open(const std::string& path, std::size_t ring_bytes) {
    Abandon();
    path_ = path;
    kept_as_.clear();
    temp_path_ = platform::temporary_take_name(path);
    if (!file_.open(temp_path_, platform::DiskFile::Mode::write)) return false;
    // The placeholder already reads as a WAV file (of no samples), so a recording cut off
    // before its header was finished is still taken for one and may be recorded over.
    uint8_t placeholder[kHeaderBytes] = {};
    std::memcpy(placeholder, "RIFF", 4);
    std::memcpy(placeholder + 8, "WAVE", 4);
    if (!file_.write(placeholder, sizeof placeholder)) {
        file_.close();
        std::remove(temp_path_.c_str());
        return false;
    }
    std::size_t size = 4096;
    while (size < ring_bytes) size <<= 1;
    ring_ = std::make_unique<uint8_t[]>(size);
    mask_ = size - 1;
    head_.store(0, std::memory_order_relaxed);
    tail_.store(0, std::memory_order_relaxed);
    written_.store(0, std::memory_order_relaxed);
    failed_.store(false, std::memory_order_relaxed);
    worker_.Start([this] { Drain(); }, kWriterPollMs);
    return true;
}

bool wave_file_writer::Push(const uint8_t* bytes, std::size_t count) {
    if (ring_ == nullptr) return false;
    const uint64_t head = head_.load(std::memory_order_relaxed);
    const uint64_t tail = tail_.load(std::memory_order_acquire);
    if (count > mask_ + 1 - (head - tail)) return false;
    const std::size_t at = static_cast<std::size_t>(head & mask_);
    const std::size_t first = std::min(count, mask_ + 1 - at);
    std::memcpy(ring_.get() + at, bytes, first);
    std::memcpy(ring_.get(), bytes + first, count - first);
    head_.store(head + count, std::memory_order_release);
    // The writer polls the ring on its own period; waking it is a system call, made only when
    // this push takes the ring past half full.
    const uint64_t before = head - tail;
    const std::size_t half = (mask_ + 1) / 2;
    if (before < half && before + count >= half) worker_.Wake();
    return true;
}

bool wave_file_writer::PushWaiting(const uint8_t* bytes, std::size_t count, int64_t stall_ms) {
    if (ring_ == nullptr || count > mask_ + 1) return false;
    uint64_t seen = tail_.load(std::memory_order_acquire);
    int64_t since = platform::monotonic_ms();
    while (!Push(bytes, count)) {
        worker_.Wake();
        platform::sleep_ms(1);
        const uint64_t tail = tail_.load(std::memory_order_acquire);
        const int64_t now = platform::monotonic_ms();
        if (tail != seen) {
            seen = tail;
            since = now;
        } else if (now - since > stall_ms) {
            return false;
        }
    }
    return true;
}

void wave_file_writer::HoldForTests(bool held) {
    held_.store(held, std::memory_order_release);
    if (!held) worker_.Wake();
}

void wave_file_writer::Drain() {
    if (held_.load(std::memory_order_acquire)) return;
    uint64_t tail = tail_.load(std::memory_order_relaxed);
    const uint64_t head = head_.load(std::memory_order_acquire);
    while (tail != head) {
        const std::size_t at = static_cast<std::size_t>(tail & mask_);
        const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(head - tail, mask_ + 1 - at));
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
}

wave_file_writer::finish_result wave_file_writer::Finish(uint16_t format_tag, uint16_t channels, uint32_t rate,
                                                         uint16_t bits) {
    if (!file_.is_open()) return finish_result::nothing_recorded;
    held_.store(false, std::memory_order_release);
    worker_.Stop();
    Drain();
    if (head_.load(std::memory_order_acquire) == 0) {
        Abandon();
        return finish_result::nothing_recorded;
    }
    const uint32_t frame = static_cast<uint32_t>(channels) * bits / 8;
    const bool cut_short = failed_.load(std::memory_order_acquire);
    uint64_t sample_bytes = BytesWritten();
    if (cut_short) {
        // A full disk: the stream keeps its error, so the part that reached the disk is
        // finished through a fresh handle, with a header for the whole frames it holds.
        file_.close();
        platform::file_identity on_disk{};
        const bool reopened = file_.open(temp_path_, platform::DiskFile::Mode::read_write) &&
                              file_.identity(on_disk) && on_disk.size >= static_cast<int64_t>(kHeaderBytes);
        sample_bytes = reopened ? static_cast<uint64_t>(on_disk.size) - kHeaderBytes : 0;
    }
    const uint64_t frames = frame != 0 ? sample_bytes / frame : 0;
    const uint32_t data_bytes = static_cast<uint32_t>(((bits * frames) >> 3) * channels);
    uint8_t header[kHeaderBytes];
    MakeHeader(header, format_tag, channels, rate, bits, data_bytes);
    const bool ok = file_.seek(0) && file_.write(header, sizeof header) && file_.flush();
    file_.close();
    ring_.reset();
    if (!ok) return finish_result::header_failed;
    if (cut_short) return finish_result::cut_short;
    if (!platform::publish_keeping_previous(temp_path_, path_, kept_as_)) return finish_result::not_placed;
    return finish_result::written;
}

void wave_file_writer::Abandon() {
    worker_.Stop();
    if (file_.is_open()) {
        file_.close();
        std::remove(temp_path_.c_str());
    }
    ring_.reset();
}

void wave_file_writer::MakeHeader(uint8_t* out, uint16_t format_tag, uint16_t channels, uint32_t rate,
                                  uint16_t bits, uint32_t data_bytes) {
    std::memcpy(out, "RIFF", 4);
    put32(out + 4, data_bytes + 36);
    std::memcpy(out + 8, "WAVE", 4);
    std::memcpy(out + 12, "fmt ", 4);
    put32(out + 16, 16);
    put16(out + 20, format_tag);
    put16(out + 22, channels);
    put32(out + 24, rate);
    put32(out + 28, static_cast<uint32_t>(static_cast<uint64_t>(channels) * bits * rate / 8));
    put16(out + 32, static_cast<uint16_t>(bits / 8 * channels));
    put16(out + 34, bits);
    std::memcpy(out + 36, "data", 4);
    put32(out + 40, data_bytes);
}
