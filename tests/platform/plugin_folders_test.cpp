// The plug-in's path and folders: worked out once, read from any thread without a lock (the
// audio thread's players may complete names), and pointed elsewhere by tests.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/PluginFolders.h"
#include "platform/Resources.h"
#include "platform/Text.h"
#include "support/BlockingCallCounter.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"

TEST(PluginFolders, AreReadWithoutALockAndFollowTheBinary) {
    const std::u16string own = platform::utf8_to_utf16(platform::own_binary_path());
    ASSERT_FALSE(own.empty());
    tl_test::SetBlockingCallCounting(true);
    const int64_t before = tl_test::BlockingCallCount();
    const std::u16string binary = platform::PluginBinaryPath();
    const std::u16string module_folder = GetModuleFolder();
    const std::u16string data_folder = GetPluginDataFolder();
    const int64_t blocking = tl_test::BlockingCallCount() - before;
    tl_test::SetBlockingCallCounting(false);
    EXPECT_EQ(blocking, 0) << tl_test::LastBlockingCall();
    EXPECT_EQ(binary, own);
    EXPECT_EQ(module_folder, own.substr(0, own.rfind(u'/') + 1));
    EXPECT_EQ(data_folder.substr(0, module_folder.size()), module_folder);

    platform::SetPluginBinaryPathForTests(u"/opt/vst/Pad.so");
    EXPECT_EQ(platform::PluginBinaryPath(), u"/opt/vst/Pad.so");
    EXPECT_EQ(GetModuleFolder(), u"/opt/vst/");
    EXPECT_EQ(GetPluginDataFolder(), u"/opt/vst/Pad/");
    EXPECT_EQ(DataFileSearchText(u"loop.wav"),
              u" (looked for among the project's embedded files and in /opt/vst/Pad/)");
    platform::SetPluginBinaryPathForTests(u"");
    EXPECT_EQ(platform::PluginBinaryPath(), own);
    EXPECT_EQ(GetPluginDataFolder(), data_folder);
}

// Telling why a folder takes no new files only looks: a missing folder that could be made is
// no problem and stays missing; a file in its place, or in a folder's place above it, is named.
TEST(PluginFolders, AWriteProblemIsToldWithoutMakingAnything) {
    const std::filesystem::path dir = std::filesystem::path(tl_test::ProcessTempDir()) / "write-problem";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    tl_test::WriteFileBytes(dir / "file", {1});
    const struct {
        const char* folder;
        const char16_t* problem;
    } cases[] = {{"missing/deeper/", u""},
                 {"file/", u"a file takes its name"},
                 {"file/below/", u"a file takes the name of a folder above it"}};
    for (const auto& c : cases) {
        EXPECT_EQ(FolderWriteProblem(platform::utf8_to_utf16((dir / c.folder).string())), c.problem) << c.folder;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
    std::filesystem::remove_all(dir);
}
