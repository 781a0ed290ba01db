#pragma once
// Writers of the parameter model's project records: tests and tools fill a record with the
// fields they want; the parameters' own storing half fills one from their state and sets the
// callbacks, so the layout is written in one place. Fields are written or left out by the
// file-format version exactly as the loaders read them. Object references (the document
// plug, the owning module) are load indices of objects the caller has already written
// (0: null), or, when the record's writer callback is set, whatever the callback writes there
// (the object's full record where the project first reaches it, or a reference).

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

class CArchive;
class ProjectWriter;

// One parameter's record with its persistence id in front.
struct ParameterRecord {
    int32_t persist_id = 6;
    // Set: written after the persistence id instead of the fields below (a parameter
    // object's own storing Serialize).
    std::function<void(CArchive&)> body_writer;
    int32_t handle = 0;
    uint32_t plug_ref = 0;
    std::function<void(CArchive&)> plug_writer;  // set: written instead of plug_ref
    std::u16string name;
    bool ignore_program_change = false;
    int32_t automation = -1;
    std::u16string automation_sysex;
    bool is_private = false;
    bool old_style = false;
    std::u16string host_control_name;
    int32_t old_handle = -1;
    uint32_t module_ref = 0;
    std::function<void(CArchive&)> module_writer;  // set: written instead of module_ref
    int32_t parameter_id = 0;
    bool polyphonic = false;
    bool polyphonic_gate = false;
    // values[voice][program]: the stored bytes.
    std::vector<std::vector<std::vector<uint8_t>>> values;
    std::function<void(CArchive&)> values_writer;  // set: written instead of values
    // Typed tail: float or int range (the int form takes the values as int32), or the enum
    // list / file type text. Which is written follows persist_id.
    float minimum = 0.0f;
    float maximum = 10.0f;
    std::u16string metadata_text;
    std::function<void(CArchive&)> typed_writer;  // set: written instead of the typed tail
};

struct PatchManagerRecord {
    int32_t program = 0;
    int32_t midi_channel = -1;
    int32_t voice_allocation_mode = 0x300;
    std::vector<std::pair<int32_t, std::u16string>> names;
    std::vector<ParameterRecord> parameters;
    // Written after the parameters: -1 ends the list (not written for versions up to 95320,
    // which count the parameters instead).
    bool terminate = true;
};

// The persistence id, then the record.
void WriteParameterRecord(CArchive& ar, int32_t version, const ParameterRecord& record);
// The record alone, as a parameter's Serialize reads it (persist_id only picks the typed tail).
void WriteParameterRecordBody(CArchive& ar, int32_t version, const ParameterRecord& record);
// The stored values: voice count, program count, then for each voice every program's byte
// size and bytes; `value`(voice, program) answers them.
void WriteParameterValues(CArchive& ar, int32_t voices, int32_t programs,
                          const std::function<std::span<const uint8_t>(int32_t, int32_t)>& value);
// The manager's record alone (no class header).
void WritePatchManagerRecord(CArchive& ar, int32_t version, const PatchManagerRecord& record);
// A new "CPatchManager" object (class header, schema 1, record); answers its load index.
uint32_t WritePatchManagerObject(CArchive& ar, int32_t version, const PatchManagerRecord& record);
uint32_t WritePatchManagerObject(ProjectWriter& writer, const PatchManagerRecord& record);
