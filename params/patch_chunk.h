#pragma once
// The plug-in state chunk: the block of bytes in which the host saves and restores the
// program names and the values of every persistent patch parameter of the main container,
// for all 128 programs (a bank) or for the current program (a preset).
//
// Layout written (all little-endian, no archive header; texts in the archive's UTF-16 form):
//   int32 852174, int32 N, N x int32 parameter handle (ascending),
//   int32 P (1 preset, 128 bank), P x text program name,
//   N x { int32 persistence id, int32 count, count x value, int32 automation id, text sysex }
// Values: enum and int int32, float float, bool one byte, text text, blob int32 size + bytes.
// The reader also takes the older layouts 852154, 852170..852173 and 852218 (see the .cpp).
//
// Reading is done in two passes: the whole chunk is parsed and checked first (every count
// against what the layout allows and the bytes left), and only a chunk that parsed completely
// is applied. Bad, truncated or hostile data therefore changes nothing, and neither does a
// chunk that has entries but none for a parameter of this project (another plug-in's state:
// its program names are not taken either). Where the layout
// itself makes the rest unreadable (an old entry of a missing parameter, a parameter class
// this build does not know) the entries before it are applied and reading ends there.
//
// GUI thread only. Values reach the audio side as "ppc" messages with flag 1.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CArchive;
class CPatchManager;
class PatchParameter_base;

class patch_chunk {
public:
    static constexpr int32_t kTag = 852174;
    static constexpr int32_t kPrograms = 128;

    // Outcome of a read.
    enum class read_result {
        applied,      // the chunk was read and applied (possibly with unmatched parameters)
        unknown_tag,  // not a chunk of this system: nothing read, nothing changed
        bad_data,     // truncated, impossible or corrupt: nothing changed
        foreign,      // entries of which none names a parameter of this project: nothing changed
    };

    // CPatchManager::WriteChunk: the 852174 layout for the current program (preset) or for
    // programs 0..127 (bank). Changes nothing.
    static void Write(CPatchManager& manager, CArchive& ar, bool preset);
    // CPatchManager::ReadChunk: reads any accepted layout from the archive's position. Never
    // throws for bad data (only for a failure to allocate while applying).
    static read_result Read(CPatchManager& manager, CArchive& ar, bool preset);

    // The host calls. GetChunk answers the bytes (empty only when writing failed);
    // SetChunk answers true when the chunk was applied. Neither lets an exception out.
    static std::vector<uint8_t> GetChunk(CPatchManager& manager, bool preset);
    static bool SetChunk(CPatchManager& manager, const void* data, std::size_t size, bool preset);

    // One parameter's entry (SerializeChunk, writing): count, the values of voice 0 for the
    // program (ignoring program changes: program 0; -1: programs 0..127), automation id and
    // sysex template.
    static void WriteEntry(CArchive& ar, PatchParameter_base& parameter, int32_t program);
};
