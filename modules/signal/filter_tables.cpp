/*
 * Fills the filters' coefficient tables on first use and hands back the shared copies. Each
 * function fetches its table by name and key, computes the entries only while the built flag is
 * clear, and sets that flag last. Pitch tables turn the index into hertz and hold it at a limit
 * below or at half the sample rate, while the others depend on the index alone.
 */
#include "modules/signal/filter_tables.h"

#include "engine/ug_base.h"

#include <cmath>

namespace {

// Index 512 is the top of the range, 1.0 or 10 V; index 513 lies one step past it.
constexpr int32_t kEntries = 514;

int32_t RateKey(float sample_rate) {
    // The fraction is dropped, so rates of 44100.0 and 44100.5 share the table filled first.
    return static_cast<int32_t>(sample_rate);
}

}  // namespace

ULookup* filter_table_source::Get(ug_base& module, std::u16string_view name, int32_t key) {
    ULookup* table = nullptr;
    module.GetSharedFloatTable(name, table, key);
    return table;
}

const ULookup* OnePolePoleTable(filter_table_source& source, ug_base& module, float sample_rate) {
    ULookup* t = source.Get(module, u"1 pole l", RateKey(sample_rate));
    if (!t->built) {
        t->SetSize(kEntries);
        const float k = -filter_math::kTwoPi / sample_rate;
        const float limit = sample_rate * filter_math::kNyquistLimit;
        for (int32_t i = 0; i < kEntries; ++i) {
            float f = filter_math::TablePitchFrequency(i);
            // Written as a negated comparison so that a NaN frequency also ends up at the limit.
            // At 22050 Hz the limit is about 10915 Hz, so the 14080 Hz of index 512 is held there.
            if (!(limit > f)) f = limit;
            t->SetValue(i, static_cast<float>(std::exp(static_cast<double>(f * k))));
        }
        t->built = true;
    }
    return t;
}

moog_tables MoogTables(filter_table_source& source, ug_base& module, float sample_rate) {
    ULookup* scale = source.Get(module, u"Moog LP Scale", RateKey(sample_rate));
    ULookup* kp = source.Get(module, u"Moog LP kp", RateKey(sample_rate));
    // The two tables are used as a pair, so both are refilled if either is not built.
    if (!scale->built || !kp->built) {
        scale->SetSize(kEntries);
        kp->SetSize(kEntries);
        const float limit = sample_rate * 0.5f;
        for (int32_t i = 0; i < kEntries; ++i) {
            float f = filter_math::TablePitchFrequency(i);
            if (!(limit > f)) f = limit;
            // w is the frequency as a fraction of half the sample rate. At w = 1, k is 1, p is 1
            // and the scale is 1; as w nears 0, k nears -1 and the scale nears 4.
            const float w = 2.0f * f / sample_rate;
            const float k = 3.6f * w - 1.6f * w * w - 1.0f;
            const float p = (k + 1.0f) * 0.5f;
            scale->SetValue(i, static_cast<float>(std::exp(static_cast<double>((1.0f - p) * 1.386249f))));
            kp->SetValue(i, k);
        }
        scale->built = true;
        kp->built = true;
    }
    return {scale, kp};
}

allpass_tables AllPassTables(filter_table_source& source, ug_base& module) {
    ULookup* a = source.Get(module, u"ug_filter_allpass A", -1);
    ULookup* b = source.Get(module, u"ug_filter_allpass B", -1);
    if (!a->built || !b->built) {
        a->SetSize(kEntries);
        b->SetSize(kEntries);
        for (int32_t i = 0; i < kEntries; ++i) {
            const float u = static_cast<float>(i);
            a->SetValue(i, static_cast<float>(std::exp(static_cast<double>(-filter_math::kTwoPi * u * (1.0f / 512.0f)))));
            // One full cosine turn over 512 steps: 2 at index 0, -2 at 256 and 2 again at 512.
            b->SetValue(i, 2.0f * static_cast<float>(std::cos(static_cast<double>(filter_math::kTwoPi * u / 512.0f))));
        }
        a->built = true;
        b->built = true;
    }
    return {a, b};
}

const ULookup* SvCutoffTable(filter_table_source& source, ug_base& module, float sample_rate) {
    ULookup* t = source.Get(module, u"ug_filter_sv Cutoff", RateKey(sample_rate));
    if (!t->built) {
        t->SetSize(kEntries);
        const float limit = sample_rate * 0.5f;
        for (int32_t i = 0; i < kEntries; ++i) {
            float f = filter_math::TablePitchFrequency(i);
            if (!(limit > f)) f = limit;
            t->SetValue(i, f * filter_math::kTwoPi / sample_rate);
        }
        t->built = true;
    }
    return t;
}

const ULookup* SvResonanceLimitTable(filter_table_source& source, ug_base& module) {
    ULookup* t = source.Get(module, u"ug_filter_sv Resonance Limit", -1);
    if (!t->built) {
        t->SetSize(kEntries);
        for (int32_t i = 0; i < kEntries; ++i) {
            const float u = static_cast<float>(i);
            // After the factor 0.1 below, the curve rises from 0.78 at index 0 to about 1.9 at
            // index 512.
            const float v = 2.5e-5f * u * u + 0.009f * u + 7.8f;
            t->SetValue(i, v * 0.1f);
        }
        t->built = true;
    }
    return t;
}
