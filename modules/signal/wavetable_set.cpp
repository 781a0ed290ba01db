#include "modules/signal/wavetable_set.h"

#include <cmath>
#include <mutex>

namespace {

struct harmonic {
    int h;
    double amplitude;  // raw amplitude x gain x 0.5
};

std::vector<harmonic> Harmonics(wavetable_set::shape s) {
    std::vector<harmonic> list;
    switch (s) {
        case wavetable_set::shape::sine:
        case wavetable_set::shape::cosine:
            list.push_back({1, 0.5});
            break;
        case wavetable_set::shape::saw:
            for (int h = 1; h <= 256; ++h) list.push_back({h, -1.0 / h * 0.64 * 0.5});
            break;
        case wavetable_set::shape::triangle:
            for (int h = 1; h <= 255; h += 2) {
                const double sign = (h % 4 == 1) ? 1.0 : -1.0;
                list.push_back({h, sign / (static_cast<double>(h) * h) * 0.81 * 0.5});
            }
            break;
    }
    return list;
}

// Highest increment at which harmonic h stays two semitones below the Nyquist frequency.
double BandTop(int h) {
    return 2147483648.0 / h * std::pow(2.0, -1.0 / 6.0);
}

}  // namespace

void wavetable_set::Build(shape s, bool window) {
    const std::vector<harmonic> hs = Harmonics(s);
    const int k_count = static_cast<int>(hs.size());
    const bool cosine = s == shape::cosine;
    constexpr double kPi = 3.1415927410125732;        // single-precision pi
    constexpr double kTwoPi = 6.2831854820251465;     // single-precision 2 pi
    constexpr double kWindowA = 0.46000000834465027;  // single-precision 0.46
    constexpr double kWindowB = 0.5400000214576721;   // single-precision 0.54
    tables_.clear();
    // Every table of the set sums the same harmonic waves at the same points: they are
    // computed once, row j holding each harmonic at point j.
    std::vector<double> waves(static_cast<std::size_t>(kTableSize) * hs.size());
    for (int j = 0; j < kTableSize; ++j) {
        const double phi = j * (kTwoPi / 512.0);
        for (int k = 0; k < k_count; ++k) {
            const double x = hs[k].h * phi;
            waves[static_cast<std::size_t>(j) * hs.size() + k] = cosine ? std::cos(x) : std::sin(x);
        }
    }
    int v = 0;
    while (v < k_count) {
        int next;
        if (v == k_count - 1) {
            next = k_count;
        } else {
            next = v + 1;
            while (next < k_count - 1 && hs[next].h < hs[v].h * std::sqrt(2.0)) ++next;
        }
        auto table = std::make_unique<Uwavetable>();
        table->SetSize(kTableSize);
        const double top = BandTop(hs[v].h);
        table->highLimit = static_cast<uint32_t>(top);
        if (!tables_.empty()) {
            Uwavetable& poorer = *tables_.front();
            poorer.enterLimit = static_cast<uint32_t>(top);
            poorer.lowLimit = static_cast<uint32_t>(top * std::pow(2.0, -1.0 / 12.0));
        }
        std::vector<double> weight(v + 1);
        for (int k = 0; k <= v; ++k) {
            if (window) {
                const float arg = static_cast<float>((hs[k].h - 1) * kPi / (v + 1));
                const float c = static_cast<float>(std::cos(arg));
                const float w = static_cast<float>(c * kWindowA + kWindowB);
                weight[k] = w * hs[k].amplitude;
            } else {
                weight[k] = hs[k].amplitude;
            }
        }
        for (int j = 0; j < kTableSize; ++j) {
            const double* w = &waves[static_cast<std::size_t>(j) * hs.size()];
            double sum = 0.0;
            for (int k = v; k >= 0; --k) sum += w[k] * weight[k];
            table->SetValue(j, static_cast<float>(sum));
        }
        table->built = true;
        tables_.insert(tables_.begin(), std::move(table));
        v = next;
    }
    tables_.front()->enterLimit = 0;
    tables_.front()->lowLimit = 0;
}

const Uwavetable* wavetable_set::Choose(uint32_t increment, const Uwavetable* silent) const {
    int32_t c = TableCount() - 1;
    if (c < 0 || tables_[c]->highLimit < increment) return silent;
    while (c > 0 && tables_[c]->enterLimit > increment) --c;
    return tables_[c].get();
}

const oscillator_wavetables& OscillatorWavetables() {
    // Two plug-in instances may open their graphs at once on different threads: the first
    // caller builds, the others wait here once, and everyone reads only afterwards.
    static oscillator_wavetables sets;
    static std::once_flag once;
    std::call_once(once, [] {
        sets.sine.Build(wavetable_set::shape::sine, true);
        sets.silent.SetSize(wavetable_set::kTableSize);
        for (int32_t j = 0; j < wavetable_set::kTableSize; ++j) sets.silent.values[j] = 0.0f;
        sets.silent.lowLimit = sets.silent.enterLimit = sets.sine.Table(0).highLimit;
        sets.silent.highLimit = 0xFFFFFFFFu;
        sets.silent.built = true;
        sets.smooth_saw.Build(wavetable_set::shape::saw, true);
        sets.plain_saw.Build(wavetable_set::shape::saw, false);
        sets.triangle.Build(wavetable_set::shape::triangle, false);
    });
    return sets;
}

const wavetable_set& CosineWavetable() {
    static wavetable_set set;
    static std::once_flag once;
    std::call_once(once, [] { set.Build(wavetable_set::shape::cosine, true); });
    return set;
}
