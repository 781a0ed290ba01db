// HostedVstPlugin against the test plug-in built on our own layer: loading through either
// entry point, the host-callback answers, program names, chunks, failures, and repeated
// loading.

#include <gtest/gtest.h>

#include "support/BlockingCallCounter.h"
#include "support/HangGuard.h"
#include "support/TempDir.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>
#include <string>
#include <vector>

#include "data/vst-plugins/TestSynthProbe.h"
#include "hosting/HostedVstPlugin.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"

namespace {

// For example, "synth" becomes test-plugins/tl_test_synth.so under TL_BINARY_DIR, or under the
// current folder when that is not set.
std::string test_plugin(const char* variant) {
    const char* dir = std::getenv("TL_BINARY_DIR");
    return std::string(dir != nullptr ? dir : ".") + "/test-plugins/tl_test_" + variant + ".so";
}

// The wrapper takes and returns UTF-16 text, while paths are built here in UTF-8.
std::u16string u(const std::string& text) {
    return platform::utf8_to_utf16(text);
}

// Records what the wrapper passes to its owner.
class RecordingOwner : public VST_HostApp {
public:
    // Names in the order the calls came in. Some have their argument joined on, as in
    // "OnBeginEdit5", so that one comparison checks both.
    std::vector<std::string> calls;
    VstTimeInfo time{};
    // The two pointers are kept only to be compared with what the plug-in sent; nothing reads
    // through them.
    VstEvents* events = nullptr;
    VstTimeInfo* set_time = nullptr;
    // Starts at -1, which no parameter has, so a call that never came cannot pass for parameter 0.
    int32_t automated_index = -1;
    float automated_value = 0;
    int32_t time_filter = 0;

    void StartIdle() override { calls.push_back("StartIdle"); }
    void StopIdle() override { calls.push_back("StopIdle"); }
    void OnPluginEvents(VstEvents* e) override {
        calls.push_back("OnPluginEvents");
        events = e;
    }
    void SetTime(VstTimeInfo* t) override {
        calls.push_back("SetTime");
        set_time = t;
    }
    VstTimeInfo* GetTimeInfo(int32_t filter) override {
        calls.push_back("GetTimeInfo");
        time_filter = filter;
        // The address of a member, so it stays good as long as the owner lives, and the test can
        // recognise it as the answer the plug-in gets.
        return &time;
    }
    int GetSampleRate() override {
        calls.push_back("GetSampleRate");
        return 44100;
    }
    int GetBlockSize() override {
        calls.push_back("GetBlockSize");
        // An unusual size, so the answer cannot be mistaken for a common default.
        return 333;
    }
    int OpenFileSelector(int mode, const std::u16string&, std::u16string&) override {
        calls.push_back("OpenFileSelector" + std::to_string(mode));
        return 0;
    }
    void OnAutomate(int32_t index, float value) override {
        calls.push_back("OnAutomate");
        automated_index = index;
        automated_value = value;
    }
    void OnUpdateDisplay() override { calls.push_back("OnUpdateDisplay"); }
    void OnBeginEdit(int32_t index) override { calls.push_back("OnBeginEdit" + std::to_string(index)); }
    void OnEndEdit(int32_t index) override { calls.push_back("OnEndEdit" + std::to_string(index)); }
};

// Gives each test an owner and an empty message box record, so a box found later was shown by that
// test.
class HostedVstPluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::set_message_box_echo(false);
        platform::clear_message_boxes();
    }
    // The echo setting belongs to the platform layer and outlives the fixture, so it is turned
    // back on for the tests that follow.
    void TearDown() override { platform::set_message_box_echo(true); }

    // Makes the loaded test plug-in call the host: the request travels through a vendor-specific
    // opcode, the plug-in calls back with the given arguments and writes the host's answer into
    // the same record. That exercises the way from the plug-in to the wrapper and on to the owner.
    intptr_t host_call(HostedVstPlugin& plugin, int32_t opcode, int32_t index = 0, intptr_t value = 0,
                       void* ptr = nullptr, float opt = 0) {
        // The result starts at -12345, so a callback that never happened does not look like an
        // answer of 0. The record is on the stack, which suffices because the answer is read right
        // after Dispatch returns.
        TestHostCall call{opcode, index, value, ptr, opt, -12345};
        EXPECT_EQ(plugin.Dispatch(effVendorSpecific, kTestProbeHostCall, 0, &call), 1);
        return call.result;
    }
    // A fixture member, so it outlives the wrapper each test keeps as a local, and unloading can
    // still call it.
    RecordingOwner owner;
};

TEST_F(HostedVstPluginTest, LoadsThroughEitherEntryPointAndOpensTheEffect) {
    for (const char* variant : {"synth", "mainonly"}) {
        SCOPED_TRACE(variant);
        HostedVstPlugin plugin(&owner);
        ASSERT_EQ(plugin.Load(u(test_plugin(variant))), 0) << platform::utf16_to_utf8(plugin.GetLoadError());
        EXPECT_TRUE(plugin.IsLoaded());
        EXPECT_EQ(plugin.GetPath(), u(test_plugin(variant)));
        // The wrapper's address in resvd1 is how a host callback, which receives only the effect,
        // finds its wrapper again. The thread tests below set it by hand.
        EXPECT_EQ(plugin.GetEffect()->resvd1, reinterpret_cast<intptr_t>(&plugin));
        EXPECT_EQ(plugin.GetUniqueId(), kTestSynthUniqueId);
        EXPECT_EQ(plugin.GetNumInputs(), 0);
        EXPECT_EQ(plugin.GetNumOutputs(), 2);
        EXPECT_EQ(plugin.GetNumPrograms(), kTestSynthPrograms);
        EXPECT_EQ(plugin.GetNumParams(), kTestSynthParams);
        EXPECT_TRUE(plugin.CanReplacing());
        EXPECT_TRUE(plugin.ProgramsAreChunks());
        EXPECT_FALSE(plugin.HasEditor());
        EXPECT_EQ(plugin.GetEffectName(), u"TL Test Synth");
        EXPECT_EQ(plugin.GetParameterName(1), u"Tune");
        EXPECT_EQ(plugin.GetParameterLabel(1), u"cents");
        EXPECT_EQ(plugin.GetParameterDisplay(0), u"100");
        EXPECT_TRUE(plugin.CanBeAutomated(0));
        EXPECT_TRUE(plugin.CanDo(u"receiveVstMidiEvent"));
        EXPECT_FALSE(plugin.CanDo(u"sendVstMidiEvent"));
        // Program names read at load; the plug-in is left on the program it had (1).
        ASSERT_EQ(plugin.GetNumStoredProgramNames(), 3);
        EXPECT_EQ(plugin.GetStoredProgramName(0), u"Init");
        EXPECT_EQ(plugin.GetStoredProgramName(2), u"Soft");
        // One past the last name answers an empty string.
        EXPECT_EQ(plugin.GetStoredProgramName(3), u"");
        EXPECT_EQ(plugin.GetProgram(), 1);
        // A load that works shows the user nothing.
        EXPECT_TRUE(platform::recorded_message_boxes().empty());
        EXPECT_EQ(plugin.Unload(), 0);
        EXPECT_FALSE(plugin.IsLoaded());
    }
}

TEST_F(HostedVstPluginTest, ProgramNamesFallBackToSteppingThroughPrograms) {
    HostedVstPlugin plugin(&owner);
    // This variant cannot be asked for names by index, so the wrapper selects each program in turn
    // and reads its name. Program 1 being current afterwards shows that it went back.
    ASSERT_EQ(plugin.Load(u(test_plugin("noindexed"))), 0);
    ASSERT_EQ(plugin.GetNumStoredProgramNames(), 3);
    EXPECT_EQ(plugin.GetStoredProgramName(0), u"Init");
    EXPECT_EQ(plugin.GetStoredProgramName(1), u"Bright");
    EXPECT_EQ(plugin.GetStoredProgramName(2), u"Soft");
    EXPECT_EQ(plugin.GetProgram(), 1);

    plugin.SetProgram(2);
    plugin.SetProgramName(u"Renamed");
    // Renaming the current program also updates the list read at load, so the two do not drift
    // apart.
    EXPECT_EQ(plugin.GetStoredProgramName(2), u"Renamed");
    char name[100];
    plugin.GetCurrentProgramName(name);
    EXPECT_STREQ(name, "Renamed");
}

// A plug-in that asks the host from inside its entry point, before its record exists,
// reaches the wrapper being loaded.
TEST_F(HostedVstPluginTest, HostCallsFromInsideTheEntryPointFindTheWrapper) {
    HostedVstPlugin plugin(&owner);
    ASSERT_EQ(plugin.Load(u(test_plugin("synth"))), 0);
    TestEntryAnswers answers{};
    // The plug-in noted the host's answers while its entry point was still running; this probe
    // hands them over afterwards.
    ASSERT_EQ(plugin.Dispatch(effVendorSpecific, kTestProbeEntryAnswers, 0, &answers), 1);
    EXPECT_EQ(answers.version, 2200);
    EXPECT_EQ(answers.sample_rate, 44100);
    EXPECT_STREQ(answers.product, "TessaLoom");
    ASSERT_FALSE(owner.calls.empty());
    // The first thing the owner heard was the question from inside the entry point, which shows
    // that it reached this wrapper and its owner.
    EXPECT_EQ(owner.calls.front(), "GetSampleRate");
}

TEST_F(HostedVstPluginTest, HostCallbackAnswersEveryOpcode) {
    HostedVstPlugin plugin(&owner);
    ASSERT_EQ(plugin.Load(u(test_plugin("synth"))), 0);
    // Loading already called the owner, so its log is emptied first.
    owner.calls.clear();
    VstEvents events{};
    VstTimeInfo set_time{};
    // One callback from the plug-in with its arguments, the answer it must get, and the owner's
    // method it must end in.
    struct Case {
        int32_t opcode, index;
        intptr_t value;
        void* ptr;
        float opt;
        intptr_t answer;
        const char* owner_call;  // null: the owner is not called
    };
    const Case cases[] = {
        {audioMasterAutomate, 1, 0, nullptr, 0.75f, 0, "OnAutomate"},
        {audioMasterVersion, 0, 0, nullptr, 0, 2200, nullptr},
        {audioMasterIdle, 0, 0, nullptr, 0, 0, "StartIdle"},
        {audioMasterWantMidi, 0, 1, nullptr, 0, 1, nullptr},
        {audioMasterGetTime, 0, 0x603, nullptr, 0, reinterpret_cast<intptr_t>(&owner.time), "GetTimeInfo"},
        {audioMasterProcessEvents, 0, 0, &events, 0, 0, "OnPluginEvents"},
        {audioMasterSetTime, 0, 0, &set_time, 0, 1, "SetTime"},
        {audioMasterTempoAt, 0, 0, nullptr, 0, 1200000, nullptr},
        {audioMasterGetParameterQuantization, 0, 0, nullptr, 0, 1, nullptr},
        {audioMasterGetSampleRate, 0, 0, nullptr, 0, 44100, "GetSampleRate"},
        {audioMasterGetBlockSize, 0, 0, nullptr, 0, 333, "GetBlockSize"},
        {audioMasterGetVendorVersion, 0, 0, nullptr, 0, 1, nullptr},
        {audioMasterGetLanguage, 0, 0, nullptr, 0, 1, nullptr},
        {audioMasterUpdateDisplay, 0, 0, nullptr, 0, 0, "OnUpdateDisplay"},
        {audioMasterOpenFileSelector, 0, 0, nullptr, 0, 0, "OpenFileSelector1"},
        {audioMasterNeedIdle, 0, 0, nullptr, 0, 0, "StartIdle"},
        {audioMasterBeginEdit, 5, 0, nullptr, 0, 1, "OnBeginEdit5"},
        {audioMasterEndEdit, 5, 0, nullptr, 0, 1, "OnEndEdit5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opcode);
        // Emptied for every case, so exactly one call has to come from this opcode.
        owner.calls.clear();
        EXPECT_EQ(host_call(plugin, c.opcode, c.index, c.value, c.ptr, c.opt), c.answer);
        if (c.owner_call == nullptr) {
            EXPECT_TRUE(owner.calls.empty());
        } else {
            ASSERT_EQ(owner.calls.size(), 1u);
            EXPECT_EQ(owner.calls[0], c.owner_call);
        }
    }
    // The loop compares only answers and names; these lines check that the arguments reached the
    // owner unchanged. The pointers must be the plug-in's own, not copies.
    EXPECT_EQ(owner.automated_index, 1);
    EXPECT_EQ(owner.automated_value, 0.75f);
    EXPECT_EQ(owner.time_filter, 0x603);
    EXPECT_EQ(owner.events, &events);
    EXPECT_EQ(owner.set_time, &set_time);
    // The audioMasterNeedIdle case above left a request standing, and nothing has idled the
    // plug-in since.
    EXPECT_TRUE(plugin.NeedsIdle());

    // Every other opcode answers 0 and leaves the owner alone.
    owner.calls.clear();
    for (int32_t opcode :
         {2, 4, 5, 11, 13, 15, 18, 19, 23, 24, 31, 35, 36, 37, 39, 40, 46, 47, 48, 49, 99})
        EXPECT_EQ(host_call(plugin, opcode), 0) << opcode;
    EXPECT_TRUE(owner.calls.empty());

    char text[64];
    // Filled with a non-zero letter, so the comparisons hold only if the host writes the closing
    // zero itself.
    std::memset(text, 'x', sizeof(text));
    EXPECT_EQ(host_call(plugin, audioMasterGetVendorString, 0, 0, text), 0);
    EXPECT_STREQ(text, "Fenwarde");
    EXPECT_EQ(host_call(plugin, audioMasterGetProductString, 0, 0, text), 0);
    EXPECT_STREQ(text, "TessaLoom");
    // The answer is an address carried in an integer, so it is checked for null before a string is
    // made from it.
    const auto* directory = reinterpret_cast<const char*>(host_call(plugin, audioMasterGetDirectory));
    ASSERT_NE(directory, nullptr);
    // The plug-in's folder, not its file.
    const std::string file = test_plugin("synth");
    EXPECT_EQ(std::string(directory), file.substr(0, file.rfind('/')));
    // Null pointers from a careless plug-in are not written through.
    EXPECT_EQ(host_call(plugin, audioMasterGetVendorString), 0);
    EXPECT_EQ(host_call(plugin, audioMasterProcessEvents), 0);
}

TEST_F(HostedVstPluginTest, IdleAndEditorRegistration) {
    HostedVstPlugin plugin(&owner);
    ASSERT_EQ(plugin.Load(u(test_plugin("synth"))), 0);
    int left, top, right, bottom;
    plugin.GetEditorRect(left, top, right, bottom);  // the plug-in has no editor
    // With no editor to ask, the wrapper reports a rectangle of 20 by 20 at the origin and leaves
    // none of the four values unset.
    EXPECT_EQ((std::vector<int>{left, top, right, bottom}), (std::vector<int>{0, 0, 20, 20}));

    owner.calls.clear();
    // Opening counts even without an editor: the wrapper reports it as open and asks the owner for
    // its idle timer.
    plugin.OpenEditor(nullptr);
    EXPECT_TRUE(plugin.IsEditorOpen());
    // A second reason to idle, independent of the editor. The timer must therefore go on after the
    // editor closes, until the plug-in's own request is over.
    host_call(plugin, audioMasterNeedIdle);
    plugin.CloseEditor();  // idle still wanted: no StopIdle
    EXPECT_EQ(owner.calls, (std::vector<std::string>{"StartIdle", "StartIdle"}));
    // Idling asks the plug-in whether it still wants more, and its answer withdraws the request.
    EXPECT_TRUE(plugin.Idle());
    EXPECT_FALSE(plugin.NeedsIdle());  // effIdle answered 0
    plugin.Unload();
    // By the end of Unload the owner's timer has been stopped, so it does not go on ticking for a
    // plug-in that is gone.
    EXPECT_EQ(owner.calls.back(), "StopIdle");
}

TEST_F(HostedVstPluginTest, ChunkRoundTripRestoresTheState) {
    HostedVstPlugin plugin(&owner);
    ASSERT_EQ(plugin.Load(u(test_plugin("synth"))), 0);
    // 0.125 is exact in binary, so it can be compared for equality after its trip through the
    // chunk.
    plugin.SetParameter(0, 0.125f);
    void* data = nullptr;
    const int size = plugin.GetChunk(&data, false);
    ASSERT_GT(size, 0);
    // The wrapper hands out a pointer to memory the test does not own, so the bytes are copied
    // before anything else is called on the plug-in.
    const std::vector<char> saved(static_cast<char*>(data), static_cast<char*>(data) + size);

    // Moved away from the saved value, so that finding 0.125 again can only come from the chunk.
    plugin.SetParameter(0, 0.9f);
    EXPECT_EQ(plugin.GetParameter(0), 0.9f);
    EXPECT_EQ(plugin.SetChunk(const_cast<char*>(saved.data()), size, false), 1);
    EXPECT_EQ(plugin.GetParameter(0), 0.125f);
    // A null chunk is refused with 0 even when its size is positive.
    EXPECT_EQ(plugin.SetChunk(nullptr, size, false), 0);
    EXPECT_EQ(plugin.GetParameter(5), 0.0f);  // beyond the count: not asked
    // An index below zero has nothing to read back; the call only has to return without harm.
    plugin.SetParameter(-1, 1.0f);
}

// The plug-in gets a copy of the chunk ended by a zero byte, whatever follows the caller's
// bytes, so a plug-in that reads its chunk as a C string stays inside it; the size it is told
// is the chunk's.
TEST_F(HostedVstPluginTest, ChunkHandedOverEndsWithAZeroByte) {
    HostedVstPlugin plugin(&owner);
    ASSERT_EQ(plugin.Load(u(test_plugin("synth"))), 0);
    void* data = nullptr;
    const int size = plugin.GetChunk(&data, false);
    ASSERT_GT(size, 0);
    std::vector<char> bytes(static_cast<char*>(data), static_cast<char*>(data) + size);
    bytes.push_back('X');  // what lies beyond the chunk in the caller's memory
    EXPECT_EQ(plugin.SetChunk(bytes.data(), size, false), 1);
    // The probe looks at the byte after the chunk as the plug-in received it. With the caller's
    // own pointer passed on, that would be the X.
    EXPECT_EQ(plugin.Dispatch(effVendorSpecific, kTestProbeChunkEnd), 0);
    EXPECT_EQ(plugin.SetChunk(bytes.data(), 3, true), 0);  // refused by the plug-in, still ended
    EXPECT_EQ(plugin.Dispatch(effVendorSpecific, kTestProbeChunkEnd), 0);
}

TEST_F(HostedVstPluginTest, WrappersAreSafeWithNothingLoaded) {
    HostedVstPlugin plugin(&owner);
    // Both start with something in them, so the checks below can see that the wrapper empties the
    // name and sets the data pointer to null instead of leaving them alone.
    char name[100] = "x";
    void* data = &name;
    int left, top, right, bottom;
    // No Load comes before these calls, so there is no effect to send them to. Each has to return
    // a neutral value: 0, an empty string or false.
    plugin.SetSampleRate(48000);
    plugin.SetBlockSize(64);
    plugin.Resume();
    plugin.Suspend();
    plugin.SetProgram(1);
    plugin.SetProgramName(u"name");
    plugin.GetCurrentProgramName(name);
    plugin.OpenEditor(nullptr);
    plugin.CloseEditor();
    plugin.GetEditorRect(left, top, right, bottom);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(plugin.GetProgram(), 0);
    EXPECT_EQ(plugin.GetChunk(&data, false), 0);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(plugin.GetEffectName(), u"");
    EXPECT_EQ(plugin.GetNumParams(), 0);
    EXPECT_FALSE(plugin.CanDo(u"receiveVstEvents"));
    // Idling with nothing loaded answers true, as it does with a plug-in.
    EXPECT_TRUE(plugin.Idle());
    EXPECT_EQ(plugin.Unload(), 0);
    // Even opening an editor starts no idle timer when there is no plug-in.
    EXPECT_TRUE(owner.calls.empty());
}

// Adds files that cannot be loaded to the set-up of the tests above.
class LoadFailureTest : public HostedVstPluginTest {
protected:
    std::string write_file(const char* name, const std::string& bytes) {
        const std::string path = tl_test::ProcessTempDir() + name;
        // The stream closes at the end of the statement, so the whole file is on disk before Load
        // looks at it.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
};

TEST_F(LoadFailureTest, EachFailureShowsItsMessageAndLeavesTheWrapperUnloaded) {
    // Only a header: enough for the loader to tell the architecture, with no code behind it.
    std::string elf32(64, '\0');
    // Split in two because the E would otherwise count as another digit of the hex escape.
    elf32.replace(0, 4,
                  "\x7f"
                  "ELF");
    elf32[4] = 1;   // 32-bit
    elf32[5] = 1;   // little-endian
    elf32[16] = 3;  // shared object
    elf32[18] = 3;  // i386
    // Starts from the i386 header and changes two bytes: the class to 64-bit and the machine to
    // AArch64. The right word size alone must not be enough.
    std::string arm64 = elf32;
    arm64[4] = 2;
    arm64[18] = static_cast<char>(183);  // AArch64
    // A file with the kind of failure it must cause, the finer library error, and text the message
    // must contain. Some messages are given whole, others only by their telling words.
    struct Case {
        std::string path;
        HostedVstPlugin::LoadFailure failure;
        platform::LibraryError library;
        std::string message;
    };
    const std::string missing = tl_test::ProcessTempDir() + "no-such-plugin.so";
    const std::string dll = write_file("plugin.dll", "MZ\x90\0\3\0\0\0");
    const std::string text = write_file("text.so", "not a library at all\n");
    const std::string empty = write_file("empty.so", "");
    const std::string i386 = write_file("i386.so", elf32);
    const std::string aarch64 = write_file("aarch64.so", arm64);
    // The first seven paths are refused as libraries, among them an empty file and a folder. The
    // last four are libraries that open but fail as plug-ins, so their library error is none and
    // is not compared.
    const Case cases[] = {
        {missing, HostedVstPlugin::LoadFailure::library, platform::LibraryError::missing,
         "Can't load VST Plugin: no such file: " + missing + "."},
        {dll, HostedVstPlugin::LoadFailure::library, platform::LibraryError::windows_dll,
         "Can't load VST Plugin: " + dll + " is a Windows DLL; only Linux x86-64 shared objects (.so) can be loaded."},
        {text, HostedVstPlugin::LoadFailure::library, platform::LibraryError::not_elf, "not an ELF file"},
        {empty, HostedVstPlugin::LoadFailure::library, platform::LibraryError::not_elf, "not an ELF file"},
        {i386, HostedVstPlugin::LoadFailure::library, platform::LibraryError::wrong_architecture,
         "x86 (32-bit)"},
        {aarch64, HostedVstPlugin::LoadFailure::library, platform::LibraryError::wrong_architecture,
         "AArch64"},
        {tl_test::ProcessTempDir(), HostedVstPlugin::LoadFailure::library, platform::LibraryError::unreadable,
         "not a regular file"},
        {test_plugin("noentry"), HostedVstPlugin::LoadFailure::no_entry, platform::LibraryError::none,
         "Can't open VST Plugin " + test_plugin("noentry") +
             ": Plugin Entrypoint call failed (it exports neither VSTPluginMain nor main: not a VST 2 plug-in)."},
        {test_plugin("badmagic"), HostedVstPlugin::LoadFailure::not_vst, platform::LibraryError::none,
         "Can't open VST Plugin " + test_plugin("badmagic") +
             ": not a vst plugin (its entry point did not answer a VST 2 effect)."},
        // Counts no plug-in has: refused at once, before any program is stepped through.
        {test_plugin("manyprograms"), HostedVstPlugin::LoadFailure::too_large, platform::LibraryError::none,
         "Can't open VST Plugin " + test_plugin("manyprograms") +
             ": it declares 268435456 programs; at most 16384 are taken."},
        {test_plugin("manyparams"), HostedVstPlugin::LoadFailure::too_large, platform::LibraryError::none,
         "Can't open VST Plugin " + test_plugin("manyparams") +
             ": it declares 268435456 parameters; at most 16384 are taken."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The record is shared by all cases, and each one must show exactly one box.
        platform::clear_message_boxes();
        HostedVstPlugin plugin(&owner);
        // Load answers 1 for each kind of failure; the kind itself is asked for separately.
        EXPECT_EQ(plugin.Load(u(c.path)), 1);
        EXPECT_FALSE(plugin.IsLoaded());
        // The path is forgotten after a failure, although the message still names it.
        EXPECT_EQ(plugin.GetPath(), u"");
        EXPECT_EQ(plugin.GetLoadFailure(), c.failure);
        if (c.failure == HostedVstPlugin::LoadFailure::library) {
            EXPECT_EQ(plugin.GetLibraryError(), c.library);
        }
        const auto boxes = platform::recorded_message_boxes();
        ASSERT_EQ(boxes.size(), 1u);
        const std::string shown = platform::utf16_to_utf8(boxes[0].text);
        EXPECT_NE(shown.find(c.message), std::string::npos) << shown;
        // The owner can show the same text later, because the wrapper keeps what the box said.
        EXPECT_EQ(boxes[0].text, plugin.GetLoadError());
        // One sentence: the file named once, one full stop at its end and none inside brackets.
        std::size_t named = 0;
        // Counts how often the path occurs, moving on by one character after each hit.
        for (std::size_t at = shown.find(c.path); at != std::string::npos; at = shown.find(c.path, at + 1)) ++named;
        EXPECT_EQ(named, 1u) << shown;
        EXPECT_EQ(shown.back(), '.') << shown;
        // These pairs of characters appear when a complete sentence is pasted into the middle of
        // another one.
        for (const char* garbled : {".)", "..", ". (", ".;"}) EXPECT_EQ(shown.find(garbled), std::string::npos) << shown;
        EXPECT_EQ(plugin.Unload(), 0);
    }
}

// Loading and unloading many times in one process: the sanitizer build checks for leaks.
TEST_F(HostedVstPluginTest, LoadingTwoHundredTimesKeepsWorking) {
    for (int i = 0; i < 200; ++i) {
        // Nothing calls Unload here, so it is the destructor that has to close the plug-in each
        // time round. The two entry points take turns.
        HostedVstPlugin plugin(&owner);
        ASSERT_EQ(plugin.Load(u(test_plugin(i % 2 == 0 ? "synth" : "mainonly"))), 0) << i;
        plugin.SetSampleRate(48000);
        plugin.Resume();
        plugin.Suspend();
    }
    // A second Load on a loaded wrapper closes the first plug-in.
    HostedVstPlugin plugin(&owner);
    // No Unload stands between the two loads, so the second has to replace the first plug-in by
    // itself.
    ASSERT_EQ(plugin.Load(u(test_plugin("synth"))), 0);
    ASSERT_EQ(plugin.Load(u(test_plugin("mainonly"))), 0);
    EXPECT_EQ(plugin.GetPath(), u(test_plugin("mainonly")));
}

}  // namespace

namespace {

// A hosted plug-in asks for idle from its own thread while the host's idle timer looks at the
// request (run under the thread sanitizer in CI).
TEST(HostedVstPluginThreads, IdleRequestFromThePluginsThreadWhileTheHostIdles) {
    // There is no owner and nothing is loaded, so a request must do no more than set the wrapper's
    // mark.
    HostedVstPlugin plugin(nullptr);
    AEffect effect{};
    // An effect made by hand with nothing but the link back to the wrapper, which is what the
    // callback needs to find it.
    effect.resvd1 = reinterpret_cast<intptr_t>(&plugin);
    std::atomic<bool> done{false};
    std::thread asker([&] {
        for (int i = 0; i < 20000; ++i) HostedVstPlugin::HostCallback(&effect, audioMasterNeedIdle, 0, 0, nullptr, 0);
        done.store(true);
    });
    // The count depends on timing and is not checked. It is there so that the loop reads the
    // request while the other thread sets it.
    int seen = 0;
    while (!done.load()) seen += plugin.NeedsIdle() ? 1 : 0;
    asker.join();
    // Nothing idles the plug-in in between, so after the join the last request must still stand.
    EXPECT_TRUE(plugin.NeedsIdle());
    (void)seen;
}

// A program change the audio side makes (a MIDI program change) never overlaps what another
// thread does with the plug-in's program or state: its chunk taken and given back, its program
// names read and written. The audio side backs out while such a call runs and waits for
// nothing; the other thread waits only while a change is under way.
TEST(HostedVstPluginThreads, AudioProgramChangesNeverOverlapStateCalls) {
    HostedVstPlugin plugin(nullptr);
    ASSERT_EQ(plugin.Load(u(test_plugin("synth"))), 0);
    // The flag and the result cross threads while both run or at the end of one. The two plain
    // counters are written only by the audio thread and read after the join, so they need no
    // atomics.
    std::atomic<bool> done{false};
    std::atomic<int64_t> blocking{0};
    int changed = 0;
    int backed_out = 0;
    std::thread audio([&] {
        tl_test::SetBlockingCallCounting(true);
        // The count is taken as a difference, so blocking calls from before the loop do not
        // matter.
        const int64_t before = tl_test::BlockingCallCount();
        // Runs until the other thread is done and at least one change went through. The upper
        // bound ends the loop even if no change ever gets in.
        for (int i = 0; i < 50000000 && !(done.load() && changed > 0); ++i) {
            // Marks this thread as being inside an audio call. It is declared before the change,
            // so the change is released first at the end of each round.
            const HostedVstPlugin::audio_call scope(plugin);
            const HostedVstPlugin::audio_program_change change(plugin);
            // Not entered means that a state call is running on the other thread. The round is
            // given up and tried again, which is how the audio side avoids waiting.
            if (!change.Entered()) {
                ++backed_out;
                continue;
            }
            // The three programs in turn, so the plug-in is given a new one again and again.
            plugin.SetProgram(i % kTestSynthPrograms);
            ++changed;
        }
        blocking.store(tl_test::BlockingCallCount() - before);
        tl_test::SetBlockingCallCounting(false);
    });
    for (int i = 0; i < 3000; ++i) {
        void* data = nullptr;
        const int size = plugin.GetChunk(&data, i % 2 == 0);
        if (size <= 0 || data == nullptr) {
            // An ASSERT would return from the test with the audio thread still running, and
            // destroying a joinable std::thread ends the process. Leaving the loop goes on to the
            // join.
            ADD_FAILURE() << "no chunk";
            break;
        }
        // Copied, so that what goes back does not depend on the plug-in's own buffer.
        std::vector<uint8_t> chunk(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        // The answer is not looked at, because what counts is only whether the call overlaps a
        // program change.
        plugin.SetChunk(chunk.data(), size, true);
        char name[256] = {};
        plugin.GetCurrentProgramName(name);
        plugin.SetProgramName(u(name));
        if (i % 100 == 0) plugin.ReadProgramNames();
    }
    done.store(true);
    audio.join();
    // Without a single change the two sides would never have met, and no overlap would prove
    // nothing.
    EXPECT_GT(changed, 0);
    // The plug-in itself counts the times it was entered from both sides at once.
    EXPECT_EQ(plugin.Dispatch(effVendorSpecific, kTestProbeOverlaps), 0) << backed_out << " changes backed out";
    EXPECT_EQ(blocking.load(), 0) << "the audio side waited";
}

// A plug-in calling the host (audioMasterAutomate from its editor) may hold a lock of its own
// that its program change needs: a state call its owner makes there never waits for a program
// change the audio side has begun.
TEST(HostedVstPluginThreads, AStateCallInsideAHostCallbackNeverWaits) {
    // An owner that takes a state call while the plug-in is calling it, and records the automation
    // only once it has got through.
    struct owner_taking_state : RecordingOwner {
        HostedVstPlugin* plugin = nullptr;
        void OnAutomate(int32_t index, float value) override {
            const HostedVstPlugin::state_call hold(*plugin);
            RecordingOwner::OnAutomate(index, value);
        }
    } owner;
    HostedVstPlugin plugin(&owner);
    // Owner and wrapper refer to each other: the wrapper gets the owner when it is made, and the
    // owner learns of the wrapper here, before any callback can need it.
    owner.plugin = &plugin;
    ASSERT_EQ(plugin.Load(u(test_plugin("synth"))), 0);
    // Held until the end of the test by the same thread that makes the callback. A state call that
    // waited for it would therefore wait forever.
    const HostedVstPlugin::audio_program_change change(plugin);
    ASSERT_TRUE(change.Entered());
    // Set up just before the call that could hang, with a limit of 30 seconds.
    const tl_test::HangGuard guard("a state call inside a host callback", std::chrono::seconds(30));
    // Called directly, as a plug-in would from its editor; the effect's link leads to the wrapper.
    HostedVstPlugin::HostCallback(plugin.GetEffect(), audioMasterAutomate, 1, 0, nullptr, 0.5f);
    // The index is stored after the state call was taken, so seeing it shows that the owner got
    // past that point.
    EXPECT_EQ(owner.automated_index, 1);
}

}  // namespace
