/*
 * Guards and reads single values of the published frame, presets both frames, and swaps their
 * roles on publication.
 */
#include "modules/signal/freq_analyser_display.h"

freq_analyser_display::freq_analyser_display() {
    // Both frames, since an entry that is never written must read the same whichever is in front.
    for (frame& f : frames_) {
        for (auto& v : f.spectrum) v.store(kSpectrumPreset, std::memory_order_relaxed);
        for (auto& v : f.bands) v.store(0.0f, std::memory_order_relaxed);
    }
}

float freq_analyser_display::Spectrum(int32_t k) const {
    if (k < 0 || k >= kSpectrumSize) return kSpectrumPreset;
    return frames_[front_.load(std::memory_order_acquire)].spectrum[k].load(std::memory_order_relaxed);
}

float freq_analyser_display::Band(int32_t j) const {
    if (j < 0 || j >= kBandCount) return 0.0f;
    return frames_[front_.load(std::memory_order_acquire)].bands[j].load(std::memory_order_relaxed);
}

void freq_analyser_display::Publish() {
    front_.store(Back(), std::memory_order_release);
    // Counted after the swap, so a reader that sees the new count also sees the new front_.
    publications_.fetch_add(1, std::memory_order_release);
}
