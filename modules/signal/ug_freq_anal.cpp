/*
 * Gathers input samples into a frame, transforms it and hands decibel values to a display. Collect
 * fills the frame and calls Analyse, which windows it into a separate buffer, runs the real FFT,
 * reduces that buffer to magnitudes in place and derives the bands and a smoothed spectrum from
 * them. WaitForPanel then idles until the refresh flag clears. Analyse sets the fill count back to
 * zero, so Collect starts a new frame when it is installed again.
 */
#include "modules/signal/ug_freq_anal.h"

#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "engine/UPlug.h"
#include "modules/signal/freq_analyser_display.h"
#include "registry/pin_list_helpers.h"

ug_freq_anal::ug_freq_anal() {
    flags |= kTakesVoiceSignals | kPolyphonyBarrier;
    // Hann window (sine squared) over the frame, in single precision.
    const float step = 1.0f / static_cast<float>(kFrameSize);
    // Sample 0 gets weight 0 and sample 512 weight 1; the zero that would close the curve falls at
    // 1024, just outside the frame.
    for (int32_t i = 0; i < kFrameSize; ++i) {
        const float s = static_cast<float>(std::sin(static_cast<float>(i) * 3.1415927f * step));
        window[i] = s * s;
    }
    for (float& v : smoothed) v = -100.0f;
}

ug_base* ug_freq_anal::CreateInstance() {
    return new (std::nothrow) ug_freq_anal();
}

void ug_freq_anal::ListInterface(std::vector<InterfaceObject*>& d) {
    module_pins::audio(d, &input_samples, u"Signal in", DR_IN, u"0", u"", 0x200);
    module_pins::value(d, &freq_scale, u"Freq Scale", DR_IN, DT_ENUM, u"1", u"Linear,Logarithmic", 0x40001,
                       u"Switches between 1 Volt per Octave or 1 Volt per kHz response.");
}

void ug_freq_anal::SetDisplay(freq_analyser_display* d) {
    display = d;
    if (display != nullptr)
        for (int32_t k = 0; k < kBins; ++k) smoothed[k] = display->Spectrum(k);
}

void ug_freq_anal::Open() {
    ug_base::Open();
    fill_count = 0;
    SetProcessRoutine(&ug_freq_anal::Collect);
    // Falls where the first frame is complete: that frame is analysed twice.
    AddCallEvent(clock + kFrameSize, static_cast<call_routine>(&ug_freq_anal::Analyse));
}

void ug_freq_anal::Collect(int32_t start, int32_t count) {
    // Samples past the end of the frame are dropped: with 1000 held and 96 offered, 24 are copied
    // and 72 skipped.
    const int32_t n = count < kFrameSize - fill_count ? count : kFrameSize - fill_count;
    std::memcpy(frame + fill_count, input_samples + start, sizeof(float) * static_cast<size_t>(n));
    fill_count += n;
    if (fill_count == kFrameSize) {
        Analyse();
        // Without display arrays nothing was sent: keep collecting.
        if (display != nullptr) SetProcessRoutine(&ug_freq_anal::WaitForPanel);
    }
}

bool ug_freq_anal::RefreshPending() const {
    if (document_object == nullptr || Services().refresh_pending == nullptr) return false;
    const unsigned char* pending = Services().refresh_pending(document_object);
    return pending != nullptr && __atomic_load_n(pending, __ATOMIC_ACQUIRE) != 0;
}

void ug_freq_anal::WaitForPanel(int32_t, int32_t) {
    if (!RefreshPending()) SetProcessRoutine(&ug_freq_anal::Collect);
}

// The realft/four1 pair of Numerical Recipes: single-precision data, double-precision
// twiddle recurrence. Indices below are those of the 1-based original minus one.
void ug_freq_anal::ComplexFft(float* data, int32_t points) {
    const int32_t n = points * 2;
    // Bit-reversal reordering, which needs a power of two for points. Testing j > i swaps each
    // pair once; with 8 points, i = 3 meets j = 9, exchanging complex elements 1 and 4.
    int32_t j = 1;
    for (int32_t i = 1; i < n; i += 2) {
        if (j > i) {
            std::swap(data[j - 1], data[i - 1]);
            std::swap(data[j], data[i]);
        }
        int32_t m = points;
        while (m >= 2 && j > m) {
            j -= m;
            m >>= 1;
        }
        j += m;
    }
    int32_t mmax = 2;
    while (n > mmax) {
        const int32_t istep = mmax << 1;
        const double theta = 6.28318530717959 / mmax;
        double wtemp = std::sin(0.5 * theta);
        // Equals cos(theta) - 1, formed from the half-angle sine because subtracting 1 from a
        // cosine near 1 would lose digits.
        const double wpr = -2.0 * wtemp * wtemp;
        const double wpi = std::sin(theta);
        double wr = 1.0;
        double wi = 0.0;
        for (int32_t m = 1; m < mmax; m += 2) {
            for (int32_t i = m; i <= n; i += istep) {
                const int32_t k = i + mmax;
                const float tempr = static_cast<float>(wr * data[k - 1] - wi * data[k]);
                const float tempi = static_cast<float>(wr * data[k] + wi * data[k - 1]);
                data[k - 1] = data[i - 1] - tempr;
                data[k] = data[i] - tempi;
                data[i - 1] += tempr;
                data[i] += tempi;
            }
            wtemp = wr;
            wr = wtemp * wpr - wi * wpi + wr;
            wi = wi * wpr + wtemp * wpi + wi;
        }
        mmax = istep;
    }
}

void ug_freq_anal::RealFft(float* data) {
    const int32_t n = kFrameSize;
    const float c1 = 0.5f;
    const float c2 = -0.5f;
    const double theta = 3.141592653589793 / static_cast<double>(n >> 1);
    // The 1024 reals are treated as 512 complex values, even samples as real parts and odd ones as
    // imaginary; the loop below separates the two spectra and joins them into that of the real
    // signal.
    ComplexFft(data, n >> 1);
    double wtemp = std::sin(0.5 * theta);
    const double wpr = -2.0 * wtemp * wtemp;
    const double wpi = std::sin(theta);
    double wr = 1.0 + wpr;
    double wi = wpi;
    const int32_t np3 = n + 3;
    // Bins are handled in mirrored pairs: i = 2 takes bins 1 and 511, i = 256 takes 255 and 257.
    // Bin 256 is already right, since its twiddle factor is exactly the imaginary unit.
    for (int32_t i = 2; i <= (n >> 2); ++i) {
        const int32_t i1 = i + i - 1;
        const int32_t i2 = 1 + i1;
        const int32_t i3 = np3 - i2;
        const int32_t i4 = 1 + i3;
        const float h1r = c1 * (data[i1 - 1] + data[i3 - 1]);
        const float h1i = c1 * (data[i2 - 1] - data[i4 - 1]);
        const float h2r = -c2 * (data[i2 - 1] + data[i4 - 1]);
        const float h2i = c2 * (data[i1 - 1] - data[i3 - 1]);
        data[i1 - 1] = static_cast<float>(h1r + wr * h2r - wi * h2i);
        data[i2 - 1] = static_cast<float>(h1i + wr * h2i + wi * h2r);
        data[i3 - 1] = static_cast<float>(h1r - wr * h2r + wi * h2i);
        data[i4 - 1] = static_cast<float>(-h1i + wr * h2i + wi * h2r);
        wtemp = wr;
        wr = wtemp * wpr - wi * wpi + wr;
        wi = wi * wpr + wtemp * wpi + wi;
    }
    const float h1r = data[0];
    // The first complex value holds the sum of the even samples and the sum of the odd ones;
    // adding them gives DC, subtracting them Nyquist.
    data[0] = h1r + data[1];
    data[1] = h1r - data[1];
}

void ug_freq_anal::Analyse() {
    fill_count = 0;
    if (display == nullptr) return;
    for (int32_t i = 0; i < kFrameSize; ++i) buffer[i] = frame[i] * window[i];
    RealFft(buffer);

    // Magnitudes in place: bin k's parts sit at 2k and 2k + 1, beyond k, so ascending k never
    // overwrites a part still to be read.
    const float nyquist = buffer[1];
    buffer[0] = std::fabs(buffer[0]) * 0.5f;
    for (int32_t k = 1; k < kBins; ++k) {
        const float re = buffer[2 * k];
        const float im = buffer[2 * k + 1];
        buffer[k] = static_cast<float>(std::sqrt(static_cast<double>(re * re + im * im)));
    }
    // Must wait until the loop is done, which reads the real part of bin 256 from this slot;
    // buffer[1] now holds bin 1, hence the earlier copy.
    buffer[kBins] = std::fabs(nyquist);
    buffer[kBins + 1] = 0.0f;  // read with weight 0 at the top edge

    ComputeBands();

    for (int32_t k = 0; k < kBins; ++k) {
        // The floor keeps the logarithm finite, at about -130.8 dB, and replaces NaN too, since a
        // comparison with NaN is false.
        const float m = buffer[k] > kFloor ? buffer[k] : kFloor;
        const float s = static_cast<float>(10.0 * std::log10(static_cast<double>(m * kSpectrumDbFactor)));
        // Moves a quarter of the way to the new value: from -100, a reading of -20 gives -80.
        smoothed[k] = (smoothed[k] * 3.0f + s) * 0.25f;
        display->WriteSpectrum(k, smoothed[k]);
    }
    for (int32_t k = kBins; k < freq_analyser_display::kSpectrumSize; ++k)
        display->WriteSpectrum(k, freq_analyser_display::kSpectrumPreset);
    display->Publish();
    SendRefresh();
}

void ug_freq_anal::ComputeBands() {
    const float* mag = buffer;
    auto interp = [mag](float p) {
        const float f = static_cast<float>(std::floor(static_cast<double>(p)));
        const int32_t i = static_cast<int32_t>(p);
        const float frac = p - f;
        return mag[i] * (1.0f - frac) + mag[i + 1] * frac;
    };
    auto frac_of = [](float p) { return p - static_cast<float>(std::floor(static_cast<double>(p))); };

    const float rate = GetSampleRate();
    // 11 octaves over 528 bands is 1/48 octave; x is the band centre in octaves above 10 Hz, so
    // band 48 lies at 20 Hz.
    const float step = 11.0f / static_cast<float>(band_count);
    const float half = step * 0.5f;
    float x = 0.0f;
    for (int32_t j = 0; j < band_count; ++j) {
        const float lo_pow = static_cast<float>(std::pow(2.0, static_cast<double>(x - half)));
        const float hi_pow = static_cast<float>(std::pow(2.0, static_cast<double>(x + half)));
        const float lo = 10.0f * lo_pow * 1024.0f / rate + 0.5f;
        float hi = 10.0f * hi_pow * 1024.0f / rate + 0.5f;
        // Caps the edge at position 512, so the interpolation reads no further than the zero
        // stored at 513.
        if (!(hi < static_cast<float>(kBins))) hi = static_cast<float>(kBins);
        float value = 0.0f;
        // The negated test also leaves NaN edges (a zero or broken rate) at 0.
        if (!(lo > static_cast<float>(kBins)) && lo >= 0.0f && hi >= lo) {
            const int32_t i_lo = static_cast<int32_t>(lo);
            const int32_t i_hi = static_cast<int32_t>(hi);
            // With both edges between the same two bins, the midpoint value times the width is the
            // area.
            if (i_lo == i_hi) {
                value = interp((lo + hi) * 0.5f) * (hi - lo);
            } else {
                // Wider bands add up pieces: edges 10.25 and 12.5 give the value at 10.25 times
                // 0.75, a trapezoid from 11 to 12, and the value at 12.5 times 0.5.
                value = interp(lo) * (1.0f - frac_of(lo));
                for (int32_t k = i_lo + 1; k <= i_hi - 1; ++k) value += (mag[k] + mag[k + 1]) * 0.5f;
                value += interp(hi) * frac_of(hi);
            }
        }
        const float v = value > kFloor ? value : kFloor;
        display->WriteBand(j, static_cast<float>(10.0 * std::log10(static_cast<double>(v * kBandDbFactor))));
        x += step;
    }
}
