// SDK3 module types and their engine wrapper (ug_plugin3) with the SDK3 test module file:
// loading only the project's own written files, the factory, the event chain handed to
// Process, pin values set by the plug-in, buffer binding and the host services.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/UPlug.h"
#include "modules/plugins/Module_Info3.h"
#include "modules/plugins/ug_plugin3.h"
#include "platform/MemFile.h"
#include "platform/MessageBox.h"
#include "platform/PluginFolders.h"
#include "platform/archive/CArchive.h"
#include "platform/Text.h"
#include "registry/InterfaceObject.h"
#include "registry/ModuleFactory.h"
#include "tests/modules/plugins/module_plugin_files.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestGraph.h"

namespace {

using tl_test::ModulePluginLog;

const char kDataText[] = "embedded bytes";

// A host whose data files are the project's embedded ones (one file, held in memory).
struct embedded_host : audio_master_host {
    float GetSampleRate() override { return 44100.0f; }
    interThreadQue* GetDspToGuiQueue() override { return nullptr; }
    const void* GetHostTimeInfo(int32_t) override { return nullptr; }
    intptr_t CallHost(int32_t, int32_t, intptr_t, void*, float) override { return 0; }
    std::unique_ptr<platform::File> OpenModuleDataFile(std::u16string_view name, std::u16string_view) override {
        if (name != u"sdk3data.txt") return nullptr;
        return std::make_unique<platform::MemFile>(reinterpret_cast<const uint8_t*>(kDataText), sizeof kDataText - 1);
    }
    std::u16string_view GetProjectOwnerText() override { return u"Owner Text"; }
};

// The SDK3 test file written into a per-plug-in folder as "sdk3.tlm" and noted as written.
std::string InstallSdk3File(bool note_written) {
    const std::string base = tl_test::ProcessTempDir() + (note_written ? "sdk3host" : "sdk3stranger");
    std::filesystem::create_directories(base + "/plug");
    platform::SetPluginBinaryPathForTests(platform::utf8_to_utf16(base + "/plug.so"));
    const std::string target = base + "/plug/sdk3.tlm";
    std::filesystem::copy_file(tl_test::ModulePluginPath("sdk3_module"), target,
                               std::filesystem::copy_options::overwrite_existing);
    if (note_written) ModuleFactory::Instance().NoteWrittenModuleFile(ResolveDataFilePath(u"sdk3.tlm", u"TLM"));
    return target;
}

std::unique_ptr<Module_Info3> Sdk3Type(std::u16string_view file_name) {
    auto type = std::make_unique<Module_Info3>();
    type->SetIdTextForTests(u"TLTest SDK3");
    type->SetFileNameText(file_name);
    type->SetHasDspPart(true);
    type->SetDspFlags(0x2);
    std::vector<InterfaceObject*> pins = {
        new InterfaceObject(nullptr, 0, u"In", DR_IN, DT_AUDIO, u"", u"", 0, u"", nullptr),
        new InterfaceObject(nullptr, 0, u"Level", DR_IN, DT_FLOAT, u"", u"", 0, u"", nullptr),
        new InterfaceObject(nullptr, 0, u"Out", DR_OUT, DT_AUDIO, u"", u"", 0, u"", nullptr),
        new InterfaceObject(nullptr, 0, u"Echo", DR_OUT, DT_FLOAT, u"", u"", 0, u"", nullptr),
    };
    type->TakeDspPins(pins);
    return type;
}

struct Sdk3Graph {
    std::string path = InstallSdk3File(true);
    ModulePluginLog log{path};
    std::unique_ptr<Module_Info3> type = Sdk3Type(u"sdk3.tlm");
    embedded_host host;
    TestGraph graph{&host, 64};
    ug_plugin3* module = nullptr;
    test_sink* sink = nullptr;
    test_source* source = nullptr;

    Sdk3Graph() {
        module = dynamic_cast<ug_plugin3*>(type->CreateDspObject());
        if (module == nullptr) return;
        source = graph.Add(new test_source);
        graph.Add(module);
        TestGraph::Connect(source, 0, module, 0);
        sink = graph.Sink(module, 2);
    }
    std::vector<std::string> Lines(const std::string& prefix) { return log.LinesStartingWith(prefix); }
};

TEST(Sdk3AudioHost, ModuleRecordLoadsAndFactoryMakesTheAudioObject) {
    Sdk3Graph g;
    ASSERT_NE(g.module, nullptr);
    EXPECT_NE(g.module->AudioObject(), nullptr);
    EXPECT_EQ(g.module->flags & 0x2u, 0x2u);
    EXPECT_EQ(g.Lines("sdk3 create").size(), 1u);
}

TEST(Sdk3AudioHost, OpenGetsSharedTableOnceNewHostIdAndOwnerTextCutAndTheEmbeddedFile) {
    Sdk3Graph g;
    ASSERT_NE(g.module, nullptr);
    g.graph.Start();
    const auto opens = g.Lines("sdk3 open");
    ASSERT_EQ(opens.size(), 1u);
    // The buffer of 4 characters gets three and the NUL.
    EXPECT_EQ(opens.front(),
              "sdk3 open table 1 0 same=1 id=Tes nul=1 version=118830 file=0 'embedded bytes' missing=-1 1");
    // The owner text cut to a buffer of 6 characters: five and the NUL, nothing beyond.
    EXPECT_EQ(g.Lines("sdk3 owner"), std::vector<std::string>{"sdk3 owner 'Owner' nul=1 untouched=1"});
    // Buffers were bound at offset 0 before Open.
    EXPECT_EQ(g.Lines("sdk3 buffer").size(), 2u);
}

TEST(Sdk3AudioHost, ProcessGetsChainedEventsWithClockRelativeTimesAndTheEndEventWaits) {
    Sdk3Graph g;
    ASSERT_NE(g.module, nullptr);
    g.graph.Start();
    g.graph.Run(1);
    g.log.Clear();
    // The second block runs from 64 to 128.
    g.graph.SetPin(g.module, 1, 64 + 5, 0.5f);
    g.module->AddEvent(64 + 20, UET_UI_NOTIFY, 7, 0);
    g.graph.SetPin(g.module, 1, 128, 0.25f);  // exactly clock + count: next block
    g.graph.Run(1);
    const std::vector<std::string> expected = {
        "sdk3 event t=5 type=100 p1=1 p2=4",
        "sdk3 event t=20 type=5 p1=7 p2=0",
        "sdk3 process(64)",
    };
    std::vector<std::string> seen;
    for (const auto& l : g.log.Lines())
        if (l.rfind("sdk3 event", 0) == 0 || l.rfind("sdk3 process", 0) == 0) seen.push_back(l);
    EXPECT_EQ(seen, expected);
    g.log.Clear();
    g.graph.Run(1);
    EXPECT_EQ(g.Lines("sdk3 event"), std::vector<std::string>{"sdk3 event t=0 type=100 p1=1 p2=4"});
    // The level reaches the audio output from the event's sample on.
    ASSERT_GE(g.sink->samples.size(), 192u);
    EXPECT_FLOAT_EQ(g.sink->samples[64 + 4], 0.0f);
    EXPECT_FLOAT_EQ(g.sink->samples[64 + 5], 0.5f);
    EXPECT_FLOAT_EQ(g.sink->samples[150], 0.25f);
}

TEST(Sdk3AudioHost, SetPinLandsAtTheStatedTime) {
    Sdk3Graph g;
    ASSERT_NE(g.module, nullptr);
    test_sink* echo = g.graph.Add(new test_sink);
    (void)echo;
    // The echo output's value goes to whatever its connections are; watch the queue of a
    // float input made for the purpose.
    struct float_in : ug_base {
        void ListInterface(std::vector<InterfaceObject*>& d) override {
            d.push_back(new InterfaceObject(nullptr, 0, u"In", DR_IN, DT_FLOAT, u"", u"", 0, u"", nullptr));
        }
        void HandleEvent(TessaLoomEvent* e) override {
            if (e->type == UET_EVENT_SETPIN) {
                float v = 0;
                std::memcpy(&v, &e->parm3, 4);
                seen.push_back({e->time, v});
            }
        }
        std::vector<std::pair<int64_t, float>> seen;
    };
    auto* watcher = g.graph.Add(new float_in);
    TestGraph::Connect(g.module, 3, watcher, 0);
    g.graph.Start();
    g.graph.SetPin(g.module, 1, 12, 0.75f);
    g.graph.Run(1);
    ASSERT_EQ(watcher->seen.size(), 1u);
    EXPECT_EQ(watcher->seen[0].first, 12);
    EXPECT_FLOAT_EQ(watcher->seen[0].second, 0.75f);
}

TEST(Sdk3AudioHost, BuffersAreReboundOnlyWhenTheOffsetChanges) {
    Sdk3Graph g;
    ASSERT_NE(g.module, nullptr);
    g.graph.Start();
    g.log.Clear();
    g.graph.Run(1, 64);
    EXPECT_TRUE(g.Lines("sdk3 buffer").empty());
    // A host block of 32 on a 64-sample grid: the second half runs at offset 32.
    g.graph.Run(1, 32);
    EXPECT_TRUE(g.Lines("sdk3 buffer").empty());
    g.graph.Run(1, 32);
    EXPECT_EQ(g.Lines("sdk3 buffer").size(), 2u);
    EXPECT_EQ(g.module->BoundOffset(), 32);
    g.log.Clear();
    g.graph.Run(1, 64);
    EXPECT_EQ(g.Lines("sdk3 buffer").size(), 2u);
    EXPECT_EQ(g.module->BoundOffset(), 0);
}

TEST(Sdk3AudioHost, UnknownPinIdsAreRefusedWithAnErrorCode) {
    Sdk3Graph g;
    ASSERT_NE(g.module, nullptr);
    g.graph.Start();
    const float v = 1.0f;
    EXPECT_EQ(g.module->SetPin(0, 99, 4, &v), -1);
    EXPECT_EQ(g.module->SetPinStreaming(0, 99, 1), -1);
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(g.module->QueryInterface(gmpi::MP_IID_FACTORY, &none), gmpi::MP_NOSUPPORT);
    EXPECT_EQ(none, nullptr);
}

TEST(Sdk3ModuleTypes, OnlyTheProjectsWrittenFilesByBareNameLoad) {
    InstallSdk3File(false);  // present on disk, never written by a project load
    platform::clear_message_boxes();
    platform::set_message_box_echo(false);
    for (const char16_t* name : {u"sdk3.tlm", u"../sdk3host/plug/sdk3.tlm", u"/tmp/x.tlm", u"C:\\x.tlm"}) {
        auto type = Sdk3Type(name);
        EXPECT_EQ(type->CreateDspObject(), nullptr) << platform::utf16_to_utf8(name);
    }
    platform::set_message_box_echo(true);
    const auto boxes = platform::recorded_message_boxes();
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_NE(boxes[0].text.find(u"not one of the project's"), std::u16string::npos);
    EXPECT_NE(boxes[1].text.find(u"leaves the plug-in folder"), std::u16string::npos);
}

// The panel and the graph both ask for a refused file: the user hears of it once.
TEST(Sdk3ModuleTypes, ARefusedFileIsReportedOnce) {
    InstallSdk3File(false);
    platform::clear_message_boxes();
    platform::set_message_box_echo(false);
    auto type = Sdk3Type(u"sdk3.tlm");
    EXPECT_EQ(type->CreateDspObject(), nullptr);
    EXPECT_EQ(type->GetFactory(), nullptr);
    EXPECT_EQ(type->CreateDspObject(), nullptr);
    platform::set_message_box_echo(true);
    const auto boxes = platform::recorded_message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find(u"not one of the project's"), std::u16string::npos);
}

// The written file is noted by one spelling of its path and looked up by another (the
// per-plug-in folder as the module type completes its name): the same file loads.
TEST(Sdk3ModuleTypes, TheWrittenFileLoadsWhateverSpellingOfItsPathWasNoted) {
    const std::string base = tl_test::ProcessTempDir() + "sdk3spelled";
    const std::string link = tl_test::ProcessTempDir() + "sdk3spelled-link";
    std::filesystem::create_directories(base + "/plug");
    std::filesystem::remove(link);
    std::filesystem::create_directory_symlink(base, link);
    std::filesystem::copy_file(tl_test::ModulePluginPath("sdk3_module"), base + "/plug/sdk3.tlm",
                               std::filesystem::copy_options::overwrite_existing);
    const std::string kSpellings[] = {base + "/plug/../plug/./sdk3.tlm", link + "/plug/sdk3.tlm"};
    for (const std::string& noted : kSpellings) {
        platform::SetPluginBinaryPathForTests(platform::utf8_to_utf16(base + "/plug.so"));
        ModuleFactory::Instance().NoteWrittenModuleFile(platform::utf8_to_utf16(noted));
        {
            auto type = Sdk3Type(u"sdk3.tlm");
            std::unique_ptr<ug_base> made(type->CreateDspObject());
            EXPECT_NE(made, nullptr) << noted;
        }
        ModuleFactory::Instance().ForgetWrittenModuleFile(platform::utf8_to_utf16(noted));
        platform::clear_message_boxes();
        platform::set_message_box_echo(false);
        EXPECT_EQ(Sdk3Type(u"sdk3.tlm")->CreateDspObject(), nullptr) << noted;
        platform::set_message_box_echo(true);
    }
}

TEST(Sdk3ModuleTypes, ArchiveRecordRoundTrips) {
    auto type = Sdk3Type(u"sdk3.tlm");
    CArchive out;
    WriteModuleInfo3Record(out, *type);
    const std::vector<uint8_t> bytes = out.TakeStoredBytes();
    CClassRegistry classes;
    RegisterModuleArchiveClasses(classes);
    classes.Register({TL_RUNTIME_CLASS(Module_Info3)});
    CArchive in(bytes.data(), bytes.size(), classes);
    std::unique_ptr<CObject> read(in.ReadObject(TL_RUNTIME_CLASS(Module_Info3)));
    EXPECT_TRUE(in.IsAtEnd());
    auto* back = dynamic_cast<Module_Info3*>(read.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetId(), u"TLTest SDK3");
    EXPECT_EQ(back->GetFileName(), u"sdk3.tlm");
    EXPECT_TRUE(back->HasDspPart());
    EXPECT_FALSE(back->HasGuiPart());
    EXPECT_EQ(back->GetDspFlags(), 0x2u);
    EXPECT_EQ(back->DspPins().size(), 4u);
    EXPECT_EQ(back->GetSdkGeneration(), 2);
}

}  // namespace
