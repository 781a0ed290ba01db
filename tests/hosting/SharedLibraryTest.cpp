// The loader on its own, and the exports of a shared object built with
// tessaloom_add_vst_plugin: VSTPluginMain and main, both refusing a host without version.

#include <gtest/gtest.h>

#include "support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/SharedLibrary.h"
#include "platform/vst2/AEffect.h"

namespace {

std::string test_plugin(const char* variant) {
    const char* dir = std::getenv("TL_BINARY_DIR");
    return std::string(dir != nullptr ? dir : ".") + "/test-plugins/tl_test_" + variant + ".so";
}

intptr_t g_version = 0;
intptr_t versioned_host(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == audioMasterVersion ? g_version : 0;
}

TEST(SharedLibrary, ExportsOnlyTheTwoEntryPointsAndBothNeedAHostVersion) {
    platform::SharedLibrary library;
    ASSERT_TRUE(library.open(test_plugin("synth"))) << library.error();
    EXPECT_TRUE(library.error().empty());
    for (const char* name : {"VSTPluginMain", "main"}) {
        SCOPED_TRACE(name);
        auto entry = reinterpret_cast<VstPluginMainProc>(library.symbol(name));
        ASSERT_NE(entry, nullptr);
        g_version = 0;
        EXPECT_EQ(entry(&versioned_host), nullptr);
        g_version = 2400;
        AEffect* effect = entry(&versioned_host);
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->magic, kEffectMagic);
        effect->dispatcher(effect, effClose, 0, 0, nullptr, 0);
    }
    // Everything else stays local, including the function behind main's label.
    for (const char* name : {"tl_vst_main_entry", "_ZN12AudioEffectXD2Ev", "platform_text_probe"})
        EXPECT_EQ(library.symbol(name), nullptr) << name;

    platform::SharedLibrary moved = std::move(library);
    EXPECT_FALSE(library.is_open());
    EXPECT_TRUE(moved.is_open());
    moved.close();
    EXPECT_FALSE(moved.is_open());
    EXPECT_EQ(moved.symbol("main"), nullptr);
}

// A bare file name is the file in the current folder (as `tessaloom-host info gain.so` means
// it), not a name for the dynamic loader to search its library path for.
TEST(SharedLibrary, BareNameLoadsTheFileInTheCurrentFolder) {
    const std::filesystem::path plugin = std::filesystem::absolute(test_plugin("synth"));
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(plugin.parent_path());
    platform::SharedLibrary library;
    const bool opened = library.open(plugin.filename().string());
    std::filesystem::current_path(before);
    ASSERT_TRUE(opened) << library.error();
    EXPECT_NE(library.symbol("VSTPluginMain"), nullptr);
}

// A file with a good ELF header that the dynamic loader still refuses (cut short).
TEST(SharedLibrary, LoaderRefusalIsReportedWithTheLoadersText) {
    std::ifstream in(test_plugin("synth"), std::ios::binary);
    std::string head(256, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    const std::string path = tl_test::ProcessTempDir() + "truncated.so";
    std::ofstream(path, std::ios::binary) << head;

    platform::SharedLibrary library;
    EXPECT_FALSE(library.open(path));
    EXPECT_EQ(library.error_kind(), platform::LibraryError::loader);
    EXPECT_FALSE(library.error().empty());
    EXPECT_FALSE(library.is_open());
    EXPECT_EQ(platform::SharedLibrary::check_file(path, nullptr), platform::LibraryError::none);
}

}  // namespace
