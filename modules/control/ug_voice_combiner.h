#pragma once
// "Voice Combiner": where the polyphonic part of a patch ends. An adder that the engine never
// copies per voice (flag 0x40 stops the polyphony marking here): every voice's copy of the
// module that feeds it gets an "In" plug of its own, and "Out" carries their sum.
//
// Threads: as ug_adder2 (build on the GUI thread, summing on the audio thread).

#include "modules/signal/ug_adder2.h"

class ug_voice_combiner : public ug_adder2 {
public:
    ug_voice_combiner();
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
};
