#include "modules/signal/wavetable_set.h"

#include <algorithm>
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

// The tables of one set, planned before any value is computed: each sums the harmonics
// 0..v of the set's list with the given weights.
struct wavetable_set::plan {
    std::vector<harmonic_weight> harmonics;  // per table: weights of harmonics 0..v
    std::vector<int> top;                    // per table: v
    std::vector<Uwavetable*> tables;
};

void wavetable_set::Plan(shape s, bool window, plan& p) {
    const std::vector<harmonic> hs = Harmonics(s);
    const int k_count = static_cast<int>(hs.size());
    constexpr double kPi = 3.1415927410125732;        // single-precision pi
    constexpr double kWindowA = 0.46000000834465027;  // single-precision 0.46
    constexpr double kWindowB = 0.5400000214576721;   // single-precision 0.54
    tables_.clear();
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
        for (int k = 0; k <= v; ++k) {
            double weight;
            if (window) {
                const float arg = static_cast<float>((hs[k].h - 1) * kPi / (v + 1));
                const float c = static_cast<float>(std::cos(arg));
                const float w = static_cast<float>(c * kWindowA + kWindowB);
                weight = w * hs[k].amplitude;
            } else {
                weight = hs[k].amplitude;
            }
            p.harmonics.push_back({hs[k].h, weight});
        }
        p.top.push_back(v);
        p.tables.push_back(table.get());
        table->built = true;
        tables_.insert(tables_.begin(), std::move(table));
        v = next;
    }
    tables_.front()->enterLimit = 0;
    tables_.front()->lowLimit = 0;
}

void wavetable_set::Fill(bool cosine, const std::vector<plan*>& plans) {
    // Every table sums harmonic waves at the same points, and the sets share harmonics (the
    // triangle's odd ones and the sine's fundamental are the saw's too): row j of the waves
    // is computed once per point and serves every table of every set.
    constexpr double kTwoPi = 6.2831854820251465;  // single-precision 2 pi
    int highest = 1;
    for (const plan* p : plans)
        for (const harmonic_weight& hw : p->harmonics) highest = std::max(highest, hw.h);
    std::vector<double> row(static_cast<std::size_t>(highest) + 1);
    for (int j = 0; j < kTableSize; ++j) {
        const double phi = j * (kTwoPi / 512.0);
        for (int h = 1; h <= highest; ++h) {
            const double x = h * phi;
            row[h] = cosine ? std::cos(x) : std::sin(x);
        }
        for (const plan* p : plans) {
            std::size_t first = 0;
            for (std::size_t t = 0; t < p->tables.size(); ++t) {
                const harmonic_weight* hw = &p->harmonics[first];
                const int v = p->top[t];
                double sum = 0.0;
                for (int k = v; k >= 0; --k) sum += row[hw[k].h] * hw[k].weight;
                p->tables[t]->SetValue(j, static_cast<float>(sum));
                first += static_cast<std::size_t>(v) + 1;
            }
        }
    }
}

void wavetable_set::Build(shape s, bool window) {
    plan p;
    Plan(s, window, p);
    Fill(s == shape::cosine, {&p});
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
        wavetable_set::plan sine, smooth_saw, plain_saw, triangle;
        sets.sine.Plan(wavetable_set::shape::sine, true, sine);
        sets.smooth_saw.Plan(wavetable_set::shape::saw, true, smooth_saw);
        sets.plain_saw.Plan(wavetable_set::shape::saw, false, plain_saw);
        sets.triangle.Plan(wavetable_set::shape::triangle, false, triangle);
        wavetable_set::Fill(false, {&sine, &smooth_saw, &plain_saw, &triangle});
        sets.silent.SetSize(wavetable_set::kTableSize);
        for (int32_t j = 0; j < wavetable_set::kTableSize; ++j) sets.silent.values[j] = 0.0f;
        sets.silent.lowLimit = sets.silent.enterLimit = sets.sine.Table(0).highLimit;
        sets.silent.highLimit = 0xFFFFFFFFu;
        sets.silent.built = true;
    });
    return sets;
}

const wavetable_set& CosineWavetable() {
    static wavetable_set set;
    static std::once_flag once;
    std::call_once(once, [] { set.Build(wavetable_set::shape::cosine, true); });
    return set;
}
