/*
 * Answers the hosted plug-in's questions about the transport and records what it reports back.
 * SetPosition rebuilds the one VstTimeInfo that GetTimeInfo hands out, so it has to run before the
 * block it describes is processed. Automation, gesture and display calls go through one mutex into
 * a capped log, and readers get copies taken under that mutex.
 */
#include "tools/tessaloom-host/HostSession.h"

#include <cstdio>

namespace {
constexpr double kTempo = 120.0;  // beats per minute of the offline transport
}

HostSession::HostSession(int sampleRate, int blockSize) : sample_rate_(sampleRate), block_size_(blockSize) {
    SetPosition(0);
}

void HostSession::OnPluginEvents(VstEvents* events) {
    if (events != nullptr && events->numEvents > 0) events_from_plugin_ += events->numEvents;
}

void HostSession::SetPosition(int64_t sample) {
    time_ = VstTimeInfo{};
    time_.samplePos = static_cast<double>(sample);
    time_.sampleRate = sample_rate_;
    time_.tempo = kTempo;
    time_.ppqPos = time_.samplePos / sample_rate_ * kTempo / 60.0;
    const double beats_per_bar = 4.0;
    // The cast drops the fraction of a bar: at 48000 Hz, sample 120000 is 2.5 s or 5 quarter
    // notes, 1.25 bars, so the bar starts at 4.
    time_.barStartPos =
        static_cast<double>(static_cast<int64_t>(time_.ppqPos / beats_per_bar)) * beats_per_bar;
    time_.timeSigNumerator = 4;
    time_.timeSigDenominator = 4;
    time_.flags = kVstTransportPlaying | kVstPpqPosValid | kVstTempoValid | kVstBarsValid | kVstTimeSigValid;
    if (sample == 0) time_.flags |= kVstTransportChanged;
}

VstTimeInfo* HostSession::GetTimeInfo(int32_t) {
    // The caller gets the member itself, so the next SetPosition changes what this pointer shows.
    return &time_;
}

void HostSession::OnAutomate(int32_t index, float value) {
    std::lock_guard<std::mutex> lock(automate_mutex_);
    ++automations_;
    // A hostile plug-in's indexes cannot grow the map without bound.
    if (last_automated_.size() < 4096 || last_automated_.count(index) != 0) last_automated_[index] = value;
    char line[64];
    std::snprintf(line, sizeof line, "automate %d %.6f", index, static_cast<double>(value));
    if (calls_.size() < kMaxLoggedCalls) calls_.emplace_back(line);
}

void HostSession::log_call(std::string call) {
    std::lock_guard<std::mutex> lock(automate_mutex_);
    if (calls_.size() < kMaxLoggedCalls) calls_.push_back(std::move(call));
}

std::vector<std::string> HostSession::calls() const {
    std::lock_guard<std::mutex> lock(automate_mutex_);
    return calls_;
}

std::map<int32_t, float> HostSession::last_automated() const {
    std::lock_guard<std::mutex> lock(automate_mutex_);
    return last_automated_;
}
