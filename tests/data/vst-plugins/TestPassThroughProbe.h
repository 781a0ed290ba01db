#pragma once
// What the pass-through test plug-in (TestPassThrough.cpp) records for tests, reached through
// effVendorSpecific with index kPassThroughLog (ptr -> PassThroughLog*).

#include <cstdint>

#include "platform/vst2/AEffect.h"

inline constexpr int32_t kPassThroughLog = vst_fourcc("TLpl");
inline constexpr int32_t kPassThroughUniqueId = vst_fourcc("TlPt");
inline constexpr int32_t kPassThroughPrograms = 8;
// The parameter count; a build of the plug-in may choose another (tl_test_three_params: 3).
#ifndef TL_PASSTHROUGH_PARAMS
#define TL_PASSTHROUGH_PARAMS 4
#endif
inline constexpr int32_t kPassThroughParams = TL_PASSTHROUGH_PARAMS;
// The build with an editor (tl_test_growing_editor): its rectangle says 40 x 30, and from inside
// effEditOpen it asks the host for this size with audioMasterSizeWindow.
inline constexpr int32_t kGrowingEditorWidth = 900;
inline constexpr int32_t kGrowingEditorHeight = 640;

struct PassThroughLog {
    struct event {
        int32_t type;
        int32_t delta;
        int64_t at;  // frames processed before the call + delta
        int32_t size;
        uint8_t bytes[4];
    };
    static constexpr int32_t kMaxEvents = 256;
    static constexpr int32_t kMaxSysex = 2048;

    int32_t replacing_calls = 0;
    int32_t accumulating_calls = 0;
    int32_t min_frames = 1 << 30;
    int32_t max_frames = 0;
    int64_t frames = 0;
    // Whether every call's buffers were 16-byte aligned.
    bool aligned = true;
    event events[kMaxEvents] = {};
    int32_t event_count = 0;
    uint8_t last_sysex[kMaxSysex] = {};
    int32_t last_sysex_size = 0;
    int32_t set_parameter_calls = 0;
    int32_t last_parameter_index = -1;
    float last_parameter_value = 0.0f;
    int32_t resumes = 0;
    int32_t suspends = 0;
    float sample_rate = 0.0f;
    int32_t block_size = 0;
};
