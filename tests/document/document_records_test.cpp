// Archive records of the document model, read back at both sides of each version gate.

#include <gtest/gtest.h>

#include <memory>

#include "document/CLine2.h"
#include "document/CPlug2.h"
#include "document/CPlug4.h"
#include "document/CPlugIO4.h"
#include "document/DocumentClasses.h"
#include "document/DocumentRecordWriters.h"
#include "document/PlugDescriptionDecorator.h"
#include "platform/archive/CArchive.h"
#include "registry/ModuleFactory.h"
#include "registry/Module_Info.h"
#include "tests/document/document_test_support.h"

namespace {

// Built once on first use and never freed, so it outlives the archives that refer to it. It knows
// the classes of RegisterDocumentClasses alone, without those of RegisterModuleDocumentClasses.
const CClassRegistry& Registry() {
    static CClassRegistry* r = [] {
        auto* registry = new CClassRegistry;
        RegisterDocumentClasses(*registry);
        return registry;
    }();
    return *r;
}

// Reads one object at `version` and hands it to `check`; the archive frees everything it
// made afterwards (nothing here claims the objects).
template <class T, class Check>
void ReadBack(const std::vector<uint8_t>& bytes, int32_t version, Check check) {
    CArchive ar(bytes.data(), bytes.size(), Registry());
    // The version must be set before the read, since the record readers decide by it which fields
    // to expect.
    ar.SetFileVersion(version);
    T* object = ar.ReadObject<T>();
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(ar.IsAtEnd());
    // The check has to run before the release below, which frees the object; a check must not keep
    // the pointer. A failed ASSERT above leaves just this helper, and the calling test goes on.
    check(*object);
    ar.ReleaseUnclaimedObjects();
}

class LineVersions : public ::testing::TestWithParam<int32_t> {};

// The field checks split at 110000: up to there the type id stays empty and the handle -1, above
// it both are read. The gates at 36/37 and 58/59 have no field check of their own; a wrong one
// shows up when the read fails or ReadBack finds the archive not at its end.
TEST_P(LineVersions, DocObFieldsFollowTheirGates) {
    const int32_t v = GetParam();
    Module_Info type(u"TestLineType");
    CArchive out;
    out.SetFileVersion(v);
    WriteLine2Record(out, v, DocObRecordFields{&type, 4242}, NullRef(), NullRef());
    ReadBack<CLine2>(out.TakeStoredBytes(), v, [&](CLine2& line) {
        if (v > 110000) {
            EXPECT_EQ(line.GetArchivedTypeId(), u"TestLineType");
            EXPECT_EQ(line.GetHandle(), 4242);
        } else {
            EXPECT_EQ(line.GetArchivedTypeId(), u"");
            EXPECT_EQ(line.GetHandle(), -1);
        }
        EXPECT_EQ(line.GetModuleType(), nullptr);  // not a registered id
        EXPECT_EQ(line.GetOutputEnd(), nullptr);
    });
}

// 36/37: the CDocOb part; 58/59: the obsolete container reference; 110000/110001: type and handle.
INSTANTIATE_TEST_SUITE_P(Gates, LineVersions, ::testing::Values(36, 37, 58, 59, 110000, 110001, 115800));

TEST(Records, PlugWithChainAndLineReadsBack) {
    const int32_t v = 115800;
    InterfaceObject pin = Pin(u"Gain", DR_IN, DT_FLOAT, 0, u"1");
    CArchive out;
    out.SetFileVersion(v);
    // Plug (index 1): chain namable -> default -> pin; one line whose input end is the plug.
    const uint32_t plug_index = out.WriteNewObjectHeader("CPlug4", 1);
    WriteNamableRecord(
        out,
        [&](CArchive& ar) {
            WriteDefaultRecord(
                ar, [&](CArchive& a2) { WriteInterfaceObjectRecord(a2, pin); }, u"7");
        },
        u"Level");
    out.WriteCount(1);
    WriteLine2Record(out, v, DocObRecordFields{nullptr, 5}, NullRef(), RefTo(plug_index));
    ReadBack<CPlug4>(out.TakeStoredBytes(), v, [&](CPlug4& plug) {
        // Each decorator hides what lies behind it: "Level" covers the pin name "Gain" and "7" the
        // default "1", while the datatype comes through from the pin.
        EXPECT_EQ(plug.GetName(), u"Level");
        EXPECT_EQ(plug.GetValueText(), u"7");
        EXPECT_EQ(plug.GetDatatype(), DT_FLOAT);
        ASSERT_EQ(plug.GetLineCount(), 1);
        EXPECT_EQ(plug.GetLines()[0]->GetInputEnd(), &plug);
        EXPECT_EQ(plug.GetLines()[0]->GetHandle(), 5);
    });
}

// ParameterId() gives the decorator's own field. At 111379 the record has no such field, so the
// result is -1, neither the 9 handed to the writer nor the pin's 3. At 111380 the 9 is read.
TEST(Records, Sdk2ParameterIdGate) {
    InterfaceObject pin = Pin(u"P", DR_OUT, DT_FLOAT, pin_flags::autoDuplicate);
    pin.SetParameterIdDirect(3);
    for (int32_t v : {111379, 111380}) {
        CArchive out;
        out.SetFileVersion(v);
        WriteSdk2DecoratorRecord(
            out, v, [&](CArchive& ar) { WriteInterfaceObjectRecord(ar, pin); }, 9);
        ReadBack<Plug_decorator_sdk2>(out.TakeStoredBytes(), v, [&](Plug_decorator_sdk2& d) {
            EXPECT_EQ(d.ParameterId(), v >= 111380 ? 9 : -1);
        });
    }
}

// The plug is read on its own, without a module, and falls back to the name "?" and an audio
// input. It also ignores SetValue and keeps the "0.5" from the record.
TEST(Records, Plug2LinesGateAndFallbackDescription) {
    for (int32_t v : {35, 36}) {
        CArchive out;
        out.SetFileVersion(v);
        const uint32_t plug = out.WriteNewObjectHeader("CPlug2", 2);
        out << static_cast<int16_t>(40);
        out.WriteString(u"0.5");
        // A version 35 record ends after the value text. A line count written there would stay
        // unread and fail the end check in ReadBack.
        if (v >= 36) {
            out.WriteCount(1);
            WriteLine2Record(out, v, DocObRecordFields{}, RefTo(plug), NullRef());
        }
        ReadBack<CPlug2>(out.TakeStoredBytes(), v, [&](CPlug2& p) {
            EXPECT_EQ(p.GetLineCount(), v >= 36 ? 1 : 0);
            EXPECT_EQ(p.GetName(), u"?");
            EXPECT_EQ(p.GetDatatype(), DT_AUDIO);
            EXPECT_EQ(p.GetDirection(), DR_IN);
            p.SetValue(u"9");
            EXPECT_EQ(p.GetValueText(), u"0.5");
        });
    }
}

// The first plug's pin says audio input, but its own stored fields say MIDI output, and those win.
// The twin is written inside the first record and refers back to it by index, so after reading
// each must point to the other.
TEST(Records, IoPlugFieldsAndTwin) {
    InterfaceObject pin = Pin(u"IO", DR_IN, DT_AUDIO, pin_flags::containerIo | pin_flags::autoDuplicate);
    CArchive out;
    const uint32_t first = out.WriteNewObjectHeader("CPlugIO4", 1);
    WriteInterfaceObjectRecord(out, pin);
    out.WriteCount(0);
    out << static_cast<uint16_t>(DR_OUT) << static_cast<uint16_t>(DT_MIDI);
    WritePlugIO4Record(out, NullRef(), {}, DR_IN, DT_MIDI, RefTo(first));
    ReadBack<CPlugIO4>(out.TakeStoredBytes(), 115800, [&](CPlugIO4& p) {
        EXPECT_EQ(p.GetDirection(), DR_OUT);
        EXPECT_EQ(p.GetDatatype(), DT_MIDI);
        ASSERT_NE(p.GetTwin(), nullptr);
        EXPECT_EQ(p.GetTwin()->GetTwin(), &p);
        EXPECT_EQ(p.GetTwin()->GetDirection(), DR_IN);
    });
}

// The first entry is a valid plug and the second is a pin description. The failure must leave the
// output list empty, without the plug that was already read.
TEST(Records, PlugListRefusesAnythingButPlugs) {
    InterfaceObject pin = Pin(u"P", DR_IN, DT_FLOAT);
    CArchive out;
    out.WriteCount(2);
    WritePlug4Record(out, [&](CArchive& ar) { WriteInterfaceObjectRecord(ar, pin); }, {});
    WriteInterfaceObjectRecord(out, pin);  // not a plug
    const std::vector<uint8_t> bytes = out.TakeStoredBytes();
    CArchive ar(bytes.data(), bytes.size(), Registry());
    std::vector<IPlug*> plugs;
    try {
        ReadPlugList(ar, plugs);
        FAIL() << "a plug list with a pin description in it was accepted";
    } catch (const DocumentFormatError& e) {
        EXPECT_NE(std::string(e.what()).find("not a plug"), std::string::npos);
    }
    EXPECT_TRUE(plugs.empty());
    // The plug read before the exception was handed to nobody, so the archive has to free it.
    ar.ReleaseUnclaimedObjects();
}

}  // namespace

namespace {

TEST(Records, TypeSurvivesTheArchiveAndResolvesById) {
    Module_Info* registered = ModuleFactory::Instance().FindOrCreateModule("DocTestResolveType");
    // Has the same id as the registered type but is another object, so the pointer checks below
    // can tell them apart.
    Module_Info stored(u"DocTestResolveType");
    CArchive out;
    WriteLine2Record(out, 115800, DocObRecordFields{&stored, 1}, NullRef(), NullRef());
    const std::vector<uint8_t> bytes = out.TakeStoredBytes();
    CArchive ar(bytes.data(), bytes.size(), Registry());
    ar.SetFileVersion(115800);
    std::unique_ptr<CLine2> line(ar.ReadOwnedObject<CLine2>());
    // The line was claimed by the unique_ptr and survives this call. Releasing before the checks
    // makes sure the line does not depend on the type object that came from the archive.
    ar.ReleaseUnclaimedObjects();  // frees the stored type object
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->GetModuleType(), registered);
    line->ResolveModuleInfo(true);
    EXPECT_EQ(line->GetModuleType(), registered);
}

}  // namespace

namespace {

// A damaged project can name one plug as both ends of a line, or list a line on a plug that
// is not one of its ends; whichever object goes first, the other keeps no pointer to it.
TEST(Records, DamagedCrossReferencesAreSafeInEitherOrder) {
    // The first plug is both ends of the line and the second merely lists it. The two passes
    // destroy plug and line in opposite order, and after each step the survivors must have dropped
    // their pointers.
    InterfaceObject pin = Pin(u"P", DR_IN, DT_AUDIO);
    for (bool plug_first : {true, false}) {
        CArchive out;
        out.WriteCount(2);
        const uint32_t plug = out.WriteNewObjectHeader("CPlug4", 1);
        WriteInterfaceObjectRecord(out, pin);
        out.WriteCount(1);
        const uint32_t line_index =
            WriteLine2Record(out, 115800, DocObRecordFields{}, RefTo(plug), RefTo(plug));
        // A second plug that lists the same line without being an end of it.
        WritePlug4Record(out, NullRef(), {RefTo(line_index)});
        const std::vector<uint8_t> bytes = out.TakeStoredBytes();
        CArchive ar(bytes.data(), bytes.size(), Registry());
        std::vector<IPlug*> plugs;
        ReadPlugList(ar, plugs);
        ASSERT_EQ(plugs.size(), 2u);
        ASSERT_EQ(plugs[1]->GetLineCount(), 1);
        CLine2* line = plugs[0]->GetLines()[0];  // nobody claimed it: the archive frees it
        if (plug_first) {
            // Deleting the plug must clear both ends, as it stands at each of them. The line
            // itself lives on until the archive is released, and that must also take it off the
            // second plug's list.
            delete plugs[0];
            EXPECT_EQ(line->GetOutputEnd(), nullptr);
            EXPECT_EQ(line->GetInputEnd(), nullptr);
            ar.ReleaseUnclaimedObjects();
            EXPECT_EQ(plugs[1]->GetLineCount(), 0);
        } else {
            // Here the line goes first. Both plugs must lose it from their lists, or their later
            // deletion would reach a freed line.
            ar.ReleaseUnclaimedObjects();
            EXPECT_EQ(plugs[0]->GetLineCount(), 0);
            EXPECT_EQ(plugs[1]->GetLineCount(), 0);
            delete plugs[0];
        }
        delete plugs[1];
    }
}

}  // namespace
