// The document writes its project back: a project loaded the way the plug-in loads it, played,
// stored with StoreToFile and read back into the same document with ReloadFromFile, plays
// sample for sample as before, and stores the same bytes again. Checked on one module of every
// built-in type and on every example; plus a new document, and stored data that are damaged.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "document/CContainer.h"
#include "engine/HandleRegistry.h"
#include "engine/TlAudioMaster.h"
#include "platform/File.h"
#include "platform/MemFile.h"
#include "platform/MessageBox.h"
#include "platform/PluginFolders.h"
#include "platform/vst2/AEffect.h"
#include "registry/ModuleFactory.h"
#include "shell/CTessaLoomDocBase.h"
#include "shell/ContainerProjectModel.h"
#include "platform/Text.h"
#include "support/ByteDiff.h"
#include "support/FullDisk.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"
#include "tools/ExampleDescriptions.h"
#include "tools/every_type_project.h"
#include "tools/loaded_project.h"
#include "tools/tessaloom-project/DescriptionFile.h"

namespace {

// A host that says it renders offline: modules that hand work to a thread of their own in
// real time (a wave shaper's new curve, a wave file's loading) do it at once, so two renders
// of one project are the same sample for sample however busy the machine is.
struct offline_io_host : tl_test::IoHost {
    intptr_t CallHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override {
        if (opcode == audioMasterGetCurrentProcessLevel) return kVstProcessLevelOffline;
        return tl_test::IoHost::CallHost(opcode, index, value, ptr, opt);
    }
};

// The graph of the document's current project, joined to an in-process host and started.
struct document_player {
    offline_io_host host;
    std::unique_ptr<TlAudioMaster> master;
    std::unique_ptr<ug_base> root;
    ContainerProjectModel* model = nullptr;
    int32_t outputs = 0;
    int32_t inputs = 0;

    explicit document_player(CTessaLoomDocBase& document) {
        model = dynamic_cast<ContainerProjectModel*>(document.Root());
        if (model == nullptr) return;
        InstallGraphBuildHooks();
        model->HookUpHostIo();
        if (project_main_container* main = model->FindMainContainer()) {
            outputs = main->CountAudioPlugs(1);
            inputs = main->CountAudioPlugs(0);
        }
        master = std::make_unique<TlAudioMaster>(&host);
        master->ChooseSubBlockSize(64);
        root.reset(model->BuildDsp(*master));
        master->Start(root.get());
        master->SetRunning(true);
    }
    ~document_player() {
        if (master) master->SetRunning(false);
        if (root) root->Close();
        root.reset();
        if (model != nullptr) model->ForgetDsp();
    }
    document_player(const document_player&) = delete;
    document_player& operator=(const document_player&) = delete;

    // `blocks` blocks of 64 with a tone on every input and a chord held from the first block
    // to the middle; answers every output's samples, one output after the other.
    std::vector<float> Play(int blocks) {
        constexpr int kBlock = 64;
        std::vector<std::vector<float>> outs(static_cast<std::size_t>(std::max(outputs, 1)),
                                             std::vector<float>(kBlock));
        std::vector<std::vector<float>> ins(static_cast<std::size_t>(std::max(inputs, 1)),
                                            std::vector<float>(kBlock));
        std::vector<float*> out_ptrs, in_ptrs;
        for (auto& o : outs) out_ptrs.push_back(o.data());
        for (auto& i : ins) in_ptrs.push_back(i.data());
        std::vector<std::vector<float>> heard(outs.size());
        for (int b = 0; b < blocks; ++b) {
            for (auto& in : ins)
                for (int i = 0; i < kBlock; ++i)
                    in[i] = 0.4f * static_cast<float>(std::sin(0.05 * (b * kBlock + i)));
            if (host.in != nullptr) {
                for (uint32_t key : {60u, 64u, 67u}) {
                    if (b == 0) host.in->MidiOutput().SendShortMessage(host.in->clock, 0x90u | key << 8 | 100u << 16);
                    if (b == blocks / 2) host.in->MidiOutput().SendShortMessage(host.in->clock, 0x80u | key << 8);
                }
                host.in->TakeHostBuffers(in_ptrs.data(), inputs);
            }
            if (host.out != nullptr) host.out->TakeHostBuffers(out_ptrs.data(), outputs);
            master->ProcessBlock(kBlock);
            for (std::size_t k = 0; k < outs.size(); ++k)
                heard[k].insert(heard[k].end(), outs[k].begin(), outs[k].end());
        }
        std::vector<float> all;
        for (auto& h : heard) all.insert(all.end(), h.begin(), h.end());
        return all;
    }
};

std::vector<uint8_t> Store(CTessaLoomDocBase& document) {
    platform::MemFile file;
    EXPECT_TRUE(document.StoreToFile(file));
    return file.take_bytes();
}

// The first sample where two renders part, or -1. A hosted plug-in is given its parameters
// back as the normalised values it answered, which it may turn into values a rounding away
// from those it had (so would any host's saved session): that much is the same sound.
long FirstDifferentSample(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::isnan(a[i]) && std::isnan(b[i])) continue;
        if (!(std::fabs(a[i] - b[i]) <= 1e-6f * std::max(1.0f, std::fabs(a[i])))) return static_cast<long>(i);
    }
    return -1;
}

// Plays the loaded project, stores it, reloads it into the same document, plays it again and
// stores it again. `output_names`, when given, name the main outputs in a failure.
void ExpectStoreAndReloadPlayTheSame(tl_test::LoadedProject& project,
                                     const std::vector<std::string>& output_names = {}) {
    ASSERT_NE(project.model, nullptr);
    CTessaLoomDocBase& document = project.document;
    std::vector<float> before;
    {
        document_player player(document);
        ASSERT_NE(player.root, nullptr);
        if (!output_names.empty()) {
            ASSERT_EQ(static_cast<std::size_t>(player.outputs), output_names.size());
        }
        before = player.Play(120);
    }
    // A reload marks the root's structure view open; the project stored first carries the
    // same mark, so that the two stores compare byte for byte.
    ASSERT_NE(project.model->Root(), nullptr);
    project.model->Root()->MarkViewOpen(view_kind::structure);
    const std::vector<uint8_t> stored = Store(document);
    ASSERT_FALSE(stored.empty());
    platform::MemFile file;
    ASSERT_TRUE(file.write(stored.data(), stored.size()));
    const project_model* old_root = document.Root();
    ASSERT_TRUE(document.ReloadFromFile(file));
    EXPECT_NE(document.Root(), old_root);
    EXPECT_TRUE(document.IsLoaded());
    std::vector<float> after;
    {
        document_player player(document);
        ASSERT_NE(player.root, nullptr);
        after = player.Play(120);
    }
    const long parted = FirstDifferentSample(before, after);
    const std::size_t output = parted < 0 ? 0 : static_cast<std::size_t>(parted / (120 * 64));
    EXPECT_EQ(parted, -1) << "output " << output
                          << (output < output_names.size() ? " (" + output_names[output] + ")" : std::string())
                          << " sample "
                          << (parted < 0 ? 0 : parted % (120 * 64)) << ": "
                          << (parted < 0 ? 0.0f : before[static_cast<std::size_t>(parted)]) << " then "
                          << (parted < 0 ? 0.0f : after[static_cast<std::size_t>(parted)]);
    EXPECT_EQ(tl_test::FirstByteDifference(Store(document), stored), "equal") << "a reloaded project stores other bytes";
}

class ProjectStore : public ::testing::Test {
protected:
    void SetUp() override {
        platform::set_message_box_echo(false);
        platform::clear_message_boxes();
    }
    void TearDown() override { platform::set_message_box_echo(true); }
};

// The plug-in run from a folder of its own whose data folder takes new files, as an installed
// plug-in's usually does: the recorders' takes go where the players look for their files.
struct writable_plugin_folder {
    writable_plugin_folder() {
        platform::SetPluginBinaryPathForTests(platform::utf8_to_utf16(tl_test::ProcessTempDir() + "store-plugin/plug.so"));
    }
    ~writable_plugin_folder() { platform::SetPluginBinaryPathForTests(u""); }
    writable_plugin_folder(const writable_plugin_folder&) = delete;
    writable_plugin_folder& operator=(const writable_plugin_folder&) = delete;
};

TEST_F(ProjectStore, OneModuleOfEveryTypePlaysTheSameAfterStoreAndReload) {
    // "random" draws from the process-wide generator: no two runs of it sound the same. Each
    // module plays to an output of its own, so that a difference names the module. The data
    // folder is one the recorders write to: a take the first render leaves must not become
    // what the players of the second play.
    writable_plugin_folder folder;
    std::vector<std::string> outputs;
    tl_test::LoadedProject project(tl_test::EveryTypeProject({u"random"}, &outputs).c_str());
    ASSERT_GT(outputs.size(), 1u);
    ExpectStoreAndReloadPlayTheSame(project, outputs);
}

class ExampleStore : public ProjectStore, public ::testing::WithParamInterface<std::filesystem::path> {};

TEST_P(ExampleStore, PlaysTheSameAfterStoreAndReload) {
    std::ifstream in(GetParam());
    std::stringstream text;
    text << in.rdbuf();
    DescriptionFile description(GetParam().string(), text.str(), ModuleFactory::Instance());
    tl_test::LoadedProject project(description.Description());
    ExpectStoreAndReloadPlayTheSame(project);
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleStore, ::testing::ValuesIn(tl_test::ExampleDescriptions()),
                         tl_test::ExampleCaseName);

// A new document is a root named "Main" with fresh handles and nothing in it, which stores and
// reloads like any other.
TEST_F(ProjectStore, ANewDocumentIsAnEmptyMainThatStoresAndReloads) {
    InstallContainerProjectReader();
    CTessaLoomDocBase document(nullptr);
    ASSERT_EQ(document.NewDocument(), 1);
    EXPECT_TRUE(document.IsLoaded());
    auto* model = dynamic_cast<ContainerProjectModel*>(document.Root());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->Root()->GetTitle(), u"Main");
    EXPECT_TRUE(model->Root()->GetChildren().empty());
    EXPECT_EQ(document.FindMainContainer(), nullptr);
    const int32_t handle = model->Root()->GetHandle();
    EXPECT_GT(handle, 0);
    EXPECT_EQ(document.GetHandleRegistry().Find(handle), model->Root());

    platform::MemFile file;
    ASSERT_TRUE(document.StoreToFile(file));
    ASSERT_TRUE(document.ReloadFromFile(file));
    auto* reloaded = dynamic_cast<ContainerProjectModel*>(document.Root());
    ASSERT_NE(reloaded, nullptr);
    EXPECT_EQ(reloaded->Root()->GetTitle(), u"Main");
    // The stored handle is kept, and now names the new root.
    EXPECT_EQ(reloaded->Root()->GetHandle(), handle);
    EXPECT_EQ(document.GetHandleRegistry().Find(handle), reloaded->Root());
}

// Stored data that are damaged (cut anywhere, or not a project at all) leave the document's
// project and handles as they were, with a message.
TEST_F(ProjectStore, DamagedStoredDataLeaveTheProjectAsItWas) {
    tl_test::LoadedProject project(tl_test::EveryTypeProject().c_str());
    CTessaLoomDocBase& document = project.document;
    const std::vector<uint8_t> stored = Store(document);
    const project_model* root = document.Root();
    const std::size_t handles = document.GetHandleRegistry().size();
    for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{7}, stored.size() / 3, stored.size() / 2,
                            stored.size() - 1}) {
        SCOPED_TRACE(cut);
        platform::clear_message_boxes();
        platform::MemFile file;
        file.write(stored.data(), cut);
        EXPECT_FALSE(document.ReloadFromFile(file));
        EXPECT_EQ(document.Root(), root);
        EXPECT_EQ(document.GetHandleRegistry().size(), handles);
        EXPECT_EQ(platform::recorded_message_boxes().size(), 1u);
    }
    // And it still stores what it did.
    EXPECT_EQ(Store(document), stored);
}

// A file that says it has bytes but gives none.
class unreadable_file : public platform::File {
public:
    std::size_t read(void*, std::size_t) override { return 0; }
    bool write(const void*, std::size_t) override { return false; }
    bool seek(std::int64_t, Seek) override { return true; }
    std::int64_t position() const override { return 0; }
    std::int64_t length() const override { return 4096; }
};

// Data that cannot be read at all are refused like damaged data: with a message that says why.
TEST_F(ProjectStore, EmptyOrUnreadableDataReloadFalseWithTheReason) {
    InstallContainerProjectReader();
    CTessaLoomDocBase document(nullptr);
    ASSERT_EQ(document.NewDocument(), 1);
    const project_model* root = document.Root();
    platform::MemFile empty;
    unreadable_file unreadable;
    const struct {
        platform::File* file;
        const char16_t* reason;
    } cases[] = {{&empty, u"(the file is empty)"}, {&unreadable, u"(the file could not be read)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::utf16_to_utf8(c.reason));
        platform::clear_message_boxes();
        EXPECT_FALSE(document.ReloadFromFile(*c.file));
        EXPECT_EQ(document.Root(), root);
        const auto messages = platform::recorded_message_boxes();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].text.find(c.reason), std::u16string::npos) << platform::utf16_to_utf8(messages[0].text);
    }
}

// A disk file as stdio keeps it: writes go into a buffer and succeed; only the flush finds the
// disk full.
class full_disk_file : public platform::File {
public:
    std::size_t read(void*, std::size_t) override { return 0; }
    bool write(const void*, std::size_t size) override {
        position_ += static_cast<std::int64_t>(size);
        return true;
    }
    bool seek(std::int64_t offset, Seek) override {
        position_ = offset;
        return true;
    }
    std::int64_t position() const override { return position_; }
    std::int64_t length() const override { return 0; }
    bool flush() override { return false; }

private:
    std::int64_t position_ = 0;
};

// Storing answers true only when every byte reached the disk: a disk that takes no byte fails
// at the flush, even for a project far smaller than the stream's buffer.
TEST_F(ProjectStore, StoringToAFullDiskAnswersFalse) {
    InstallContainerProjectReader();
    CTessaLoomDocBase document(nullptr);
    ASSERT_EQ(document.NewDocument(), 1);
    ASSERT_LT(Store(document).size(), std::size_t{BUFSIZ});
    full_disk_file full;
    platform::clear_message_boxes();
    EXPECT_FALSE(document.StoreToFile(full));
    const auto messages = platform::recorded_message_boxes();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].text.find(u"The project could not be stored (the file takes no more bytes)"),
              std::u16string::npos);
}

// A file that held a longer project ends where the stored one does, on disk and in memory.
TEST_F(ProjectStore, StoringOverALongerFileLeavesExactlyTheNewProject) {
    tl_test::LoadedProject project(tl_test::EveryTypeProject().c_str());
    const std::vector<uint8_t> stored = Store(project.document);
    const std::vector<uint8_t> longer(stored.size() * 3 + 5000, 0xAB);

    const std::string path = tl_test::ProcessTempDir() + "longer.tlp";
    tl_test::WriteFileBytes(path, longer);
    {
        platform::DiskFile disk;
        ASSERT_TRUE(disk.open(path, platform::DiskFile::Mode::read_write));
        ASSERT_TRUE(project.document.StoreToFile(disk));
    }
    EXPECT_EQ(tl_test::FirstByteDifference(tl_test::ReadFileBytes(path), stored), "equal");

    platform::MemFile memory;
    ASSERT_TRUE(memory.write(longer.data(), longer.size()));
    ASSERT_TRUE(project.document.StoreToFile(memory));
    EXPECT_EQ(tl_test::FirstByteDifference(memory.take_bytes(), stored), "equal");
}

// A project stored over a file on disk replaces it whole or not at all: a disk that fills up
// part way leaves the earlier file byte for byte and nothing beside it; a store that succeeds
// leaves exactly the project, with the earlier file's permissions and no temporary file.
TEST_F(ProjectStore, StoringByPathReplacesTheFileWholeOrNotAtAll) {
    namespace fs = std::filesystem;
    tl_test::LoadedProject project(tl_test::EveryTypeProject().c_str());
    const std::vector<uint8_t> stored = Store(project.document);
    ASSERT_GT(stored.size(), 2000u);
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "store-by-path";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string path = (dir / "song.tlp").string();
    const std::vector<uint8_t> earlier(stored.size() + 100, 0xAB);
    tl_test::WriteFileBytes(path, earlier);
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const auto names = [&] {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(dir)) out.push_back(entry.path().filename().string());
        return out;
    };

    platform::set_message_box_echo(false);
    platform::clear_message_boxes();
    bool stored_on_full_disk = true;
    {
        tl_test::full_disk_after full(stored.size() / 2);
        stored_on_full_disk = project.document.StoreToFile(path);
    }
    platform::set_message_box_echo(true);
    EXPECT_FALSE(stored_on_full_disk);
    EXPECT_EQ(tl_test::FirstByteDifference(tl_test::ReadFileBytes(path), earlier), "equal");
    EXPECT_EQ(names(), std::vector<std::string>{"song.tlp"});
    const auto messages = platform::recorded_message_boxes();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].text.find(u"The project could not be stored (cannot write"), std::u16string::npos);

    ASSERT_TRUE(project.document.StoreToFile(path));
    EXPECT_EQ(tl_test::FirstByteDifference(tl_test::ReadFileBytes(path), stored), "equal");
    EXPECT_EQ(names(), std::vector<std::string>{"song.tlp"});
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::remove_all(dir);
}

// A document that notes which views its objects ask for.
class view_noting_document : public CTessaLoomDocBase {
public:
    using CTessaLoomDocBase::CTessaLoomDocBase;
    void OpenView(int32_t kind, CDocOb* object, const std::u16string& title, int32_t) override {
        opened.push_back({kind, object, title});
    }
    struct view {
        int32_t kind;
        CDocOb* object;
        std::u16string title;
    };
    std::vector<view> opened;
};

// A reloaded root counts its structure view as open and asks for it, as a project opened
// afresh does.
TEST_F(ProjectStore, AReloadedRootAsksForItsStructureView) {
    InstallContainerProjectReader();
    view_noting_document document(nullptr);
    ASSERT_EQ(document.NewDocument(), 1);
    platform::MemFile file;
    ASSERT_TRUE(document.StoreToFile(file));
    ASSERT_TRUE(document.ReloadFromFile(file));
    auto* model = dynamic_cast<ContainerProjectModel*>(document.Root());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->Root()->GetOpenViews(), view_kind::structure);
    ASSERT_EQ(document.opened.size(), 1u);
    EXPECT_EQ(document.opened[0].kind, view_kind::structure);
    EXPECT_EQ(document.opened[0].object, model->Root());
    EXPECT_EQ(document.opened[0].title, u"Main");
}

}  // namespace
