#pragma once
// Writers of the module, container and control records, for tests and tools that make
// projects (the runtime only reads them). Each writes a new object (class and record) in the
// layout its reader expects for the given file-format version and answers the object's index.
// References are callbacks (see DocumentRecordWriters.h).

#include <cstdint>
#include <string>
#include <vector>

#include "document/CDocOb.h"
#include "document/DocumentRecordWriters.h"

struct CUGRecordFields {
    DocObRecordFields doc;
    std::vector<ArchiveRef> plugs;  // CPlug4 records (v > 110000) or CPlug2 records (older)
    std::u16string name;
    bool skip_dsp = false;
    DocRect structure_rect;
};

// The CUG record body (no class header), for the records that start with it.
void WriteCUGFields(CArchive& ar, int32_t version, const CUGRecordFields& fields);
// What the CUG record holds after the document fields (`fields.doc` is not used).
void WriteCUGTail(CArchive& ar, int32_t version, const CUGRecordFields& fields);
// A "CUG" (or another class whose record is exactly the CUG record: "CUG_with_patches",
// "CControlPlugs", "CMidiAutomator", "CFeedbackDelay").
uint32_t WriteCUGRecord(CArchive& ar, int32_t version, const CUGRecordFields& fields,
                        const char* class_name = "CUG");

struct ContainerRecordFields {
    CUGRecordFields module;
    bool controls_on_parent = false;
    ArchiveRef patch_manager;          // null reference when empty
    std::vector<ArchiveRef> children;  // written in this order
    DocRect module_panel_rect;
    DocRect panel_window_rect{30, 30, 530, 330};
    DocRect structure_window_rect{0, 0, 500, 400};
    DocPoint panel_scroll;
    DocPoint structure_scroll;
    int32_t open_views = 0;
    std::u16string skin = u"default";
    std::vector<std::u16string> program_names;  // 49 < v < 95270
    int32_t current_program = 0;
    bool fold = false;
    DocPoint group_position{-99999, -99999};
};

// "CContainer" (schema 95).
uint32_t WriteContainerRecord(CArchive& ar, int32_t version, const ContainerRecordFields& fields);
// What the container record holds after the CUG record (`fields.module` is not used).
void WriteContainerTail(CArchive& ar, int32_t version, const ContainerRecordFields& fields);

// "CControl" and "CUG2": the CUG record, then the panel rectangle.
uint32_t WriteControlRecord(CArchive& ar, int32_t version, const CUGRecordFields& fields,
                            const DocRect& panel_rect, const char* class_name = "CControl");
// "control_ob": the CUG record, linked object, panel rectangle, then the legacy records of
// three int32 and the end mark -1 (left out with `end_mark` false, for damaged records).
uint32_t WriteControlObRecord(CArchive& ar, int32_t version, const CUGRecordFields& fields,
                              const ArchiveRef& linked, const DocRect& panel_rect,
                              const std::vector<int32_t>& legacy_triples, bool end_mark = true);
