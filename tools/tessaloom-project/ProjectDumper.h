#pragma once
// ProjectDumper: finds the project in a file (a project file as `build` writes it, or a
// plug-in that carries one as its "TL1" 165 resource, stored scrambled), and describes it as
// JSON. The project itself is read by the plug-in's own loader; a file that is not a project
// gives a DumpError with a clear message, never a crash.

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

class DumpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The project bytes (unscrambled) held by a file's contents.
struct ProjectBytes {
    std::vector<std::uint8_t> bytes;
    bool from_plugin = false;  // true when taken from a plug-in's resource table
};

// A project file is kept as it is; a file with a resource table gives its "TL1" 165 entry,
// unscrambled. Throws DumpError when the file is neither.
ProjectBytes ExtractProject(std::span<const std::uint8_t> file_bytes);

// The JSON text describing the project. Throws DumpError when it cannot be loaded. The hosted
// plug-ins the project carries are written into `plugin_folder` and loaded from there, as the
// plug-in loads them from its folder (without a folder they are not found).
std::string DumpProject(const ProjectBytes& project, const std::string& plugin_folder = {});

// A scratch folder in TMPDIR (else /tmp) for the hosted plug-ins a project carries, made before
// the child process that loads the project and removed with everything in it when the object
// goes (also when a plug-in took the child down), or by an interrupt. Empty when it could not
// be made.
class EmbeddedPluginFolder {
public:
    EmbeddedPluginFolder();
    ~EmbeddedPluginFolder();
    EmbeddedPluginFolder(const EmbeddedPluginFolder&) = delete;
    EmbeddedPluginFolder& operator=(const EmbeddedPluginFolder&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};
