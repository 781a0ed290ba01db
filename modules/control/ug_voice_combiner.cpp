/*
 * Adds only kPolyphonyBarrier to ug_adder2, whose plugs and summing stay unchanged.
 */
#include "modules/control/ug_voice_combiner.h"

#include <new>

ug_voice_combiner::ug_voice_combiner() {
    flags |= kPolyphonyBarrier;
}

ug_base* ug_voice_combiner::CreateInstance() {
    return new (std::nothrow) ug_voice_combiner();
}
