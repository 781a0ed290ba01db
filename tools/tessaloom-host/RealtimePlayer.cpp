/*
 * Plays timed MIDI events through a plug-in on a thread of its own, paced by the steady clock, and
 * records the output in memory for WriteWav. Each pass sends the block's events, sets the
 * transport and then processes the audio. The events must come in ascending frame order, because
 * they are taken from the front until one is not yet due.
 */
#include "tools/tessaloom-host/RealtimePlayer.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>

#include "hosting/HostedVstPlugin.h"
#include "tools/tessaloom-host/HostSession.h"
#include "tools/tessaloom-host/WavFile.h"

RealtimePlayer::RealtimePlayer(HostedVstPlugin& plugin, HostSession& session, int rate, int block,
                               std::vector<Event> events, int64_t max_frames)
    : plugin_(plugin),
      session_(session),
      rate_(rate),
      block_(block),
      ins_(std::clamp(plugin.GetNumInputs(), 0, 64)),
      outs_(std::clamp(plugin.GetNumOutputs(), 0, 64)),
      events_(std::move(events)) {
    // Everything the audio thread touches is made here.
    in_buffers_.assign(static_cast<std::size_t>(std::max(ins_, 1)), std::vector<float>(block_, 0.0f));
    // At least one buffer exists even when the plug-in reports no outputs, so the pointer array is
    // never empty.
    out_buffers_.assign(static_cast<std::size_t>(std::max(outs_, 1)), std::vector<float>(block_, 0.0f));
    recording_.assign(static_cast<std::size_t>(outs_), std::vector<float>(static_cast<std::size_t>(max_frames), 0.0f));
    for (auto& b : in_buffers_) in_pointers_.push_back(b.data());
    for (auto& b : out_buffers_) out_pointers_.push_back(b.data());
    block_events_.reserve(events_.size());
    // Sized for the case that all events fall in one block: the header up to the array, then a
    // pointer for each.
    events_storage_.assign(offsetof(VstEvents, events) + (events_.size() + 1) * sizeof(VstEvent*), 0);
}

RealtimePlayer::~RealtimePlayer() { Stop(); }

void RealtimePlayer::Start() {
    // Assigning to a thread that is still joinable would end the program, and Stop sets stop_, so
    // the flag is cleared only afterwards.
    Stop();
    stop_ = false;
    session_.SetRealtime(true);
    thread_ = std::thread([this] { run(); });
}

void RealtimePlayer::Stop() {
    // Set before the join, which otherwise would wait for a loop that has no other way to end.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void RealtimePlayer::run() {
    using clock = std::chrono::steady_clock;
    // Due times count from this one start, so a late block does not shift the later ones: the loop
    // skips the sleep until it has caught up.
    const auto start = clock::now();
    const int64_t capacity = recording_.empty() ? 0 : static_cast<int64_t>(recording_[0].size());
    std::size_t next = 0;
    plugin_.Dispatch(effStartProcess);
    for (int64_t frame = 0; !stop_; frame += block_) {
        // Due when the block before it has been heard.
        std::this_thread::sleep_until(start + std::chrono::microseconds(frame * 1000000 / rate_));
        // Stop may have been called during the sleep.
        if (stop_) break;
        block_events_.clear();
        // With blocks of 512, the pass at frame 1024 takes events up to frame 1535; one at 1100
        // gets deltaFrames 76.
        while (next < events_.size() && events_[next].frame < frame + block_) {
            VstMidiEvent e{};
            e.type = kVstMidiType;
            e.byteSize = sizeof(VstMidiEvent);
            e.deltaFrames = static_cast<int32_t>(std::max<int64_t>(0, events_[next].frame - frame));
            std::memcpy(e.midiData, events_[next].bytes, 3);
            block_events_.push_back(e);  // within the reserved room
            ++next;
        }
        if (!block_events_.empty()) {
            auto* list = reinterpret_cast<VstEvents*>(events_storage_.data());
            list->numEvents = static_cast<int32_t>(block_events_.size());
            for (std::size_t i = 0; i < block_events_.size(); ++i)
                list->events[i] = reinterpret_cast<VstEvent*>(&block_events_[i]);
            plugin_.ProcessEvents(list);
        }
        session_.SetPosition(frame);
        plugin_.ProcessReplacing(in_pointers_.data(), out_pointers_.data(), block_);
        const int64_t at = recorded_.load(std::memory_order_relaxed);
        // Once the recording is full, playing goes on unrecorded: with room for 1000 frames and
        // blocks of 256, the fourth block keeps 232 and later ones none.
        const int64_t n = std::min<int64_t>(block_, capacity - at);
        for (int c = 0; c < outs_ && n > 0; ++c)
            std::memcpy(recording_[c].data() + at, out_buffers_[c].data(), static_cast<std::size_t>(n) * sizeof(float));
        // Stored after the copy, so that a reader who sees the new count also sees its samples.
        if (n > 0) recorded_.store(at + n, std::memory_order_release);
    }
    plugin_.Dispatch(effStopProcess);
}

bool RealtimePlayer::WriteWav(const std::string& path, const std::string& name, std::string& error) const {
    WavStreamWriter out;
    if (!out.Open(path, rate_, std::max(outs_, 1), error, name)) return false;
    const int64_t frames = recorded_.load();
    std::vector<const float*> channels;
    for (const auto& r : recording_) channels.push_back(r.data());
    std::vector<float> silence(static_cast<std::size_t>(std::max<int64_t>(frames, 1)), 0.0f);
    // The file was opened with at least one channel, so Write needs one pointer even without
    // outputs.
    if (channels.empty()) channels.push_back(silence.data());
    // Written in pieces: 150000 frames go out as 65536, 65536 and 18928.
    for (int64_t at = 0; at < frames; at += 65536) {
        const int n = static_cast<int>(std::min<int64_t>(65536, frames - at));
        std::vector<const float*> pieces;
        for (const float* c : channels) pieces.push_back(c + at);
        if (!out.Write(pieces.data(), n, error)) return false;
    }
    return out.Close(error);
}
