/*
 * Tests how controls turn values into text and back, how many patches they report, how their
 * records load, how SDK messages are checked, and what a skipped feedback delay builds. The value
 * tests put a stub with plain fields under the base class's conversion code. The record tests
 * write bytes with the support writers and read them back through LoadRecord. The message test
 * feeds raw payloads to OnMessage and collects what reaches a registered client.
 */
#include "document/CControl.h"

#include <gtest/gtest.h>

#include "container_test_support.h"
#include "document_test_support.h"
#include "platform/conversion.h"
#include "registry/ModuleFactory.h"

namespace {

// Ignores the patch index and keeps the real and the integer value in separate fields, so a test
// can tell which pair of accessors the base class chose for a datatype.
class RealControl : public CControl {
public:
    double GetRealValue(int32_t) override { return value; }
    void SetRealValue(int32_t, double v) override { value = v; }
    int32_t GetIntValue(int32_t) override { return int_value; }
    void SetIntValue(int32_t, int32_t v) override { int_value = v; }
    double value = 0;
    int32_t int_value = 0;
};

// Copies each message while the notification runs, because GetSdkMessage returns null again once
// OnMessage is done. The module pointer must be set before the first message is sent.
struct SdkRecorder : Notifiable {
    void OnNotify(Notifier* n, int32_t code, int32_t) override {
        if (code == doc_notify::going_away) {
            n->RemoveClient(this);
            return;
        }
        if (code != doc_notify::sdk_message) return;
        const CUG2::sdk_message* m = module->GetSdkMessage();
        ASSERT_NE(m, nullptr);
        values.push_back(m->value);
        payloads.emplace_back(m->bytes, m->bytes + m->size);
    }
    CUG2* module = nullptr;
    std::vector<int32_t> values;
    std::vector<std::vector<uint8_t>> payloads;
};

// Lays out a payload as value at offset 0, size at offset 4, both in host byte order, then the
// data from offset 8. The size is written as given, not taken from the data, so a test can make
// the two disagree.
std::vector<uint8_t> SdkPayload(int32_t value, int32_t size, std::vector<uint8_t> bytes) {
    std::vector<uint8_t> p(8 + bytes.size());
    std::memcpy(p.data(), &value, 4);
    std::memcpy(p.data() + 4, &size, 4);
    std::copy(bytes.begin(), bytes.end(), p.begin() + 8);
    return p;
}

}  // namespace

// The number of decimals follows the magnitude before rounding: 99.999 is still below 100, so it
// gets two decimals and prints as 100.00, while 100.0 itself gets one. Datatype 0 prints the
// integer value.
TEST(CControlValues, ValueTextByDatatypeAndMagnitude) {
    struct Case {
        int32_t datatype;
        double value;
        const char16_t* text;
    } cases[] = {
        {3, 0.5, u"0.500"},
        {3, 12.3456, u"12.35"},
        {6, 100.0, u"100.0"},
        {3, -3.0, u"-3.000"},
        {6, 99.999, u"100.00"},
        {0, 42, u"42"},
        {1, 1.0, u"UnSupported Datatype"},
    };
    for (const Case& c : cases) {
        RealControl control;
        control.SetDatatype(c.datatype);
        control.value = c.value;
        control.int_value = static_cast<int32_t>(c.value);
        std::u16string text;
        control.GetValueText(text, 0);
        EXPECT_EQ(text, c.text) << c.datatype << " " << c.value;
    }
}

TEST(CControlValues, TextSetsTheValueOfItsDatatype) {
    RealControl control;
    control.SetDatatype(0);
    control.SetValueFromText(0, u"17");
    EXPECT_EQ(control.int_value, 17);
    control.SetDatatype(6);
    control.SetValueFromText(0, u"2.25");
    EXPECT_DOUBLE_EQ(control.value, 2.25);
    // Text for an unsupported datatype is dropped, so the real value stays at 2.25 from the step
    // before.
    control.SetDatatype(1);
    control.SetValueFromText(0, u"9");
    EXPECT_DOUBLE_EQ(control.value, 2.25);
}

// Without the plug the count is 1. With it, the value "0" gives 128 patches and "1" brings the
// count back to 1.
TEST(CControlValues, PatchCountFollowsIgnoreProgramChange) {
    RealControl control;
    EXPECT_EQ(control.GetPatchCount(), 1);
    const InterfaceObject ignore = TestPin(u"Ignore Program Change", DR_IN, DT_BOOL, 0, u"0");
    control.InsertPlugSorted(new CPlug4(nullptr, new PinDescriptionEnd(&ignore)));
    EXPECT_EQ(control.GetPatchCount(), 128);
    EXPECT_TRUE(control.ExtraBool1());
    control.FindPlugByName(u"Ignore Program Change")->StoreValue(u"1");
    EXPECT_EQ(control.GetPatchCount(), 1);
}

TEST(CControlRecords, ControlAndCug2ReadThePanelRectangle) {
    const int32_t v = 115800;
    for (const char* cls : {"CControl", "CUG2"}) {
        SCOPED_TRACE(cls);
        CArchive ar;
        CUGRecordFields f;
        f.name = u"Knob";
        WriteControlRecord(ar, v, f, DocRect{1, 2, 3, 4}, cls);
        auto m = LoadRecord<CUG>(ar.TakeStoredBytes(), v);
        ASSERT_NE(m, nullptr);
        DocRect r;
        m->GetViewRect(r, view_kind::panel);
        EXPECT_EQ(r, (DocRect{1, 2, 3, 4}));
        EXPECT_EQ(m->GetTitle(), u"Knob");
    }
}

// The list needs its end mark even when it is empty: no triples with the mark loads, no triples
// without it throws.
TEST(CControlRecords, ControlObLegacyList) {
    const int32_t v = 115800;
    struct Case {
        std::vector<int32_t> triples;
        bool end_mark;
        bool loads;
    } cases[] = {
        {{}, true, true}, {{1, 2, 3, 4, 5, 6}, true, true}, {{1, 2, 3}, false, false}, {{}, false, false}};
    for (const Case& c : cases) {
        CArchive ar;
        WriteControlObRecord(ar, v, CUGRecordFields{}, NullRef(), DocRect{5, 6, 7, 8}, c.triples, c.end_mark);
        const auto bytes = ar.TakeStoredBytes();
        if (!c.loads) {
            EXPECT_THROW(LoadRecord<control_ob>(bytes, v), CArchiveException);
            continue;
        }
        auto m = LoadRecord<control_ob>(bytes, v);
        ASSERT_NE(m, nullptr);
        DocRect r;
        m->GetViewRect(r, view_kind::panel);
        EXPECT_EQ(r, (DocRect{5, 6, 7, 8}));
        EXPECT_EQ(m->GetLinkedObject(), nullptr);
        feature_info info;
        EXPECT_FALSE(m->GetFeatureInfo(0, info));
    }
}

TEST(CUG2Messages, SdkMessageSizeIsBoundedByThePayload) {
    CUG2 module;
    SdkRecorder rec;
    rec.module = &module;
    module.AddClient(&rec);
    const int32_t sdk = MakeFourCC("sdk");
    module.OnMessage(sdk, SdkPayload(7, 3, {1, 2, 3}));
    // A size of zero is valid and still notifies, with an empty payload.
    module.OnMessage(sdk, SdkPayload(8, 0, {}));
    module.OnMessage(sdk, SdkPayload(9, 4, {1, 2, 3}));         // claims more than it carries
    module.OnMessage(sdk, SdkPayload(10, -1, {1}));             // negative
    module.OnMessage(sdk, std::vector<uint8_t>{1, 2, 3});       // no room for the header
    module.OnMessage(sdk, SdkPayload(11, 0x7FFFFFFF, {1, 2}));  // hostile
    EXPECT_EQ(rec.values, (std::vector<int32_t>{7, 8}));
    ASSERT_EQ(rec.payloads.size(), 2u);
    EXPECT_EQ(rec.payloads[0], (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_TRUE(rec.payloads[1].empty());
    EXPECT_EQ(module.GetSdkMessage(), nullptr);
    // The recorder is destroyed before the module, being declared later, so it has to leave the
    // client list first.
    module.RemoveClient(&rec);
}

TEST(CFeedbackDelayBuild, SkippedModuleMakesNeitherHalf) {
    CFeedbackDelay module(ModuleFactory::Instance().FindModule(u"Feedback Delay"));
    // The flag must be set before CreateDspObject, which then returns null and leaves the output
    // half unset as well.
    module.SetSkipDspFlag(true);
    EXPECT_EQ(module.CreateDspObject(), nullptr);
    EXPECT_EQ(module.GetOutputHalf(), nullptr);
}
