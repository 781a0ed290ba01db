// Reads arbitrary bytes as the shape text of a "Multistage Env" (UTF-16 code units, as a
// control's value text arrives) and follows it as far as the table the voices take:
// breakpoints, segment records, a published table taken and let go. A crash, an
// out-of-bounds read, a non-finite record or a table that does not end with its end record
// is a fault.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "modulepanels/Ctl_Env_Edit.h"
#include "modules/signal/env_table_holder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::u16string text(size / 2, u'\0');
    if (!text.empty()) std::memcpy(text.data(), data, text.size() * 2);
    int32_t sustain = -2;
    const auto points = Ctl_Env_Edit::ParseShape(text, &sustain);
    if (points.size() > Ctl_Env_Edit::kMaxBreakpoints) std::abort();
    if (sustain < -1 || sustain >= static_cast<int32_t>(points.size())) std::abort();
    const auto records = Ctl_Env_Edit::BuildSegments(points, sustain);
    if (records.size() != points.size()) std::abort();
    for (const env_segment& r : records)
        if (!std::isfinite(r.level) || !(r.rate >= 0.0f)) std::abort();

    env_table_holder holder;
    holder.Publish(records);
    env_segment_table* table = holder.Acquire();
    if (table == nullptr || table->size() != static_cast<int32_t>(records.size()) + 1) std::abort();
    if (table->data()[table->size() - 1].type != env_segment_table::kEnd) std::abort();
    env_table_holder::Release(table);
    if (holder.CollectReleased() != 0) std::abort();
    return 0;
}
