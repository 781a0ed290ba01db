// The registry's file services: file kinds of the file dialogs, and the scan of module files
// written out of a project.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "registry/ModuleFactory.h"

namespace fs = std::filesystem;

namespace {

TEST(FileKinds, ElevenKindsFoundByExtensionIgnoringCase) {
    ModuleFactory registry;
    registry.SetFileFolders(u"/plugins/Pad/");
    ASSERT_EQ(registry.FileKinds().size(), 11u);
    EXPECT_EQ(registry.FileKinds()[0].description, u"default");
    EXPECT_EQ(registry.FileKinds()[10].description, u"Embeddable Files");
    for (const auto& kind : registry.FileKinds()) EXPECT_EQ(kind.start_folder, u"/plugins/Pad/");

    struct Case {
        std::u16string_view extension;
        std::u16string_view description;
    };
    const Case cases[] = {
        {u"WAV", u"Wave Files"},  {u"wav", u"Wave Files"}, {u"Mid", u"MIDI Files"},
        {u"png", u"Image Files"}, {u"*", u"default"},      {u"fxp", u"VST Inst"},
        {u"xyz", u"xyz Files"},   {u"XYZ", u"xyz Files"},  // added once, then found
    };
    for (const auto& c : cases) EXPECT_EQ(registry.FindOrAddFileKind(c.extension).description, c.description);
    ASSERT_EQ(registry.FileKinds().size(), 12u);
    EXPECT_EQ(registry.FileKinds()[11].start_folder, u"/plugins/Pad/");

    // A later start-up sets the kinds again, dropping what was added.
    registry.FindOrAddFileKind(u"wav").start_folder = u"/elsewhere/";
    registry.SetFileFolders(u"/other/");
    EXPECT_EQ(registry.FileKinds().size(), 11u);
    EXPECT_EQ(registry.FindOrAddFileKind(u"wav").start_folder, u"/other/");
}

class ModuleFileScan : public ::testing::Test {
protected:
    void SetUp() override {
        platform::set_message_box_echo(false);
        platform::clear_message_boxes();
        const char* binary_dir = std::getenv("TL_BINARY_DIR");
        modules_ = fs::path(binary_dir ? binary_dir : ".") / "registry-modules";
        folder_ = fs::temp_directory_path() /
                  ("tl-registry-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder_);
        registry.SetPluginTypeMaker(&MakeType);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // A module file under the given name in the per-plug-in folder, copied from a test module.
    std::u16string Install(const char* module, const std::string& name) {
        const fs::path target = folder_ / name;
        fs::copy_file(modules_ / (std::string("registry_") + module + ".so"), target,
                      fs::copy_options::overwrite_existing);
        return platform::utf8_to_utf16(target.string());
    }
    std::u16string Write(const std::string& name, const std::string& bytes) {
        const fs::path target = folder_ / name;
        std::ofstream(target, std::ios::binary) << bytes;
        return platform::utf8_to_utf16(target.string());
    }
    void Offer(const std::string& name, const std::u16string& path) {
        registry.ScanPluginFile(u"", platform::utf8_to_utf16(name), path);
    }
    std::vector<platform::MessageBoxRecord> Boxes() { return platform::recorded_message_boxes(); }

    // Stands in for the hosting code's module plug-in type.
    class plugin_type : public Module_Info {
    public:
        plugin_type(std::u16string id, std::u16string file) : Module_Info(id), file_(std::move(file)) {}
        int32_t GetSdkGeneration() const override { return 1; }
        std::u16string GetFileName() const override { return file_; }

    private:
        std::u16string file_;
    };
    static std::unique_ptr<Module_Info> MakeType(const std::u16string& path, const std::u16string& first_id,
                                                 const std::u16string&, uint32_t, const std::u16string&,
                                                 int32_t index) {
        // Types of one file share its first id; the index tells them apart.
        const std::u16string id =
            index < 100 && first_id != u"Plain" ? first_id + u"#" + platform::uformat("%d", index) : first_id;
        return std::make_unique<plugin_type>(id, path);
    }

    fs::path modules_;
    fs::path folder_;
    ModuleFactory registry;
};

TEST_F(ModuleFileScan, ProjectAndDllFilesAreOnlyListed) {
    registry.ScanPluginFile(u"C:\\proj", u"song.tl1", u"/nowhere/song.tl1");
    registry.ScanPluginFile(u"", u"effect.DLL", u"/nowhere/effect.DLL");
    registry.ScanPluginFile(u"", u"readme", u"/nowhere/readme");
    registry.ScanPluginFile(u"", u"take.wav", u"/nowhere/take.wav");
    ASSERT_EQ(registry.FileList().size(), 2u);
    EXPECT_EQ(registry.FileList()[0], u"C:\\proj\\song.tl1");
    EXPECT_EQ(registry.FileList()[1], u"\\effect.DLL");
    EXPECT_EQ(registry.TypeCount(), 0u);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(ModuleFileScan, ModuleFileRegistersEachDeclaredType) {
    const auto path = Install("module_with_properties", "Two.TLP");  // extension in capitals
    Offer("Two.TLP", path);
    EXPECT_NE(registry.FindModule(u"Two#0"), nullptr);
    EXPECT_NE(registry.FindModule(u"Two#1"), nullptr);
    EXPECT_EQ(registry.TypeCount(), 2u);

    // The same file offered again is dropped silently.
    Offer("Two.TLP", path);
    EXPECT_EQ(registry.TypeCount(), 2u);
    EXPECT_TRUE(Boxes().empty());

    // Another file declaring a taken id keeps the first and says so.
    const auto copy = Install("module_with_properties", "Copy.tlp");
    registry.ScanPluginFile(u"", u"Two.tlp", copy);
    EXPECT_EQ(registry.FindModule(u"Two#0")->GetFileName(), path);
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 2u);  // one per taken id
    EXPECT_EQ(boxes[0].text, u"Module FOUND TWICE!, only one loaded\n" + copy + u"\n" + path);
}

TEST_F(ModuleFileScan, OtherModuleKindsAndUnloadableFiles) {
    Offer("Sdk3.tlm", Install("module_sdk3", "Sdk3.tlm"));
    EXPECT_EQ(registry.TypeCount(), 0u);  // SDK3 types come from the module database

    Offer("Plain.tlm", Install("module_plain", "Plain.tlm"));
    EXPECT_NE(registry.FindModule(u"Plain"), nullptr);

    Offer("Missing.tlp", platform::utf8_to_utf16((folder_ / "Missing.tlp").string()));
    EXPECT_EQ(registry.TypeCount(), 1u);
    EXPECT_TRUE(Boxes().empty());
}

// A module file that is no shared object of this machine registers nothing, and the message
// names the file and says why.
TEST_F(ModuleFileScan, FilesThatAreNoSharedObjectsAreRefusedWithAMessage) {
    const struct {
        const char* name;
        std::string bytes;
        const char16_t* why;
    } kCases[] = {
        {"Old.tlp", std::string("MZ\x90\0\x03\0\0\0", 8) + std::string(200, '\0'), u"Windows DLL"},
        {"Text.tlp", "not a library at all", u"not an ELF file"},
        {"Empty.tlm", "", u"not an ELF file"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        platform::clear_message_boxes();
        const std::u16string name = platform::utf8_to_utf16(c.name);
        EXPECT_FALSE(registry.ScanPluginFile(u"", name, Write(c.name, c.bytes)));
        EXPECT_EQ(registry.TypeCount(), 0u);
        const auto boxes = Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].text.find(name), std::u16string::npos);
        EXPECT_NE(boxes[0].text.find(c.why), std::u16string::npos);
    }
}

// A module file cut short inside its ELF image (a damaged project carries it so) is never
// handed to the dynamic loader; the scan says so and answers that the file is not to be kept.
TEST_F(ModuleFileScan, CutShortModuleFileIsRefusedWithAMessage) {
    const auto whole_path = Install("module_with_properties", "Whole.tlp");
    std::ifstream in(platform::utf16_to_utf8(whole_path), std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto cut = Write("Cut.tlp", whole.substr(0, whole.size() / 2));
    EXPECT_FALSE(registry.ScanPluginFile(u"", u"Cut.tlp", cut));
    EXPECT_EQ(registry.TypeCount(), 0u);
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find(u"damaged or cut short"), std::u16string::npos);
    // Files that are fine, missing or only listed are kept.
    EXPECT_TRUE(registry.ScanPluginFile(u"", u"Whole.tlp", whole_path));
    EXPECT_TRUE(registry.ScanPluginFile(u"", u"Gone.tlp", u"/nowhere/Gone.tlp"));
    EXPECT_TRUE(registry.ScanPluginFile(u"", u"song.tl1", u"/nowhere/song.tl1"));
}

TEST_F(ModuleFileScan, NamesThatLeaveTheFolderAreRefused) {
    const auto path = Install("module_with_properties", "Two.tlp");
    for (const char16_t* name :
         {u"..\\Two.tlp", u"../Two.tlp", u"sub/Two.tlp", u"C:Two.tlp", u"/abs/Two.tlp"}) {
        platform::clear_message_boxes();
        registry.ScanPluginFile(u"", name, path);
        EXPECT_EQ(registry.TypeCount(), 0u);
        EXPECT_EQ(Boxes().size(), 1u) << platform::utf16_to_utf8(name);
    }
    registry.ScanPluginFile(u"", u"..\\song.tl1", u"x");
    EXPECT_TRUE(registry.FileList().empty());
}

TEST_F(ModuleFileScan, WithoutTypeMakerNothingIsRegistered) {
    ModuleFactory bare;
    bare.ScanPluginFile(u"", u"Two.tlp", Install("module_with_properties", "Two.tlp"));
    EXPECT_EQ(bare.TypeCount(), 0u);
}

}  // namespace
