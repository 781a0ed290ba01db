// "TL FileDialog" through a scripted dialog: one dialog per release of the button that
// writes its "Trigger", none for a repeated release, the save form while "Save Mode" is
// true, and the chosen name written back into what "File Name" observes (a cancel leaves it).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/AskForFile.h"
#include "modulepanels/ui_file_dialog.h"

namespace {

struct dialog_call {
    bool open;
    std::u16string extension;
    std::u16string proposal;
};
std::vector<dialog_call> g_calls;
std::u16string g_answer;  // empty: the user cancels

// Answers at once (the desktop's dialog answers later, through the instance's GUI queue).
void scripted_dialog(const file_question& question, file_answer_fn answered) {
    g_calls.push_back({question.open, question.extension, question.proposal});
    answered(g_answer);
}

struct dialog_rig {
    ui_file_dialog dialog;
    variable<std::u16string, MetaData_none> name{u"song.mid"};
    variable<std::u16string, MetaData_none> extension{u"mid"};
    variable<bool, MetaData_none> save_mode{false};
    struct button : control_std<bool, MetaData_none> {
    } trigger;  // the button joined to "Trigger": it writes the pin
    dialog_rig() {
        auto in = [&](int index) { return dynamic_cast<generic_control*>(dialog.GetPin(index)); };
        EXPECT_TRUE(in(ui_file_dialog::PN_FILE_NAME)->Attach(&name));
        EXPECT_TRUE(in(ui_file_dialog::PN_FILE_EXTENSION)->Attach(&extension));
        EXPECT_TRUE(in(ui_file_dialog::PN_SAVE_MODE)->Attach(&save_mode));
        EXPECT_TRUE(
            trigger.Attach(dynamic_cast<generic_feature*>(dialog.GetPin(ui_file_dialog::PN_TRIGGER))));
        g_calls.clear();
        SetAskForFile(&scripted_dialog);
    }
    ~dialog_rig() { SetAskForFile(nullptr); }
};

TEST(FileDialogModule, OneDialogPerReleaseInTheFormOfTheSaveMode) {
    const struct {
        std::vector<bool> writes;  // what the button writes into "Trigger", in order
        bool save;
        std::u16string answer;
        int dialogs;
        std::u16string name_after;
    } cases[] = {
        {{true, false}, false, u"tune.mid", 1, u"tune.mid"},
        {{true, false}, true, u"out/take 2.mid", 1, u"out/take 2.mid"},
        {{true, false}, false, u"", 1, u"song.mid"},                 // cancelled
        {{false}, false, u"tune.mid", 0, u"song.mid"},               // false when already false
        {{true}, false, u"tune.mid", 0, u"song.mid"},                // pressed, not released
        {{true, false, false}, false, u"tune.mid", 1, u"tune.mid"},  // a repeated release
        {{true, false, true, false}, false, u"x.mid", 2, u"x.mid"},  // two clicks
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(i);
        dialog_rig r;
        r.save_mode.SetValue(c.save, nullptr);
        g_answer = c.answer;
        for (bool w : c.writes) r.trigger.SetValue(w);
        ASSERT_EQ(static_cast<int>(g_calls.size()), c.dialogs);
        for (const dialog_call& call : g_calls) {
            EXPECT_EQ(call.open, !c.save);
            EXPECT_EQ(call.extension, u"mid");
        }
        if (c.dialogs > 0) {
            EXPECT_EQ(g_calls.front().proposal, u"song.mid");
        }
        EXPECT_EQ(r.name.GetValue(), c.name_after);
    }
}

TEST(FileDialogModule, IsAnInvisibleObjectWithFourPins) {
    ui_file_dialog d;
    EXPECT_TRUE(d.GetRect().IsEmpty());
    EXPECT_EQ(d.GetMinimumSize().cx, 0);
    EXPECT_EQ(d.CalcLayout(100, 100).cy, 0);
    sdk2_plug_record record;
    ASSERT_TRUE(ui_file_dialog::PinInfo(2, record));
    EXPECT_EQ(std::u16string(record.name), u"Trigger");
    EXPECT_EQ(record.direction, DR_OUT);
    EXPECT_FALSE(ui_file_dialog::PinInfo(4, record));
}

}  // namespace
