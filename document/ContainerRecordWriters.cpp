/*
 * Writes module, container and control records, with comparisons on the file version v deciding
 * which fields appear and where. The record functions write an object header, then the shared CUG
 * body, then their own fields, and return the index the header call gave. Skipped fields leave no
 * trace in the stream, so order and thresholds must match the reader exactly.
 */
#include "document/ContainerRecordWriters.h"

#include "platform/archive/CArchive.h"

namespace {

void WriteRefOrNull(CArchive& ar, const ArchiveRef& ref) {
    if (ref)
        ref(ar);
    else
        ar.WriteObjectReference(0);
}

void WritePoint(CArchive& ar, const DocPoint& p) {
    ar << p.x << p.y;
}

}  // namespace

void WriteCUGFields(CArchive& ar, int32_t v, const CUGRecordFields& f) {
    if (v > 36) WriteDocObFields(ar, v, f.doc);
    WriteCUGTail(ar, v, f);
}

void WriteCUGTail(CArchive& ar, int32_t v, const CUGRecordFields& f) {
    // Only the count's encoding changes here; the plugs follow it directly in both layouts.
    if (v > 110000) {
        ar << static_cast<int32_t>(f.plugs.size());
    } else {
        ar.WriteCount(static_cast<uint32_t>(f.plugs.size()));
    }
    // Unlike WriteRefOrNull, this calls each entry unchecked, so the list must hold no empty
    // callbacks.
    for (const ArchiveRef& plug : f.plugs) plug(ar);
    ar.WriteString(f.name);
    ar << static_cast<int16_t>(f.skip_dsp ? 1 : 0);
    if (v > 36) ar.WriteRect(f.structure_rect);
}

uint32_t WriteCUGRecord(CArchive& ar, int32_t v, const CUGRecordFields& f, const char* class_name) {
    const uint32_t index = ar.WriteNewObjectHeader(class_name, 1);
    WriteCUGFields(ar, v, f);
    return index;
}

uint32_t WriteContainerRecord(CArchive& ar, int32_t v, const ContainerRecordFields& f) {
    const uint32_t index = ar.WriteNewObjectHeader("CContainer", 95);
    WriteCUGFields(ar, v, f.module);
    WriteContainerTail(ar, v, f);
    return index;
}

void WriteContainerTail(CArchive& ar, int32_t v, const ContainerRecordFields& f) {
    // The children's place depends on v: at 9 they come first after a count, at 10 to 95320 they
    // follow an int32 count further down, and from 95321 they have no count and a null reference
    // ends them.
    if (v <= 9) {
        ar.WriteCount(static_cast<uint32_t>(f.children.size()));
        for (const ArchiveRef& child : f.children) child(ar);
    }
    if (v > 111340) ar << f.controls_on_parent;
    if (v > 95269) WriteRefOrNull(ar, f.patch_manager);
    if (v > 9) {
        if (v < 95321) ar << static_cast<int32_t>(f.children.size());
        for (const ArchiveRef& child : f.children) child(ar);
        if (v >= 95321) ar.WriteObjectReference(0);
    }
    if (v > 94950) ar.WriteRect(f.module_panel_rect);
    ar.WriteRect(f.panel_window_rect);
    ar.WriteRect(f.structure_window_rect);
    if (v > 27) {
        WritePoint(ar, f.panel_scroll);
        WritePoint(ar, f.structure_scroll);
    }
    if (v > 8) ar << f.open_views;
    if (v > 47) ar.WriteString(f.skin);
    // Stops where the patch manager starts: 95269 writes the program names, 95270 the patch
    // manager reference instead.
    if (v > 49 && v < 95270) {
        ar.WriteStringArray(f.program_names);
        ar << f.current_program;
    }
    if (v > 94950) ar << f.fold;
    if (v > 110000) WritePoint(ar, f.group_position);
}

uint32_t WriteControlRecord(CArchive& ar, int32_t v, const CUGRecordFields& f, const DocRect& panel_rect,
                            const char* class_name) {
    const uint32_t index = ar.WriteNewObjectHeader(class_name, 1);
    WriteCUGFields(ar, v, f);
    ar.WriteRect(panel_rect);
    return index;
}

uint32_t WriteControlObRecord(CArchive& ar, int32_t v, const CUGRecordFields& f, const ArchiveRef& linked,
                              const DocRect& panel_rect, const std::vector<int32_t>& legacy_triples,
                              bool end_mark) {
    const uint32_t index = ar.WriteNewObjectHeader("control_ob", 1);
    WriteCUGFields(ar, v, f);
    WriteRefOrNull(ar, linked);
    ar.WriteRect(panel_rect);
    // Written flat without a length check, so the caller must supply whole groups of three.
    for (int32_t value : legacy_triples) ar << value;
    if (end_mark) ar << int32_t{-1};
    return index;
}
