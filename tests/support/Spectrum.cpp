/*
 * Measures levels and frequencies in a test signal through a windowed Fourier transform.
 * Magnitudes gets all bins at once from Fft, while MagnitudeAt evaluates one frequency that need
 * not fall on a bin, and PeakFrequency searches with it. Both scale by the window's sum, and the
 * signal must be at least as long as the window.
 */
#include "support/Spectrum.h"

#include <cmath>
#include <numbers>

namespace spectrum {

// In place and unnormalised; the size must be a power of two.
void Fft(std::vector<std::complex<double>>& a) {
    const std::size_t n = a.size();
    // Bit-reversed reordering: for n = 8, j runs 4, 2, 6, 1, 5, 3, 7, and the i < j test swaps
    // each pair once, here 1 with 4 and 3 with 6.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double angle = -2.0 * std::numbers::pi / static_cast<double>(len);
        const std::complex<double> wl(std::cos(angle), std::sin(angle));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> w(1.0);
            for (std::size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> u = a[i + k];
                const std::complex<double> v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= wl;
            }
        }
    }
}

std::vector<double> BlackmanHarris(std::size_t n) {
    std::vector<double> w(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double x = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
        w[i] = 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
    }
    return w;
}

namespace {

double WindowSum(const std::vector<double>& window) {
    double s = 0.0;
    for (double v : window) s += v;
    return s;
}

}  // namespace

std::vector<double> Magnitudes(const std::vector<float>& signal, const std::vector<double>& window) {
    const std::size_t n = window.size();
    std::vector<std::complex<double>> a(n);
    for (std::size_t i = 0; i < n; ++i) a[i] = signal[i] * window[i];
    Fft(a);
    // The factor 2 adds the mirrored negative frequency, so a sine of amplitude 1 on a bin reads
    // 1. Bins 0 and n/2 have no mirror: a constant 1 reads 2.
    const double scale = 2.0 / WindowSum(window);
    std::vector<double> m(n / 2 + 1);
    for (std::size_t k = 0; k <= n / 2; ++k) m[k] = std::abs(a[k]) * scale;
    return m;
}

double MagnitudeAt(const std::vector<float>& signal, const std::vector<double>& window, double hz,
                   double sample_rate) {
    const double step = 2.0 * std::numbers::pi * hz / sample_rate;
    double re = 0.0, im = 0.0;
    for (std::size_t i = 0; i < window.size(); ++i) {
        const double v = signal[i] * window[i];
        re += v * std::cos(step * static_cast<double>(i));
        im -= v * std::sin(step * static_cast<double>(i));
    }
    return std::hypot(re, im) * 2.0 / WindowSum(window);
}

double PeakFrequency(const std::vector<float>& signal, double lo, double hi, double sample_rate,
                     double resolution) {
    const std::vector<double> window = BlackmanHarris(signal.size());
    double step = (hi - lo) / 20.0;
    // From 900 to 1100 Hz at resolution 0.1, the passes use steps of 10, 2 and 0.4. The range is
    // then centred on the last best frequency, which is the result.
    while (step > resolution) {
        double best = lo, best_mag = -1.0;
        for (double f = lo; f <= hi; f += step) {
            const double m = MagnitudeAt(signal, window, f, sample_rate);
            if (m > best_mag) best_mag = m, best = f;
        }
        lo = best - step;
        hi = best + step;
        step /= 5.0;
    }
    return (lo + hi) / 2.0;
}

}  // namespace spectrum
