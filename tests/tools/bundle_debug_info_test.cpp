// The plug-in a user installs carries no debug information: the bundle tool strips the
// runtime's line tables from its copy, and on request keeps them in PLUGIN.so.debug beside
// the plug-in, which the plug-in names in its debug link. Either way the plug-in loads.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/TempDir.h"
#include "support/ToolRunner.h"

#if defined(TL_RUNTIME_SO) && defined(TL_BUNDLE_TOOL) && defined(TL_HOST_TOOL) && defined(TL_EXAMPLES_DIR)

namespace {

namespace fs = std::filesystem;

// Whether the ELF file at `path` has a section named `section`.
bool HasSection(const fs::path& path, const std::string& section) {
    return tl_test::RunCommand("readelf -SW '" + path.string() + "' | grep -qw -- '" + section + "'") == 0;
}

TEST(BundleDebugInfo, ThePluginIsStrippedAndItsDebugFileKeepsTheLineTables) {
    if (tl_test::RunCommand("command -v readelf") != 0) GTEST_SKIP() << "readelf (binutils) is not installed";
    if (!HasSection(TL_RUNTIME_SO, ".debug_line")) GTEST_SKIP() << "the runtime was built without line tables";
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "bundle-debug-info";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string example = std::string(TL_EXAMPLES_DIR) + "/effect-gain.json";
    struct variant {
        const char* name;
        const char* options;
        bool debug_file;
    };
    for (const variant& v : {variant{"plain", "", false}, variant{"with-debug", " --debug-file", true}}) {
        SCOPED_TRACE(v.name);
        const fs::path plugin = dir / (std::string(v.name) + ".so");
        ASSERT_EQ(tl_test::RunCommand(std::string(TL_BUNDLE_TOOL) + " " + example + " -o " + plugin.string() +
                                      " --runtime " + TL_RUNTIME_SO + v.options),
                  0);
        EXPECT_FALSE(HasSection(plugin, ".debug_line"));
        EXPECT_FALSE(HasSection(plugin, ".debug_info"));
        EXPECT_FALSE(HasSection(plugin, ".symtab"));  // the symbol table goes too
        EXPECT_LT(fs::file_size(plugin), fs::file_size(TL_RUNTIME_SO));
        EXPECT_EQ(HasSection(plugin, ".gnu_debuglink"), v.debug_file);
        const fs::path debug = plugin.string() + ".debug";
        EXPECT_EQ(fs::exists(debug), v.debug_file);
        if (v.debug_file) {
            EXPECT_TRUE(HasSection(debug, ".debug_line"));
            EXPECT_TRUE(HasSection(debug, ".symtab"));
            // The debug link names the debug file by its own name.
            EXPECT_EQ(tl_test::RunCommand("readelf -x .gnu_debuglink '" + plugin.string() + "' | grep -q 'with-debug.so.d'"),
                      0);
        }
        // No stripped copy or scratch folder is left behind, and the plug-in still loads and
        // reports itself.
        for (const auto& entry : fs::directory_iterator(dir)) {
            EXPECT_EQ(entry.path().string().find(".stripped."), std::string::npos) << entry.path();
            EXPECT_EQ(entry.path().filename().string().rfind(".", 0), std::string::npos) << entry.path();
        }
        EXPECT_EQ(tl_test::RunCommand(std::string(TL_HOST_TOOL) + " info " + plugin.string()), 0);
    }
    fs::remove_all(dir);
}

}  // namespace

#endif
