#pragma once
// Spectrum measurements for tests of sound sources: a radix-2 FFT, windowed magnitude
// spectra, and the windowed DTFT at one frequency (for peak frequencies finer than a bin).

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

namespace spectrum {

// In-place FFT; the size must be a power of two.
void Fft(std::vector<std::complex<double>>& data);

// Four-term Blackman-Harris window of n points (sidelobes below -92 dB).
std::vector<double> BlackmanHarris(std::size_t n);

// Magnitudes of bins 0..n/2 of the windowed signal, scaled so that a sine of amplitude A at
// a bin centre reads A.
std::vector<double> Magnitudes(const std::vector<float>& signal, const std::vector<double>& window);

// |windowed DTFT| at `hz`, scaled as Magnitudes.
double MagnitudeAt(const std::vector<float>& signal, const std::vector<double>& window, double hz,
                   double sample_rate);

// Frequency of the largest windowed-DTFT peak between lo and hi Hz, to about `resolution`.
double PeakFrequency(const std::vector<float>& signal, double lo, double hi, double sample_rate,
                     double resolution = 0.001);

// Root mean square of samples [from, to) (to is cut to the signal's end; 0 when empty).
inline double Rms(const std::vector<float>& samples, std::size_t from, std::size_t to) {
    to = std::min(to, samples.size());
    if (from >= to) return 0.0;
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

inline double Db(double ratio) {
    return 20.0 * std::log10(ratio);
}

}  // namespace spectrum
