#pragma once
// "Freq Analyser": cuts "Signal in" into frames of 1024 samples, applies a Hann window, takes
// a 1024-point real FFT and writes two results into the display arrays of its document object
// (see freq_analyser_display): a spectrum of 512 linear bins in dB, smoothed 3:1 with the
// previous frames, and 528 bands 1/48 octave apart over 11 octaves from 10 Hz, in dB. After
// each frame it asks the panel to redraw and collects nothing more until the panel has taken
// that refresh; the samples of that time are skipped.
//
// Threads: construction, SetDisplay, ListInterface and Open on the GUI thread (audio stopped);
// the rest on the audio thread, with no allocation. Without display arrays the module does
// not analyse.

#include <cstdint>
#include <vector>

#include "engine/ug_base.h"

class freq_analyser_display;

class ug_freq_anal : public ug_base {
public:
    enum pin : int32_t { PN_SIGNAL_IN = 0, PN_FREQ_SCALE = 1 };
    static constexpr int32_t kFrameSize = 1024;
    static constexpr int32_t kBins = kFrameSize / 2;
    static constexpr int32_t kBandCount = 528;
    static constexpr float kSpectrumDbFactor = 0.008398438f;
    static constexpr float kBandDbFactor = 0.1025390625f;  // 105/1024
    static constexpr float kFloor = 1e-11f;

    ug_freq_anal();
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void Open() override;

    // [GUI thread, before Open] The arrays the results go to; the module keeps smoothing from
    // the spectrum they show.
    void SetDisplay(freq_analyser_display* display);

    void Collect(int32_t start, int32_t count);
    void WaitForPanel(int32_t start, int32_t count);
    void Analyse();

    // The forward real FFT of 1024 samples in place: data[0] DC, data[1] Nyquist (both real),
    // data[2k], data[2k + 1] the real and imaginary parts of bin k (sign of the imaginary
    // part: exp(+i...) convention).
    static void RealFft(float* data);
    // Radix-2 decimation-in-time transform of `points` complex values (interleaved).
    static void ComplexFft(float* data, int32_t points);

    // Magnitudes of the last analysis: bins 0..512 (the DC bin halved).
    const float* Magnitudes() const { return buffer; }
    const float* Window() const { return window; }

private:
    bool RefreshPending() const;
    void ComputeBands();

    freq_analyser_display* display = nullptr;
    float frame[kFrameSize] = {};
    int16_t freq_scale = 1;
    float* input_samples = nullptr;
    int32_t fill_count = 0;
    float buffer[kFrameSize] = {};
    float window[kFrameSize] = {};
    int32_t band_count = kBandCount;
    // The smoothed spectrum (the values last written to the display), kept here so the
    // smoothing never reads the GUI's arrays.
    float smoothed[kBins] = {};
};
