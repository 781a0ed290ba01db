// Data files of a plug-in: completing stored names into paths, opening a data file from the
// per-plug-in folder or else from the project's embedded copy, which embedded files are
// written out at start-up, the file dialog that has no form here, and the string table.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "document/CContainer.h"
#include "document/CUG_with_patches.h"
#include "document/ProjectWriter.h"
#include "document/imbedded_file.h"
#include "platform/MemFile.h"
#include "platform/MessageBox.h"
#include "platform/Resources.h"
#include "platform/Text.h"
#include "platform/archive/CArchive.h"
#include "registry/BuiltinModules.h"
#include "registry/ModuleFactory.h"
#include "shell/CTessaLoomAppBase.h"
#include "shell/DataFolders.h"
#include "shell/StringTable.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

std::u16string u(const std::string& s) {
    return platform::utf8_to_utf16(s);
}

std::vector<uint8_t> bytes_of(const std::string& text) {
    return {text.begin(), text.end()};
}

// Embedded files as the project loader makes them: through their archive record.
std::vector<imbedded_file*> make_embedded(const std::vector<ProjectEmbeddedFile>& files) {
    ProjectWriter writer;
    for (const ProjectEmbeddedFile& f : files) writer.WriteEmbeddedFile(f);
    const std::vector<uint8_t> bytes = writer.TakeBytes();
    CClassRegistry::Global().Register(TL_RUNTIME_CLASS(imbedded_file));
    CArchive in(std::span<const uint8_t>(bytes.data(), bytes.size()));
    std::vector<imbedded_file*> out;
    for (std::size_t i = 0; i < files.size(); ++i) out.push_back(in.ReadObject<imbedded_file>());
    return out;
}

std::string read_all(platform::File& file) {
    std::string text(static_cast<std::size_t>(file.length()), '\0');
    file.seek(0);
    text.resize(file.read(text.data(), text.size()));
    return text;
}

// A stand-in desktop chooser: a `zenity` of the test's own in `bin`, first and alone on the
// search path while the object lives, running the shell script `body`.
class StandInChooser {
public:
    StandInChooser(const fs::path& bin, const std::string& body) {
        fs::create_directories(bin);
        std::ofstream(bin / "zenity") << "#!/bin/sh\n" << body;
        fs::permissions(bin / "zenity", fs::perms::owner_all);
        path_.emplace("PATH", bin.string());
    }

private:
    std::optional<tl_test::ScopedEnv> path_;
};

class DataFiles : public ::testing::Test {
protected:
    void SetUp() override {
        platform::set_message_box_echo(false);
        platform::clear_message_boxes();
        ClearRecordedFileDialogs();
        dir_ = tl_test::ProcessTempDir() + "data-files/";
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        CTessaLoomAppBase::SetDllPathForTests(u(dir_ + "Pad.so"));
        folder_ = dir_ + "Pad/";
    }
    void TearDown() override {
        SetFileDialogHandler(nullptr);
        CTessaLoomAppBase::SetDllPathForTests(u"");
        platform::clear_test_resources();
        platform::set_message_box_echo(true);
        fs::remove_all(dir_);
    }
    void put_on_disk(const std::string& name, const std::string& text) {
        fs::create_directories(folder_);
        std::ofstream(folder_ + name, std::ios::binary) << text;
    }

    std::string dir_, folder_;
};

TEST_F(DataFiles, FoldersFollowThePluginBinary) {
    EXPECT_EQ(GetModuleFolder(), u(dir_));
    EXPECT_EQ(GetPluginDataFolder(), u(folder_));
}

TEST_F(DataFiles, StoredNamesAreCompletedIntoPaths) {
    struct row {
        const char16_t* name;
        const char16_t* extension;
        std::string expected;  // "@" stands for the per-plug-in folder
    };
    const row rows[] = {
        {u"kick", u"wav", "@kick.wav"},
        {u"Loop.WAV", u"mid", "@Loop.WAV"},                       // its own extension wins, case kept
        {u"C:\\Samples\\kick", u"wav", "C:\\Samples\\kick.wav"},  // a drive letter: absolute
        {u"/srv/sounds/bank.sf2", u"sf2", "/srv/sounds/bank.sf2"},
        {u"Drums\\snare", u"wav", "@Drums/snare.wav"},
        {u"\\lead.mid", u"", "@lead.mid"},
        {u"noextension", u"", "noextension"},  // no extension to add: answered unchanged
        {u"", u"", ""},
    };
    for (const row& r : rows) {
        std::string expected = r.expected;
        if (!expected.empty() && expected[0] == '@') expected = folder_ + expected.substr(1);
        EXPECT_EQ(ResolveDataFilePath(r.name, r.extension), u(expected)) << platform::utf16_to_utf8(r.name);
    }
}

TEST_F(DataFiles, FirstStartUpWritesModuleFilesAndKeepsDataFilesInMemory) {
    if (ModuleFactory::Instance().IsSetUp()) GTEST_SKIP() << "another test already ran a start-up";
    std::ofstream(dir_ + "Pad.so") << "the plug-in";
    CTessaLoomAppVST app;
    std::vector<imbedded_file*> files = make_embedded({
        {u"C:\\Samples\\kick.wav", bytes_of("RIFF-kick")},
        {u"song.MID", bytes_of("MThd-song")},
        {u"bank.sf2", bytes_of("RIFF-bank")},
        {u"Modules\\filter.tlm", bytes_of("not really a module")},
        {u"..", bytes_of("would leave the folder")},
    });
    app.TakeEmbeddedFiles(files);
    EXPECT_TRUE(files.empty());

    std::vector<std::u16string> kept;
    for (const auto& f : app.EmbeddedFiles()) kept.push_back(f->GetFileName());
    EXPECT_EQ(kept, (std::vector<std::u16string>{u"kick.wav", u"song.MID", u"bank.sf2"}));
    // The module file was written, refused (it is no shared object) and removed again, so a
    // later start never finds it beside the plug-in.
    std::vector<std::string> on_disk;
    for (const auto& entry : fs::directory_iterator(folder_))
        on_disk.push_back(entry.path().filename().string());
    EXPECT_EQ(on_disk, std::vector<std::string>{});
}

TEST_F(DataFiles, DataFilesOpenFromDiskFirstThenFromTheProject) {
    ModuleFactory::Instance().MarkSetUp();  // a later instance: nothing is written out
    CTessaLoomAppVST app;
    std::vector<imbedded_file*> files = make_embedded({
        {u"Samples\\Kick.WAV", bytes_of("embedded kick")},
        {u"song.mid", bytes_of("embedded song")},
        {u"empty.sf2", {}},
        {u"plugin.tlm", bytes_of("module kept in memory")},
    });
    app.TakeEmbeddedFiles(files);
    EXPECT_EQ(app.EmbeddedFiles().size(), 4u);
    put_on_disk("song.mid", "disk song");
    fs::create_directories(folder_ + "folder.wav");  // a folder is no data file

    struct row {
        const char16_t* name;
        const char16_t* extension;
        bool found;
        std::string text;
    };
    const row rows[] = {
        {u"kick", u"wav", true, "embedded kick"},              // case of the name differs
        {u"C:\\Other\\KICK.wav", u"", true, "embedded kick"},  // only the file name counts
        {u"song", u"mid", true, "disk song"},                  // a disk file of the name wins
        {u"empty", u"sf2", true, ""},
        {u"plugin.tlm", u"", true, "module kept in memory"},
        {u"missing", u"wav", false, ""},
        {u"folder", u"wav", false, ""},
        {u"", u"", false, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(platform::utf16_to_utf8(r.name));
        std::unique_ptr<platform::File> file = app.OpenDataFile(r.name, r.extension);
        ASSERT_EQ(file != nullptr, r.found);
        if (file) {
            EXPECT_EQ(read_all(*file), r.text);
        }
    }
    // The embedded copy is read in place and cannot be changed through the file.
    std::unique_ptr<platform::File> kick = app.OpenDataFile(u"kick.wav", u"");
    ASSERT_NE(dynamic_cast<platform::MemFile*>(kick.get()), nullptr);
    EXPECT_EQ(static_cast<platform::MemFile*>(kick.get())->data(),
              app.FindEmbeddedFile(u"kick.wav")->GetBytes());
    EXPECT_FALSE(kick->write("x", 1));
    EXPECT_FALSE(fs::exists(folder_ + "Kick.WAV"));
}

std::optional<std::u16string> g_choice;
file_dialog_request g_seen;
std::optional<std::u16string> answer_dialog(const file_dialog_request& request) {
    g_seen = request;
    return g_choice;
}

TEST_F(DataFiles, FileDialogWithoutAFormIsRecordedAndCancelled) {
    std::u16string path = u"Lead - Init";
    EXPECT_FALSE(RunFileDialog(false, u"fxp", path));
    EXPECT_EQ(path, u"Lead - Init");
    const std::vector<file_dialog_request> seen = RecordedFileDialogs();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].what, file_dialog_request::kind::save);
    EXPECT_EQ(seen[0].file_name, u"Lead - Init");
    EXPECT_EQ(seen[0].start_folder, u(folder_));
    EXPECT_EQ(seen[0].patterns, (std::vector<std::u16string>{u"*.fxp", u"*.*"}));
}

TEST_F(DataFiles, ConfirmedChoicesComeBackRelativeToThePluginFolder) {
    SetFileDialogHandler(&answer_dialog);
    struct row {
        const char16_t* extension;
        std::string chosen;  // "@" stands for the per-plug-in folder
        std::u16string expected;
    };
    const row rows[] = {
        {u"wav", "@Drums/kick.wav", u"Drums/kick.wav"},
        {u"bmp", "@skins/default/knob.bmp", u"knob.bmp"},  // images: the bare file name
        {u"fxb", "/home/me/banks/a.fxb", u"/home/me/banks/a.fxb"},
        {u"mid", "@", u""},
    };
    for (const row& r : rows) {
        g_choice = r.chosen[0] == '@' ? u(folder_ + r.chosen.substr(1)) : u(r.chosen);
        std::u16string path;
        EXPECT_TRUE(RunFileDialog(true, r.extension, path));
        EXPECT_EQ(path, r.expected) << r.chosen;
    }
    // The confirmed folder is where the next dialog of that kind starts.
    std::u16string path;
    g_choice.reset();
    EXPECT_FALSE(RunFileDialog(true, u"fxb", path));
    EXPECT_EQ(g_seen.start_folder, u"/home/me/banks/");
    // A proposed relative image name starts in the default skin's folder.
    path = u"knobs\\big.bmp";
    EXPECT_FALSE(RunFileDialog(true, u"bmp", path));
    EXPECT_EQ(g_seen.start_folder, u(folder_ + "skins/default/knobs/"));
    EXPECT_EQ(g_seen.file_name, u"big.bmp");
    EXPECT_EQ(g_seen.patterns, (std::vector<std::u16string>{u"*.bmp", u"*.png", u"*.*"}));
    EXPECT_TRUE(RecordedFileDialogs().empty());
}

TEST_F(DataFiles, StartUpConnectsTheDocumentToTheFileServices) {
    CTessaLoomAppVST app;
    // No project resource: the load fails, but the services and the caption are in place.
    EXPECT_FALSE(app.InitInstance());
    ASSERT_FALSE(platform::recorded_message_boxes().empty());
    EXPECT_EQ(platform::recorded_message_boxes().back().caption, u"Pad");
    CUG_with_patches::services& s = CUG_with_patches::Services();
    ASSERT_NE(s.resolve_data_file_path, nullptr);
    EXPECT_EQ(s.resolve_data_file_path(u"bank", u"fxb"), u(folder_ + "bank.fxb"));
    ASSERT_NE(s.run_file_dialog, nullptr);
    std::u16string name;
    EXPECT_FALSE(s.run_file_dialog(true, u"fxp", name));
    ASSERT_NE(s.open_copy_dialog, nullptr);
    s.open_copy_dialog(nullptr);
    const std::vector<file_dialog_request> seen = RecordedFileDialogs();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].what, file_dialog_request::kind::patch_copy);
    ASSERT_NE(CContainer::Services().plugin_id_text, nullptr);
    EXPECT_EQ(CContainer::Services().plugin_id_text(nullptr), u"");
}

// The file dialog of document objects and panels at run time: the desktop's chooser (here a
// stand-in "zenity" on PATH) runs beside the instance with the kind's filter, and its answer
// reaches the asker through the instance's idle pump, relative to the plug-in's folder.
TEST_F(DataFiles, DesktopChooserAnswersThroughTheInstancesIdlePump) {
    const fs::path bin = fs::path(dir_) / "bin";
    fs::create_directories(folder_ + "banks");
    const std::string chosen = folder_ + "banks/My Bank.fxb";
    std::optional<StandInChooser> chooser(std::in_place, bin,
                                          "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                              (bin / "args.txt").string() + "'\nprintf '%s\\n' '" + chosen + "'\n");

    CTessaLoomAppVST app;
    std::optional<std::u16string> answer;
    {
        CTessaLoomAppBase::gui_scope scope(&app);
        file_question question;
        question.open = true;
        question.extension = u"fxb";
        question.title = u"Load Bank";
        AskForFileOnDesktop(question, [&](const std::u16string& name) { answer = name; });
    }
    // The answer comes with a turn of the idle pump after the chooser ends.
    for (int i = 0; i < 500 && !answer; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        app.IdlePump();
    }
    chooser.reset();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, u"banks/My Bank.fxb");
    std::ifstream in(bin / "args.txt");
    std::string args((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(args.find("--file-selection"), std::string::npos) << args;
    EXPECT_NE(args.find("*.fxb"), std::string::npos) << args;
    EXPECT_NE(args.find("Load Bank"), std::string::npos) << args;
    // It starts in the plug-in's folder, a clean absolute path.
    EXPECT_NE(args.find(folder_), std::string::npos) << args;
    EXPECT_EQ(args.find("/./"), std::string::npos) << args;
}

// An answer that calls into hosted plug-ins (a program or bank file) is not run by the idle
// pump, which runs on our timer's thread, but by the host's own editor idle and effIdle calls.
TEST_F(DataFiles, AnAnswerThatCallsHostedPluginsWaitsForTheHostsEditorIdle) {
    const std::string chosen = folder_ + "Program.fxp";
    std::optional<StandInChooser> chooser(std::in_place, fs::path(dir_) / "bin",
                                          "printf '%s\\n' '" + chosen + "'\n");

    CTessaLoomAppVST app;
    std::optional<std::u16string> answer;
    {
        CTessaLoomAppBase::gui_scope scope(&app);
        file_question question;
        question.extension = u"fxp";
        question.answer_on_host_thread = true;
        AskForFileOnDesktop(question, [&](const std::u16string& name) { answer = name; });
    }
    // The chooser has answered once its answer waits in the host's queue; the idle pump
    // leaves it there.
    for (int i = 0; i < 500 && app.HostThreadFileDialogReplies()->Empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        app.IdlePump();
    }
    chooser.reset();
    ASSERT_FALSE(app.HostThreadFileDialogReplies()->Empty());
    app.IdlePump();
    EXPECT_FALSE(answer.has_value());
    app.PumpHostThreadClients();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, u"Program.fxp");
}

// A host that loads the plug-in by a relative name still gets a clean absolute data folder
// (dialogs start there; chosen files are compared with it).
TEST_F(DataFiles, DataFolderIsACleanAbsolutePath) {
    const std::string cwd = fs::current_path().generic_string();
    const struct {
        const char* binary;
        std::string folder;
    } kCases[] = {
        {"./Pad.so", cwd + "/Pad/"},
        {"././sub/../Pad.so", cwd + "/Pad/"},
        {"/opt/vst/./x/../Pad.so", "/opt/vst/Pad/"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.binary);
        CTessaLoomAppBase::SetDllPathForTests(u(c.binary));
        EXPECT_EQ(GetPluginDataFolder(), u(c.folder));
    }
}

// Recordings go into the user's data folder when the plug-in's own cannot be written (here
// its name is taken by a file, which stops root too); the message says so once per folder and
// names both. Files the project reads are still looked for in the plug-in's folder.
TEST_F(DataFiles, RecordingsMoveToTheUserDataFolderWhenThePluginFolderCannotBeWritten) {
    const std::string home = dir_ + "home/";
    const std::string xdg = dir_ + "xdg/";
    const struct {
        const char* plugin;
        bool blocked;
        const char* xdg_data_home;  // empty or relative: not used
        std::string recordings;
    } kCases[] = {
        {"Free", false, xdg.c_str(), dir_ + "Free/"},
        {"Taken", true, xdg.c_str(), xdg + "Taken/"},
        {"NoXdg", true, "", home + ".local/share/NoXdg/"},
        {"RelXdg", true, "relative/share", home + ".local/share/RelXdg/"},
    };
    tl_test::ScopedEnv home_env("HOME", home);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.plugin);
        tl_test::ScopedEnv xdg_env("XDG_DATA_HOME", c.xdg_data_home);
        const std::string data = dir_ + c.plugin + "/";
        if (c.blocked) std::ofstream(dir_ + c.plugin) << "not a folder";
        CTessaLoomAppBase::SetDllPathForTests(u(dir_ + c.plugin + ".so"));
        platform::clear_message_boxes();

        EXPECT_EQ(GetRecordingFolder(), u(c.recordings));
        EXPECT_EQ(ResolveRecordingPath(u"take", u"wav"), u(c.recordings + "take.wav"));
        EXPECT_EQ(ResolveRecordingPath(u"/abs/take", u"wav"), u"/abs/take.wav");
        EXPECT_TRUE(fs::is_directory(c.recordings));
        EXPECT_EQ(GetPluginDataFolder(), u(data));
        EXPECT_EQ(ResolveDataFilePath(u"kick", u"wav"), u(data + "kick.wav"));
        const auto boxes = platform::recorded_message_boxes();
        if (!c.blocked) {
            EXPECT_TRUE(boxes.empty());
            continue;
        }
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, u("The plug-in's folder " + data + " cannot be written: recordings go to " +
                                   c.recordings + " instead."));
        EXPECT_EQ(fs::file_size(dir_ + c.plugin), 12u);  // the file in the way is left alone
    }
}

TEST_F(DataFiles, StringsComeFromTheResourceTable) {
    const std::u16string long_text(150, u'x');
    std::vector<platform::ResourceEntry> entries = {MakeStringResource(7, u"Hello"),
                                                    MakeStringResource(8, long_text),
                                                    MakeStringResource(494, u"Audio In"),
                                                    {"STR", 9, {0x41, 0x00, 0x42}}};  // odd length
    platform::install_test_resources(entries);
    EXPECT_EQ(LoadResourceString(7), u"Hello");
    EXPECT_EQ(LoadResourceString(8), long_text.substr(0, kMaxResourceStringLength));
    EXPECT_EQ(LoadResourceString(9), u"");
    EXPECT_EQ(LoadResourceString(10), u"");
    EXPECT_EQ(LoadModuleString(494), u"Audio In");    // the plug-in's table wins
    EXPECT_EQ(LoadModuleString(495), u"VST Output");  // not in it: the runtime's own

    // The table the bundle tool writes reads back as the runtime's own.
    platform::install_test_resources(DefaultStringResources());
    for (const default_string& s : DefaultStringTable()) EXPECT_EQ(LoadResourceString(s.id), s.text);
}

}  // namespace
