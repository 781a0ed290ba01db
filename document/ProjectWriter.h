#pragma once
// ProjectWriter: makes project archives for tests and tools, in the layout the plug-in's
// loader reads: the header record, then the root container (written by the caller, or by
// the record writers that each document class adds here), then the trailer with the module
// database. The result comes out plain or scrambled (as it is stored in a plug-in).
//
// Fields are written or left out by the file-format version exactly as the loader reads them,
// so old layouts can be produced too.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/archive/CArchive.h"

// One embedded file of the header (record "imbedded_file", schema 1).
struct ProjectEmbeddedFile {
    std::u16string name;
    std::vector<std::uint8_t> bytes;
};

// The header record's fields that the runtime keeps; the others are written as zeros or
// empty texts.
struct ProjectHeader {
    std::int32_t file_version = CArchive::kCurrentFileVersion;
    std::vector<ProjectEmbeddedFile> embedded_files;
    std::u16string unique_id = u"TLtt";
    bool option = false;
    std::u16string about_text;
    bool accepts_mono = true;
    std::int32_t panel_width = 0;
    std::int32_t panel_height = 0;
    std::int32_t flag_word = 0;
    std::int32_t program_count = 16;
    std::u16string vendor_text;
    std::u16string product_text;
    // Writes the skin list; when empty the header says that no skins follow.
    std::function<void(CArchive&)> write_skins;
};

class ProjectWriter {
public:
    ProjectWriter() = default;

    // Writes the header record and takes its file version for the gates of later records.
    void WriteHeader(const ProjectHeader& header);
    // The storing archive: the root container object is written through it after the header.
    CArchive& Archive() { return archive_; }
    std::int32_t GetFileVersion() const { return file_version_; }

    // Writes one object (null, back-reference or new) through the archive.
    void WriteObject(const CObject* object) { archive_.WriteObject(object); }
    // An embedded file's object (class header and record).
    void WriteEmbeddedFile(const ProjectEmbeddedFile& file);

    // After the root container: the fields that follow it. `module_database` writes the
    // module-type objects; the null reference that ends the database is written here.
    void WriteTrailer(const std::function<void(CArchive&)>& module_database = {});

    // The bytes written so far, plain or as stored in a plug-in; the writer is then empty.
    std::vector<std::uint8_t> TakeBytes() { return archive_.TakeStoredBytes(); }
    std::vector<std::uint8_t> TakeScrambledBytes();

private:
    CArchive archive_;
    std::int32_t file_version_ = CArchive::kCurrentFileVersion;
};
