/*
 * Stores a module's record field by field, with the version v deciding which fields exist and
 * where the chunk stands. The full writer puts the object header and, above version 49, the module
 * fields in front of the body.
 */
#include "document/VstPluginRecordWriter.h"

#include "platform/archive/CArchive.h"

uint32_t WriteVstPluginRecord(CArchive& ar, int32_t v, const VstPluginRecordFields& f) {
    const uint32_t index = ar.WriteNewObjectHeader("Ctl_VST_Plugin", 1);
    if (v > 49) WriteCUGFields(ar, v, f.module);
    WriteVstPluginRecordBody(ar, v, f);
    return index;
}

void WriteVstPluginRecordBody(CArchive& ar, int32_t v, const VstPluginRecordFields& f) {
    ar << f.plugin_file;
    if (v > 54) ar << f.unique_id;
    const auto programs = static_cast<int32_t>(f.program_names.size());
    ar << static_cast<int32_t>(f.chunks ? 1 : 0) << f.parameter_count << programs << f.current_program;
    auto write_chunk = [&] {
        ar << static_cast<int32_t>(f.chunk.size());
        if (!f.chunk.empty()) ar.Write(f.chunk.data(), f.chunk.size());
    };
    // From version 39 the chunk stands once, before the names; below 39 it is repeated after each
    // name, so 3 programs give 3 copies.
    if (v > 38 && f.chunks) write_chunk();
    for (int32_t i = 0; i < programs; ++i) {
        ar << f.program_names[static_cast<std::size_t>(i)];
        if (!f.chunks) {
            for (int32_t k = 0; k < f.parameter_count; ++k) {
                float value = 0.0f;
                // The counts are already written, so each program must yield exactly
                // parameter_count floats even where f.values is shorter.
                if (static_cast<std::size_t>(i) < f.values.size() &&
                    static_cast<std::size_t>(k) < f.values[static_cast<std::size_t>(i)].size())
                    value = f.values[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)];
                ar << value;
            }
        } else if (v < 39) {
            write_chunk();
        }
    }
    if (v > 41) {
        ar << static_cast<int32_t>(f.controller_ids.size());
        for (int32_t id : f.controller_ids) ar << id;
    }
    if (v > 110999) ar.WriteRect(f.panel_rect);
}
