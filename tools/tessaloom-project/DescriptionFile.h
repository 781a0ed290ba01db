#pragma once
// DescriptionFile: a JSON project description read from a file and compiled the one way both
// tools do it. The embedded files are read relative to the description's folder, and the
// module files the project carries add their module types first, as the plug-in's loader
// does: an SDK2 or older module file (".tlp") is written to a scratch folder under TMPDIR
// (else /tmp) and scanned, an SDK3 one brings the types its XML description names. The
// scratch folder lives as long as the DescriptionFile and is removed with it, whatever the
// scan of a module file did.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/tessaloom-project/ProjectDescription.h"

class ModuleFactory;

class DescriptionFile {
public:
    // Parses `json_text` (read from `path`), reads its embedded files and registers the module
    // types of its module files in `registry`. Throws DescriptionError.
    DescriptionFile(const std::string& path, const std::string& json_text, ModuleFactory& registry);
    ~DescriptionFile();
    DescriptionFile(const DescriptionFile&) = delete;
    DescriptionFile& operator=(const DescriptionFile&) = delete;

    const ProjectDescription& Description() const { return description_; }
    // Checks everything Compile checks (throws DescriptionError or RecordWriterMissing), and
    // answers the warnings: what the description allows but leaves silent when played (see
    // DescriptionWarnings).
    std::vector<std::string> Check() const;
    // The warnings alone (DescriptionWarnings), for a description that compiles.
    std::vector<std::string> Warnings() const;
    // Writes each warning to `to` as "PATH: warning: TEXT", the one form check, build and
    // bundle use; answers how many there were.
    std::size_t ReportWarnings(std::FILE* to) const;
    // The files the description reads: itself, its embedded files and module descriptions,
    // and its skin folder's files. A tool writes none of them.
    std::vector<std::string> InputPaths() const;
    // The project bytes; throws DescriptionError or RecordWriterMissing.
    std::vector<std::uint8_t> Compile(bool scrambled) const;

private:
    void ScanModuleFiles();
    void RegisterDescribedModuleTypes();

    std::string path_;
    ProjectDescription description_;
    ModuleFactory& registry_;
    std::filesystem::path scratch_;  // empty until a module file needs it
};
