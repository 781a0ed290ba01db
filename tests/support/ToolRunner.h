#pragma once
// Running the command-line tools from tests, and the files they read and write. The tool
// paths come from each test target's compile definitions, so they are passed in here.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tl_test {

// Runs a shell command with its output sent to `stdout_file` and its errors dropped;
// answers std::system's status (0 on success).
int RunCommand(const std::string& command, const std::filesystem::path& stdout_file = "/dev/null");

// `project_tool build JSON -o PROJECT`: compiles a readable project description.
int RunProjectBuild(const std::string& project_tool, const std::filesystem::path& json,
                    const std::filesystem::path& project);

// `bundle_tool PROJECT -o PLUGIN --runtime RUNTIME`: a plug-in holding the project.
int RunBundle(const std::string& bundle_tool, const std::filesystem::path& project,
              const std::filesystem::path& plugin, const std::string& runtime);

// The whole file; empty when it cannot be read.
std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

}  // namespace tl_test
