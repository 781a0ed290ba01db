// The host's view of the panel gallery's parameters, through the real plug-in loaded in
// process: each is named after its panel module, and a list parameter the host sets takes the
// item its value selects, shows that item's name, and keeps it in the state chunk that a fresh
// instance is given.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "hosting/HostedVstPlugin.h"
#include "platform/Text.h"
#include "support/QuietHost.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"

#if defined(TL_RUNTIME_SO) && defined(TL_BUNDLE_TOOL) && defined(TL_PROJECT_TOOL) && defined(TL_EXAMPLES_DIR)

namespace {

namespace fs = std::filesystem;

using names_host = tl_test::QuietHost<48000, 64>;

// Holds one running instance of the plug-in. The plug-in is built with the host's address, so host
// has to stay declared before plugin: members are built in that order and destroyed in reverse,
// which keeps the host alive as long as the plug-in.
struct loaded_plugin {
    names_host host;
    HostedVstPlugin plugin{&host};
    bool loaded = false;
    explicit loaded_plugin(const fs::path& file) {
        // Load returns 0 on success. After a failure neither rate nor block size is set and the
        // destructor skips Unload, so a test has to check loaded before it uses the plug-in.
        loaded = plugin.Load(platform::utf8_to_utf16(file.string())) == 0;
        if (!loaded) return;
        plugin.SetSampleRate(static_cast<float>(names_host::kRate));
        plugin.SetBlockSize(names_host::kBlock);
    }
    ~loaded_plugin() {
        if (loaded) plugin.Unload();
    }
    // The host's parameter index of every name.
    std::map<std::string, int> Indices() {
        std::map<std::string, int> names;
        // emplace keeps the first index when a name comes twice, so a shared name leaves the map
        // smaller than GetNumParams(); the naming test relies on that.
        for (int i = 0; i < plugin.GetNumParams(); ++i)
            names.emplace(platform::utf16_to_utf8(plugin.GetParameterName(i)), i);
        return names;
    }
};

// Converts the example to a project and bundles that with the runtime into a plug-in. An existing
// plug-in file is reused, so later calls skip both tools; a failed step gives an empty path.
fs::path BundleGallery() {
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "host-parameter-names";
    fs::create_directories(dir);
    const fs::path project = dir / "gallery.tlp";
    const fs::path plugin_file = dir / "gallery.so";
    if (!fs::exists(plugin_file)) {
        const fs::path json = fs::path(TL_EXAMPLES_DIR) / "panel-gallery.json";
        if (tl_test::RunProjectBuild(TL_PROJECT_TOOL, json, project) != 0) return {};
        if (tl_test::RunBundle(TL_BUNDLE_TOOL, project, plugin_file, TL_RUNTIME_SO) != 0) return {};
    }
    return plugin_file;
}

// Titles of the modules whose parameters are lists. Both tests look them up by exact name, and the
// second expects each to offer the same seven items.
const char* const kListEntries[] = {"LED Stack",     "Labeled LED Stack", "Selector",      "Button Stack",
                                    "Rotary Switch", "Rotary (No Text)",  "Up/Down Select"};

TEST(HostParameterNames, EveryParameterIsNamedAfterItsPanelModule) {
    const fs::path file = BundleGallery();
    ASSERT_FALSE(file.empty());
    loaded_plugin p(file);
    ASSERT_TRUE(p.loaded);
    const std::map<std::string, int> names = p.Indices();
    EXPECT_EQ(names.size(), static_cast<std::size_t>(p.plugin.GetNumParams())) << "no two share a name";
    // A single parameter with this name would still be unique and pass the size check above.
    EXPECT_EQ(names.count("patchValue"), 0u);
    for (const char* title : {"Plain Slider", "Knob", "Small Knob", "Button (toggle)", "Sample Level"})
        EXPECT_EQ(names.count(title), 1u) << title;
    for (const char* title : kListEntries) EXPECT_EQ(names.count(title), 1u) << title;
}

TEST(HostParameterNames, AListParameterTheHostSetsTakesShowsAndKeepsItsItem) {
    const fs::path file = BundleGallery();
    ASSERT_FALSE(file.empty());
    std::vector<std::uint8_t> chunk;
    std::map<std::string, int> names;
    // The oscillator's waves: Sine, Saw, Ramp, Triangle, Pulse, White Noise, Pink Noise; 0.669
    // selects the fifth.
    {
        loaded_plugin p(file);
        ASSERT_TRUE(p.loaded);
        names = p.Indices();
        for (const char* title : kListEntries) {
            SCOPED_TRACE(title);
            ASSERT_EQ(names.count(title), 1u);
            const int index = names.at(title);
            EXPECT_EQ(platform::utf16_to_utf8(p.plugin.GetParameterDisplay(index)), "Sine");
            // Seven items lie at i / 6, so 0.669 is nearest to index 4 (4 / 6 = 0.6667) without
            // being equal to it.
            p.plugin.SetParameter(index, 0.669f);
            EXPECT_EQ(platform::utf16_to_utf8(p.plugin.GetParameterDisplay(index)), "Pulse");
        }
        void* data = nullptr;
        const int size = p.plugin.GetChunk(&data, false);
        ASSERT_GT(size, 0);
        // The bytes are copied because the instance that supplied them is unloaded at the end of
        // this block.
        chunk.assign(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
    }
    loaded_plugin fresh(file);
    ASSERT_TRUE(fresh.loaded);
    fresh.plugin.SetChunk(chunk.data(), static_cast<int>(chunk.size()), false);
    for (const char* title : kListEntries) {
        SCOPED_TRACE(title);
        // The indices come from the first instance; both load the same file.
        const int index = names.at(title);
        // The 0.669 that was set is about 0.0023 away from 4 / 6, far outside the tolerance, so a
        // raw value kept in the chunk would fail here.
        EXPECT_NEAR(fresh.plugin.GetParameter(index), 4.0f / 6.0f, 1e-5f) << "the item's own position";
        EXPECT_EQ(platform::utf16_to_utf8(fresh.plugin.GetParameterDisplay(index)), "Pulse");
    }
}

}  // namespace

#endif
