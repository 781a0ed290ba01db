// What a fresh process pays to load a bundled plug-in: the drawing and window libraries
// (cairo, fontconfig, FreeType, X11, libpng) are not loaded by a host that only renders; the
// editor loads them when it first draws (EditorOnX shows the editor still drawing and taking clicks).
// The host tool itself loads neither its editor's libraries (X11, the X test extension) nor
// libsndfile and its codecs for a render that reads no audio file.
// Release builds only: the sanitizer builds link those libraries as before.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/AddressSanitizer.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"

#if defined(TL_RUNTIME_SO) && defined(TL_BUNDLE_TOOL) && defined(TL_HOST_TOOL) && \
    defined(TL_PROJECT_TOOL) && defined(TL_EXAMPLES_DIR)

namespace {

namespace fs = std::filesystem;

TEST(PluginStart, RenderLoadsNoDrawingLibrary) {
#if defined(TL_ADDRESS_SANITIZER) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer builds link the drawing libraries";
#endif
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "plugin-start";
    fs::create_directories(dir);
    // An effect and an instrument with a panel size, each loaded, resumed and rendered.
    for (const char* example : {"effect-gain", "poly-synth"}) {
        const fs::path project = dir / (std::string(example) + ".tlp");
        const fs::path plugin = dir / (std::string(example) + ".so");
        ASSERT_EQ(tl_test::RunProjectBuild(TL_PROJECT_TOOL,
                                           std::string(TL_EXAMPLES_DIR) + "/" + example + ".json", project),
                  0);
        ASSERT_EQ(tl_test::RunBundle(TL_BUNDLE_TOOL, project, plugin, TL_RUNTIME_SO), 0);
        const fs::path loads = dir / (std::string(example) + "-loads.txt");
        // The loader's trace goes to standard error, kept from the tool runner's own redirection.
        const std::string command = "{ LD_DEBUG=files " + std::string(TL_HOST_TOOL) + " render " +
                                    plugin.string() + " --seconds 0.05 --notes 60:0:0.02:100 --out " +
                                    (dir / "out.wav").string() + " 2> " + loads.string() + "; }";
        ASSERT_EQ(tl_test::RunCommand(command), 0) << command;
        const std::vector<uint8_t> bytes = tl_test::ReadFileBytes(loads);
        const std::string text(bytes.begin(), bytes.end());
        ASSERT_NE(text.find("file=" + plugin.string()), std::string::npos) << "no loader trace";
        // The loader writes "generating link map" for a library it maps (a look-up that only
        // asks whether one is loaded names it too, without that).
        for (const char* library :
             {"libcairo.so", "libfontconfig.so", "libfreetype.so", "libpixman-1.so", "libX11.so", "libpng16.so",
              "libXtst.so", "libsndfile.so", "libFLAC.so", "libvorbis.so", "libmpg123.so"}) {
            bool mapped = false;
            for (std::size_t at = text.find(std::string("file=") + library);
                 at != std::string::npos && !mapped; at = text.find(std::string("file=") + library, at + 1)) {
                const std::size_t end = text.find('\n', at);
                mapped = text.substr(at, end - at).find("generating link map") != std::string::npos;
            }
            EXPECT_FALSE(mapped) << example << " loads " << library;
        }
    }
    fs::remove_all(dir);
}

}  // namespace

#endif
