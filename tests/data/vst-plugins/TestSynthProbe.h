#pragma once
// What the test plug-in (TestSynth.cpp) offers tests through effVendorSpecific.

#include <cstdint>

#include "platform/vst2/AEffect.h"

// vendorSpecific index: ptr -> TestHostCall; the plug-in makes that host call with its
// own record and stores the answer.
inline constexpr int32_t kTestProbeHostCall = vst_fourcc("TLhc");
// vendorSpecific index: ptr -> TestEntryAnswers; what the host answered inside the entry
// point, before the record existed.
inline constexpr int32_t kTestProbeEntryAnswers = vst_fourcc("TLen");
// vendorSpecific index: answers the byte that followed the last chunk handed to setChunk
// (the plug-in reads it the way a plug-in that takes its chunk as a C string does).
inline constexpr int32_t kTestProbeChunkEnd = vst_fourcc("TLce");
// vendorSpecific index: answers how many times setProgram was called.
inline constexpr int32_t kTestProbeProgramChanges = vst_fourcc("TLpc");
// vendorSpecific index: value is a parameter index, opt a value; the next processReplacing
// sets that parameter and reports it with audioMasterAutomate from inside the processing,
// once (as plug-ins that move their own parameters do).
inline constexpr int32_t kTestProbeAutomateInProcess = vst_fourcc("TLap");

// vendorSpecific index: value 1 makes every later setProgram tell the host each parameter's
// new value with audioMasterAutomate (as plug-ins that load a preset of their own do), 0 stops.
inline constexpr int32_t kTestProbeAutomateOnProgram = vst_fourcc("TLao");

// vendorSpecific index: answers how many times a call on the program or the state
// (setProgram, getChunk, setChunk, getProgramName, setProgramName, getProgramNameIndexed)
// began while another one was still running on some thread (each such call lingers a moment,
// so that overlapping calls meet).
inline constexpr int32_t kTestProbeOverlaps = vst_fourcc("TLov");

struct TestHostCall {
    int32_t opcode;
    int32_t index;
    intptr_t value;
    void* ptr;
    float opt;
    intptr_t result;
};

struct TestEntryAnswers {
    intptr_t version;
    intptr_t sample_rate;
    char product[64];
};

inline constexpr int32_t kTestSynthUniqueId = vst_fourcc("TlTs");
inline constexpr int32_t kTestSynthPrograms = 3;
inline constexpr int32_t kTestSynthParams = 2;
