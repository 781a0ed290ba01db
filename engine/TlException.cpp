/*
 * Picks a static message by error code.
 */
#include "engine/TlException.h"

// Any code but 1 gets the general text.
const char* TlException::what() const noexcept {
    return code_ == kFeedbackLoop ? "feedback loop in the DSP graph" : "DSP graph build error";
}
