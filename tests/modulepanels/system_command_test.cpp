// "System Command2" handing files to the desktop through a stand-in xdg-open on PATH that
// records the arguments it was given: the verbs that open, those reported as not supported,
// the files refused (outside the data folder, not regular, run rather than opened), the
// opener's failure reported in a message, and a name full of shell syntax passed as one
// argument that no shell ever reads.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "modulepanels/ui_system_command.h"
#include "platform/MessageBox.h"
#include "platform/PluginFolders.h"
#include "platform/Text.h"
#include "tests/modulepanels/gui_module_features.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using gui_test::VariableOf;

// Creates or truncates the file. The stream is a temporary that closes at the end of its
// statement, so the text is on disk before the mode changes. The mode replaces whatever the umask
// gave: by default owner read and write with no execute bit, which matters because an executable
// file is refused.
void write_file(const std::string& path, const std::string& text,
                fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
    std::ofstream(path) << text;
    fs::permissions(path, perms);
}

// A file that does not exist gives an empty string, not an error. Opened() and the wait for the
// process id both rely on that.
std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class SystemCommand2 : public ::testing::Test {
protected:
    void SetUp() override {
        // Everything lives under one root: plug/ is the data folder, bin/ goes on PATH, and the
        // opener's record "opened" sits beside them, so it never appears among the files being
        // opened.
        root_ = tl_test::ProcessTempDir() + "system_command/";
        // Clears what an aborted earlier run may have left; the opener appends to its record, so
        // an old one would add lines.
        fs::remove_all(root_);
        data_ = root_ + "plug/";
        bin_ = root_ + "bin/";
        fs::create_directories(data_ + "sub");
        fs::create_directories(bin_);
        // No file plug.so is created. The path alone has to make root_/plug/ the data folder that
        // the expected results are built on.
        platform::SetPluginBinaryPathForTests(platform::utf8_to_utf16(root_ + "plug.so"));
        // The stand-in opener: one line per argument, then the exit code the test chose.
        write_file(bin_ + "xdg-open",
                   "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"" + root_ +
                       "opened\"; done\n"
                       "exit $(cat \"" +
                       bin_ + "exit_code\")\n",
                   fs::perms::owner_all);
        // The script reads this file each time it runs, so a test changes the exit code by
        // rewriting it and leaves the script alone.
        write_file(bin_ + "exit_code", "0\n");
        // Copied into a string because the setenv below may invalidate the pointer getenv
        // returned.
        old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("PATH", (bin_ + ":" + old_path_).c_str(), 1);
        platform::set_message_box_echo(false);
        platform::clear_message_boxes();

        write_file(data_ + "notes.txt", "notes");
        write_file(data_ + "run.sh", "#!/bin/sh\n", fs::perms::owner_all);
        // Written without an execute bit, so its refusal cannot come from the check that stops
        // run.sh.
        write_file(data_ + "app.desktop", "[Desktop Entry]\n");
        write_file(data_ + "a;touch pwned $(id).txt", "x");
        write_file(root_ + "outside.txt", "outside");
        // The link's own path is inside the data folder but its target is not, so a check on the
        // path as written would let it through.
        fs::create_symlink(root_ + "outside.txt", data_ + "link.txt");
    }
    // PATH, the plug-in path and the message echo belong to the whole process, so they are put
    // back for the tests that follow.
    void TearDown() override {
        setenv("PATH", old_path_.c_str(), 1);
        platform::SetPluginBinaryPathForTests(u"");
        platform::set_message_box_echo(true);
        fs::remove_all(root_);
    }

    // Sets the name and the verb, then presses and releases the trigger.
    void Run(ui_system_command& module, const std::u16string& name, int16_t command) {
        gui_test::probe<std::u16string, MetaData_filename> file;
        gui_test::probe<int16_t, MetaData_enum> verb;
        gui_test::probe<bool, MetaData_none> trigger;
        // A failed ASSERT here returns from Run only. The calling test carries on with its own
        // checks.
        ASSERT_TRUE(file.Watch(VariableOf(module, ui_system_command::PN_FILENAME)));
        ASSERT_TRUE(verb.Watch(VariableOf(module, ui_system_command::PN_COMMAND)));
        ASSERT_TRUE(trigger.Watch(VariableOf(module, ui_system_command::PN_TRIGGER)));
        // Name and verb go in before the trigger, since the release acts on the values set by
        // then.
        file.SetValue(name);
        verb.SetValue(command);
        trigger.SetValue(true);
        EXPECT_FALSE(fs::exists(root_ + "opened")) << "a press opens nothing";
        trigger.SetValue(false);
        // Callers read the record and the messages as soon as this returns, so the opener must
        // have finished first.
        EXPECT_TRUE(module.WaitUntilIdle(5000));
    }
    // One entry per recorded line, and an empty list when the opener never ran. A name split by a
    // shell would show up as several entries.
    std::vector<std::string> Opened() {
        std::vector<std::string> lines;
        std::istringstream in(read_file(root_ + "opened"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // Each box adds at least its newline, so an empty result proves that no box was shown, not
    // even a blank one.
    std::string Messages() {
        std::string all;
        for (const auto& box : platform::recorded_message_boxes())
            all += platform::utf16_to_utf8(box.text) + "\n";
        return all;
    }

    std::string root_, data_, bin_, old_path_;
};

TEST_F(SystemCommand2, OpensOnlyRegularFilesInsideTheDataFolderThatTheDesktopOpens) {
    // The opener receives the resolved path. Resolving here as well keeps the comparison true when
    // the temp folder is itself reached through a link; canonical() drops the final slash, so it
    // is added back.
    const std::string canonical_data = fs::canonical(data_).string() + "/";
    const struct {
        const char16_t* name;
        // Position in the verb list checked in OnlyAFallingTriggerActs: 0 is the empty verb, 1
        // edit, 4 open, 5 print.
        int16_t command;
        std::string opened;   // the one argument the opener got; empty: not run
        std::string message;  // part of the message shown; empty: none
    } cases[] = {
        {u"notes.txt", 4, canonical_data + "notes.txt", ""},  // "open", relative
        {u"notes.txt", 0, canonical_data + "notes.txt", ""},  // the empty verb
        {u"sub\\..\\notes.txt", 4, "", "climb out of a folder"},
        {u"../outside.txt", 4, "", "climb out of a folder"},
        {u"notes.txt", 1, "", "\"edit\" is not supported on this platform"},
        {u"notes.txt", 5, "", "\"print\" is not supported on this platform"},
        {u"sub", 4, "", "not a regular file"},
        {u"missing.txt", 4, "", "no such file"},
        {u"", 4, "", "no file name was given"},
        {u"run.sh", 4, "", "executable file"},
        {u"app.desktop", 0, "", "desktop launcher"},
        {u"link.txt", 4, "", "only files inside the plug-in's data folder"},
        {u"a;touch pwned $(id).txt", 4, canonical_data + "a;touch pwned $(id).txt", ""},
    };
    const std::string outside_absolute = root_ + "outside.txt";
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::utf16_to_utf8(c.name) + " command " + std::to_string(c.command));
        // The record has to go before each case: the script appends to it, and Run expects it to
        // be absent while the trigger is down.
        fs::remove(root_ + "opened");
        platform::clear_message_boxes();
        ui_system_command module;
        Run(module, c.name, c.command);
        if (c.opened.empty()) {
            EXPECT_FALSE(fs::exists(root_ + "opened"));
        } else {
            // Compares the whole list, so an extra argument fails as surely as a wrong path.
            EXPECT_EQ(Opened(), std::vector<std::string>{c.opened});
        }
        if (c.message.empty()) {
            EXPECT_EQ(Messages(), "");
        } else {
            EXPECT_NE(Messages().find(c.message), std::string::npos) << Messages();
        }
    }
    // An absolute name outside the data folder.
    fs::remove(root_ + "opened");
    platform::clear_message_boxes();
    ui_system_command module;
    Run(module, platform::utf8_to_utf16(outside_absolute), 4);
    EXPECT_FALSE(fs::exists(root_ + "opened"));
    EXPECT_NE(Messages().find("only files inside the plug-in's data folder"), std::string::npos)
        << Messages();
    // The name with shell syntax in the table would make a shell create "pwned" in the working
    // folder, hence the relative path.
    EXPECT_FALSE(fs::exists("pwned")) << "no shell read the name";
}

TEST_F(SystemCommand2, AFailingOrMissingOpenerIsReportedNamingTheFile) {
    const struct {
        const char* exit_code;
        bool installed;
        std::string message;
    } cases[] = {
        {"4", true, "the desktop's program to open it failed"},
        {"3", true, "no program to open it"},
        {"0", false, "xdg-open was not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.exit_code) + (c.installed ? " installed" : " missing"));
        platform::clear_message_boxes();
        fs::remove(root_ + "opened");
        write_file(bin_ + "exit_code", std::string(c.exit_code) + "\n");
        // Replaces PATH entirely instead of dropping bin_, so an xdg-open installed on the machine
        // is not found either. The exit code of this case is never read.
        if (!c.installed) setenv("PATH", "/nonexistent-folder", 1);
        ui_system_command module;
        Run(module, u"notes.txt", 4);
        setenv("PATH", (bin_ + ":" + old_path_).c_str(), 1);
        const std::string messages = Messages();
        EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
        EXPECT_NE(messages.find("notes.txt"), std::string::npos) << messages;
    }
}

TEST_F(SystemCommand2, OnlyAFallingTriggerActs) {
    ui_system_command module;
    gui_test::probe<std::u16string, MetaData_filename> file;
    gui_test::probe<bool, MetaData_none> trigger;
    gui_test::probe<int16_t, MetaData_enum> verb;
    ASSERT_TRUE(file.Watch(VariableOf(module, ui_system_command::PN_FILENAME)));
    ASSERT_TRUE(trigger.Watch(VariableOf(module, ui_system_command::PN_TRIGGER)));
    ASSERT_TRUE(verb.Watch(VariableOf(module, ui_system_command::PN_COMMAND)));
    // The leading comma makes item 0 the empty verb, which puts "open" at 4.
    EXPECT_EQ(verb.GetMetaData().GetEnumList(), u",edit,explore,find,open,print,properties");
    file.SetValue(u"notes.txt");
    trigger.SetValue(false);  // already false: no change, nothing runs
    verb.SetValue(4);         // a new verb or name runs nothing either
    // Had this change acted, the ".." in the name would bring up a refusal, so the empty
    // Messages() below covers that path too.
    file.SetValue(u"sub/../notes.txt");
    // Gives an opener started by mistake the time to leave its record before the check.
    EXPECT_TRUE(module.WaitUntilIdle(5000));
    EXPECT_FALSE(fs::exists(root_ + "opened"));
    EXPECT_EQ(Messages(), "");
}

TEST_F(SystemCommand2, AnOpenerStillRunningWhenTheModuleGoesIsEndedAndReaped) {
    // This opener never ends by itself: it notes its process id and waits.
    write_file(bin_ + "xdg-open", "#!/bin/sh\necho $$ > \"" + root_ + "pid\"\nexec sleep 30\n",
               fs::perms::owner_all);
    // Declared outside the block because it is checked again after the module is gone; 0 means not
    // read yet.
    pid_t pid = 0;
    {
        // Declared before the probes, so they are destroyed first, while the module they watch
        // still exists. The module's destructor then runs at the closing brace, and that is the
        // step under test.
        ui_system_command module;
        gui_test::probe<std::u16string, MetaData_filename> file;
        gui_test::probe<bool, MetaData_none> trigger;
        ASSERT_TRUE(file.Watch(VariableOf(module, ui_system_command::PN_FILENAME)));
        ASSERT_TRUE(trigger.Watch(VariableOf(module, ui_system_command::PN_TRIGGER)));
        // The verb keeps its initial value, which therefore has to open the file for the process
        // id to appear.
        file.SetValue(u"notes.txt");
        trigger.SetValue(true);
        trigger.SetValue(false);
        // Polls for up to 500 x 10 ms = 5 s. Until the script has written its id the file is
        // missing or empty, and pid stays 0. WaitUntilIdle is no use here, as this opener sleeps
        // for 30 seconds.
        for (int i = 0; i < 500 && pid == 0; ++i) {
            usleep(10000);
            std::istringstream(read_file(root_ + "pid")) >> pid;
        }
        // Must stop the test on 0: kill(0, 0) addresses the caller's own process group and would
        // succeed.
        ASSERT_GT(pid, 0);
        // Signal 0 delivers nothing and only asks whether the process exists.
        EXPECT_EQ(kill(pid, 0), 0) << "the opener runs";
    }
    // Gone and reaped: a child left unreaped would still answer as a zombie.
    EXPECT_NE(kill(pid, 0), 0);
    // ESRCH means that no process has this id; EPERM would mean that one exists but belongs to
    // someone else.
    EXPECT_EQ(errno, ESRCH);
}

}  // namespace
