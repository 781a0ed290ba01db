#pragma once
// Precomputed tables shared by DSP modules (filter coefficients, pitch increments,
// interpolation kernels, wavetables). The registry (LookupTableRegistry) hands them out by
// name and key; the asking module fills a table when its built flag is clear.
//
// Threads: filled while the graph is built or when a module's sample rate changes; read on
// the audio thread. Reads never allocate.

#include <cstdint>
#include <memory>

class LookupTable {
public:
    LookupTable() = default;
    virtual ~LookupTable() = default;
    LookupTable(const LookupTable&) = delete;
    LookupTable& operator=(const LookupTable&) = delete;

    bool keep = false;   // hand to the module registry at exit instead of deleting; unused here
    int32_t size = 0;    // number of values
    bool built = false;  // the values are complete for the registry entry's current key
};

// A table of floats.
class ULookup : public LookupTable {
public:
    // Replaces the values by `n` uninitialised ones. Throws std::bad_alloc for n of
    // 0x40000000 or more (or negative), leaving the table as it was.
    void SetSize(int32_t n);
    // Stores 0 for magnitudes below 1e-20 (keeps denormals out of filter state).
    void SetValue(int32_t index, float value) {
        values[index] = (value != 0.0f && value > -1e-20f && value < 1e-20f) ? 0.0f : value;
    }
    float GetValue(int32_t index) const { return values[index]; }
    // Linear interpolation at x x 512 (tables of 514 entries over x = 0..1). Negative x
    // (-0 too) and NaN read at 0. Callers keep x <= 1; a position at or past the last entry
    // answers the last entry instead of reading past the table.
    float GetInterpolated(float x) const;

    std::unique_ptr<float[]> values;
};

// A table of 32-bit integers.
class ULookup_Integer : public LookupTable {
public:
    void SetSize(int32_t n);  // as ULookup::SetSize
    void SetValue(int32_t index, int32_t value) { values[index] = value; }
    int32_t GetValue(int32_t index) const { return values[index]; }

    std::unique_ptr<int32_t[]> values;
};

// A band-limited wavetable of the oscillators: the phase-increment limits it covers are
// written and read by the oscillators only.
class Uwavetable : public ULookup {
public:
    uint32_t lowLimit = 0;
    uint32_t highLimit = 0;
    uint32_t enterLimit = 0;
    int32_t unused = -1;
};
