#include "params/ParameterRecordWriters.h"

#include "document/ProjectWriter.h"
#include "platform/archive/CArchive.h"

void WriteParameterRecord(CArchive& ar, int32_t version, const ParameterRecord& r) {
    ar << r.persist_id;
    ar << r.handle;
    if (version <= 95310) return;
    if (r.plug_writer)
        r.plug_writer(ar);
    else
        ar.WriteObjectReference(r.plug_ref);
    if (version <= 95390) return;
    ar.WriteString(r.name);
    if (version > 95400) {
        ar << r.ignore_program_change;
        ar << r.automation;
    }
    if (version > 110999) ar.WriteString(r.automation_sysex);
    if (version > 95600) ar << r.is_private;
    if (version < 111000) return;
    if (version > 111359) ar << r.old_style;
    ar.WriteString(r.host_control_name);
    ar << r.old_handle;
    if (r.module_writer)
        r.module_writer(ar);
    else
        ar.WriteObjectReference(r.module_ref);
    ar << r.parameter_id;
    ar << r.polyphonic << r.polyphonic_gate;
    const int32_t voices = static_cast<int32_t>(r.values.size());
    const int32_t programs = voices > 0 ? static_cast<int32_t>(r.values[0].size()) : 0;
    ar << voices << programs;
    for (const auto& voice : r.values) {
        for (int32_t p = 0; p < programs; ++p) {
            const std::vector<uint8_t> empty;
            const std::vector<uint8_t>& bytes = p < static_cast<int32_t>(voice.size()) ? voice[p] : empty;
            ar << static_cast<int32_t>(bytes.size());
            if (!bytes.empty()) ar.Write(bytes.data(), bytes.size());
        }
    }
    switch (r.persist_id) {
        case 6:
            ar << r.minimum << r.maximum;
            break;
        case 8:
        case 25:
            ar << static_cast<int32_t>(r.minimum) << static_cast<int32_t>(r.maximum);
            break;
        case 0:
        case 1:
        case 26:
        case 27:
            ar.WriteString(r.metadata_text);
            break;
        default:
            break;
    }
}

void WritePatchManagerRecord(CArchive& ar, int32_t version, const PatchManagerRecord& r) {
    ar << r.program;
    if (version >= 111000) {
        ar << r.midi_channel;
        if (version == 111000)
            ar << static_cast<uint8_t>(0);
        else
            ar << r.voice_allocation_mode;
    }
    ar << static_cast<int32_t>(r.names.size());
    for (const auto& [program, name] : r.names) {
        ar << program;
        ar.WriteString(name);
    }
    if (version < 95311) return;
    if (version <= 95320) ar << static_cast<int32_t>(r.parameters.size());
    for (const ParameterRecord& p : r.parameters) WriteParameterRecord(ar, version, p);
    if (version > 95320 && r.terminate) ar << static_cast<int32_t>(-1);
}

uint32_t WritePatchManagerObject(CArchive& ar, int32_t version, const PatchManagerRecord& record) {
    const uint32_t index = ar.WriteNewObjectHeader("CPatchManager", 1);
    WritePatchManagerRecord(ar, version, record);
    return index;
}

uint32_t WritePatchManagerObject(ProjectWriter& writer, const PatchManagerRecord& record) {
    return WritePatchManagerObject(writer.Archive(), writer.GetFileVersion(), record);
}
