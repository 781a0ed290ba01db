#pragma once
// The arrays a "Freq Analyser" shows: 1024 spectrum entries (the analyser writes 0..511, in dB,
// smoothed over frames; the rest keep -100) and 528 bands 1/48 octave apart from 10 Hz (dB).
//
// Owned by the GUI side (the analyser's document object), which outlives the engine graph; the
// analyser only writes into it. Two frames: the audio thread fills the one not published and
// then publishes it with a release store; the GUI thread reads the published one after an
// acquire load. Every element is a relaxed atomic float, so a paint that overlaps the next
// publication reads whole values (at worst a frame of which a part is new) without a data race.
// Nothing here allocates or frees after construction.

#include <array>
#include <atomic>
#include <cstdint>

class freq_analyser_display {
public:
    static constexpr int32_t kSpectrumSize = 1024;
    static constexpr int32_t kBandCount = 528;
    static constexpr float kSpectrumPreset = -100.0f;

    freq_analyser_display();
    freq_analyser_display(const freq_analyser_display&) = delete;
    freq_analyser_display& operator=(const freq_analyser_display&) = delete;

    // [GUI thread] Values of the published frame.
    float Spectrum(int32_t k) const;
    float Band(int32_t j) const;
    // [GUI thread] Frames published so far (a paint may skip redrawing when unchanged).
    uint32_t Publications() const { return publications_.load(std::memory_order_acquire); }

    // [audio thread] The frame to fill next, then Publish.
    void WriteSpectrum(int32_t k, float value) {
        frames_[Back()].spectrum[k].store(value, std::memory_order_relaxed);
    }
    void WriteBand(int32_t j, float value) {
        frames_[Back()].bands[j].store(value, std::memory_order_relaxed);
    }
    void Publish();

private:
    struct frame {
        std::array<std::atomic<float>, kSpectrumSize> spectrum;
        std::array<std::atomic<float>, kBandCount> bands;
    };
    int32_t Back() const { return 1 - front_.load(std::memory_order_relaxed); }

    frame frames_[2];
    std::atomic<int32_t> front_{0};
    std::atomic<uint32_t> publications_{0};
};
