/*
 * Runs the project and bundle tools through the shell and moves whole files between disk and
 * memory. Both tool wrappers only assemble a command line and return RunCommand's status
 * unchanged.
 */
#include "support/ToolRunner.h"

#include <cstdlib>
#include <fstream>

namespace tl_test {

// std::system waits for the shell to finish, so a command run in the foreground has written its
// output by the time this returns.
int RunCommand(const std::string& command, const std::filesystem::path& stdout_file) {
    return std::system((command + " >" + stdout_file.string() + " 2>/dev/null").c_str());
}

int RunProjectBuild(const std::string& project_tool, const std::filesystem::path& json,
                    const std::filesystem::path& project) {
    return RunCommand(project_tool + " build " + json.string() + " -o " + project.string());
}

int RunBundle(const std::string& bundle_tool, const std::filesystem::path& project,
              const std::filesystem::path& plugin, const std::string& runtime) {
    return RunCommand(bundle_tool + " " + project.string() + " -o " + plugin.string() + " --runtime " +
                      runtime);
}

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path) {
    // Read in one piece: plug-ins are tens of megabytes, too many for a byte-wise copy in an
    // unoptimised sanitizer build.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    const std::streamoff size = in.tellg();
    // tellg answers -1 on failure, so a failed size query and an empty file both give an empty
    // result.
    if (size <= 0) return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    in.seekg(0);
    // A short read discards everything instead of returning a partly filled buffer.
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return {};
    return bytes;
}

// Replaces the content of an existing file.
void WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace tl_test
