// The plug-in size the README states is the size the bundle tool makes: the figure must stay
// within a few percent of a bundled example (the runtime's code and data after the bundle tool
// strips the debug information and the symbol table; the gain example carries almost nothing
// of its own), and the bundle keeps no symbol table.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "platform/AddressSanitizer.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"

#if defined(TL_RUNTIME_SO) && defined(TL_BUNDLE_TOOL) && defined(TL_EXAMPLES_DIR)

namespace {

namespace fs = std::filesystem;

TEST(ReadmeSizes, ThePluginSizeTheReadmeStatesIsTheBundledSize) {
    std::ifstream readme(fs::path(TL_EXAMPLES_DIR).parent_path() / "README.md");
    const std::string text((std::istreambuf_iterator<char>(readme)), std::istreambuf_iterator<char>());
    std::smatch m;
    ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(A plug-in is about ([0-9.]+) MB)")));
    const double stated = std::stod(m[1]) * 1e6;

    const fs::path plugin = fs::path(tl_test::ProcessTempDir()) / "readme-gain.so";
    ASSERT_EQ(tl_test::RunBundle(TL_BUNDLE_TOOL, fs::path(TL_EXAMPLES_DIR) / "effect-gain.json", plugin, TL_RUNTIME_SO),
              0);
    const double made = static_cast<double>(fs::file_size(plugin));
#if !defined(TL_ADDRESS_SANITIZER)
    // The README's figure is the release runtime's; a sanitizer build's runtime is many times it.
    EXPECT_NEAR(made / stated, 1.0, 0.08) << "bundled " << made << " bytes; the README says " << m[1] << " MB";
#endif

    // No symbol table: the ELF section names the bundle keeps.
    const std::string sections = fs::path(tl_test::ProcessTempDir()) / "sections.txt";
    if (std::system(("readelf -S '" + plugin.string() + "' > '" + sections + "' 2>/dev/null").c_str()) == 0) {
        std::ifstream in(sections);
        const std::string listing((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(listing.find(" .symtab "), std::string::npos);
        EXPECT_EQ(listing.find(" .strtab "), std::string::npos);
        EXPECT_NE(listing.find(" .dynsym "), std::string::npos);
    }
}

}  // namespace

#endif
