// Projects carrying module plug-in files: the SDK2 test module file embedded in the project
// makes its module type at load, and the bundled plug-in renders its audio through the
// command-line host; embedded files that are a Windows DLL or name a place outside the
// plug-in's folder load with a message and are never run.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "support/ToolRunner.h"
#include "support/WavFiles.h"

#if defined(TL_RUNTIME_SO) && defined(TL_BUNDLE_TOOL) && defined(TL_HOST_TOOL) && defined(TL_PROJECT_TOOL) && \
    defined(TL_MODULE_PLUGIN_DIR)

namespace {

namespace fs = std::filesystem;

void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Builds and bundles the description; answers the plug-in's path.
fs::path Bundle(const fs::path& dir, const std::string& json) {
    WriteText(dir / "project.json", json);
    EXPECT_EQ(tl_test::RunProjectBuild(TL_PROJECT_TOOL, (dir / "project.json").string(), dir / "project.tlp"), 0);
    const fs::path plugin = dir / "modplug.so";
    EXPECT_EQ(tl_test::RunBundle(TL_BUNDLE_TOOL, dir / "project.tlp", plugin, TL_RUNTIME_SO), 0);
    return plugin;
}

TEST(ModulePluginProject, EmbeddedSdk2ModuleRendersThroughTheHost) {
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "module-plugin-project";
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(std::string(TL_MODULE_PLUGIN_DIR) + "/tl_sdk2_make_module.so", dir / "offset.tlp");
    const fs::path plugin = Bundle(dir, R"({
      "settings": { "unique_id": "TLmp", "synth": true },
      "embedded_files": [ { "name": "offset.tlp", "path": "offset.tlp" } ],
      "main": {
        "name": "Module plug-in", "outputs": ["Left", "Right"],
        "modules": [ { "id": "offset", "type": "TLTest Offset", "pins": { "Level": "0.3" } } ],
        "lines": [ { "from": "offset:Signal Out", "to": "io:Left" },
                   { "from": "offset:Signal Out", "to": "io:Right" } ] } })");
    // The module file goes into the plug-in's folder when the plug-in loads, not before.
    fs::remove(dir / "offset.tlp");
    const fs::path out = dir / "out.wav";
    ASSERT_EQ(tl_test::RunCommand(std::string(TL_HOST_TOOL) + " render " + plugin.string() + " --out " +
                                  out.string() + " --seconds 0.1 --rate 44100"),
              0);
    const std::vector<float> left = tl_test::ReadFloatWavChannel(out, 0, 2);
    ASSERT_GE(left.size(), 4000u);
    for (std::size_t i = 100; i < left.size(); ++i) ASSERT_NEAR(left[i], 0.3f, 1e-6f) << "sample " << i;
    EXPECT_TRUE(fs::exists(dir / "modplug" / "offset.tlp"));
}

TEST(ModulePluginProject, WindowsDllAndNamesLeavingTheFolderLoadWithAMessageAndNeverRun) {
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "module-plugin-refused";
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string dll = "MZ";
    dll.resize(512, '\0');
    WriteText(dir / "win.bin", dll);
    fs::copy_file(std::string(TL_MODULE_PLUGIN_DIR) + "/tl_sdk2_make_module.so", dir / "x.so");
    const fs::path plugin = Bundle(dir, R"({
      "settings": { "unique_id": "TLmr", "synth": true },
      "embedded_files": [ { "name": "win.tlp", "path": "win.bin" },
                          { "name": "../x.so", "path": "x.so" },
                          { "name": "..\\evil.tlp", "path": "x.so" } ],
      "main": { "name": "Refused", "outputs": ["Left", "Right"],
        "modules": [ { "id": "level", "type": "Level Adj", "pins": { "Input 1": "2", "Input 2": "5" } } ],
        "lines": [ { "from": "level:Output", "to": "io:Left" }, { "from": "level:Output", "to": "io:Right" } ] } })");
    const fs::path out = dir / "out.wav";
    const fs::path err = dir / "stderr.txt";
    // The host's standard error holds the plug-in's messages.
    ASSERT_EQ(tl_test::RunCommand("( " + std::string(TL_HOST_TOOL) + " render " + plugin.string() + " --out " +
                                  out.string() + " --seconds 0.05 --rate 44100 2>" + err.string() + " )"),
              0);
    std::ifstream in(err);
    const std::string messages((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(messages.find("Windows"), std::string::npos) << messages;
    EXPECT_NE(messages.find("its name leaves the plug-in folder.\n../x.so"), std::string::npos) << messages;
    EXPECT_NE(messages.find("its name leaves the plug-in folder.\n..\\evil.tlp"), std::string::npos) << messages;
    // Nothing was written outside the plug-in's folder, and the refused files not inside it.
    EXPECT_FALSE(fs::exists(dir / "evil.tlp"));
    EXPECT_FALSE(fs::exists(dir / "modplug" / "x.so"));
    EXPECT_FALSE(fs::exists(dir / "modplug" / "evil.tlp"));
    EXPECT_FALSE(fs::exists(dir / "modplug" / "win.tlp"));
}

}  // namespace

#endif
