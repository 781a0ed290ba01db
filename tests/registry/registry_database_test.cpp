// The module database of a project: Module_Info records written by the writers that the
// project writer uses read back into a registry; built-in ids end in the duplicates list.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "platform/archive/CArchive.h"
#include "registry/BuiltinModules.h"
#include "registry/ModuleFactory.h"

namespace {

// Writes module types of a scratch registry as archive records and reads them back into a second
// registry that holds the built-in types. The pins below feed both the descriptor and the GUI pin
// function, so expected names, flags and parameters trace back to these rows. Reading is checked
// for a new id, for an id that is already built in and for damaged bytes. The last test needs no
// archive: it enters types on one thread while another looks them up.
constexpr sdk2_plug_record kPins[] = {
    {u"In", DR_IN, DT_AUDIO, u"0", nullptr, 0, nullptr},
    {u"Mode", DR_IN, DT_ENUM, u"1", u"a,b", 0x10000, nullptr},
    {u"Shown", DR_OUT, DT_TEXT, nullptr, nullptr, 0x400, nullptr},
};
// Pins are asked for by rising index until the answer is false. The offset of one skips "In", so
// GUI pin 0 is "Mode" and GUI pin 1 is "Shown".
bool gui_pins(int32_t index, sdk2_plug_record& record) {
    if (index >= 2) return false;
    record = kPins[index + 1];
    return true;
}
// The id must equal the descriptor's "Project Type" in SetUp, so that both registrations add to
// one type instead of making two.
void project_type_info(module_callback_info& info) {
    info = {"Project Type", u"Mine/Project Type", 0x180};
}

class ModuleDatabase : public ::testing::Test {
protected:
    void SetUp() override {
        platform::set_message_box_echo(false);
        platform::clear_message_boxes();
        RegisterModuleArchiveClasses(CClassRegistry::Global());
        RegisterBuiltinModules(registry);

        // A project type with DSP pins, GUI pins and a parameter, made in a scratch registry.
        source.RegisterCallbacks(&project_type_info, &gui_pins, nullptr);
        source.RegisterDescriptor({0, "Project Type", 21, 22, nullptr, nullptr, 0x4100, kPins, 3});
        // Shares its id with a built-in type but has name id 1, while the built-in has 402, so a
        // test can tell which of the two a lookup returns.
        source.RegisterDescriptor({0, "ADSR", 1, 2, nullptr, nullptr, 0x100, kPins, 1});
    }

    // Packs the types in the order given and ends with a null object, which ends the list for the
    // reader. Ids must be registered in source, since the lookup result is dereferenced unchecked.
    std::vector<uint8_t> Database(std::initializer_list<const char16_t*> ids) {
        CArchive out;
        for (const char16_t* id : ids) WriteModuleInfoRecord(out, *source.FindModule(id));
        out.WriteObject(nullptr);
        return out.TakeStoredBytes();
    }

    ModuleFactory registry;
    ModuleFactory source;
};

TEST_F(ModuleDatabase, NewTypeIsRegisteredWithItsPinsAndParameters) {
    const auto bytes = Database({u"Project Type"});
    CArchive in(bytes.data(), bytes.size());
    registry.ReadModuleDatabase(in);
    // Holds only if the reader also consumes the closing null object.
    EXPECT_TRUE(in.IsAtEnd());

    const Module_Info* type = registry.FindModule(u"Project Type");
    const Module_Info* original = source.FindModule(u"Project Type");
    ASSERT_NE(type, nullptr);
    EXPECT_TRUE(type->IsRegistered());
    EXPECT_EQ(type->GetFlags(), original->GetFlags());
    EXPECT_EQ(type->GetNameStringId(), 21u);
    EXPECT_EQ(type->GetGroupStringId(), 22u);
    // Texts and factories are not stored.
    EXPECT_EQ(type->GetNameText(), u"");
    EXPECT_EQ(type->GetDocumentFactory(), nullptr);
    EXPECT_EQ(type->GetGuiFactory(), nullptr);
    EXPECT_FALSE(type->HasPinDescription());

    ASSERT_EQ(type->DspPins().size(), 3u);
    ASSERT_EQ(type->GuiPins().size(), 2u);
    // Pins are matched by id, not by position. The size check above rules out extra pins that this
    // loop would not notice.
    for (const auto& [id, pin] : original->DspPins()) {
        const InterfaceObject* read = type->FindDspPin(id);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->GetName(), pin->GetName());
        EXPECT_EQ(read->GetFlags(), pin->GetFlags());
        EXPECT_EQ(read->GetParameterId(), pin->GetParameterId());
    }
    EXPECT_EQ(type->FindGuiPin(1)->GetName(), u"Shown");
    ASSERT_EQ(type->Parameters().size(), 1u);
    const ModuleParameterDescription* parameter = type->FindParameter(0);
    EXPECT_EQ(parameter->datatype, DT_ENUM);
    EXPECT_EQ(parameter->flags, original->FindParameter(0)->flags);
    EXPECT_EQ(parameter->name, u"");  // only id, datatype and flags are stored
}

TEST_F(ModuleDatabase, BuiltInIdsAreDuplicatesDeletedAfterLoading) {
    const Module_Info* builtin = registry.FindModule(u"ADSR");
    // Taken before loading because the built-ins are already counted; of the two records read,
    // just "Project Type" may raise it.
    const auto count_before = registry.TypeCount();
    const auto bytes = Database({u"ADSR", u"Project Type"});
    CArchive in(bytes.data(), bytes.size());
    registry.ReadModuleDatabase(in);

    EXPECT_EQ(registry.FindModule(u"ADSR"), builtin);
    EXPECT_EQ(registry.FindModule(u"ADSR")->GetNameStringId(), 402u);
    EXPECT_EQ(registry.DatabaseDuplicateCount(), 1u);
    EXPECT_EQ(registry.TypeCount(), count_before + 1);
    EXPECT_TRUE(platform::recorded_message_boxes().empty());  // not an error
    registry.DeleteDatabaseDuplicates();
    EXPECT_EQ(registry.DatabaseDuplicateCount(), 0u);
}

TEST_F(ModuleDatabase, DamagedDatabaseIsAnArchiveErrorAndLeaksNothing) {
    const auto bytes = Database({u"Project Type", u"ADSR"});
    // Cuts run from 0 to size - 2, so for 10 bytes from 0 to 8. Later cuts leave the first record
    // whole and break in the second or at the end of the list.
    for (std::size_t cut = 0; cut + 1 < bytes.size(); ++cut) {
        // A new registry for each cut keeps types entered before one failure from turning up as
        // duplicates in the next round.
        ModuleFactory target;
        CArchive in(bytes.data(), cut);
        EXPECT_THROW(target.ReadModuleDatabase(in), CArchiveException) << cut;
        in.ReleaseUnclaimedObjects();
    }
    // A negative pin count.
    CArchive out;
    // A record built by hand up to its first pin count, since the regular writer takes its counts
    // from real pins.
    out.WriteNewObjectHeader("Module_Info", 1);
    out.WriteString(u"Bad");
    out << int32_t(0) << int32_t(0) << uint32_t(0) << int32_t(-1);
    const auto bad = out.TakeStoredBytes();
    CArchive in(bad.data(), bad.size());
    ModuleFactory target;
    EXPECT_THROW(target.ReadModuleDatabase(in), CArchiveException);
    in.ReleaseUnclaimedObjects();
    // A record that fails halfway must not leave its id findable.
    EXPECT_EQ(target.FindModule(u"Bad"), nullptr);
}

// A stored project writes a module type through the archive: the same record as the writer's.
TEST_F(ModuleDatabase, ATypeWrittenThroughTheArchiveIsTheWritersRecord) {
    const Module_Info& type = *source.FindModule(u"Project Type");
    CArchive by_object;
    by_object.WriteObject(&type);
    CArchive by_writer;
    WriteModuleInfoRecord(by_writer, type);
    EXPECT_EQ(by_object.TakeStoredBytes(), by_writer.TakeStoredBytes());
}

}  // namespace

// One instance's project load enters types while another instance, on another host thread,
// looks types up to build its graph (run under the thread sanitizer in CI).
TEST(RegistryThreads, ProjectLoadWhileAnotherInstanceBuildsItsGraph) {
    ModuleFactory registry;
    registry.EnterDatabaseType(std::make_unique<Module_Info>(u"Existing"));
    // Two flags order the threads: building tells the loader that a lookup has happened, loading
    // tells the builder when to stop.
    std::atomic<bool> loading{true};
    std::atomic<bool> building{false};
    std::thread builder([&] {
        int found = 0;
        // The body runs before the condition is tested, so at least one lookup is made and found
        // cannot stay 0 for want of a turn.
        do {
            if (registry.FindModule(u"Existing") != nullptr) ++found;
            registry.FindModule(u"Not There");
            building.store(true);
        } while (loading.load());
        EXPECT_GT(found, 0);
    });
    while (!building.load()) std::this_thread::yield();
    // The running number keeps the ids distinct although the letter repeats after 26: i = 27 gives
    // "Loaded B27". Together with "Existing" that makes 2001 types.
    for (int i = 0; i < 2000; ++i)
        registry.EnterDatabaseType(std::make_unique<Module_Info>(u"Loaded " + std::u16string(1, char16_t(u'A' + i % 26)) +
                                                                 platform::utf8_to_utf16(std::to_string(i))));
    // Must come before the join, or the builder would loop forever.
    loading.store(false);
    builder.join();
    EXPECT_EQ(registry.TypeCount(), 2001u);
    ASSERT_NE(registry.FindModule(u"Existing"), nullptr);
}
