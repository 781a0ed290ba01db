// Projects carrying module plug-in files: the SDK2 test module file embedded in the project
// makes its module type at load, the SDK3 test module's type travels in the project's module
// database, and the bundled plug-in renders their audio through the command-line host;
// embedded files that are a Windows DLL or name a place outside the plug-in's folder load
// with a message and are never run.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "hosting/HostedVstPlugin.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "support/QuietHost.h"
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

// Renders the plug-in for `seconds`; answers the left channel, and the host's standard error
// (the plug-in's messages) in `messages`.
std::vector<float> Render(const fs::path& dir, const fs::path& plugin, std::string& messages,
                          const char* seconds = "0.1") {
    const fs::path out = dir / "out.wav";
    const fs::path err = dir / "stderr.txt";
    EXPECT_EQ(tl_test::RunCommand("( " + std::string(TL_HOST_TOOL) + " render " + plugin.string() + " --out " +
                                  out.string() + " --seconds " + seconds + " --rate 44100 2>" + err.string() + " )"),
              0);
    std::ifstream in(err);
    messages.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return tl_test::ReadFloatWavChannel(out, 0, 2);
}

fs::path FreshDir(const char* name) {
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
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
    // The host's standard error holds the plug-in's messages.
    std::string messages;
    Render(dir, plugin, messages, "0.05");
    EXPECT_NE(messages.find("Windows"), std::string::npos) << messages;
    EXPECT_NE(messages.find("its name leaves the plug-in folder.\n../x.so"), std::string::npos) << messages;
    EXPECT_NE(messages.find("its name leaves the plug-in folder.\n..\\evil.tlp"), std::string::npos) << messages;
    // Nothing was written outside the plug-in's folder, and the refused files not inside it.
    EXPECT_FALSE(fs::exists(dir / "evil.tlp"));
    EXPECT_FALSE(fs::exists(dir / "modplug" / "x.so"));
    EXPECT_FALSE(fs::exists(dir / "modplug" / "evil.tlp"));
    EXPECT_FALSE(fs::exists(dir / "modplug" / "win.tlp"));
}

// A module file whose makeModule throws: the project loads and plays without it, a message
// names the file, and the file is not left in the plug-in's folder for the next start.
TEST(ModulePluginProject, ModuleFileThatThrowsIsRefusedAndTheRestPlays) {
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "module-plugin-throwing";
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(std::string(TL_MODULE_PLUGIN_DIR) + "/tl_sdk2_throwing.so", dir / "broken.tlp");
    const fs::path plugin = Bundle(dir, R"({
      "settings": { "unique_id": "TLmt", "synth": true },
      "embedded_files": [ { "name": "broken.tlp", "path": "broken.tlp" } ],
      "main": { "name": "Throwing", "outputs": ["Left", "Right"],
        "modules": [ { "id": "level", "type": "Level Adj", "pins": { "Input 1": "2", "Input 2": "5" } } ],
        "lines": [ { "from": "level:Output", "to": "io:Left" }, { "from": "level:Output", "to": "io:Right" } ] } })");
    std::string messages;
    const std::vector<float> left = Render(dir, plugin, messages, "0.05");
    EXPECT_NE(messages.find("Module file refused: it threw (makeModule 0 is broken) while describing its modules."),
              std::string::npos)
        << messages;
    EXPECT_NE(messages.find("broken.tlp"), std::string::npos) << messages;
    ASSERT_GE(left.size(), 2000u);
    EXPECT_NE(left.back(), 0.0f);
    EXPECT_FALSE(fs::exists(dir / "modplug" / "broken.tlp"));
}

// The XML description of the SDK3 test module, written beside the description as "sdk3.xml".
const char kSdk3Xml[] = R"(<?xml version="1.0"?>
<Modules>
  <Module id="TLTest SDK3" name="SDK3 Level" category="Tests">
    <Audio>
      <Pin id="0" name="In" datatype="float" rate="audio"/>
      <Pin id="1" name="Level" datatype="float"/>
      <Pin id="2" name="Out" datatype="float" rate="audio" direction="out"/>
      <Pin id="3" name="Echo" datatype="float" direction="out"/>
    </Audio>
  </Module>
</Modules>
)";


TEST(ModulePluginProject, EmbeddedSdk3ModuleRendersThroughTheHost) {
    const fs::path dir = FreshDir("module-plugin-sdk3");
    fs::copy_file(std::string(TL_MODULE_PLUGIN_DIR) + "/tl_sdk3_module.so", dir / "sdk3.so");
    WriteText(dir / "sdk3.xml", kSdk3Xml);
    // The SDK3 module adds its level to the SDK2 module's output (0.25 + 0.5).
    const fs::path plugin = Bundle(dir, R"({
      "settings": { "unique_id": "TLm3", "synth": true },
      "embedded_files": [ { "name": "level.tlm", "path": "sdk3.so", "description": "sdk3.xml" } ],
      "main": {
        "name": "SDK3 module", "outputs": ["Left", "Right"],
        "modules": [ { "id": "sdk3", "type": "TLTest SDK3", "pins": { "Level": "0.5" } },
                     { "id": "level", "type": "Level Adj", "pins": { "Input 1": "2.5", "Input 2": "10" } } ],
        "lines": [ { "from": "level:Output", "to": "sdk3:In" },
                   { "from": "sdk3:Out", "to": "io:Left" },
                   { "from": "sdk3:Out", "to": "io:Right" } ] } })");
    std::string messages;
    const std::vector<float> left = Render(dir, plugin, messages);
    ASSERT_GE(left.size(), 4000u);
    for (std::size_t i = 100; i < left.size(); ++i) ASSERT_NEAR(left[i], 0.75f, 1e-6f) << "sample " << i << messages;
    EXPECT_TRUE(fs::exists(dir / "modplug" / "level.tlm"));
}

// The host loads the plug-in by a relative path, from the plug-in's own folder and from
// others: the SDK3 module's file is still the project's and plays, with no message.
TEST(ModulePluginProject, EmbeddedSdk3ModulePlaysWhenThePlugInIsLoadedByARelativePath) {
    const fs::path top = FreshDir("module-plugin-sdk3-relative");
    const fs::path dir = top / "plugins";
    fs::create_directories(dir);
    fs::create_directories(top / "elsewhere");
    fs::copy_file(std::string(TL_MODULE_PLUGIN_DIR) + "/tl_sdk3_module.so", dir / "sdk3.so");
    WriteText(dir / "sdk3.xml", kSdk3Xml);
    Bundle(dir, R"({
      "settings": { "unique_id": "TLm4", "synth": true },
      "embedded_files": [ { "name": "level.tlm", "path": "sdk3.so", "description": "sdk3.xml" } ],
      "main": {
        "name": "SDK3 relative", "outputs": ["Left", "Right"],
        "modules": [ { "id": "sdk3", "type": "TLTest SDK3", "pins": { "Level": "0.5" } } ],
        "lines": [ { "from": "sdk3:Out", "to": "io:Left" }, { "from": "sdk3:Out", "to": "io:Right" } ] } })");
    const struct {
        fs::path cwd;
        const char* plugin;
    } kCases[] = {
        {dir, "modplug.so"},
        {dir, "./modplug.so"},
        {top / "elsewhere", "../plugins/modplug.so"},
        {top, "plugins/../plugins/modplug.so"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.plugin);
        fs::remove_all(dir / "modplug");  // written afresh at each load
        const fs::path out = top / "out.wav";
        const fs::path err = top / "stderr.txt";
        ASSERT_EQ(tl_test::RunCommand("( cd " + c.cwd.string() + " && " + std::string(TL_HOST_TOOL) + " render " +
                                      c.plugin + " --out " + out.string() + " --seconds 0.05 --rate 44100 2>" +
                                      err.string() + " )"),
                  0);
        std::ifstream in(err);
        const std::string messages((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(messages.find("Can't load TL Plugin"), std::string::npos) << messages;
        const std::vector<float> left = tl_test::ReadFloatWavChannel(out, 0, 2);
        ASSERT_GE(left.size(), 2000u);
        for (std::size_t i = 100; i < left.size(); ++i) ASSERT_NEAR(left[i], 0.5f, 1e-6f) << "sample " << i << messages;
    }
}

// A host that loads the plug-in by a relative path and then changes its working folder
// before it resumes the plug-in: the plug-in's folder is still the one it was loaded from, so
// the SDK3 module's file is the project's and plays, and the recorder writes its take into the
// plug-in's data folder, not into one under the new working folder.
TEST(ModulePluginProject, APlugInLoadedByARelativePathKeepsItsFolderWhenTheHostChangesFolder) {
    const fs::path top = FreshDir("module-plugin-sdk3-moved-host");
    const fs::path dir = top / "plugins";
    const fs::path elsewhere = top / "elsewhere";
    fs::create_directories(dir);
    fs::create_directories(elsewhere);
    fs::copy_file(std::string(TL_MODULE_PLUGIN_DIR) + "/tl_sdk3_module.so", dir / "sdk3.so");
    WriteText(dir / "sdk3.xml", kSdk3Xml);
    Bundle(dir, R"json({
      "settings": { "unique_id": "TLm5", "synth": true },
      "embedded_files": [ { "name": "level.tlm", "path": "sdk3.so", "description": "sdk3.xml" } ],
      "main": {
        "name": "SDK3 moved host", "outputs": ["Left", "Right"],
        "modules": [ { "id": "sdk3", "type": "TLTest SDK3", "pins": { "Level": "0.5" } },
                     { "id": "rec", "type": "Wave Recorder", "pins": { "File Name": "take", "Time Limit": "100" } } ],
        "lines": [ { "from": "sdk3:Out", "to": "io:Left" }, { "from": "sdk3:Out", "to": "io:Right" },
                   { "from": "sdk3:Out", "to": "rec:Left (Mono)" } ] } })json");

    platform::set_message_box_echo(false);
    const fs::path was = fs::current_path();
    using Owner = tl_test::QuietHost<44100, 256>;
    Owner owner;
    std::vector<float> left;
    {
        HostedVstPlugin plugin(&owner);
        fs::current_path(dir);
        const int loaded = plugin.Load(u"./modplug.so");
        fs::current_path(elsewhere);
        ASSERT_EQ(loaded, 0);
        plugin.SetSampleRate(static_cast<float>(Owner::kRate));
        plugin.SetBlockSize(Owner::kBlock);
        plugin.Resume();
        std::vector<std::vector<float>> outs(static_cast<std::size_t>(std::max(plugin.GetNumOutputs(), 1)),
                                             std::vector<float>(Owner::kBlock));
        std::vector<float*> out_ptrs;
        for (auto& b : outs) out_ptrs.push_back(b.data());
        std::vector<float> in(Owner::kBlock, 0.0f);
        float* in_ptrs[] = {in.data(), in.data()};
        for (int block = 0; block < 20; ++block) {
            plugin.ProcessReplacing(in_ptrs, out_ptrs.data(), Owner::kBlock);
            left.insert(left.end(), outs[0].begin(), outs[0].end());
        }
        plugin.Suspend();
        plugin.Unload();
    }
    fs::current_path(was);
    platform::set_message_box_echo(true);

    ASSERT_EQ(left.size(), 20u * Owner::kBlock);
    for (std::size_t i = 100; i < left.size(); ++i) ASSERT_NEAR(left[i], 0.5f, 1e-6f) << "sample " << i;
    EXPECT_TRUE(fs::exists(dir / "modplug" / "take.wav"));
    EXPECT_FALSE(fs::exists(elsewhere / "modplug"));
}

// A plug-in installed where its user cannot write (here its folder's name is taken by a file,
// which stops root too): the SDK3 module's file follows the recordings into the user's data
// folder, with the recorders' message, and plays. Where no folder can be written, the message
// names the cause and both folders tried, and the type says its file could not be written.
TEST(ModulePluginProject, Sdk3ModuleFilesFollowRecordingsWhenThePlugInsFolderCannotBeWritten) {
    const fs::path dir = FreshDir("module-plugin-sdk3-read-only");
    fs::copy_file(std::string(TL_MODULE_PLUGIN_DIR) + "/tl_sdk3_module.so", dir / "sdk3.so");
    WriteText(dir / "sdk3.xml", kSdk3Xml);
    const fs::path plugin = Bundle(dir, R"({
      "settings": { "unique_id": "TLm7", "synth": true },
      "embedded_files": [ { "name": "level.tlm", "path": "sdk3.so", "description": "sdk3.xml" } ],
      "main": {
        "name": "SDK3 read-only", "outputs": ["Left", "Right"],
        "modules": [ { "id": "sdk3", "type": "TLTest SDK3", "pins": { "Level": "0.5" } } ],
        "lines": [ { "from": "sdk3:Out", "to": "io:Left" }, { "from": "sdk3:Out", "to": "io:Right" } ] } })");
    WriteText(dir / "modplug", "in the way");
    WriteText(dir / "blocked", "no folder here either");
    const struct {
        fs::path xdg;
        bool plays;
    } kCases[] = {{dir / "xdg", true}, {dir / "blocked" / "share", false}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.xdg.string());
        const fs::path out = dir / "out.wav";
        const fs::path err = dir / "stderr.txt";
        fs::remove(out);
        ASSERT_EQ(tl_test::RunCommand("( env XDG_DATA_HOME=" + c.xdg.string() + " " + TL_HOST_TOOL + " render " +
                                      plugin.string() + " --out " + out.string() +
                                      " --seconds 0.1 --rate 44100 2>" + err.string() + " )"),
                  0);
        std::ifstream in(err);
        const std::string messages((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::vector<float> left = tl_test::ReadFloatWavChannel(out, 0, 2);
        ASSERT_GE(left.size(), 4000u);
        const std::string data = (dir / "modplug").string() + "/";
        const std::string user = (c.xdg / "modplug").string() + "/";
        if (c.plays) {
            for (std::size_t i = 100; i < left.size(); ++i) ASSERT_NEAR(left[i], 0.5f, 1e-6f) << "sample " << i << messages;
            EXPECT_TRUE(fs::exists(c.xdg / "modplug" / "level.tlm"));
            EXPECT_NE(messages.find("The plug-in's folder " + data + " cannot be written: recordings go to " + user +
                                    " instead."),
                      std::string::npos)
                << messages;
            EXPECT_EQ(messages.find("Can't load TL Plugin"), std::string::npos) << messages;
        } else {
            for (std::size_t i = 100; i < left.size(); ++i) ASSERT_EQ(left[i], 0.0f) << "sample " << i;
            EXPECT_NE(messages.find("File open error : " + data + "level.tlm (" + data +
                                    " cannot be written: a file takes its name; nor can " + user +
                                    ": a file takes the name of a folder above it)"),
                      std::string::npos)
                << messages;
            EXPECT_NE(messages.find("Can't load TL Plugin:the module file could not be written out of the project"),
                      std::string::npos)
                << messages;
        }
    }
}

// A folder in the place of the SDK3 module's file: the message says so (the folder itself takes
// files), and the type says its file could not be written.
TEST(ModulePluginProject, AFolderInTheModuleFilesPlaceIsNamedAsTheCause) {
    const fs::path dir = FreshDir("module-plugin-sdk3-folder-in-the-way");
    fs::copy_file(std::string(TL_MODULE_PLUGIN_DIR) + "/tl_sdk3_module.so", dir / "sdk3.so");
    WriteText(dir / "sdk3.xml", kSdk3Xml);
    const fs::path plugin = Bundle(dir, R"({
      "settings": { "unique_id": "TLm8", "synth": true },
      "embedded_files": [ { "name": "level.tlm", "path": "sdk3.so", "description": "sdk3.xml" } ],
      "main": {
        "name": "SDK3 blocked", "outputs": ["Left", "Right"],
        "modules": [ { "id": "sdk3", "type": "TLTest SDK3", "pins": { "Level": "0.5" } } ],
        "lines": [ { "from": "sdk3:Out", "to": "io:Left" }, { "from": "sdk3:Out", "to": "io:Right" } ] } })");
    fs::create_directories(dir / "modplug" / "level.tlm" / "inside");
    std::string messages;
    const std::vector<float> left = Render(dir, plugin, messages);
    ASSERT_GE(left.size(), 4000u);
    for (std::size_t i = 100; i < left.size(); ++i) ASSERT_EQ(left[i], 0.0f) << "sample " << i;
    EXPECT_NE(messages.find("File open error : " + (dir / "modplug" / "level.tlm").string() +
                            " (a folder takes its name): the project's module file could not be written"),
              std::string::npos)
        << messages;
    EXPECT_NE(messages.find("Can't load TL Plugin:the module file could not be written out of the project"),
              std::string::npos)
        << messages;
    EXPECT_TRUE(fs::is_directory(dir / "modplug" / "level.tlm" / "inside"));
}

// A project whose stored type id of a module was changed by hand: the bundle tool's load check
// and the plug-in (its messages, on the host's standard error) name the module and the type
// they do not know; the rest of the project plays.
TEST(ModulePluginProject, AModuleOfATypeThePlugInDoesNotKnowIsNamedWithItsType) {
    const fs::path dir = FreshDir("module-type-unknown");
    WriteText(dir / "project.json", R"({
      "settings": { "unique_id": "TLu1", "synth": true },
      "main": {
        "name": "Unknown type", "outputs": ["Left", "Right"],
        "modules": [ { "id": "gain", "type": "Level Adj", "name": "Gain", "pins": { "Input 1": "2.5", "Input 2": "10" } },
                     { "id": "steady", "type": "Multiply", "pins": { "Input 1": "5", "Input 2": "1" } } ],
        "lines": [ { "from": "gain:Output", "to": "io:Left" }, { "from": "steady:Output", "to": "io:Right" } ] } })");
    ASSERT_EQ(tl_test::RunProjectBuild(TL_PROJECT_TOOL, dir / "project.json", dir / "project.tlp"), 0);
    // The type id is the first copy of its text (UTF-16) in the project.
    std::vector<uint8_t> bytes = tl_test::ReadFileBytes(dir / "project.tlp");
    const std::u16string type = u"Level Adj";
    const auto* raw = reinterpret_cast<const uint8_t*>(type.data());
    const auto at = std::search(bytes.begin(), bytes.end(), raw, raw + type.size() * 2);
    ASSERT_NE(at, bytes.end());
    *(at + 16) = 'k';  // "Level Adj" -> "Level Adk"
    tl_test::WriteFileBytes(dir / "project.tlp", bytes);
    const std::string said = "The module \"Gain\" (type \"Level Adk\") cannot be built: its type is not one this "
                             "plug-in knows.";

    const fs::path plugin = dir / "unknown.so";
    const fs::path err = dir / "bundle-stderr.txt";
    ASSERT_EQ(tl_test::RunCommand("( " + std::string(TL_BUNDLE_TOOL) + " " + (dir / "project.tlp").string() + " -o " +
                                  plugin.string() + " --runtime " + TL_RUNTIME_SO + " 2>" + err.string() + " )"),
              0);
    std::ifstream in(err);
    const std::string bundled((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(bundled.find(said), std::string::npos) << bundled;

    std::string messages;
    const fs::path out = dir / "out.wav";
    ASSERT_EQ(tl_test::RunCommand("( " + std::string(TL_HOST_TOOL) + " render " + plugin.string() + " --out " +
                                  out.string() + " --seconds 0.1 --rate 44100 2>" + (dir / "stderr.txt").string() + " )"),
              0);
    std::ifstream rendered(dir / "stderr.txt");
    messages.assign((std::istreambuf_iterator<char>(rendered)), std::istreambuf_iterator<char>());
    EXPECT_NE(messages.find(said), std::string::npos) << messages;
    const std::vector<float> right = tl_test::ReadFloatWavChannel(out, 1, 2);
    ASSERT_GE(right.size(), 4000u);
    for (std::size_t i = 100; i < right.size(); ++i) ASSERT_NEAR(right[i], 0.5f, 1e-6f) << "sample " << i;
}

TEST(ModulePluginProject, Sdk3TypesWhoseFileIsAWindowsDllOrLeavesTheFolderLoadWithAMessageAndNeverRun) {
    const fs::path dir = FreshDir("module-plugin-sdk3-refused");
    std::string dll = "MZ";
    dll.resize(512, '\0');
    WriteText(dir / "win.bin", dll);
    fs::copy_file(std::string(TL_MODULE_PLUGIN_DIR) + "/tl_sdk3_module.so", dir / "sdk3.so");
    std::string win_xml = kSdk3Xml;
    win_xml.replace(win_xml.find("TLTest SDK3"), 11, "TLTest Win3");
    WriteText(dir / "sdk3.xml", kSdk3Xml);
    WriteText(dir / "win.xml", win_xml);
    // Each module type's file is refused, so neither module runs: the output stays silent.
    const fs::path plugin = Bundle(dir, R"({
      "settings": { "unique_id": "TLr3", "synth": true },
      "embedded_files": [ { "name": "win.tlm", "path": "win.bin", "description": "win.xml" },
                          { "name": "../x.tlm", "path": "sdk3.so", "description": "sdk3.xml" } ],
      "main": { "name": "Refused", "outputs": ["Left", "Right"],
        "modules": [ { "id": "a", "type": "TLTest SDK3", "pins": { "Level": "0.5" } },
                     { "id": "b", "type": "TLTest Win3", "pins": { "Level": "0.25" } } ],
        "lines": [ { "from": "a:Out", "to": "io:Left" }, { "from": "b:Out", "to": "io:Left" },
                   { "from": "a:Out", "to": "io:Right" } ] } })");
    std::string messages;
    const std::vector<float> left = Render(dir, plugin, messages, "0.05");
    ASSERT_GE(left.size(), 2000u);
    for (std::size_t i = 0; i < left.size(); ++i) ASSERT_EQ(left[i], 0.0f) << "sample " << i << messages;
    EXPECT_NE(messages.find("Windows"), std::string::npos) << messages;
    // The refused file was removed again and is no longer counted as the project's.
    const std::size_t not_ours = messages.find("Can't load TL Plugin:the module file is not one of the project's. File: ");
    EXPECT_NE(not_ours, std::string::npos) << messages;
    // Each refusal is told once.
    EXPECT_EQ(messages.find("Can't load TL Plugin:the module file is not one of the project's", not_ours + 1),
              std::string::npos)
        << messages;
    EXPECT_NE(messages.find("its name leaves the plug-in folder.\n../x.tlm"), std::string::npos) << messages;
    EXPECT_NE(messages.find("Can't load TL Plugin:the module file name leaves the plug-in folder. File: ../x.tlm."),
              std::string::npos)
        << messages;
    EXPECT_FALSE(fs::exists(dir / "x.tlm"));
    EXPECT_FALSE(fs::exists(dir / "modplug" / "x.tlm"));
    EXPECT_FALSE(fs::exists(dir / "modplug" / "win.tlm"));
}

TEST(ModulePluginProject, ModuleDescriptionsTheToolCannotUseAreReportedWithTheirPath) {
    const fs::path dir = FreshDir("module-plugin-sdk3-descriptions");
    fs::copy_file(std::string(TL_MODULE_PLUGIN_DIR) + "/tl_sdk3_module.so", dir / "sdk3.so");
    std::string builtin_xml = kSdk3Xml;
    builtin_xml.replace(builtin_xml.find("TLTest SDK3"), 11, "Level Adj");
    WriteText(dir / "builtin.xml", builtin_xml);
    WriteText(dir / "broken.xml", "<Modules><Module id=\"x\">");
    WriteText(dir / "empty.xml", "<Modules/>");
    const struct {
        const char* xml;
        const char* message;
    } kCases[] = {
        {"broken.xml", "embedded_files[0].description: the module description is not valid XML"},
        {"empty.xml", "embedded_files[0].description: the module description describes no module"},
        {"builtin.xml", "embedded_files[0].description: module type \"Level Adj\" is already known to this build"},
        {"missing.xml", "embedded_files[0].description: cannot read the file"},
    };
    for (const auto& c : kCases) {
        WriteText(dir / "project.json", std::string(R"({ "embedded_files": [ { "name": "m.tlm", "path": "sdk3.so",
            "description": ")") + c.xml + R"(" } ], "main": { "outputs": ["Left"] } })");
        const fs::path err = dir / "stderr.txt";
        EXPECT_EQ(tl_test::RunCommand("( " + std::string(TL_PROJECT_TOOL) + " build " + (dir / "project.json").string() +
                                      " -o " + (dir / "p.tlp").string() + " 2>" + err.string() + "; exit $? )"),
                  3 << 8)
            << c.xml;
        std::ifstream in(err);
        const std::string messages((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
    }
}

// The tool checks a description's host connections the same way whether or not the project
// also carries a module file (which once set up the names of the host controls first).
TEST(ModulePluginProject, ToolChecksHostConnectionsWithoutOtherModuleFiles) {
    const fs::path dir = FreshDir("module-plugin-sdk3-host-connect");
    fs::copy_file(std::string(TL_MODULE_PLUGIN_DIR) + "/tl_sdk3_module.so", dir / "sdk3.so");
    std::string xml = kSdk3Xml;
    const std::string level = R"(<Pin id="1" name="Level" datatype="float"/>)";
    xml.replace(xml.find(level), level.size(), R"(<Pin id="1" name="Level" datatype="int" hostConnect="Bender"/>)");
    WriteText(dir / "sdk3.xml", xml);
    WriteText(dir / "project.json", R"({ "embedded_files": [ { "name": "m.tlm", "path": "sdk3.so",
        "description": "sdk3.xml" } ], "main": { "outputs": ["Left"] } })");
    const fs::path err = dir / "stderr.txt";
    EXPECT_EQ(tl_test::RunCommand("( " + std::string(TL_PROJECT_TOOL) + " check " + (dir / "project.json").string() +
                                  " 2>" + err.string() + " >/dev/null )"),
              0);
    std::ifstream in(err);
    const std::string messages((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(messages.find("ERROR. module XML file (m.tlm): pin id 1 Parameter Field ID wrong datatype."),
              std::string::npos)
        << messages;
}

// The bundle tool takes a description carrying SDK2 and SDK3 module files as the project tool
// does: the SDK2 module's level (0.3) goes through the SDK3 module, which adds its own (0.5).
TEST(ModulePluginProject, BundleToolTakesDescriptionsWithModuleFilesOfEachForm) {
    const fs::path dir = FreshDir("module-plugin-bundle-description");
    fs::copy_file(std::string(TL_MODULE_PLUGIN_DIR) + "/tl_sdk2_make_module.so", dir / "offset.tlp");
    fs::copy_file(std::string(TL_MODULE_PLUGIN_DIR) + "/tl_sdk3_module.so", dir / "sdk3.so");
    WriteText(dir / "sdk3.xml", kSdk3Xml);
    WriteText(dir / "both.json", R"({
      "settings": { "unique_id": "TLmb", "synth": true },
      "embedded_files": [ { "name": "offset.tlp", "path": "offset.tlp" },
                          { "name": "level.tlm", "path": "sdk3.so", "description": "sdk3.xml" } ],
      "main": { "name": "Both forms", "outputs": ["Left", "Right"],
        "modules": [ { "id": "offset", "type": "TLTest Offset", "pins": { "Level": "0.3" } },
                     { "id": "sdk3", "type": "TLTest SDK3", "pins": { "Level": "0.5" } } ],
        "lines": [ { "from": "offset:Signal Out", "to": "sdk3:In" },
                   { "from": "sdk3:Out", "to": "io:Left" }, { "from": "sdk3:Out", "to": "io:Right" } ] } })");
    const fs::path plugin = dir / "both.so";
    ASSERT_EQ(tl_test::RunBundle(TL_BUNDLE_TOOL, dir / "both.json", plugin, TL_RUNTIME_SO), 0);
    std::string messages;
    const std::vector<float> left = Render(dir, plugin, messages);
    ASSERT_GE(left.size(), 4000u) << messages;
    for (std::size_t i = 100; i < left.size(); ++i) ASSERT_NEAR(left[i], 0.8f, 1e-6f) << "sample " << i << messages;
}

// Both tools scan a project's module files in a scratch folder under TMPDIR; a module file
// that throws while describing its modules is refused with a message naming it, and nothing
// is left in TMPDIR afterwards, whether the description then compiles or not.
TEST(ModulePluginProject, ScratchFolderUnderTmpdirIsRemovedWhenAModuleFileThrows) {
    const fs::path dir = FreshDir("module-plugin-scratch");
    const fs::path tmp = dir / "tmp";
    fs::create_directories(tmp);
    fs::copy_file(std::string(TL_MODULE_PLUGIN_DIR) + "/tl_sdk2_throwing.so", dir / "broken.tlp");
    const std::string files = R"("embedded_files": [ { "name": "broken.tlp", "path": "broken.tlp" } ])";
    WriteText(dir / "good.json", "{ " + files + R"(, "main": { "outputs": ["Left"] } })");
    // The broken file's type is missing, so this one does not compile.
    WriteText(dir / "bad.json", "{ " + files + R"(, "main": { "outputs": ["Left"],
        "modules": [ { "id": "m", "type": "TLTest Offset" } ] } })");
    const struct {
        std::string command;
        int status;
    } kCases[] = {
        {std::string(TL_PROJECT_TOOL) + " build " + (dir / "good.json").string() + " -o " + (dir / "p.tlp").string(), 0},
        {std::string(TL_PROJECT_TOOL) + " check " + (dir / "bad.json").string(), 3},
        {std::string(TL_BUNDLE_TOOL) + " " + (dir / "good.json").string() + " -o " + (dir / "p.so").string() +
             " --runtime " + TL_RUNTIME_SO,
         0},
        {std::string(TL_BUNDLE_TOOL) + " " + (dir / "bad.json").string() + " -o " + (dir / "p.so").string() +
             " --runtime " + TL_RUNTIME_SO,
         3},
    };
    for (const auto& c : kCases) {
        const fs::path err = dir / "stderr.txt";
        EXPECT_EQ(tl_test::RunCommand("( TMPDIR=" + tmp.string() + " " + c.command + " 2>" + err.string() +
                                      "; exit $? )"),
                  c.status << 8)
            << c.command;
        std::ifstream in(err);
        const std::string messages((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(messages.find("Module file refused: it threw (makeModule 0 is broken)"), std::string::npos)
            << messages;
        // The file was scanned where TMPDIR says, and that folder is empty again.
        EXPECT_NE(messages.find(tmp.string() + "/tessaloom-project-"), std::string::npos) << messages;
        EXPECT_TRUE(fs::is_empty(tmp)) << c.command;
    }
}

}  // namespace

#endif
