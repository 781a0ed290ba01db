#pragma once
// The error raised while the DSP graph is built. Code 1: a feedback loop, with the two modules
// at the ends of the offending connection (the application names them in its message).
// Thrown and caught on the GUI thread only (graph build); never on the audio thread.

#include <cstdint>
#include <exception>

class ug_base;

class TlException : public std::exception {
public:
    static constexpr int32_t kFeedbackLoop = 1;

    TlException(int32_t code, ug_base* a, ug_base* b) : code_(code), a_(a), b_(b) {}
    const char* what() const noexcept override;

    int32_t Code() const { return code_; }
    ug_base* ModuleA() const { return a_; }
    ug_base* ModuleB() const { return b_; }

private:
    int32_t code_;
    ug_base* a_;
    ug_base* b_;
};
