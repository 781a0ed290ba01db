/*
 * Checks that programs and banks travel between a module and its preset files, and that a failed
 * save or load changes nothing but reports one message. Saving asks the module for its chunk and
 * wraps it in a file; loading parses the file, compares ids, offers the chunk to the module and
 * takes over the program name once the chunk is accepted. The fixture gives each test its own
 * directory and records message boxes instead of echoing them. The menu tests need no files.
 */
#include "document/CUG_with_patches.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "document/VstPresetFile.h"
#include "platform/File.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "platform/conversion.h"

namespace fs = std::filesystem;

namespace {

// A module with programs kept in memory: its chunk is a few bytes that tests choose.
class ProgramModule : public CUG_with_patches {
public:
    int32_t GetFxId() override { return fx_id; }
    int32_t GetFxVersion() override { return 5; }
    int32_t GetCurrentProgram() override { return program; }
    void SetCurrentProgram(int32_t p) override { program = p; }
    std::u16string GetCurrentProgramName() override { return name; }
    void SetCurrentProgramName(const std::u16string& n) override { name = n; }
    std::u16string GetProgramName(int32_t i) override { return u"P" + IntToText(i); }
    // Hands out a pointer into the chunk member, valid until a test changes that vector. A size of
    // 0 means there is nothing to save.
    int32_t GetChunk(const uint8_t** out, bool is_preset) override {
        last_get_was_preset = is_preset;
        *out = chunk.data();
        return static_cast<int32_t>(chunk.size());
    }
    // The call is counted before it can be refused, so a test can tell a refused chunk from one
    // that was never offered. A negative result is the refusal, and it leaves the loaded bytes
    // alone.
    int32_t SetChunk(const uint8_t* data, int32_t size, bool is_preset) override {
        ++set_calls;
        if (refuse_chunk) return -1;
        loaded.assign(data, data + size);
        loaded_as_preset = is_preset;
        return 0;
    }
    void OnProgramChanged() override { ++program_changed; }

    int32_t fx_id = MakeFourCC("Mine");
    int32_t program = 0;
    std::u16string name = u"Init";
    std::vector<uint8_t> chunk = {1, 2, 3};
    std::vector<uint8_t> loaded;
    bool loaded_as_preset = false;
    bool last_get_was_preset = false;
    int set_calls = 0;
    int program_changed = 0;
    bool refuse_chunk = false;
};

class PresetFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tl_presets_XXXXXX").string();
        // mkdtemp replaces the X characters inside the string itself, so the string must be
        // writable and holds the real path only after this call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        platform::set_message_box_echo(false);
        // The recorded boxes are shared state outside the fixture, so they are cleared before and
        // after each test.
        platform::clear_message_boxes();
    }
    void TearDown() override {
        fs::remove_all(dir_);
        platform::clear_message_boxes();
        platform::set_message_box_echo(true);
    }
    std::u16string Path(const char* name) const { return platform::utf8_to_utf16((dir_ / name).string()); }
    // Uses EXPECT_TRUE because the ASSERT macros return without a value and so cannot be used in a
    // function that returns one.
    std::vector<uint8_t> Bytes(const char* name) const {
        std::vector<uint8_t> b;
        EXPECT_TRUE(platform::read_file((dir_ / name).string(), b));
        return b;
    }
    void Put(const char* name, const std::vector<uint8_t>& bytes) {
        ASSERT_TRUE(platform::write_file((dir_ / name).string(), bytes));
    }
    std::vector<std::u16string> Boxes() const {
        std::vector<std::u16string> texts;
        for (const auto& box : platform::recorded_message_boxes()) texts.push_back(box.text);
        return texts;
    }

    fs::path dir_;
    ProgramModule module_;
};

}  // namespace

TEST_F(PresetFiles, SavedProgramAndBankReadBack) {
    for (bool preset : {true, false}) {
        SCOPED_TRACE(preset ? "fxp" : "fxb");
        const char* name = preset ? "p.fxp" : "b.fxb";
        module_.chunk = {9, 8, 7, 6};
        module_.SaveChunkFile(preset, Path(name));
        const std::vector<uint8_t> file = Bytes(name);
        EXPECT_EQ(module_.last_get_was_preset, preset);
        VstPresetFile::Contents c;
        // The file is parsed directly first, so an error made the same way by saving and loading
        // cannot hide.
        ASSERT_TRUE(VstPresetFile::Parse(file, preset, c, nullptr));
        EXPECT_EQ(c.fx_id, MakeFourCC("Mine"));
        EXPECT_EQ(c.fx_version, 5);
        EXPECT_EQ(c.program_count, preset ? 1 : 128);
        // A bank carries no program name, although the module's current one is "Init" when it is
        // saved.
        EXPECT_EQ(c.program_name, preset ? u"Init" : u"");

        // Emptied so that the name checked after loading a program can only have come from the
        // file.
        module_.name.clear();
        module_.LoadPatchFile(preset, Path(name));
        EXPECT_EQ(module_.loaded, (std::vector<uint8_t>{9, 8, 7, 6}));
        EXPECT_EQ(module_.loaded_as_preset, preset);
        if (preset) {
            EXPECT_EQ(module_.name, u"Init");
        }
        module_.name = u"Init";
    }
    // One notification for each of the two loads; saving sends none.
    EXPECT_EQ(module_.program_changed, 2);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(PresetFiles, MissingExtensionIsAdded) {
    // The extension follows from the first argument: true means a program, hence ".fxp".
    module_.SaveChunkFile(true, Path("noext"));
    EXPECT_TRUE(fs::exists(dir_ / "noext.fxp"));
}

TEST_F(PresetFiles, EmptyChunkLeavesTheUsersFileAlone) {
    Put("keep.fxp", {42, 42});
    // An empty chunk must stop the save before the target is opened, or the existing file would be
    // truncated. The second save shows that no new file is left behind either.
    module_.chunk.clear();
    module_.SaveChunkFile(true, Path("keep.fxp"));
    module_.SaveChunkFile(false, Path("new.fxb"));
    EXPECT_EQ(Bytes("keep.fxp"), (std::vector<uint8_t>{42, 42}));
    EXPECT_FALSE(fs::exists(dir_ / "new.fxb"));
    EXPECT_EQ(Boxes(), (std::vector<std::u16string>{u"Save Disabled by plugin", u"Save Disabled by plugin"}));
}

// A preset or bank the user made read-only is not replaced: the save says why and the file
// stays as it was.
TEST_F(PresetFiles, AReadOnlyFileIsNotReplaced) {
    for (const char* name : {"locked.fxp", "locked.fxb"}) {
        Put(name, {42, 42});
        // Removes write permission from the file but not from its directory, so TearDown can still
        // delete it.
        fs::permissions(dir_ / name, fs::perms::owner_read | fs::perms::group_read);
        platform::clear_message_boxes();
        module_.SaveChunkFile(std::string_view(name).ends_with(".fxp"), Path(name));
        EXPECT_EQ(Bytes(name), (std::vector<uint8_t>{42, 42})) << name;
        EXPECT_EQ(Boxes(), (std::vector<std::u16string>{u"Couldn't open file: cannot replace \"" +
                                                        Path(name) + u"\": Permission denied"}));
    }
}

TEST_F(PresetFiles, ForeignDamagedAndMissingFilesLeaveTheModuleUnchanged) {
    const auto chunk = std::vector<uint8_t>{5, 5};
    Put("foreign.fxp", VstPresetFile::Build(true, MakeFourCC("Othr"), 0, 1, u"x", chunk));
    // The header still announces two chunk bytes while one is left after the cut, so the size
    // check has to fail.
    std::vector<uint8_t> cut = VstPresetFile::Build(true, MakeFourCC("Mine"), 0, 1, u"x", chunk);
    cut.pop_back();
    Put("cut.fxp", cut);
    Put("bank_as_program.fxp", VstPresetFile::Build(false, MakeFourCC("Mine"), 0, 128, u"", chunk));
    struct Case {
        const char* file;
        std::u16string message_start;
    } cases[] = {
        {"foreign.fxp", u"This file not compatible - Othr"},
        {"cut.fxp", u"This file is not a valid"},
        {"bank_as_program.fxp", u"This file is not a valid"},
        {"missing.fxp", u"Couldn't open file: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        platform::clear_message_boxes();
        module_.LoadChunkFile(true, Path(c.file));
        // The counter is not reset between cases, so it also proves that no earlier case offered
        // its chunk.
        EXPECT_EQ(module_.set_calls, 0);
        EXPECT_EQ(module_.name, u"Init");
        const auto boxes = Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        // Compares the start alone, leaving the rest of the wording free, such as the reason a
        // file could not be opened.
        EXPECT_EQ(boxes[0].substr(0, c.message_start.size()), c.message_start);
    }
}

TEST_F(PresetFiles, RefusedChunkKeepsTheProgramName) {
    Put("refused.fxp", VstPresetFile::Build(true, MakeFourCC("Mine"), 0, 1, u"Other", std::vector<uint8_t>{7}));
    module_.refuse_chunk = true;
    module_.LoadChunkFile(true, Path("refused.fxp"));
    // The chunk was offered once and refused, so the name "Other" from the file must not be taken
    // over.
    EXPECT_EQ(module_.set_calls, 1);
    EXPECT_EQ(module_.name, u"Init");
    EXPECT_TRUE(module_.loaded.empty());
    EXPECT_EQ(Boxes(), (std::vector<std::u16string>{u"This file's data is damaged and could not be loaded"}));
}

TEST_F(PresetFiles, AcceptedIds) {
    // Besides equal ids, a file loads when its id is 0x20202020 or "TLdt", or when the module
    // itself is "TLdt". The last case has none of these.
    struct Case {
        int32_t file_id;
        int32_t module_id;
        bool loads;
    } cases[] = {
        {0x20202020, MakeFourCC("Mine"), true},
        {MakeFourCC("TLdt"), MakeFourCC("Mine"), true},
        {MakeFourCC("Othr"), MakeFourCC("TLdt"), true},
        {MakeFourCC("Othr"), MakeFourCC("Mine"), false},
    };
    for (const Case& c : cases) {
        // Each case needs its own count, since the same module serves them all.
        module_.set_calls = 0;
        module_.fx_id = c.module_id;
        Put("id.fxb", VstPresetFile::Build(false, c.file_id, 0, 128, u"", std::vector<uint8_t>{1}));
        module_.LoadChunkFile(false, Path("id.fxb"));
        EXPECT_EQ(module_.set_calls, c.loads ? 1 : 0) << c.file_id;
    }
}

TEST(ProgramMenu, MenuIdsSelectPrograms) {
    ProgramModule m;
    // Ids 34928 to 35055 map to programs 0 to 127 by subtracting 34928. The two ids just outside
    // that range must be ignored.
    struct Case {
        int32_t id;
        int32_t program;
    } cases[] = {{34928, 0}, {34928 + 64, 64}, {35055, 127}, {34927, -1}, {35056, -1}};
    for (const Case& c : cases) {
        // No menu id selects -1, so finding it afterwards shows that the command did nothing.
        m.program = -1;
        m.OnMenuCommand(0, c.id);
        EXPECT_EQ(m.program, c.program) << c.id;
    }
    EXPECT_EQ(m.GetProgramNamesList().substr(0, 9), u"P0,P1,P2,");
    // Each name is followed by a comma, the last one included.
    EXPECT_EQ(m.GetProgramNamesList().back(), u',');
}

TEST(ProgramMenu, DefaultsHaveNoProgramsOfTheirOwn) {
    CUG_with_patches m;
    // Starts from a recognizable non-null address, so the check below can tell an untouched
    // pointer from one that was set to null.
    const uint8_t* out = reinterpret_cast<const uint8_t*>(&m);
    EXPECT_EQ(m.GetChunk(&out, true), 0);
    EXPECT_EQ(out, reinterpret_cast<const uint8_t*>(&m));  // untouched
    EXPECT_EQ(m.GetProgramCount(), 128);
    EXPECT_EQ(m.GetFxId(), 0);
    EXPECT_TRUE(m.ProgramsAreChunks());
    EXPECT_EQ(m.GetPanelWindowArgument(), 128);
}
