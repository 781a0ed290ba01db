/*
 * Writes the parts of a project around its root container into one archive, choosing fields by
 * file version. WriteHeader must run first, because it keeps the version that WriteTrailer tests.
 * Scrambling comes last, on the bytes taken out of the archive.
 */
#include "document/ProjectWriter.h"

#include "document/Scramble.h"

void ProjectWriter::WriteEmbeddedFile(const ProjectEmbeddedFile& file) {
    archive_.WriteNewObjectHeader("imbedded_file", 1);
    archive_.WriteString(file.name);
    archive_ << static_cast<std::uint32_t>(file.bytes.size());
    archive_.Write(file.bytes.data(), file.bytes.size());
}

void ProjectWriter::WriteHeader(const ProjectHeader& h) {
    CArchive& ar = archive_;
    const std::int32_t v = h.file_version;
    file_version_ = v;
    const std::int32_t zero = 0;

    ar << v;
    if (v > 82) {
        ar.WriteCount(static_cast<std::uint32_t>(h.embedded_files.size()));
        for (const ProjectEmbeddedFile& file : h.embedded_files) WriteEmbeddedFile(file);
    }
    // The ranges end one apart: version 48 still has this text but no longer the 180 zero bytes.
    if (v > 15 && v < 49) ar.WriteString(u"");
    if (v > 20 && v < 48) {
        const std::vector<std::uint8_t> blocks(3 * 60, 0);
        ar.Write(blocks.data(), blocks.size());
    }
    ar.WriteString(u"");
    // These gates are independent, so the count can fall and rise: version 94959 writes three
    // zeros here, 94960 two, 111000 three again.
    if (v > 8) ar << zero;
    if (v >= 111000) ar << zero;
    if (v > 19 && v < 94960) ar << zero;
    if (v > 44) ar << zero;
    if (v > 55) {
        ar.WriteString(h.unique_id);
        if (v > 61) ar.WriteString(u"");
        if (v > 57) {
            ar << static_cast<std::int32_t>(h.option ? 1 : 0);
            ar.WriteString(h.about_text);
        }
        if (v > 63) ar << static_cast<std::int32_t>(h.accepts_mono ? 1 : 0);
        if (v > 56) ar << h.panel_width << h.panel_height;
        if (v > 68) {
            ar << h.flag_word << h.program_count;
            if (v > 70) {
                ar.WriteString(h.vendor_text);
                if (v > 85) ar.WriteString(u"");
            }
            if (v < 94400) ar.WriteString(u"");
            ar.WriteString(h.product_text);
        }
        // The same test sets the flag and guards the call, since calling an empty std::function
        // would throw.
        ar << static_cast<std::int32_t>(h.write_skins ? 1 : 0);
        if (h.write_skins) h.write_skins(ar);
    }
    if (v > 95272) ar << static_cast<std::uint8_t>(0);
}

void ProjectWriter::WriteTrailer(const std::function<void(CArchive&)>& module_database) {
    const std::int32_t v = file_version_;
    if (v > 10 && v < 16) archive_.WriteString(u"");
    if (v > 110000) {
        if (module_database) module_database(archive_);
        // Written even without a callback, so that an empty database still has its end mark.
        archive_.WriteObject(nullptr);
    }
}

std::vector<std::uint8_t> ProjectWriter::TakeScrambledBytes() {
    std::vector<std::uint8_t> bytes = archive_.TakeStoredBytes();
    ScrambleProjectData(bytes.data(), bytes.size());
    return bytes;
}
