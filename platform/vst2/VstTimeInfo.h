/*
 * Lays out one record of song position, tempo, loop and clock, with a flags word whose bits tell
 * which transport states hold and which optional fields the host has filled.
 */
#pragma once
// Transport and tempo information a host answers to audioMasterGetTime.

#include <cstddef>
#include <cstdint>

enum VstTimeInfoFlags : int32_t {
    kVstTransportChanged = 1,
    kVstTransportPlaying = 1 << 1,
    kVstTransportCycleActive = 1 << 2,
    kVstTransportRecording = 1 << 3,
    kVstAutomationWriting = 1 << 6,
    kVstAutomationReading = 1 << 7,
    // From here on a bit vouches for fields: without kVstTempoValid, tempo must not be used.
    kVstNanosValid = 1 << 8,
    kVstPpqPosValid = 1 << 9,
    kVstTempoValid = 1 << 10,
    kVstBarsValid = 1 << 11,
    kVstCyclePosValid = 1 << 12,
    kVstTimeSigValid = 1 << 13,
    kVstSmpteValid = 1 << 14,
    kVstClockValid = 1 << 15,
};

struct VstTimeInfo {
    double samplePos;  // samples since the transport's start
    double sampleRate;
    double nanoSeconds;
    double ppqPos;  // quarter notes
    double tempo;   // beats per minute
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    int32_t timeSigNumerator;
    int32_t timeSigDenominator;
    int32_t smpteOffset;
    int32_t smpteFrameRate;
    int32_t samplesToNextClock;
    int32_t flags;
};

// Eight doubles take 64 bytes and six int32_t 24, 88 in all, with no padding.
static_assert(offsetof(VstTimeInfo, timeSigNumerator) == 64);
static_assert(sizeof(VstTimeInfo) == 88);
