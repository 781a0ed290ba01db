#include "tools/tessaloom-project/ProjectDumper.h"

#include <cstring>
#include <nlohmann/json.hpp>

#include "platform/Resources.h"
#include "shell/Scramble.h"

namespace {

constexpr char kProjectResourceType[] = "TL1";
constexpr std::uint32_t kProjectResourceId = 165;

bool IsElf(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 4 && bytes[0] == 0x7F && bytes[1] == 'E' && bytes[2] == 'L' && bytes[3] == 'F';
}

}  // namespace

ProjectBytes ExtractProject(std::span<const std::uint8_t> file_bytes) {
    std::string why;
    if (auto table = platform::ResourceTable::parse(file_bytes, &why)) {
        auto entry = table->find(kProjectResourceType, kProjectResourceId);
        if (!entry)
            throw DumpError("the file has a resource table but no project in it (resource \"TL1\" 165)");
        ProjectBytes out{{entry->begin(), entry->end()}, true};
        UnscrambleProjectData(out.bytes.data(), out.bytes.size());
        return out;
    }
    if (IsElf(file_bytes)) throw DumpError("a shared object without a project (" + why + ")");
    if (file_bytes.size() < 4)
        throw DumpError("too short to be a project (" + std::to_string(file_bytes.size()) + " bytes)");
    return {{file_bytes.begin(), file_bytes.end()}, false};
}

std::string DumpProject(const ProjectBytes& project) {
    std::int32_t version = 0;
    std::memcpy(&version, project.bytes.data(), sizeof version);
    // Only the first field is looked at here: everything else is the loader's to read, so
    // that a dump shows what the plug-in itself would see.
    throw DumpError("the project loader is not available in this build yet (file version " +
                    std::to_string(version) + ", " + std::to_string(project.bytes.size()) + " bytes)");
}
