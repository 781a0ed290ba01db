// Storing the patch manager and its parameters: what a storing archive writes reads back
// into the same state, values edited since the load included.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>
#include <vector>

#include "param_fakes.h"
#include "params/CPatchManager.h"
#include "params/ParameterRecordWriters.h"
#include "params/PatchParameter.h"
#include "params/PatchParameter_host.h"
#include "platform/archive/CArchive.h"
#include "registry/Module_Info.h"

namespace {

constexpr uint32_t kStorePersistentFlag = 1u << 24;
constexpr uint32_t kStorePolyphonicFlag = 1u << 22;
constexpr uint32_t kStoreIgnoreProgramFlag = 1u << 1;

// The bytes of a field of (voice, program), as a client reads them.
std::vector<uint8_t> store_field_bytes(PatchParameter_base& p, int32_t field, int32_t voice = 0,
                                       int32_t program = -1) {
    const int32_t size = p.GetFieldSize(field, voice, program);
    void* block = p.GetField(field, voice, program);
    std::vector<uint8_t> out;
    if (block != nullptr) {
        const auto* b = static_cast<const uint8_t*>(block);
        out.assign(b, b + size);
        std::free(block);
    }
    return out;
}

// Every field the record carries, compared one by one.
void expect_same_parameter(PatchParameter_base& want, PatchParameter_base& got) {
    EXPECT_EQ(typeid(want), typeid(got));
    EXPECT_EQ(got.GetHandle(), want.GetHandle());
    EXPECT_EQ(got.GetName(), want.GetName());
    EXPECT_EQ(got.GetOwnIgnoreProgramChange(), want.GetOwnIgnoreProgramChange());
    EXPECT_EQ(got.GetAutomation(), want.GetAutomation());
    EXPECT_EQ(got.GetAutomationSysex(), want.GetAutomationSysex());
    EXPECT_EQ(got.IsPrivate(), want.IsPrivate());
    EXPECT_EQ(got.IsOldStyle(), want.IsOldStyle());
    EXPECT_EQ(got.GetHostControlName(), want.GetHostControlName());
    EXPECT_EQ(got.GetOldHandle(), want.GetOldHandle());
    EXPECT_EQ(got.GetParameterId(), want.GetParameterId());
    EXPECT_EQ(got.IsPolyphonic(), want.IsPolyphonic());
    EXPECT_EQ(got.IsPolyphonicGate(), want.IsPolyphonicGate());
    for (const int32_t field : {FT_RANGE_LO, FT_RANGE_HI, FT_ENUM_LIST, FT_FILE_EXTENSION})
        EXPECT_EQ(store_field_bytes(got, field), store_field_bytes(want, field)) << "field " << field;
    ASSERT_EQ(got.GetVoiceStorageCount(), want.GetVoiceStorageCount());
    for (int32_t v = 0; v < want.GetVoiceStorageCount(); ++v) {
        ASSERT_EQ(got.GetStorage(v)->GetProgramCount(), want.GetStorage(v)->GetProgramCount());
        for (int32_t p = 0; p < want.GetStorage(v)->GetProgramCount(); ++p)
            ASSERT_EQ(store_field_bytes(got, FT_VALUE, v, p), store_field_bytes(want, FT_VALUE, v, p))
                << "voice " << v << " program " << p;
    }
}

class PatchRecordStoreTest : public ::testing::Test {
protected:
    PatchRecordStoreTest() : registry(11), container(100, u"Synth"), osc(7, u"Osc", &container), filter(9, u"Filter", &container) {
        container.registry = &registry;
        manager.SetContainer(&container);
        osc.plugs = {&plug};
        filter.plugs = {&plug};
        classes.Register({TL_RUNTIME_CLASS(FakeModule)});
        RegisterPatchManagerClasses(classes);
    }

    // The modules first (the parameters refer back to them), then the manager.
    std::vector<uint8_t> store(CPatchManager& m, std::vector<FakeModule*> modules) {
        CArchive out;
        for (FakeModule* module : modules) out.WriteObject(module);
        out.WriteObject(&m);
        return out.TakeStoredBytes();
    }
    // Reads what `store` wrote; the modules read back take the handles of the originals and
    // hold the read-back counterparts of the plugs they held.
    std::unique_ptr<CPatchManager> reload(const std::vector<uint8_t>& bytes, const std::vector<FakeModule*>& originals) {
        CArchive in(bytes.data(), bytes.size(), classes);
        try {
            loaded_modules.clear();
            for (FakeModule* original : originals) {
                loaded_modules.emplace_back(in.ReadOwnedObject<FakeModule>());
                loaded_modules.back()->handle = original->handle;
            }
            std::unique_ptr<CPatchManager> m(in.ReadOwnedObject<CPatchManager>());
            EXPECT_TRUE(in.IsAtEnd());
            for (std::size_t i = 0; i < originals.size(); ++i)
                for (const CObject* held : originals[i]->plugs)
                    for (std::size_t j = 0; j < originals.size(); ++j)
                        if (originals[j] == held) loaded_modules[i]->plugs.push_back(loaded_modules[j].get());
            return m;
        } catch (...) {
            in.ReleaseUnclaimedObjects();
            throw;
        }
    }

    HandleRegistry registry;
    FakeModule container;
    FakeModule osc;
    FakeModule filter;
    FakeModule plug{0, u"Plug"};  // stands for a document plug
    CPatchManager manager;
    CClassRegistry classes;
    std::vector<std::unique_ptr<FakeModule>> loaded_modules;
};

struct store_case {
    const char* label;
    int32_t datatype;
    uint32_t flags;
    std::u16string metadata;
    std::vector<uint8_t> a;
    std::vector<uint8_t> b;
};

}  // namespace

// A table over the value types, each with values edited in several programs (and voices),
// the record's plain fields set away from their defaults, and ranges changed after
// registration: the reloaded manager holds the same state, and storing it again gives the
// same bytes.
TEST_F(PatchRecordStoreTest, EveryParameterTypeSurvivesTheRoundTripWithItsEditedState) {
    const uint8_t blob[] = {1, 2, 0, 255};
    const store_case cases[] = {
        {"float", 6, kStorePersistentFlag, u"", BytesOf(7.25f), BytesOf(-2.5f)},
        {"int", 8, kStorePersistentFlag, u"", BytesOf(int32_t{250}), BytesOf(int32_t{-4})},
        {"enum", 0, kStorePersistentFlag, u"Off=0,Low=3,High=7", BytesOf(int32_t{3}), BytesOf(int32_t{7})},
        {"bool", 4, kStorePersistentFlag, u"", std::vector<uint8_t>{1}, std::vector<uint8_t>{0}},
        {"text", 1, kStorePersistentFlag, u"wav", BytesOf(std::u16string(u"kick.wav")), {}},
        {"blob", 10, kStorePersistentFlag, u"", std::vector<uint8_t>(blob, blob + 4), {}},
        {"polyphonic float", 6, kStorePersistentFlag | kStorePolyphonicFlag, u"", BytesOf(1.5f), BytesOf(9.0f)},
        {"one program", 8, kStorePersistentFlag | kStoreIgnoreProgramFlag, u"", BytesOf(int32_t{42}),
         BytesOf(int32_t{43})},
    };
    std::vector<PatchParameter_base*> made;
    int32_t id = 0;
    for (const store_case& c : cases) {
        ModuleParameterDescription d;
        d.parameter_id = id;
        d.datatype = c.datatype;
        d.flags = c.flags;
        d.name = std::u16string(u"P") + static_cast<char16_t>(u'a' + id);
        d.metadata = c.metadata;
        PatchParameter_base* p = manager.RegisterParameter(id % 2 == 0 ? &osc : &filter, d);
        ASSERT_NE(p, nullptr) << c.label;
        if (c.datatype == 6) {
            const float lo = -3.0f, hi = 12.5f;
            p->SetField(FT_RANGE_LO, &lo, 4, 0, -1);
            p->SetField(FT_RANGE_HI, &hi, 4, 0, -1);
        } else if (c.datatype == 8) {
            const int32_t lo = -5, hi = 300;
            p->SetField(FT_RANGE_LO, &lo, 4, 0, -1);
            p->SetField(FT_RANGE_HI, &hi, 4, 0, -1);
        }
        const int32_t last = p->GetStorage(0)->GetProgramCount() - 1;
        p->SetField(FT_VALUE, c.a.data(), static_cast<int32_t>(c.a.size()), 0, 0);
        p->SetField(FT_VALUE, c.b.data(), static_cast<int32_t>(c.b.size()), 0, last);
        if (last > 5) p->SetField(FT_VALUE, c.b.data(), static_cast<int32_t>(c.b.size()), 0, 5);
        if (p->GetVoiceStorageCount() > 1) p->SetField(FT_VALUE, c.b.data(), static_cast<int32_t>(c.b.size()), 60, 3);
        p->SetName(p->GetName() + u" edited");
        p->SetAutomation(0x02000000 + id);
        const std::u16string sysex = u"F0 7F F7";
        p->SetField(FT_AUTOMATION_SYSEX, sysex.data(), static_cast<int32_t>(2 * sysex.size()), 0, -1);
        p->SetPrivate(id % 3 == 0);
        p->SetOldStyle(id % 2 == 1);
        p->SetOldHandle(500 + id);
        p->SetPolyphonicGate(id == 6);
        if (id == 3) p->SetHostControlName(u"Named");
        p->SetDocumentPlug(&plug);
        made.push_back(p);
        ++id;
    }
    const std::vector<FakeModule*> modules = {&plug, &osc, &filter};
    const std::vector<uint8_t> bytes = store(manager, modules);
    std::unique_ptr<CPatchManager> loaded = reload(bytes, modules);
    ASSERT_EQ(loaded->GetParameters().size(), made.size());
    for (std::size_t i = 0; i < made.size(); ++i) {
        SCOPED_TRACE(cases[i].label);
        FakeModule* owner = i % 2 == 0 ? loaded_modules[1].get() : loaded_modules[2].get();
        PatchParameter_base* got = loaded->FindParameter(owner, made[i]->GetParameterId());
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->GetOwner(), owner);
        EXPECT_EQ(got->GetDocumentPlug(), loaded_modules[0].get());
        EXPECT_EQ(got->GetManager(), loaded.get());
        expect_same_parameter(*made[i], *got);
    }
    std::vector<FakeModule*> reloaded_modules;
    for (auto& m : loaded_modules) reloaded_modules.push_back(m.get());
    EXPECT_EQ(store(*loaded, reloaded_modules), bytes);
}

TEST_F(PatchRecordStoreTest, TheManagersOwnFieldsAndProgramNamesSurvive) {
    manager.SetProgram(12);
    manager.SetMidiChannel(5);
    manager.SetVoiceAllocationMode(0x102);
    manager.SetProgramName(0, u"Init");
    manager.SetProgramName(12, u"Bass \u00e9");
    manager.SetProgramName(127, u"");
    manager.SetProgramName(12, u"Lead");  // edited after it was set
    std::unique_ptr<CPatchManager> loaded = reload(store(manager, {}), {});
    EXPECT_EQ(loaded->GetProgram(), 12);
    EXPECT_EQ(loaded->GetMidiChannel(), 5);
    EXPECT_EQ(loaded->GetVoiceAllocationMode(), 0x102);
    EXPECT_EQ(loaded->GetProgramName(0), u"Init");
    EXPECT_EQ(loaded->GetProgramName(12), u"Lead");
    EXPECT_EQ(loaded->GetProgramName(127), u"");
    EXPECT_EQ(loaded->GetProgramName(1), u"Patch   2");
    EXPECT_TRUE(loaded->GetParameters().empty());
}

// The host classes a project knows by id (25 to 27) are stored under it, so the parameters
// after them are not cut off; host controls made on demand and parameters that are not
// persistent are left out (the record cannot say they are not persistent) and come back as
// they were made.
TEST_F(PatchRecordStoreTest, HostClassesKeepTheirIdsAndOnDemandParametersAreLeftOut) {
    PatchManagerRecord record;
    for (const int32_t persist_id : {25, 26, 27, 6}) {
        ParameterRecord r;
        r.persist_id = persist_id;
        r.handle = 900 + persist_id;
        r.name = u"Stored";
        r.host_control_name = persist_id == 6 ? u"" : u"Program";
        r.automation = persist_id;
        r.module_ref = 0;
        if (persist_id == 6) r.values = {std::vector<std::vector<uint8_t>>(128, BytesOf(4.0f))};
        r.minimum = persist_id == 25 ? 0.0f : 1.0f;
        r.maximum = persist_id == 25 ? 127.0f : 5.0f;
        r.metadata_text = persist_id == 26 ? u"txt" : u"";
        record.parameters.push_back(r);
    }
    CArchive out;
    WritePatchManagerObject(out, CArchive::kCurrentFileVersion, record);
    const std::vector<uint8_t> written = out.TakeStoredBytes();
    std::unique_ptr<CPatchManager> first = reload(written, {});
    ASSERT_EQ(first->GetParameters().size(), 4u);
    first->SetContainer(&container);

    // Made after the load: a host control of each kind and a parameter that is not persistent.
    ASSERT_NE(first->FindHostControl(u"MidiChannelIn", true), nullptr);
    ASSERT_NE(first->FindHostControl(u"Voice/Gate", true), nullptr);
    ModuleParameterDescription transient;
    transient.datatype = 6;
    transient.flags = 0;
    transient.parameter_id = 3;
    ASSERT_NE(first->RegisterParameter(&osc, transient), nullptr);
    ASSERT_EQ(first->GetParameters().size(), 7u);

    const std::vector<uint8_t> stored = store(*first, {&osc});
    std::unique_ptr<CPatchManager> second = reload(stored, {&osc});
    ASSERT_EQ(second->GetParameters().size(), 4u);
    for (const auto& [module, p] : second->GetParameters()) {
        PatchParameter_base* before = first->GetParameterByHandle(p->GetHandle());
        ASSERT_NE(before, nullptr) << p->GetHandle();
        expect_same_parameter(*before, *p);
    }
    EXPECT_NE(dynamic_cast<PatchParameter_host_Program*>(second->GetParameterByHandle(925)), nullptr);
    EXPECT_NE(dynamic_cast<PatchParameter_host_ProgramName*>(second->GetParameterByHandle(926)), nullptr);
    EXPECT_NE(dynamic_cast<PatchParameter_host_ProgramNamesList*>(second->GetParameterByHandle(927)), nullptr);
    // Nothing the first record held was dropped or changed: the same bytes as were read.
    CArchive again;
    again.WriteObject(second.get());
    EXPECT_EQ(again.TakeStoredBytes(), written);
}

// A Learn in progress is not an assignment: the project keeps the controller it replaces.
TEST_F(PatchRecordStoreTest, APendingLearnStoresTheAssignmentItReplaces) {
    ModuleParameterDescription d;
    d.datatype = 6;
    PatchParameter_base* p = manager.RegisterParameter(&osc, d);
    ASSERT_NE(p, nullptr);
    const int32_t assigned = 0x02000011;
    p->SetField(FT_AUTOMATION, &assigned, 4, 0, -1);
    p->OnMenuSelection(1);
    ASSERT_EQ(p->GetAutomation(), PatchParameter_base::kLearningAutomation);
    std::unique_ptr<CPatchManager> loaded = reload(store(manager, {&osc}), {&osc});
    ASSERT_EQ(loaded->GetParameters().size(), 1u);
    EXPECT_EQ(loaded->GetParameters().begin()->second->GetAutomation(), assigned);
}

// A damaged project can name as a parameter's plug an object that nothing claims, which the
// archive deletes when the load ends; a module can also let go of a plug. The store writes
// no plug then, and never reaches the pointer it kept.
TEST_F(PatchRecordStoreTest, APlugTheOwnerDoesNotHoldIsStoredAsNone) {
    CArchive out;
    out.WriteObject(&osc);
    PatchManagerRecord record;
    ParameterRecord r;
    r.persist_id = 6;
    r.handle = 77;
    r.plug_writer = [](CArchive& a) { a.WriteNewObjectHeader("FakeModule", 1); };
    r.module_ref = out.StoredIndexOf(&osc);
    r.values = {{BytesOf(1.0f)}};
    record.parameters = {r};
    WritePatchManagerObject(out, CArchive::kCurrentFileVersion, record);
    const std::vector<uint8_t> damaged = out.TakeStoredBytes();

    std::unique_ptr<FakeModule> owner;
    std::unique_ptr<CPatchManager> loaded;
    {
        CArchive in(damaged.data(), damaged.size(), classes);
        owner.reset(in.ReadOwnedObject<FakeModule>());
        loaded.reset(in.ReadOwnedObject<CPatchManager>());
        in.ReleaseUnclaimedObjects();  // the plug goes
    }
    ASSERT_EQ(loaded->GetParameters().size(), 1u);
    ASSERT_NE(loaded->GetParameters().begin()->second->GetDocumentPlug(), nullptr);
    std::unique_ptr<CPatchManager> again = reload(store(*loaded, {owner.get()}), {owner.get()});
    ASSERT_EQ(again->GetParameters().size(), 1u);
    EXPECT_EQ(again->GetParameters().begin()->second->GetDocumentPlug(), nullptr);
    EXPECT_EQ(again->GetParameters().begin()->second->GetHandle(), 77);
}
