// A tool's output reaches the disk before it takes its name, and the name reaches the disk with
// the folder after: a system that stops at any moment leaves the earlier file or the whole new one.

#include "tools/common/OutputFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/File.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"

namespace {

namespace fs = std::filesystem;
using bytes = std::vector<uint8_t>;

std::string g_target;
std::vector<std::pair<std::string, bytes>> g_synced;  // what was synced, with the target then

void NoteSync(const std::string& path) {
    g_synced.emplace_back(path, tl_test::ReadFileBytes(g_target));
}

TEST(OutputFile, AnOutputIsOnTheDiskBeforeItTakesItsName) {
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "output-sync";
    fs::remove_all(dir);
    fs::create_directories(dir);
    g_target = (dir / "out.tlp").string();
    tl_test::WriteFileBytes(g_target, {1});
    OutputFile out;
    std::string error;
    ASSERT_TRUE(out.Prepare(g_target, {}, {}, error)) << error;
    const std::string temporary = out.TemporaryPath();
    tl_test::WriteFileBytes(temporary, {2});
    g_synced.clear();
    platform::set_disk_sync_observer_for_tests(&NoteSync);
    const bool committed = out.Commit(error);
    platform::set_disk_sync_observer_for_tests(nullptr);
    ASSERT_TRUE(committed) << error;
    const std::vector<std::pair<std::string, bytes>> expected = {{temporary, {1}}, {dir.string(), {2}}};
    EXPECT_EQ(g_synced, expected);
    EXPECT_EQ(tl_test::ReadFileBytes(g_target), bytes{2});
    fs::remove_all(dir);
}

}  // namespace
