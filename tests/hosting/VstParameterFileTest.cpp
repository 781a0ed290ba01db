// The fxp/fxb files of parameter values: the layout written, and a reader that keeps to the
// bytes there are, stores no more values than asked and reads names within their field; and
// the VST folders a project's plug-ins are looked for in.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hosting/VstParameterFile.h"
#include "platform/Text.h"
#include "platform/VstPluginFolders.h"
#include "platform/vst2/AEffect.h"
#include "support/TempDir.h"

namespace {

std::vector<VstParameterFile::Program> TwoPrograms() {
    std::vector<VstParameterFile::Program> programs(2);
    programs[0].name = "First";
    programs[0].values = {0.25f, 1.0f};
    programs[1].name = std::string(40, 'x');  // longer than the field
    programs[1].values = {0.5f, 0.0f};
    return programs;
}

TEST(VstParameterFile, BankLayoutAndReadBack) {
    const std::vector<uint8_t> bank = VstParameterFile::Build(false, vst_fourcc("Abcd"), 3, TwoPrograms());
    ASSERT_EQ(bank.size(), 156u + 2 * (56u + 8u));
    EXPECT_EQ(std::string(bank.begin(), bank.begin() + 4), "CcnK");
    EXPECT_EQ(std::string(bank.begin() + 8, bank.begin() + 12), "FxBk");
    EXPECT_EQ(bank[27], 2);  // programs, big-endian
    EXPECT_EQ(std::string(bank.begin() + 156 + 8, bank.begin() + 156 + 12), "FxCk");
    EXPECT_EQ(bank[156 + 27], 2);  // values
    // 1.0f big-endian: 3F 80 00 00, the second value of the first program.
    EXPECT_EQ(bank[156 + 56 + 4], 0x3F);
    EXPECT_EQ(bank[156 + 56 + 5], 0x80);

    VstParameterFile::Contents c;
    std::u16string error;
    ASSERT_TRUE(VstParameterFile::Parse(bank, false, 8, 128, c, &error));
    EXPECT_EQ(c.fx_id, vst_fourcc("Abcd"));
    EXPECT_EQ(c.fx_version, 3);
    ASSERT_EQ(c.programs.size(), 2u);
    EXPECT_EQ(c.programs[0].name, "First");
    EXPECT_EQ(c.programs[1].name, std::string(27, 'x'));
    EXPECT_EQ(c.programs[0].values, (std::vector<float>{0.25f, 1.0f}));
    EXPECT_EQ(VstParameterFile::Build(false, c.fx_id, c.fx_version, c.programs), bank);
}

TEST(VstParameterFile, CountsAreBoundedByTheBytesAndTheCaller) {
    const std::vector<uint8_t> bank = VstParameterFile::Build(false, 1, 1, TwoPrograms());
    VstParameterFile::Contents c;
    std::u16string error;
    // Fewer values and programs kept than the file has; the rest is read past.
    ASSERT_TRUE(VstParameterFile::Parse(bank, false, 1, 1, c, &error));
    ASSERT_EQ(c.programs.size(), 1u);
    EXPECT_EQ(c.programs[0].values, (std::vector<float>{0.25f}));

    struct damaged {
        const char* what;
        std::size_t offset;  // byte changed, or the size the file is cut to
        int value;           // -1: cut
    };
    const damaged cases[] = {
        {"bank header cut", 100, -1},
        {"program header cut", 156 + 30, -1},
        {"values cut", bank.size() - 1, -1},
        {"huge value count", 156 + 24, 0x7F},
        {"negative value count", 156 + 24, 0x80},
        {"negative program count", 24, 0xFF},
        {"more programs than there are", 27, 9},
    };
    for (const damaged& d : cases) {
        std::vector<uint8_t> bytes = bank;
        if (d.value < 0)
            bytes.resize(d.offset);
        else
            bytes[d.offset] = static_cast<uint8_t>(d.value);
        EXPECT_FALSE(VstParameterFile::Parse(bytes, false, 8, 128, c, &error)) << d.what;
        EXPECT_FALSE(error.empty()) << d.what;
        EXPECT_TRUE(c.programs.empty()) << d.what;
    }
    // A name field without NUL ends at the field.
    std::vector<uint8_t> preset = VstParameterFile::Build(true, 1, 1, TwoPrograms());
    std::memset(preset.data() + 28, 'n', 28);
    ASSERT_TRUE(VstParameterFile::Parse(preset, true, 8, 1, c, &error));
    EXPECT_EQ(c.programs[0].name, std::string(28, 'n'));
}

TEST(VstPluginFolders, OnlyBareNamesAndTheConfiguredFolders) {
    for (const char16_t* bad : {u"", u".", u"..", u"../a.so", u"a/b.so", u"a\\b.so", u"c:a.so", u"x..so"})
        EXPECT_FALSE(platform::IsPlainPluginFileName(bad));
    EXPECT_TRUE(platform::IsPlainPluginFileName(u"amsynth_vst.so"));

    const char* old = std::getenv("VST_PATH");
    const std::string saved = old != nullptr ? old : "";
    ::setenv("VST_PATH", "/a/b/::/c/", 1);
    EXPECT_EQ(platform::VstPluginFolders(), (std::vector<std::string>{"/a/b", "/c"}));
    ::unsetenv("VST_PATH");
    const std::vector<std::string> defaults = platform::VstPluginFolders();
    EXPECT_EQ(defaults.back(), "/usr/lib/vst");
    if (old != nullptr) ::setenv("VST_PATH", saved.c_str(), 1);
}

// Plug-ins one folder down (Debian's lsp-plugins-vst installs into /usr/lib/vst/lsp-plugins)
// are found; a plug-in directly in a folder comes before one in its sub-folders, and two
// levels down is not searched.
TEST(VstPluginFolders, PluginsOneFolderDownAreFound) {
    const char* old = std::getenv("VST_PATH");
    const std::string saved = old != nullptr ? old : "";
    namespace fs = std::filesystem;
    const fs::path root = fs::path(tl_test::ProcessTempDir()) / "vst-folders";
    fs::remove_all(root);
    fs::create_directories(root / "b-pack" / "deeper");
    fs::create_directories(root / "a-pack");
    for (const fs::path& file : {root / "b-pack" / "one.so", root / "a-pack" / "two.so", root / "two.so",
                                 root / "b-pack" / "deeper" / "three.so"})
        std::ofstream(file) << "x";
    ::setenv("VST_PATH", root.string().c_str(), 1);
    EXPECT_EQ(platform::FindPluginInVstFolders(u"one.so"), platform::utf8_to_utf16((root / "b-pack" / "one.so").string()));
    EXPECT_EQ(platform::FindPluginInVstFolders(u"two.so"), platform::utf8_to_utf16((root / "two.so").string()));
    EXPECT_EQ(platform::FindPluginInVstFolders(u"three.so"), u"");

    // Debian's own layout, when the package is installed.
    ::unsetenv("VST_PATH");
    if (fs::exists("/usr/lib/vst/lsp-plugins/compressor-mono.so")) {
        EXPECT_EQ(platform::FindPluginInVstFolders(u"compressor-mono.so"),
                  u"/usr/lib/vst/lsp-plugins/compressor-mono.so");
    }
    if (old != nullptr) ::setenv("VST_PATH", saved.c_str(), 1);
}

}  // namespace
