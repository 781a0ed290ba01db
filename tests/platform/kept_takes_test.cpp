// Publishing a take: the numbered names, the earlier take kept whole beside the new one (the
// lowest free number), an empty file simply replaced, and a target that is no file refused
// with everything left where it was.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/KeptTakes.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"

namespace {

namespace fs = std::filesystem;
using bytes = std::vector<uint8_t>;

TEST(KeptTakes, NumberedNamesGoBeforeTheExtension) {
    const struct {
        const char* path;
        const char* numbered;
    } cases[] = {{"/d/take.wav", "/d/take-3.wav"},
                 {"/d/take", "/d/take-3"},
                 {"/d.x/take", "/d.x/take-3"},
                 {"/d/.hidden", "/d/.hidden-3"},
                 {"take.tar.gz", "take.tar-3.gz"}};
    for (const auto& c : cases) EXPECT_EQ(platform::numbered_take_name(c.path, 3), c.numbered) << c.path;
}

TEST(KeptTakes, TheEarlierTakeIsKeptUnderTheLowestFreeNumber) {
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "kept-takes";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string target = (dir / "t.mid").string();
    const auto publish = [&](const bytes& content, const std::string& expect_kept) {
        const std::string temp = target + ".tmp";
        tl_test::WriteFileBytes(temp, content);
        std::string kept;
        ASSERT_TRUE(platform::publish_keeping_previous(temp, target, kept));
        EXPECT_EQ(kept, expect_kept);
        EXPECT_EQ(tl_test::ReadFileBytes(target), content);
        EXPECT_FALSE(fs::exists(temp));
    };
    publish({1}, "");
    tl_test::WriteFileBytes(dir / "t-1.mid", {9});  // a number taken by the user
    publish({2}, (dir / "t-2.mid").string());
    fs::remove(dir / "t-1.mid");
    publish({3}, (dir / "t-1.mid").string());
    EXPECT_EQ(tl_test::ReadFileBytes(dir / "t-1.mid"), bytes{2});
    EXPECT_EQ(tl_test::ReadFileBytes(dir / "t-2.mid"), bytes{1});

    // An empty file holds no take: it is replaced.
    tl_test::WriteFileBytes(target, {});
    publish({4}, "");
    EXPECT_FALSE(fs::exists(dir / "t-3.mid"));

    // A folder in the target's place is never renamed.
    const std::string folder = (dir / "f.mid").string();
    fs::create_directories(folder);
    tl_test::WriteFileBytes(dir / "f.tmp", {5});
    std::string kept;
    EXPECT_FALSE(platform::publish_keeping_previous((dir / "f.tmp").string(), folder, kept));
    EXPECT_TRUE(kept.empty());
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(tl_test::ReadFileBytes(dir / "f.tmp"), bytes{5});
    EXPECT_FALSE(fs::exists(dir / "f-1.mid"));
    fs::remove_all(dir);
}

}  // namespace
