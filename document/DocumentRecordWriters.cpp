/*
 * Builds archive records by nesting. A writer emits its object header, then its fields in a fixed
 * order, and runs each ArchiveRef at the point of the stream where that reference belongs. The
 * header's index is taken before any callback runs, so it names the outer object even when
 * callbacks write further objects inside it.
 */
#include "document/DocumentRecordWriters.h"

#include "platform/archive/CArchive.h"
#include "registry/Module_Info.h"

ArchiveRef RefTo(uint32_t index) {
    // The index is captured by value, so the callback can be kept and run for several records.
    return [index](CArchive& ar) { ar.WriteObjectReference(index); };
}

ArchiveRef NullRef() {
    return RefTo(0);
}

ArchiveRef ObjectRef(const CObject* object) {
    // Only the pointer is captured: the object must still exist when the callback runs.
    return [object](CArchive& ar) { ar.WriteObject(object); };
}

void WriteDocObFields(CArchive& ar, int32_t v, const DocObRecordFields& fields) {
    // Version 110001 gets type and handle, version 58 only a null reference, and versions 59 to
    // 110000 nothing at all.
    if (v > 110000) {
        // A type is written in full once; later objects of that type refer to it, so a
        // project of thousands of modules carries (and a load makes) one record per type.
        if (!fields.module_type) {
            // A missing type still takes its place in the stream, because the handle follows it.
            ar.WriteObjectReference(0);
        } else {
            const Module_Info& type = *fields.module_type;
            ar.WriteOnceThenRefer(&type, [&] { return WriteModuleInfoRecord(ar, type); });
        }
        ar << fields.handle;
    }
    if (v < 59) ar.WriteObjectReference(0);  // the obsolete container reference
}

uint32_t WriteLine2Record(CArchive& ar, int32_t v, const DocObRecordFields& fields,
                          const ArchiveRef& output_end, const ArchiveRef& input_end) {
    const uint32_t index = ar.WriteNewObjectHeader("CLine2", 1);
    // At version 36 or lower the record is just the two ends, and the fields passed in are
    // ignored.
    if (v > 36) WriteDocObFields(ar, v, fields);
    output_end(ar);
    input_end(ar);
    return index;
}

uint32_t WritePlugDescriptionDecoratorRecord(CArchive& ar, const ArchiveRef& next) {
    const uint32_t index = ar.WriteNewObjectHeader("PlugDescriptionDecorator", 1);
    // The wrapped description comes before the decorator's own data: a namable decorator around a
    // self-contained one gives header, whole inner record, then name.
    next(ar);
    return index;
}

uint32_t WriteNamableRecord(CArchive& ar, const ArchiveRef& next, const std::u16string& name) {
    const uint32_t index = ar.WriteNewObjectHeader("Plug_decorator_namable", 1);
    next(ar);
    ar.WriteString(name);
    return index;
}

uint32_t WriteDefaultRecord(CArchive& ar, const ArchiveRef& next, const std::u16string& value) {
    const uint32_t index = ar.WriteNewObjectHeader("Plug_decorator_default", 1);
    next(ar);
    ar.WriteString(value);
    return index;
}

uint32_t WriteAutoduplicateRecord(CArchive& ar, const ArchiveRef& next, int32_t pin_id) {
    const uint32_t index = ar.WriteNewObjectHeader("Plug_decorator_autoduplicate", 1);
    next(ar);
    ar << pin_id;
    return index;
}

uint32_t WriteSdk2DecoratorRecord(CArchive& ar, int32_t v, const ArchiveRef& next, int32_t parameter_id) {
    const uint32_t index = ar.WriteNewObjectHeader("Plug_decorator_sdk2", 1);
    next(ar);
    // Below this version the parameter id is left out and the record ends after the wrapped
    // reference.
    if (v >= 111380) ar << parameter_id;
    return index;
}

uint32_t WriteSelfContainedRecord(CArchive& ar, int32_t pin_id, uint8_t hidden, const std::u16string& name,
                                  int32_t datatype, int32_t direction) {
    const uint32_t index = ar.WriteNewObjectHeader("PlugDescriptionSelfContained", 1);
    // Any non-zero value is stored as 1, so 5 becomes 1.
    ar << pin_id << static_cast<uint8_t>(hidden != 0 ? 1 : 0);
    ar.WriteString(name);
    ar << datatype << direction;
    return index;
}

namespace {

void WriteLineList(CArchive& ar, const std::vector<ArchiveRef>& lines) {
    ar.WriteCount(static_cast<uint32_t>(lines.size()));
    // Each callback must write exactly one reference, or the count before them no longer matches.
    for (const ArchiveRef& line : lines) line(ar);
}

}  // namespace

uint32_t WritePlug4Record(CArchive& ar, const ArchiveRef& chain_head, const std::vector<ArchiveRef>& lines,
                          bool sdk2_dynamic) {
    const uint32_t index = ar.WriteNewObjectHeader(sdk2_dynamic ? "CPlugSdk2Dynamic" : "CPlug4", 1);
    chain_head(ar);
    WriteLineList(ar, lines);
    return index;
}

uint32_t WritePlugIO4Record(CArchive& ar, const ArchiveRef& chain_head, const std::vector<ArchiveRef>& lines,
                            uint16_t direction, uint16_t datatype, const ArchiveRef& twin) {
    const uint32_t index = ar.WriteNewObjectHeader("CPlugIO4", 1);
    chain_head(ar);
    WriteLineList(ar, lines);
    // Both are 16 bits wide with direction first, unlike the self-contained record, which has
    // 32-bit values with datatype first.
    ar << direction << datatype;
    twin(ar);
    return index;
}

uint32_t WritePlug2Record(CArchive& ar, int32_t v, int16_t index_in_type, const std::u16string& value,
                          const std::vector<ArchiveRef>& lines) {
    const uint32_t index = ar.WriteNewObjectHeader("CPlug2", 2);
    ar << index_in_type;
    ar.WriteString(value);
    // Below 36 not even a zero count is written.
    if (v >= 36) WriteLineList(ar, lines);
    return index;
}
