#pragma once
// The hosted plug-ins' part of the state chunk: what a host session must keep of every "VST
// Plugin" module beyond the container's patch parameters, so that a reopened session brings
// each hosted plug-in back as the musician left it: its own state (its chunk when its programs
// are chunks, else its parameter values), its current program, its program names and the MIDI
// controllers assigned to its parameters.
//
// A container's chunk (CContainer::GetChunk) is the patch chunk (params/patch_chunk.h)
// followed, only when the container holds a hosted module somewhere below it, by this section:
//   int32 kTag, int32 kVersion, int32 M,
//   M x { int32 module handle, int32 L, L bytes: the module's record }
// A record (little-endian, texts in the archive's UTF-16 form):
//   text plug-in file name, int32 plug-in unique id,
//   int32 flags (1: the state is the plug-in's chunk, 2: that chunk is a preset chunk),
//   int32 current program, int32 N, N x { int32 program, text its name } (the programs renamed
//   since the project loaded: a plug-in may have thousands of programs),
//   chunk state: int32 size, size bytes; else int32 P, P x float parameter value,
//   int32 C, C x int32 controller id of parameter index 0..C-1 (-1 none).
// A record's parameter values are those of the current program. The values of the other
// programs that were changed (captured by the module as each program is left, never by
// switching programs while the plug-in plays) follow the section in a second one, only when
// some module has such programs:
//   int32 kProgramsTag, int32 kProgramsVersion, int32 M,
//   M x { int32 module handle, int32 L, L bytes: int32 K, K x { int32 program, int32 P,
//         P x float parameter value } }
// A reader that knows only the first section stops after it and loses nothing else (the
// container reads nothing after the section): older builds load such a chunk as before and
// give the other programs their own values.
//
// Chunks written before the section existed end after the patch chunk and still load; readers
// that do not know it stop before it. Reading parses the whole section first (every count
// checked against the bytes left) and changes nothing when it is damaged. A record whose
// plug-in is not loaded on this machine is kept by its module and written back unchanged, so
// that a session saved where the plug-in is missing loses nothing.
//
// GUI thread only.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CArchive;
class CContainer;

class hosted_state_section {
public:
    // "TLHV" as the bytes of a little-endian int32.
    static constexpr int32_t kTag = 0x56484C54;
    static constexpr int32_t kVersion = 1;
    static constexpr int32_t kFlagChunk = 1;
    static constexpr int32_t kFlagPresetChunk = 2;
    // "TLHP": the other programs' parameter values.
    static constexpr int32_t kProgramsTag = 0x50484C54;
    static constexpr int32_t kProgramsVersion = 1;

    // One module's record.
    struct plugin_state {
        std::u16string file_name;
        int32_t unique_id = 0;
        bool chunk_state = false;
        bool preset_chunk = false;
        int32_t program = 0;
        std::vector<std::pair<int32_t, std::u16string>> program_names;
        std::vector<uint8_t> chunk;
        std::vector<float> values;
        std::vector<int32_t> controllers;
        // The changed programs other than the current one, in program order (the second
        // section; values only, so never for a plug-in whose programs are chunks).
        std::vector<std::pair<int32_t, std::vector<float>>> program_values;
        bool operator==(const plugin_state&) const = default;
    };
    struct entry {
        int32_t handle = 0;
        std::vector<uint8_t> record;
        bool operator==(const entry&) const = default;
    };

    static std::vector<uint8_t> WriteRecord(const plugin_state& state);
    // Throws CArchiveException when the bytes are not one whole record.
    static plugin_state ReadRecord(const std::vector<uint8_t>& record);

    // The second section's record of one module: its program values.
    static std::vector<uint8_t> WriteProgramsRecord(const std::vector<std::pair<int32_t, std::vector<float>>>& programs);
    static std::vector<std::pair<int32_t, std::vector<float>>> ReadProgramsRecord(const std::vector<uint8_t>& record);

    static void WriteSection(CArchive& ar, const std::vector<entry>& entries, int32_t tag = kTag,
                             int32_t version = kVersion);
    // False, reading nothing past the tag's bytes, when no section starts at the archive's
    // position; throws CArchiveException when one starts but is damaged (a record included).
    static bool ReadSection(CArchive& ar, std::vector<entry>& entries);
    // The same for the second section.
    static bool ReadProgramsSection(CArchive& ar, std::vector<entry>& entries);

    // CContainer's chunk: appends the section of the hosted modules below `container` (nothing
    // when it has none).
    static void Append(CContainer& container, CArchive& ar, bool preset);
    // Reads a section at the archive's position, when there is one, and gives each record to
    // its module. A damaged section or a record that cannot be applied is reported in a
    // message box. Never throws for bad data.
    static void Restore(CContainer& container, CArchive& ar);
};
