/*
 * Writes parameter and patch-manager records into a CArchive in one fixed field order, leaving
 * fields out by file-format version. A manager record puts out its program and names, then hands
 * its parameters to WriteParameterRecord, which sets the persistence id in front of the body.
 * Where a record carries a writer callback, that callback replaces the matching plain fields, so
 * hand-filled records and live parameters share one layout. The order must stay the mirror of what
 * the loading side reads.
 */
#include "params/ParameterRecordWriters.h"

#include "document/ProjectWriter.h"
#include "params/parameter_field_bytes.h"
#include "platform/archive/CArchive.h"

void WriteParameterRecord(CArchive& ar, int32_t version, const ParameterRecord& r) {
    ar << r.persist_id;
    if (r.body_writer)
        r.body_writer(ar);
    else
        WriteParameterRecordBody(ar, version, r);
}

void WriteParameterValues(CArchive& ar, int32_t voices, int32_t programs,
                          const std::function<std::span<const uint8_t>(int32_t, int32_t)>& value) {
    // Both counts are written even when they are zero. One voice with two float programs takes 8
    // bytes of counts plus twice 4 + 4.
    ar << voices << programs;
    for (int32_t v = 0; v < voices; ++v) {
        for (int32_t p = 0; p < programs; ++p) {
            // The span is used up before the next value is asked for, so `value` may answer a view
            // into storage it reuses.
            const std::span<const uint8_t> bytes = value(v, p);
            ar << static_cast<int32_t>(bytes.size());
            if (!bytes.empty()) ar.Write(bytes.data(), bytes.size());
        }
    }
}

namespace {

// The typed tail from the record's fields, through the metadata's own serialiser.
void write_parameter_typed_tail(CArchive& ar, const ParameterRecord& r) {
    // Ids without a case, such as 4 (bool) and 10 (blob), have no tail and write nothing.
    switch (r.persist_id) {
        case 6: {
            MetaData_ranged<float> range;
            range.SetRange(r.minimum, r.maximum);
            parameter_field_bytes::serialize_metadata(range, ar);
            break;
        }
        case 8:
        case 25: {
            MetaData_ranged<int32_t> range;
            // The bounds are held as floats, so the cast drops fractions and they must fit an
            // int32.
            range.SetRange(static_cast<int32_t>(r.minimum), static_cast<int32_t>(r.maximum));
            parameter_field_bytes::serialize_metadata(range, ar);
            break;
        }
        case 0: {
            MetaData_enum list;
            list.SetEnumList(r.metadata_text);
            parameter_field_bytes::serialize_metadata(list, ar);
            break;
        }
        case 1:
        case 26:
        case 27: {
            MetaData_filename file_type;
            file_type.SetFileTypeText(r.metadata_text);
            parameter_field_bytes::serialize_metadata(file_type, ar);
            break;
        }
        default:
            break;
    }
}

}  // namespace

void WriteParameterRecordBody(CArchive& ar, int32_t version, const ParameterRecord& r) {
    ar << r.handle;
    // Each early return ends the record for old formats. Version 95400, for example, gets the
    // handle, the plug and the name and nothing more.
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
    // The tests are not in ascending order because they follow the field order: versions 95601 to
    // 110999 have the private flag directly after the automation id.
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
    if (r.values_writer) {
        r.values_writer(ar);
    } else {
        const int32_t voices = static_cast<int32_t>(r.values.size());
        // Voice 0 sets the program count for all voices. A shorter voice gets size 0 for the
        // programs it lacks; a longer one is cut.
        const int32_t programs = voices > 0 ? static_cast<int32_t>(r.values[0].size()) : 0;
        WriteParameterValues(ar, voices, programs, [&r](int32_t v, int32_t p) {
            const auto& voice = r.values[static_cast<std::size_t>(v)];
            return p < static_cast<int32_t>(voice.size()) ? std::span<const uint8_t>(voice[static_cast<std::size_t>(p)])
                                                          : std::span<const uint8_t>();
        });
    }
    if (r.typed_writer)
        r.typed_writer(ar);
    else
        write_parameter_typed_tail(ar, r);
}

void WritePatchManagerRecord(CArchive& ar, int32_t version, const PatchManagerRecord& r) {
    ar << r.program;
    if (version >= 111000) {
        ar << r.midi_channel;
        // Exactly 111000 has a single zero byte here, where later versions have the int32 mode.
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
    // Versions 95311 to 95320 announce a count. Later ones end with -1 where the next persistence
    // id would stand, so no parameter may use -1 as its id.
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
