/*
 * Exercises the link between a Notifier and its clients, and two kinds of code built on it:
 * parameters that show their value as text or as a position from 0 to 1, and watchers that turn a
 * parameter's codes into widget calls. Each link is held on both sides, so the tests look at
 * GetClients and GetNotifiers after a detach. Clients may leave or remove one another during a
 * broadcast, and either side may be destroyed first; a notifier being destroyed sends code 8 to
 * its clients.
 */
#include "document/values/Notifier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "document/values/ParamWatcher.h"
#include "document/values/generic_parameter.h"

namespace {

// A client that logs what it hears and can act from inside a broadcast.
class logging_client : public Notifiable {
public:
    logging_client(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {}
    // Logs before it acts, so a call is recorded even when the client detaches itself in it.
    void OnNotify(Notifier* notifier, int32_t code, int32_t data) override {
        log_->push_back(name_ + ":" + std::to_string(code) + "/" + std::to_string(data));
        if (detach_self_on != 0 && code == detach_self_on) notifier->RemoveClient(this);
        // Runs for each code heard, so RemoveClient may be called again for a client that has
        // already gone.
        if (detach_other != nullptr) notifier->RemoveClient(detach_other);
        if (code == 8 && detach_on_going_away) notifier->RemoveClient(this);
    }
    // The code on which this client leaves; 0 means it stays, so code 0 itself cannot be used as
    // the trigger.
    int32_t detach_self_on = 0;
    Notifiable* detach_other = nullptr;
    // Set to false for a client that ignores code 8 and leaves the detaching to the notifier.
    bool detach_on_going_away = true;

private:
    std::vector<std::string>* log_;
    std::string name_;
};

TEST(NotifierTest, BroadcastSurvivesDetachingDuringIt) {
    std::vector<std::string> log;
    Notifier notifier;
    logging_client a(&log, "a"), b(&log, "b"), c(&log, "c");
    notifier.AddClient(&a);
    notifier.AddClient(&b);
    notifier.AddClient(&c);

    a.detach_self_on = 31;  // a leaves during its call: b must not be skipped
    notifier.Notify(31, 1);
    EXPECT_EQ(log, (std::vector<std::string>{"a:31/1", "b:31/1", "c:31/1"}));
    EXPECT_EQ(a.GetNotifiers().size(), 0u);

    log.clear();
    b.detach_other = &c;  // b detaches c before c's turn: c is not told
    // Client a left in the first broadcast. Now b logs its call and then removes c, whose turn has
    // not come, so the log holds b alone and one client remains.
    notifier.NotifyAttached(37, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"b:37/0"}));
    EXPECT_EQ(notifier.GetClients().size(), 1u);
    EXPECT_TRUE(c.GetNotifiers().empty());
}

TEST(NotifierTest, AttachTwiceHearsTwiceAndRemoveDetachesOne) {
    std::vector<std::string> log;
    Notifier notifier;
    logging_client a(&log, "a"), stranger(&log, "s");
    notifier.AddClient(&a);
    notifier.AddClient(&a);
    // Each AddClient makes its own link, so a client added twice is called twice for one
    // broadcast. RemoveClient then takes away one link on both sides and leaves the other.
    notifier.Notify(38, 0);
    EXPECT_EQ(log.size(), 2u);
    notifier.RemoveClient(&a);
    EXPECT_EQ(notifier.GetClients().size(), 1u);
    EXPECT_EQ(a.GetNotifiers().size(), 1u);

    Notifier other;
    other.AddClient(&stranger);
    notifier.RemoveClient(&stranger);  // not attached here: neither side changes
    EXPECT_EQ(stranger.GetNotifiers().size(), 1u);
    EXPECT_EQ(other.GetClients().size(), 1u);
}

TEST(NotifierTest, DestructionDrainsLastFirstEvenWhenAClientDoesNotDetach) {
    std::vector<std::string> log;
    logging_client a(&log, "a"), stubborn(&log, "s");
    stubborn.detach_on_going_away = false;
    {
        Notifier notifier;
        notifier.AddClient(&a);
        notifier.AddClient(&stubborn);
    }  // must end: the stubborn client is detached for it
    // The client added last hears code 8 first, and the one that does not detach hears it once,
    // not over and over.
    EXPECT_EQ(log, (std::vector<std::string>{"s:8/0", "a:8/0"}));
    EXPECT_TRUE(a.GetNotifiers().empty());
    EXPECT_TRUE(stubborn.GetNotifiers().empty());
}

TEST(NotifierTest, ClientDestructionDetachesFromEveryNotifier) {
    std::vector<std::string> log;
    // The notifiers outlive the client, which has one link to n1 and two to n2; its destructor
    // must drop all three, the duplicate included.
    Notifier n1, n2;
    {
        logging_client a(&log, "a");
        n1.AddClient(&a);
        n2.AddClient(&a);
        n2.AddClient(&a);
    }
    EXPECT_TRUE(n1.GetClients().empty());
    EXPECT_TRUE(n2.GetClients().empty());
}

// A parameter whose value text, datatype and list the tests choose.
class test_parameter : public generic_parameter {
public:
    test_parameter(int32_t datatype, std::u16string value, std::u16string list = {})
        : datatype_(datatype), value_(std::move(value)), list_(std::move(list)) {}
    std::u16string ExtraText1() override { return {}; }
    bool ExtraBool1() override { return false; }
    bool ExtraBool2() override { return false; }
    bool IsEditable() override { return true; }
    std::u16string GetValueText() override { return value_; }
    void SetValueFromText(const std::u16string& text) override {
        // Counts writes, so a test can tell a value that was never written from one written back
        // unchanged.
        ++sets;
        value_ = text;
    }
    std::u16string GetName() override { return u"p"; }
    void SetName(const std::u16string&) override {}
    int32_t GetDatatype() override { return datatype_; }
    std::u16string GetEnumListText() override { return list_; }
    std::u16string GetHint() override { return {}; }
    std::u16string ExtraText2() override { return {}; }
    bool ExtraBool3() override { return false; }

    int sets = 0;

private:
    int32_t datatype_;
    std::u16string value_;
    std::u16string list_;
};

TEST(GenericParameterTest, TextsAndNormalisedValuesByDatatype) {
    // In "a,b,c" the entries count from 0, so value 1 sits halfway at 0.5. In "x=5,y" the y
    // follows on as 6, the last entry, so 6 gives 1.0. In "range 1,5" the value 3 gives (3 - 1) /
    // (5 - 1) = 0.5. A value outside the list, such as 7, gives position 0 and an empty text. A
    // bool becomes true only above 0.5: 0.5 itself is false and 0.51 is true.
    const struct {
        int32_t datatype;
        const char16_t* value;
        const char16_t* list;
        float normalized;
        const char16_t* display;
        float position;             // for NormalizedToText and SetNormalized
        const char16_t* pos_text;   // NormalizedToText(position)
        const char16_t* set_value;  // value text after SetNormalized(position); null: unchanged
    } cases[] = {
        // enum
        {0, u"1", u"a,b,c", 0.5f, u"b", 1.0f, u"c", u"2"},
        {0, u"2", u"a,b,c", 1.0f, u"c", 0.5f, u"b", u"1"},
        {0, u"7", u"a,b,c", 0.0f, u"", 0.0f, u"a", u"0"},
        {0, u"6", u"x=5,y", 1.0f, u"y", 0.49f, u"x", u"5"},
        {0, u"3", u"range 1,5", 0.5f, u"3", 0.999f, u"5", u"5"},
        {0, u"0", u"solo", 0.0f, u"solo", 1.0f, u"solo", u"0"},
        {0, u"0", u"", 0.0f, u"", 1.0f, u"", nullptr},
        // double (0..10)
        {3, u"5", u"", 0.5f, u"5", 0.9f, u"5", nullptr},
        // bool: only "1" is true
        {4, u"1", u"", 1.0f, u"true", 0.51f, u"true", u"1"},
        {4, u"true", u"", 0.0f, u"false", 0.5f, u"false", u"0"},
        {4, u"0", u"", 0.0f, u"false", 0.2f, u"false", u"0"},
        // float, int, text: no normalised form
        {6, u"3.5", u"", 0.0f, u"3.5", 0.3f, u"3.5", nullptr},
        {8, u"12", u"", 0.0f, u"12", 1.0f, u"12", nullptr},
        {1, u"hello", u"", 0.0f, u"hello", 0.7f, u"hello", nullptr},
    };
    for (const auto& c : cases) {
        // The row index comes from the address of c within the array, so c must stay a reference;
        // with a copy the subtraction would have no meaning.
        SCOPED_TRACE(testing::Message() << "datatype " << c.datatype << " index " << (&c - cases));
        test_parameter parameter(c.datatype, c.value, c.list);
        // The reads come before SetNormalized because that may change the value they depend on: in
        // the first row it goes from 1 to 2.
        EXPECT_FLOAT_EQ(parameter.GetNormalized(), c.normalized);
        EXPECT_EQ(parameter.GetDisplayText(), std::u16string(c.display));
        EXPECT_EQ(parameter.NormalizedToText(c.position), std::u16string(c.pos_text));
        parameter.SetNormalized(c.position);
        if (c.set_value != nullptr) {
            EXPECT_EQ(parameter.GetValueText(), std::u16string(c.set_value));
        } else {
            // An unchanged text alone would not prove that nothing was written, so the count of
            // writes is checked as well. This covers the datatypes whose position can be shown but
            // not set, and the enum with an empty list.
            EXPECT_EQ(parameter.sets, 0);
            EXPECT_EQ(parameter.GetValueText(), std::u16string(c.value));
        }
    }
}

TEST(GenericParameterTest, OutOfRangePositionsAndBounds) {
    test_parameter parameter(0, u"0", u"a,b,c");
    // Positions outside 0 to 1 are held to the ends: -3 selects the first entry, and 7 below gives
    // the text of the last.
    parameter.SetNormalized(-3.0f);
    EXPECT_EQ(parameter.GetValueText(), u"0");
    EXPECT_EQ(parameter.NormalizedToText(7.0f), u"c");
    // NaN compares false with every bound, so it needs a case of its own; the value must still be
    // a valid entry afterwards.
    parameter.SetNormalized(std::nanf(""));
    EXPECT_EQ(parameter.GetValueText(), u"0");
    // A plain list of three entries runs from 0 to 2, while a range reports the ends written in
    // its text, here 3 and 9.
    EXPECT_EQ(parameter.GetMinimum(), 0);
    EXPECT_EQ(parameter.GetMaximum(), 2);
    test_parameter range(0, u"4", u"range 3,9");
    EXPECT_EQ(range.GetMinimum(), 3);
    EXPECT_EQ(range.GetMaximum(), 9);
    EXPECT_EQ(range.OptionInt1(), -1);
    EXPECT_EQ(range.CreateCustomEditor(), nullptr);
}

// A widget that logs its watcher calls.
class test_widget : public ParamWatcher {
public:
    explicit test_widget(std::vector<std::string>* log) : log_(log) {}
    void OnParamValueChanged() override { log_->push_back("value"); }
    void OnParamEnumListChanged() override { log_->push_back("list"); }
    void OnParamEditableChanged() override { log_->push_back("editable"); }

private:
    std::vector<std::string>* log_;
};

TEST(ParamWatcherTest, RelaysCodesAndSurvivesEitherSideGoingFirst) {
    std::vector<std::string> log;
    auto parameter = std::make_unique<test_parameter>(8, u"1");
    {
        test_widget widget(&log);
        widget.SetParameter(parameter.get());
        parameter->NotifyValueChanged();
        parameter->NotifyValueChanged(1);
        parameter->NotifyEnumListChanged();
        parameter->NotifyEditableChanged();
        parameter->Notify(99, 0);
        // The first "value" comes from SetParameter, which shows the current value at once, and
        // the other two from NotifyValueChanged with and without an argument. Code 99 leads to no
        // widget call.
        EXPECT_EQ(log, (std::vector<std::string>{"value", "value", "value", "list", "editable"}));
    }
    // The widget was destroyed first and must have detached itself, or the parameter would go on
    // notifying a dead object.
    EXPECT_TRUE(parameter->GetClients().empty());

    log.clear();
    test_widget widget(&log);
    widget.SetParameter(parameter.get());
    // Drops the "value" logged by SetParameter, so that anything found later can only come from
    // the parameter's destruction.
    log.clear();
    parameter.reset();  // code 8: the watcher forgets it without showing a value
    EXPECT_EQ(widget.GetParameter(), nullptr);
    EXPECT_TRUE(log.empty());
}

}  // namespace
