/*
 * Checks the GUI pins: the raw byte form of each datatype, the binding of inputs to outputs, and
 * who hears of a change in what order. Delegates and recording controls write into one shared log;
 * since attaching notifies too, tests clear the log after the attach and then compare its exact
 * contents. Scalar pins hold one value and report voice 0 whatever voice is passed, while array
 * pins keep a separate value for each voice from 0 to 127. A value can enter through SetValue,
 * SetValueRaw or a default text, and the route decides who is told.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "document/values/ClassFactory.h"
#include "document/values/GuiPin.h"
#include "document/values/HasGuiPins.h"
#include "recording_control.h"

namespace {

// Records every delegate call as "name:update<voice>" or "name:disconnect".
class recording_delegate : public IGuiPinUpdateDelegate {
public:
    // The log must outlive the delegate. The answer is what OnDisconnect returns: true ends the
    // round, so delegates added later are not asked.
    recording_delegate(std::vector<std::string>* log, std::string name, bool answer = false)
        : log_(log), name_(std::move(name)), answer_(answer) {}
    void OnUpdate(int32_t voice) override { log_->push_back(name_ + ":update" + std::to_string(voice)); }
    bool OnDisconnect() override {
        log_->push_back(name_ + ":disconnect");
        return answer_;
    }

private:
    std::vector<std::string>* log_;
    std::string name_;
    bool answer_;
};

// Copies the pin's value into a vector and frees the block, which GetValueRaw allocates for its
// caller.
std::vector<uint8_t> raw_of(IGuiPin& pin, int32_t voice = 0) {
    void* block = nullptr;
    int32_t size = -1;
    pin.GetValueRaw(&block, &size, voice);
    std::vector<uint8_t> bytes(static_cast<const uint8_t*>(block), static_cast<const uint8_t*>(block) + size);
    std::free(block);
    return bytes;
}

// Copies the object's memory, so T must be trivially copyable; a text has to be turned into bytes
// from its characters, as the datatype 1 case below does.
template <typename T>
std::vector<uint8_t> bytes_of(const T& value) {
    std::vector<uint8_t> bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

// Raw forms per datatype code: the pin made by the factory takes the bytes and gives
// them back unchanged, with the stated size.
TEST(GuiPins, RawFormsByDatatype) {
    // Three UTF-16 units of two bytes each, hence the raw size of 6 in the table.
    const std::u16string text = u"h\u00e9!";
    const struct {
        int32_t datatype;
        std::vector<uint8_t> raw;
        int32_t size;
    } cases[] = {
        {8, bytes_of<int32_t>(-123456), 4},
        {0, bytes_of<int32_t>(3), 4},  // enum pins are int pins
        {6, bytes_of<float>(0.75f), 4},
        {3, bytes_of<double>(-2.5e10), 8},
        {4, {1}, 1},
        {1,
         std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(text.data()),
                              reinterpret_cast<const uint8_t*>(text.data()) + 6),
         6},
        {10, {0, 255, 7, 9, 1}, 5},
    };
    for (const auto& c : cases) {
        for (int32_t direction : {gui_pin_direction::output, gui_pin_direction::input}) {
            const ClassFactory* factory = GetClassFactory(c.datatype);
            ASSERT_NE(factory, nullptr) << c.datatype;
            // The factory hands over a new pin that the caller must delete, so it goes straight
            // into a unique_ptr.
            std::unique_ptr<IGuiPin> pin(factory->Create(direction, false));
            EXPECT_EQ(pin->GetDirection(), direction);
            // Datatype 0 shares the factory of datatype 8, so a pin made for 0 reports 8.
            EXPECT_EQ(pin->GetDatatype(), c.datatype == 0 ? 8 : c.datatype);
            if (direction == gui_pin_direction::input) pin->SetDefaultFromText(u"");  // private default
            // An input keeps no value of its own and writes into what it is bound to, which is why
            // it needs its private default first.
            pin->SetValueRaw(c.raw.data(), static_cast<int32_t>(c.raw.size()), 0);
            std::vector<uint8_t> back = raw_of(*pin);
            EXPECT_EQ(static_cast<int32_t>(back.size()), c.size) << c.datatype;
            EXPECT_EQ(back, c.raw) << c.datatype;
        }
    }
}

TEST(GuiPins, FactoryTable) {
    // A code without a factory gives null, negative and large codes included, so callers must
    // check before they call Create.
    for (int32_t code : {2, 5, 7, 9, 11, -1, 1000}) EXPECT_EQ(GetClassFactory(code), nullptr) << code;
    EXPECT_EQ(GetClassFactory(0), GetClassFactory(8));
    std::unique_ptr<IGuiPin> array_out(GetClassFactory(6)->Create(1, true));
    std::unique_ptr<IGuiPin> array_in(GetClassFactory(6)->Create(7, true));  // not 1: input
    // The static type is just IGuiPin, so the casts are what shows that both the direction and the
    // array flag were followed.
    EXPECT_NE(dynamic_cast<GuiArrayPinOut<float>*>(array_out.get()), nullptr);
    EXPECT_NE(dynamic_cast<GuiArrayPinIn<float>*>(array_in.get()), nullptr);
}

TEST(GuiPins, ShortOrEmptyBlocksAreRefusedSafely) {
    GuiPinOut<double> out;
    // A null block is refused even though the size of 8 is right for a double; the next call has a
    // valid block but 4 bytes where 8 are needed. Both leave the value at 0.0.
    out.SetValueRaw(nullptr, 8, 0);
    const float too_short = 1.0f;
    out.SetValueRaw(&too_short, 4, 0);
    EXPECT_EQ(out.GetValue(), 0.0);
    GuiPinOut<std::u16string> text;
    text.SetValueRaw(u"abc", 6, 0);
    text.SetValueRaw(u"x", -2, 0);  // size 0 or less: empty text
    EXPECT_EQ(text.GetValue(), u"");
}

TEST(GuiPins, OutputSetValueRawTellsListenersNotDelegatesDefaultTellsBoth) {
    std::vector<std::string> log;
    GuiPinOut<int32_t> out;
    out.AddDelegate(new recording_delegate(&log, "d"));
    recording_control<int32_t> listener(&log, "l");
    ASSERT_TRUE(listener.Attach(&out));
    log.clear();

    const int32_t five = 5;
    // A scalar pin has no voices, so the 17 makes no difference. The delegate stays silent because
    // this write comes from the owner's side.
    out.SetValueRaw(&five, 4, 17);
    EXPECT_EQ(log, (std::vector<std::string>{"l:value"}));

    log.clear();
    // Parsing skips the leading blanks and stops at the first character that is not a digit, so
    // this text gives 42. Here the delegate hears the change too, ahead of the listener.
    out.SetDefaultFromText(u"  42xyz");
    EXPECT_EQ(out.GetValue(), 42);
    EXPECT_EQ(log, (std::vector<std::string>{"d:update0", "l:value"}));
}

// A listener that sets the pin again from inside the pin's own notification.
class resetting_control : public control_std<int32_t, MetaData_none> {
public:
    void OnFeatureValueChanged() override {
        ++calls;
        // Adding 100 makes a nested set visible: if it were taken, the value checked by the test
        // would be 100 too high. The null setter means that no control is left out of the
        // notification.
        feature_->SetValue(GetValue() + 100, nullptr);
    }
    int calls = 0;
};

TEST(GuiPins, SetFromInsideOwnNotificationIsIgnored) {
    GuiPinOut<int32_t> out;
    resetting_control resetter;
    // The attach notification already sets the pin once (from outside any set on it).
    ASSERT_TRUE(resetter.Attach(&out));
    // Read back and not assumed to be 0, since the set made during the attach has already moved
    // the value.
    const int32_t start = out.GetValue();
    resetter.calls = 0;
    // If the nested set were taken the value would be start + 101, and a second notification would
    // raise calls to 2.
    out.SetValue(start + 1, nullptr);
    EXPECT_EQ(out.GetValue(), start + 1);
    EXPECT_EQ(resetter.calls, 1);
    // A set from the owner's side is guarded in the same way as SetValue.
    out.SetValueFromOwner(start + 2);
    EXPECT_EQ(out.GetValue(), start + 2);
    EXPECT_EQ(resetter.calls, 2);
}

// The pin's owner as a patch parameter answers a set: it takes the value fitted to 0..10 and
// writes the value taken back into the pin from inside the set (as the patch automator does).
class clamping_owner_delegate : public IGuiPinUpdateDelegate {
public:
    explicit clamping_owner_delegate(GuiPinOut<float>* pin) : pin_(pin) {}
    void OnUpdate(int32_t) override {
        const float taken = std::min(pin_->GetValue(), 10.0f);
        // This write also comes from inside a set, yet unlike a nested SetValue it is taken. For
        // 50 it changes the pin to 10; for 5 it writes the same value back and changes nothing.
        pin_->SetValueRaw(&taken, 4, 0);
    }
    bool OnDisconnect() override { return false; }

private:
    GuiPinOut<float>* pin_;
};

// A value the owner takes otherwise reaches every listener, the control that set it last;
// a value taken as asked tells the setter nothing (the echo rule).
TEST(GuiPins, OwnersAnswerToASetReachesEveryListenerTheSetterToo) {
    const struct {
        float asked, taken;
        std::vector<std::string> told;
    } kCases[] = {{50.0f, 10.0f, {"other:value", "setter:value"}}, {5.0f, 5.0f, {"other:value"}}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.asked);
        std::vector<std::string> log;
        GuiPinOut<float> out;
        out.AddDelegate(new clamping_owner_delegate(&out));
        recording_control<float> setter(&log, "setter"), other(&log, "other");
        ASSERT_TRUE(setter.Attach(&out));
        ASSERT_TRUE(other.Attach(&out));
        log.clear();
        // For 50 the pin changes twice, to 50 and then to 10, but other is told once. The setter
        // follows it although it was attached first, because it is told only when the value
        // differs from what it asked.
        setter.SetValue(c.asked);
        EXPECT_EQ(out.GetValue(), c.taken);
        EXPECT_EQ(log, c.told);
    }
}

TEST(GuiPins, InputSetValueRawTellsOwnDelegatesOnce) {
    std::vector<std::string> log;
    GuiPinOut<float> out;
    GuiPinIn<float> in;
    in.AddDelegate(new recording_delegate(&log, "in"));
    out.AddDelegate(new recording_delegate(&log, "out"));
    ASSERT_TRUE(in.Attach(&out));
    log.clear();
    const float value = 2.5f;
    // The input writes through to the output it is bound to, whose delegate hears it first; the
    // change then comes back to the input's own delegate. Both are scalar, so voice 3 arrives as
    // voice 0.
    in.SetValueRaw(&value, 4, 3);
    EXPECT_EQ(out.GetValue(), 2.5f);
    EXPECT_EQ(log, (std::vector<std::string>{"out:update0", "in:update0"}));
    log.clear();
    in.SetValueRaw(&value, 4, 3);  // unchanged: nobody
    EXPECT_TRUE(log.empty());
}

TEST(GuiPins, InputDefaultTextUsesPrivateVariableUntilBoundElsewhere) {
    std::vector<std::string> log;
    auto in = std::make_unique<GuiPinIn<std::u16string>>();
    in->AddDelegate(new recording_delegate(&log, "in"));
    // Nothing is bound yet, so the input creates a private variable holding the text and binds
    // itself to it, which is why IsBound is true without an output.
    in->SetDefaultFromText(u"hello");
    EXPECT_TRUE(in->IsBound());
    // Five characters of two bytes each make 10 bytes.
    EXPECT_EQ(raw_of(*in).size(), 10u);
    EXPECT_EQ(in->GetValue(), u"hello");
    EXPECT_EQ(log, (std::vector<std::string>{"in:update0"}));

    in->SetDefaultFromText(u"again");  // bound: sets the private variable, delegates hear it
    EXPECT_EQ(in->GetValue(), u"again");
    EXPECT_EQ(log.size(), 2u);

    GuiPinOut<std::u16string> out;
    out.SetDefaultFromText(u"out");
    ASSERT_TRUE(in->Attach(&out));  // the private variable goes (LSan checks)
    EXPECT_EQ(in->GetValue(), u"out");
    // The input goes first here and must take itself off the output's listener list, or the output
    // would later notify a deleted pin.
    in.reset();
    EXPECT_FALSE(out.HasListeners());
}

TEST(GuiPins, DisconnectReachesDelegatesUntilOneAnswersTrue) {
    std::vector<std::string> log;
    auto out = std::make_unique<GuiPinOut<bool>>();
    out->AddDelegate(new recording_delegate(&log, "o1", true));
    out->AddDelegate(new recording_delegate(&log, "o2"));
    GuiPinIn<bool> in1, in2;
    in1.AddDelegate(new recording_delegate(&log, "i1"));
    ASSERT_TRUE(in1.Attach(out.get()));
    ASSERT_TRUE(in2.Attach(out.get()));
    log.clear();
    in2.Disconnect();  // the output's RemoveListener: o1 answers true, o2 is not asked
    // LetGo after Disconnect must not add a second entry to the log.
    in2.LetGo();
    EXPECT_EQ(log, (std::vector<std::string>{"o1:disconnect"}));
    log.clear();
    out.reset();  // in1 lets go and tells its delegates
    EXPECT_EQ(log, (std::vector<std::string>{"i1:disconnect"}));
    EXPECT_FALSE(in1.IsBound());
}

TEST(GuiPins, MismatchedScalarPinsDoNotBind) {
    GuiPinOut<int32_t> out;
    out.SetDefaultFromText(u"4");
    GuiPinIn<float> in;
    // Pins of different value types are refused and nothing is converted: the 4 does not become
    // 4.0f, and the input stays unbound and reads 0.
    EXPECT_FALSE(in.Attach(&out));
    EXPECT_FALSE(in.IsBound());
    EXPECT_EQ(in.GetValue(), 0.0f);
}

TEST(GuiArrayPins, PerVoiceValuesAndNotifications) {
    std::vector<std::string> log;
    GuiArrayPinOut<int32_t> out;
    out.AddDelegate(new recording_delegate(&log, "out"));
    GuiArrayPinIn<int32_t> in1, in2;
    in1.AddDelegate(new recording_delegate(&log, "a"));
    in1.AddDelegate(new recording_delegate(&log, "b"));
    in2.AddDelegate(new recording_delegate(&log, "c"));

    ASSERT_TRUE(in1.Attach(&out));
    ASSERT_EQ(log.size(), 256u);  // two delegates x 128 voices, voice-major
    EXPECT_EQ(log[0], "a:update0");
    EXPECT_EQ(log[1], "b:update0");
    EXPECT_EQ(log[2], "a:update1");
    EXPECT_EQ(log[255], "b:update127");
    // This attach logs 128 entries of its own, one for each voice of delegate c, so the log is
    // cleared afterwards.
    ASSERT_TRUE(in2.Attach(&out));
    log.clear();

    const int32_t seven = 7, zero = 0;
    // Each voice starts at 0, so writing 0 is no change.
    out.SetValueRaw(&zero, 4, 5);  // unchanged: nobody
    EXPECT_TRUE(log.empty());
    // The inputs are told in the order they were attached, and within an input its delegates in
    // the order they were added. The output's own delegate is missing because the write was made
    // on the output itself.
    out.SetValueRaw(&seven, 4, 5);
    EXPECT_EQ(log, (std::vector<std::string>{"a:update5", "b:update5", "c:update5"}));

    // Each voice holds its own value.
    const int32_t nine = 9;
    out.SetValueRaw(&nine, 4, 127);
    // Voice 5 still holds 7 after the write to voice 127, and voice 0 still has its starting
    // value.
    EXPECT_EQ(raw_of(in2, 5), bytes_of<int32_t>(7));
    EXPECT_EQ(raw_of(in2, 127), bytes_of<int32_t>(9));
    EXPECT_EQ(raw_of(out, 0), bytes_of<int32_t>(0));

    // An input's write: every input (itself too) hears a change, then the output's owner.
    log.clear();
    const int32_t eleven = 11;
    in2.SetValueRaw(&eleven, 4, 3);
    EXPECT_EQ(log, (std::vector<std::string>{"a:update3", "b:update3", "c:update3", "out:update3"}));
    log.clear();
    in2.SetValueRaw(&eleven, 4, 3);  // unchanged: only the owner hears it
    EXPECT_EQ(log, (std::vector<std::string>{"out:update3"}));

    // Voices outside 0..127 are refused.
    log.clear();
    out.SetValueRaw(&seven, 4, 128);
    out.SetValueRaw(&seven, 4, -1);
    in1.SetValueRaw(&seven, 4, 500);
    EXPECT_TRUE(log.empty());
    // Reading a voice out of range gives a zero value of the full four bytes and not an empty
    // block.
    EXPECT_EQ(raw_of(out, 128), bytes_of<int32_t>(0));
}

TEST(GuiArrayPins, UnattachedInputIsHarmless) {
    GuiArrayPinIn<std::u16string> in;
    EXPECT_FALSE(in.IsBound());
    // With no output bound there is nowhere to keep the text, so the write is dropped and voice 0
    // reads back as zero bytes long.
    in.SetValueRaw(u"ab", 4, 0);
    EXPECT_TRUE(raw_of(in, 0).empty());
    GuiPinOut<std::u16string> scalar;
    EXPECT_FALSE(in.Attach(&scalar));  // not an array output of the same type
    auto out = std::make_unique<GuiArrayPinOut<std::u16string>>();
    ASSERT_TRUE(in.Attach(out.get()));
    out->SetValueRaw(u"ab", 4, 2);
    EXPECT_EQ(raw_of(in, 2).size(), 4u);
    // The output goes first, so the input has to be unbound by it and must not keep a pointer to
    // it.
    out.reset();
    EXPECT_FALSE(in.IsBound());
}

// An owner that records each update as a pair of pin index and voice.
class pin_owner : public HasGuiPins {
public:
    void OnGuiPinUpdate(int32_t index, int32_t voice) override { updates.emplace_back(index, voice); }
    std::vector<std::pair<int32_t, int32_t>> updates;
};

TEST(HasGuiPinsTest, RegistrationAndOwnerDelegate) {
    pin_owner owner;
    auto* first = new GuiPinIn<int32_t>();
    auto* second = new GuiPinIn<int32_t>();
    owner.RegisterPin(3, first, true);
    owner.RegisterPin(3, second, true);  // index taken: the first stays
    EXPECT_EQ(owner.GetPin(3), first);
    EXPECT_EQ(owner.GetPin(4), nullptr);
    EXPECT_EQ(owner.GetPinCount(), 1);
    // The owner refused this pin, so it still belongs to the test; first was accepted and is not
    // deleted here.
    delete second;

    GuiPinOut<int32_t> out;
    // The delegate carries the index 3, which is how the owner learns which of its pins changed.
    first->AddDelegate(new GuiPinUpdateDelegate_C(&owner, 3));
    ASSERT_TRUE(first->Attach(&out));
    out.SetValue(8, nullptr);
    // The first pair comes from the attach and the second from the SetValue of 8.
    EXPECT_EQ(owner.updates, (std::vector<std::pair<int32_t, int32_t>>{{3, 0}, {3, 0}}));

    GuiPinOut<float> not_owned;
    not_owned.Register(&owner, 4, nullptr);
    EXPECT_EQ(owner.GetPin(4), &not_owned);  // left alone by the owner's destruction
}

}  // namespace
