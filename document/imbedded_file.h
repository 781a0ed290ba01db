#pragma once
// imbedded_file: one data or module file carried inside the project (samples, MIDI files,
// soundfonts, module plug-in files). The project header holds a list of them; the
// application then keeps data files in memory and writes module files into the per-plug-in
// folder (WriteToFolder).
//
// Only the archive makes these objects (its factory, then the record). GUI thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/MemFile.h"
#include "platform/archive/CObject.h"

class imbedded_file : public CObject {
    TL_DECLARE_SERIAL(imbedded_file)

public:
    imbedded_file() = default;
    ~imbedded_file() override = default;
    imbedded_file(const imbedded_file&) = delete;
    imbedded_file& operator=(const imbedded_file&) = delete;

    // Load only: name, uint32 length, then that many bytes. A length larger than the bytes
    // left in the archive throws endOfFile before anything is allocated.
    void Serialize(CArchive& ar) override;

    // The name as stored (it may hold folders of either separator kind).
    const std::u16string& GetName() const { return name_; }
    // The part of the name after the last '\' or '/': the name lookups and writing use.
    std::u16string GetFileName() const;
    // True when the file name can be written inside a folder: not empty, ".", "..", and
    // free of drive letters and other characters that would leave the folder.
    bool HasWritableName() const;

    // The bytes stay owned by this object (memory files attach to them without a copy).
    std::uint32_t GetLength() const { return length_; }
    const std::uint8_t* GetBytes() const { return bytes_.get(); }
    // What a reader made of the bytes (a SoundFont bank), kept as long as they are; memory
    // files opened on the bytes carry it (platform::MemFile::set_reader_cache).
    platform::ReaderCache* Cache() const { return &cache_; }

    // Writes the file into `folder` under its file name and answers the full path, or an
    // empty text when it could not be written (unsafe name, folder missing, disk error).
    // The file on disk is (re)written when there is none and `time` is above 0, when the
    // one there is older than `time` (seconds since the epoch, as the platform's file
    // times), or when its bytes differ from the embedded copy; otherwise it is left alone
    // and its path is answered. A separator is put between folder and name when the folder
    // does not end in one. The write goes through a temporary file beside the target. When it
    // fails, `problem` answers why ("a folder takes its name", or the system's reason).
    std::u16string WriteToFolder(std::u16string_view folder, std::int64_t time, std::string* problem = nullptr) const;

    // True when the file at `path` holds exactly this file's bytes (size and content).
    bool MatchesFile(const std::string& path) const { return DiskCopyMatches(path); }

private:
    bool DiskCopyMatches(const std::string& path) const;

    std::u16string name_;
    std::uint32_t length_ = 0;
    std::unique_ptr<std::uint8_t[]> bytes_;
    mutable platform::ReaderCache cache_;
};
