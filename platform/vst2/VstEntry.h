#pragma once
// The exported entry points of a TessaLoom shared object. A plug-in's source uses
// TL_VST_ENTRY_POINTS(factory) once, where factory is `AEffect* factory(audioMasterCallback)`;
// it defines VSTPluginMain (what Linux hosts look up first) and `main` for old hosts. C++
// reserves the name main, so the second is a function under another name whose assembler
// label is "main". The version script vst2-exports.map keeps every other symbol local.
//
// Never use this in the core library: a `main` there would collide with executables'.

#include "platform/vst2/AEffect.h"

#define TL_VST_EXPORT extern "C" __attribute__((visibility("default"), used))

#define TL_VST_ENTRY_VSTPLUGINMAIN(factory)                          \
    TL_VST_EXPORT AEffect* VSTPluginMain(audioMasterCallback host) { \
        return factory(host);                                        \
    }

#define TL_VST_ENTRY_MAIN(factory)                                                      \
    TL_VST_EXPORT AEffect* tl_vst_main_entry(audioMasterCallback host) __asm__("main"); \
    AEffect* tl_vst_main_entry(audioMasterCallback host) {                              \
        return factory(host);                                                           \
    }

#define TL_VST_ENTRY_POINTS(factory)    \
    TL_VST_ENTRY_VSTPLUGINMAIN(factory) \
    TL_VST_ENTRY_MAIN(factory)
