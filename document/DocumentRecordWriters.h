#pragma once
// Writers of the document model's archive records, for tests and tools that make projects
// (the runtime only reads them). Each writes a new object (class and record) in the layout
// its reader expects for the given file-format version and answers the object's index, to
// which later records refer back with RefTo.
//
// References inside a record are given as callbacks, so a record can hold a new object
// written in place (a plug's line written inside the plug's record) or a back-reference.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CArchive;
class CObject;
class Module_Info;

using ArchiveRef = std::function<void(CArchive&)>;

// A back-reference to the object written under `index` (0: null).
ArchiveRef RefTo(uint32_t index);
ArchiveRef NullRef();
// An object written through the archive: null, a back-reference, or its class and record.
ArchiveRef ObjectRef(const CObject* object);

// The fields every document record starts with.
struct DocObRecordFields {
    const Module_Info* module_type = nullptr;  // written in full the first time, then referred to
    int32_t handle = -1;
};

void WriteDocObFields(CArchive& ar, int32_t version, const DocObRecordFields& fields);

uint32_t WriteLine2Record(CArchive& ar, int32_t version, const DocObRecordFields& fields,
                          const ArchiveRef& output_end, const ArchiveRef& input_end);

uint32_t WritePlugDescriptionDecoratorRecord(CArchive& ar, const ArchiveRef& next);
uint32_t WriteNamableRecord(CArchive& ar, const ArchiveRef& next, const std::u16string& name);
uint32_t WriteDefaultRecord(CArchive& ar, const ArchiveRef& next, const std::u16string& value);
uint32_t WriteAutoduplicateRecord(CArchive& ar, const ArchiveRef& next, int32_t pin_id);
uint32_t WriteSdk2DecoratorRecord(CArchive& ar, int32_t version, const ArchiveRef& next,
                                  int32_t parameter_id);
uint32_t WriteSelfContainedRecord(CArchive& ar, int32_t pin_id, uint8_t hidden, const std::u16string& name,
                                  int32_t datatype, int32_t direction);

// "CPlug4" (or "CPlugSdk2Dynamic" with `sdk2_dynamic`): chain head, then the line list.
uint32_t WritePlug4Record(CArchive& ar, const ArchiveRef& chain_head, const std::vector<ArchiveRef>& lines,
                          bool sdk2_dynamic = false);
// "CPlugIO4": the CPlug4 record, direction and datatype (uint16), twin.
uint32_t WritePlugIO4Record(CArchive& ar, const ArchiveRef& chain_head, const std::vector<ArchiveRef>& lines,
                            uint16_t direction, uint16_t datatype, const ArchiveRef& twin);
// "CPlug2" (schema 2): index, value text, and the line list from version 36 on.
uint32_t WritePlug2Record(CArchive& ar, int32_t version, int16_t index, const std::u16string& value,
                          const std::vector<ArchiveRef>& lines);
