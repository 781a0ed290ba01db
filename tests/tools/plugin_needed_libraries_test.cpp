// The plug-in is one file with nothing else to install: the shared libraries it names for the
// loader (DT_NEEDED) are only those every Linux desktop has, the C and C++ runtimes. The
// drawing, window and image libraries are loaded when first used, and the XML reader of module
// descriptions is linked in, so a machine without them still loads the plug-in.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "support/TempDir.h"
#include "support/ToolRunner.h"

#if defined(TL_RUNTIME_SO)

namespace {

namespace fs = std::filesystem;

// The sanitizer builds link the libraries the release build loads lazily.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kNeededListChecked = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kNeededListChecked = false;
#else
constexpr bool kNeededListChecked = true;
#endif
#else
constexpr bool kNeededListChecked = true;
#endif

TEST(PluginNeededLibraries, ThePluginNeedsOnlyTheCAndCppRuntimes) {
#if !defined(__x86_64__)
    GTEST_SKIP() << "the drawing libraries are loaded lazily on x86-64 only";
#endif
    if (!kNeededListChecked) GTEST_SKIP() << "a sanitizer build links every library";
    if (tl_test::RunCommand("command -v readelf >/dev/null") != 0) GTEST_SKIP() << "readelf (binutils) is not installed";
    const fs::path listing = fs::path(tl_test::ProcessTempDir()) / "needed-libraries.txt";
    ASSERT_EQ(tl_test::RunCommand(std::string("readelf -dW '") + TL_RUNTIME_SO + "'", listing), 0);
    static const std::set<std::string> kEveryDesktopHas = {
        "libc.so.6",     "libm.so.6",  "libstdc++.so.6", "libgcc_s.so.1", "ld-linux-x86-64.so.2",
        "libpthread.so.0", "libdl.so.2", "librt.so.1"};
    std::ifstream in(listing);
    std::string line;
    int needed = 0;
    while (std::getline(in, line)) {
        if (line.find("(NEEDED)") == std::string::npos) continue;
        const std::size_t open = line.find('['), close = line.rfind(']');
        ASSERT_TRUE(open != std::string::npos && close != std::string::npos && close > open) << line;
        const std::string library = line.substr(open + 1, close - open - 1);
        EXPECT_TRUE(kEveryDesktopHas.count(library)) << "the plug-in needs " << library;
        ++needed;
    }
    EXPECT_GT(needed, 0);  // the listing was read
}

}  // namespace

#endif
