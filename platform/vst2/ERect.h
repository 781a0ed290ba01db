#pragma once
// The editor rectangle a plug-in answers to effEditGetRect, in pixels.

#include <cstdint>

struct ERect {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};
