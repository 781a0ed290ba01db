#include "tools/tessaloom-project/DescriptionFile.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "modules/plugins/Module_Info3.h"
#include "platform/Text.h"
#include "registry/ModuleFactory.h"
#include "registry/Module_Info.h"
#include "tools/tessaloom-project/DescriptionWarnings.h"
#include "tools/tessaloom-project/ProjectCompiler.h"

namespace {

bool IsModuleFileName(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == "tlp" && name.find_first_of("/\\:") == std::string::npos && name != ".." && !name.empty();
}

// A fresh folder under TMPDIR (else /tmp); empty when none could be made.
std::filesystem::path MakeScratchFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tessaloom-project-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

}  // namespace

DescriptionFile::DescriptionFile(const std::string& path, const std::string& json_text, ModuleFactory& registry)
    : path_(path), description_(ParseProjectDescription(json_text)), registry_(registry) {
    LoadEmbeddedFiles(description_, std::filesystem::path(path).parent_path().string());
    LoadSkinFolder(description_, std::filesystem::path(path).parent_path().string());
    // The destructor does not run for a constructor that throws: the folder goes here too.
    try {
        ScanModuleFiles();
        RegisterDescribedModuleTypes();
    } catch (...) {
        std::error_code ignored;
        if (!scratch_.empty()) std::filesystem::remove_all(scratch_, ignored);
        throw;
    }
}

DescriptionFile::~DescriptionFile() {
    std::error_code ignored;
    if (!scratch_.empty()) std::filesystem::remove_all(scratch_, ignored);
}

// Each module file is written to the scratch folder and scanned: a file the scan refuses
// (one that throws while describing its modules, say) adds nothing, and the message names it.
void DescriptionFile::ScanModuleFiles() {
    for (const EmbeddedFileDescription& f : description_.embedded_files) {
        const std::string name = platform::utf16_to_utf8(f.name);
        if (!IsModuleFileName(name)) continue;
        if (scratch_.empty()) {
            scratch_ = MakeScratchFolder();
            if (scratch_.empty()) throw DescriptionError("embedded_files", "cannot make a scratch folder for module files");
        }
        const std::filesystem::path file = scratch_ / name;
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(f.bytes.data()), static_cast<std::streamsize>(f.bytes.size()));
        out.close();
        if (!out) continue;
        registry_.ScanPluginFile(u"", f.name, platform::utf8_to_utf16(file.string()));
    }
}

// The SDK3 module types that the XML descriptions of the module files describe are
// registered, as the project's module database enters them when the plug-in loads. A
// description that does not parse, describes nothing, or names a type this build already has
// is a DescriptionError.
void DescriptionFile::RegisterDescribedModuleTypes() {
    for (std::size_t i = 0; i < description_.embedded_files.size(); ++i) {
        const EmbeddedFileDescription& f = description_.embedded_files[i];
        if (f.description_path.empty()) continue;
        const std::string path = "embedded_files[" + std::to_string(i) + "].description";
        std::u16string error;
        auto types = ReadModuleDescriptions(f.name, f.description_xml, &error);
        if (!error.empty())
            throw DescriptionError(path, "the module description is not valid XML: " + platform::utf16_to_utf8(error));
        if (types.empty()) throw DescriptionError(path, "the module description describes no module");
        for (auto& type : types) {
            if (registry_.FindModule(type->GetId()) != nullptr)
                throw DescriptionError(path, "module type \"" + platform::utf16_to_utf8(type->GetId()) +
                                                 "\" is already known to this build");
            registry_.EnterDatabaseType(std::move(type));
        }
    }
}

std::vector<std::string> DescriptionFile::Check() const {
    // The whole compile, its bytes thrown away: check refuses exactly what build refuses.
    CompileProject(description_, registry_, false);
    return Warnings();
}

std::vector<std::string> DescriptionFile::Warnings() const {
    return DescriptionWarnings(description_, registry_, std::filesystem::path(path_).parent_path().string());
}

std::size_t DescriptionFile::ReportWarnings(std::FILE* to) const {
    const std::vector<std::string> warnings = Warnings();
    for (const std::string& warning : warnings) std::fprintf(to, "%s: warning: %s\n", path_.c_str(), warning.c_str());
    std::fflush(to);
    return warnings.size();
}

std::vector<std::string> DescriptionFile::InputPaths() const {
    const std::string folder = std::filesystem::path(path_).parent_path().string();
    auto in_folder = [&folder](const std::string& path) {
        return path.empty() || path.front() == '/' || folder.empty() ? path : folder + "/" + path;
    };
    std::vector<std::string> paths = {path_};
    for (const EmbeddedFileDescription& f : description_.embedded_files) {
        paths.push_back(in_folder(f.path));
        if (!f.description_path.empty()) paths.push_back(in_folder(f.description_path));
    }
    if (!description_.settings.skin_folder.empty()) {
        std::error_code ec;
        for (const auto& entry :
             std::filesystem::directory_iterator(in_folder(description_.settings.skin_folder), ec))
            paths.push_back(entry.path().string());
    }
    return paths;
}

std::vector<std::uint8_t> DescriptionFile::Compile(bool scrambled) const {
    return CompileProject(description_, registry_, scrambled);
}
