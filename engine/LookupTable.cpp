/*
 * Sizes the tables and reads them with linear interpolation. SetSize leaves the built flag alone
 * and the new values unset, so they must be filled before reading.
 */
#include "engine/LookupTable.h"

#include <cmath>
#include <new>

namespace {

constexpr int32_t kMaxTableSize = 0x40000000;

template <typename T>
void resize_values(std::unique_ptr<T[]>& values, int32_t& size, int32_t n) {
    if (n < 0 || n >= kMaxTableSize) throw std::bad_alloc();
    // Allocating before touching the table keeps the old values and size if new throws.
    std::unique_ptr<T[]> fresh(new T[static_cast<std::size_t>(n)]);
    values = std::move(fresh);
    size = n;
}

}  // namespace

void ULookup::SetSize(int32_t n) {
    resize_values(values, size, n);
}

void ULookup_Integer::SetSize(int32_t n) {
    resize_values(values, size, n);
}

float ULookup::GetInterpolated(float x) const {
    if (size <= 0) return 0.0f;
    float position = x * 512.0f;
    if (std::signbit(x) || std::isnan(x)) position = 0.0f;
    const float whole = std::floor(position);
    // Past the table (x well above 1): the last entry, never a read beyond it.
    if (!(whole < static_cast<float>(size - 1))) return values[size - 1];
    const auto i = static_cast<int32_t>(whole);
    const float fraction = position - whole;
    // Position 256.5 gives the midpoint of entries 256 and 257.
    return values[i] + fraction * (values[i + 1] - values[i]);
}
