// The patch automator's panel pieces: the relays of "TL Patch Automator"'s panel object
// between the container's host controls and the widgets wired to it (program stepping that
// stays within 0..127 and acts on release, the file and copy commands as pulses, the channel
// list), and the frame whose automator the widgets inside it find.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/values/GuiPin.h"
#include "modulepanels/CPatchSelDecorator.h"
#include "modulepanels/PatchAutomationDecorator_ui.h"
#include "panel/CTessaLoomViewBase.h"
#include "panel/control_frame_grab.h"

namespace {

using self = CPatchSelDecorator;

// A host control's value as the panel object's inputs observe it, recording every write.
template <typename T>
struct host_value : variable<T, MetaData_none> {
    std::vector<T> writes;
    void OnValueChanged() override { writes.push_back(this->GetValue()); }
};

// A widget on one of the panel object's outputs.
template <typename T>
struct widget : control_std<T, MetaData_none> {
    bool Watch(IGuiPin* pin) { return this->Attach(dynamic_cast<generic_feature*>(pin)); }
};

struct decorator_rig {
    CPatchSelDecorator decorator;
    host_value<int32_t> program, command;
    host_value<bool> up, down, copy;
    widget<int32_t> shown_program, file_list;
    decorator_rig() {
        auto in = [&](int index) { return dynamic_cast<generic_control*>(decorator.GetPin(index)); };
        EXPECT_TRUE(in(self::PN_PROGRAM_IN)->Attach(&program));
        EXPECT_TRUE(in(self::PN_COMMAND_IN)->Attach(&command));
        EXPECT_TRUE(in(self::PN_INCREMENT)->Attach(&up));
        EXPECT_TRUE(in(self::PN_DECREMENT)->Attach(&down));
        EXPECT_TRUE(in(self::PN_COPY_BUTTON)->Attach(&copy));
        EXPECT_TRUE(shown_program.Watch(decorator.GetPin(self::PN_PROGRAM_OUT)));
        EXPECT_TRUE(file_list.Watch(decorator.GetPin(self::PN_FILE_DROPDOWN)));
        program.writes.clear();
        command.writes.clear();
    }
    // A button press and release on "I" (up) or "D" (down).
    void Click(host_value<bool>& button) {
        button.SetValue(true, nullptr);
        button.SetValue(false, nullptr);
    }
};

TEST(PatchSelDecorator, StepsTheProgramOnReleaseWithinZeroTo127) {
    const struct {
        int32_t program;
        bool up;
        std::vector<int32_t> written;
    } cases[] = {
        {5, true, {6}}, {5, false, {4}}, {127, true, {}}, {0, false, {}}, {126, true, {127}}, {1, false, {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.program) + (c.up ? " up" : " down"));
        decorator_rig r;
        r.program.SetValue(c.program, nullptr);
        EXPECT_EQ(r.shown_program.GetValue(), c.program) << "the output follows the host control";
        r.program.writes.clear();
        host_value<bool>& button = c.up ? r.up : r.down;
        button.SetValue(true, nullptr);
        EXPECT_TRUE(r.program.writes.empty()) << "holding the button down changes nothing";
        button.SetValue(false, nullptr);
        EXPECT_EQ(r.program.writes, c.written);
        if (!c.written.empty()) {
            EXPECT_EQ(r.shown_program.GetValue(), c.written.back());
        }
    }
}

TEST(PatchSelDecorator, FileAndCopyCommandsArePulsesAndCopyNeedsAView) {
    decorator_rig r;
    // Choosing "Save Inst" (3) in a list joined to "File Dropdown".
    r.file_list.SetValue(3);
    EXPECT_EQ(r.command.writes, (std::vector<int32_t>{3, 0}));

    // Outside any view a released copy button sends nothing.
    r.command.writes.clear();
    r.Click(r.copy);
    EXPECT_TRUE(r.command.writes.empty());

    // Inside a view: 1 (the program copy dialog), then 0.
    decorator_rig in_view;
    CTessaLoomViewVST view;
    view.AddChild(&in_view.decorator);
    in_view.Click(in_view.copy);
    EXPECT_EQ(in_view.command.writes, (std::vector<int32_t>{1, 0}));
    view.RemoveChild(&in_view.decorator);
}

TEST(PatchSelDecorator, RelaysTextsAndChannelsBothWays) {
    CPatchSelDecorator d;
    widget<std::u16string> channels;
    ASSERT_TRUE(channels.Watch(d.GetPin(self::PN_CHANNEL_LIST)));
    EXPECT_EQ(channels.GetValue(), u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16");

    host_value<int32_t> channel_in;
    host_value<std::u16string> name_in;
    widget<int32_t> channel_list;
    widget<std::u16string> name_field;
    ASSERT_TRUE(dynamic_cast<generic_control*>(d.GetPin(self::PN_CHANNEL_IN))->Attach(&channel_in));
    ASSERT_TRUE(dynamic_cast<generic_control*>(d.GetPin(self::PN_PROGRAM_NAME_IN))->Attach(&name_in));
    ASSERT_TRUE(channel_list.Watch(d.GetPin(self::PN_CHANNEL_OUT)));
    ASSERT_TRUE(name_field.Watch(d.GetPin(self::PN_PROGRAM_NAME_OUT)));
    channel_in.SetValue(-1, nullptr);
    name_in.SetValue(u"Bright", nullptr);
    EXPECT_EQ(channel_list.GetValue(), -1);
    EXPECT_EQ(name_field.GetValue(), u"Bright");
    channel_list.SetValue(16);  // the user picks channel 16
    name_field.SetValue(u"Soft");
    EXPECT_EQ(channel_in.GetValue(), 16);
    EXPECT_EQ(name_in.GetValue(), u"Soft");
    EXPECT_EQ(channel_in.writes, (std::vector<int32_t>{-1, 16}));

    // The pin table: sixteen pins, nothing past them.
    sdk2_plug_record record;
    ASSERT_TRUE(self::PinInfo(13, record));
    EXPECT_EQ(std::u16string(record.name), u"PatchCommands");
    EXPECT_EQ(std::u16string(record.special_text), u"{FT_ENUM_LIST}");
    EXPECT_FALSE(self::PinInfo(16, record));
}

struct no_parameters_host : IGuiHost {
    int clients = 0;
    int32_t AddGuiClient(IPluginGui*) override { return ++clients, 0; }
    int32_t RemoveGuiClient(IPluginGui*) override { return --clients, 0; }
    int32_t GetParameter(int32_t, IGuiHostParameter** p) override {
        *p = nullptr;
        return -1;
    }
};

TEST(PatchAutomationDecorator, WidgetsInsideFindTheFramesAutomatorAndOthersNone) {
    no_parameters_host host;
    {
        PatchAutomationDecorator_ui frame(&host);
        EXPECT_EQ(host.clients, 1);
        auto* inner = new control_frame_grab(nullptr, RECT{0, 0, 30, 20});
        frame.AddOwnedChild(inner);
        EXPECT_EQ(frame.GetChild(), inner);
        auto* widget = new CPatchSelDecorator();
        inner->AddOwnedChild(widget);
        EXPECT_EQ(FindGuiPatchAutomator(&frame), &frame.Automator());
        EXPECT_EQ(FindGuiPatchAutomator(widget), &frame.Automator());
        CPatchSelDecorator outside;
        EXPECT_EQ(FindGuiPatchAutomator(&outside), nullptr);

        // The frame places its child at its own origin and takes the child's size.
        frame.SetRect(RECT{10, 10, 110, 60});
        EXPECT_EQ(inner->GetRect(), (RECT{0, 0, 100, 50}));
    }
    EXPECT_EQ(host.clients, 0) << "the automator left its host";
}

}  // namespace
