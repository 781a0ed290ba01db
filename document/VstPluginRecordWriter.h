#pragma once
// The writer of a "VST Plugin" module's record (Ctl_VST_Plugin): tests and tools that make
// projects write whole records; the module writes its own body when the document is stored.

#include <cstdint>
#include <string>
#include <vector>

#include "document/ContainerRecordWriters.h"

struct VstPluginRecordFields {
    CUGRecordFields module;
    std::u16string plugin_file;  // the library's bare file name
    int32_t unique_id = 0;
    bool chunks = false;          // the state is an opaque chunk (else parameter values)
    int32_t parameter_count = 0;  // values per program when not chunks
    int32_t current_program = 0;
    std::vector<uint8_t> chunk;  // the bank chunk, when chunks
    std::vector<std::u16string> program_names;
    std::vector<std::vector<float>> values;  // per program (missing values written 0)
    std::vector<int32_t> controller_ids;     // per parameter index
    DocRect panel_rect;
};

uint32_t WriteVstPluginRecord(CArchive& ar, int32_t version, const VstPluginRecordFields& fields);
// The record after the CUG record (`fields.module` is not used).
void WriteVstPluginRecordBody(CArchive& ar, int32_t version, const VstPluginRecordFields& fields);
