#include "modules/signal/osc_pitch_lookup.h"

#include <cmath>

#include "engine/LookupTable.h"
#include "engine/ug_base.h"

void osc_pitch_lookup::Build(ug_base* module) {
    sample_rate_ = module->GetSampleRate();
    if (!(sample_rate_ >= 1.0f)) sample_rate_ = 44100.0f;  // a host that gives no rate
    ULookup_Integer* table = nullptr;
    module->GetSharedIntegerTable(u"osc pitch lookup", table, static_cast<int32_t>(sample_rate_));
    if (!table->built) {
        table->SetSize(kEntries);
        const double rate = sample_rate_;
        for (int32_t i = 0; i < kEntries; ++i) {
            const float u = static_cast<float>(i * static_cast<double>(0.1f) * (1.0 / 512.0) + static_cast<double>(0.8f));
            const float volts = static_cast<float>(u * 10.0 - 5.0);
            const float p = static_cast<float>(std::pow(2.0, static_cast<double>(volts)));
            const float f = static_cast<float>(p * 440.0);
            const double inc = static_cast<double>(f) * 4294967296.0 / rate + 0.5;
            table->values[i] = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(inc)));
        }
        table->built = true;
    }
    table_ = reinterpret_cast<const uint32_t*>(table->values.get());
}
