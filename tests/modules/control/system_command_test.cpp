// "OS Command": which text runs, how it is split, where and how the program starts, and that
// every child is reaped. A stand-in program records its arguments, working folder and open
// descriptors.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "modules/control/ug_system_command.h"
#include "platform/ProcessLauncher.h"
#include "platform/Text.h"
#include "support/TestGraph.h"

namespace {

namespace fs = std::filesystem;

struct split_case {
    const char16_t* text;
    std::vector<std::string> args;
};

TEST(OsCommand, SplitsArgumentsItselfWithQuotesAndBackslashes) {
    const split_case cases[] = {
        {u"prog a b", {"prog", "a", "b"}},
        {u"  prog\t a  ", {"prog", "a"}},
        {u"prog \"two words\" x", {"prog", "two words", "x"}},
        {u"prog a;b | c $(rm -rf x) `y` > z",
         {"prog", "a;b", "|", "c", "$(rm", "-rf", "x)", "`y`", ">", "z"}},
        {u"prog \"a\"\"b\"", {"prog", "a\"b"}},
        {u"prog a\\\\\"b c\"", {"prog", "a\\b c"}},
        {u"prog a\\\"b", {"prog", "a\"b"}},
        {u"prog C:\\dir\\file", {"prog", "C:\\dir\\file"}},
        {u"prog \"\"", {"prog", ""}},
        {u"", {}},
        {u"prog \u00e9", {"prog", "\xc3\xa9"}},
    };
    for (const auto& c : cases) {
        const auto args = platform::SplitCommandLine(c.text);
        ASSERT_TRUE(args.has_value());
        EXPECT_EQ(*args, c.args) << platform::utf16_to_utf8(c.text);
    }
    EXPECT_FALSE(platform::SplitCommandLine(std::u16string(u"prog a\0b", 8)).has_value());
}

// A working folder and record file of their own per test.
class OsCommandRun : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tl-oscommand-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        record_ = folder_ / "record.txt";
        setenv("TL_RECORD_FILE", record_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("TL_RECORD_FILE");
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }

    // The blocks the stand-in program wrote, each as its lines.
    std::vector<std::vector<std::string>> Runs() const {
        std::vector<std::vector<std::string>> runs;
        std::ifstream in(record_);
        std::string line;
        while (std::getline(in, line)) {
            if (line == "run") runs.emplace_back();
            if (!runs.empty() && line != "run") runs.back().push_back(line);
        }
        return runs;
    }
    // Waits until `n` complete records are there (the program runs on its own).
    bool WaitForRuns(size_t n) const {
        for (int i = 0; i < 3000; ++i) {
            const auto runs = Runs();
            if (runs.size() >= n && (n == 0 || (!runs.back().empty() && runs.back().back() == "end")))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    static bool WaitForAttempts(const ug_system_command* m, int32_t n) {
        for (int i = 0; i < 3000 && m->Attempts() < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return m->Attempts() >= n;
    }
    // True when this process has no child at all, reaped or not.
    static bool NoChildren() {
        int status = 0;
        return waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
    }

    ug_system_command* Build(TestGraph& g, const std::u16string& fixed) {
        auto* m = g.Add(new ug_system_command());
        m->SetFixedCommand(fixed);
        m->SetWorkingFolder(platform::utf8_to_utf16(folder_.string()));
        return m;
    }

    fs::path folder_;
    fs::path record_;
};

const std::u16string kProgram = platform::utf8_to_utf16(TL_RECORD_LAUNCH);

TEST_F(OsCommandRun, RisingEdgeStartsOneProcessWithItsArgumentsInThePluginFolderAndNoExtraDescriptors) {
    // A descriptor of this process that is not close-on-exec: the program must not see it.
    const int leaked = open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 3);
    {
        TestGraph g(64);
        const std::u16string text = kProgram + u" plain \"two words\" a;b | $(touch pwned) `id`";
        auto* m = Build(g, text);
        // Rises to 5 V at 100, falls to 2 V (not below 1.67 V), rises again: one start only.
        g.Stream(m, ug_system_command::PN_TRIGGER, [](int64_t t) {
            if (t < 100) return 0.0f;
            if (t < 150) return 0.5f;
            if (t < 200) return 0.2f;
            return 0.5f;
        });
        g.Start();
        g.Run(6);
        EXPECT_EQ(m->Triggers(), 1);
        EXPECT_EQ(m->LastTriggerTime(), 100);
        ASSERT_TRUE(WaitForAttempts(m, 1));
        ASSERT_TRUE(WaitForRuns(1));
    }
    close(leaked);
    const auto runs = Runs();
    ASSERT_EQ(runs.size(), 1u);
    const std::vector<std::string> want_args = {"arg:" + std::string(TL_RECORD_LAUNCH),
                                                "arg:plain",
                                                "arg:two words",
                                                "arg:a;b",
                                                "arg:|",
                                                "arg:$(touch",
                                                "arg:pwned)",
                                                "arg:`id`"};
    std::vector<std::string> args, fds;
    std::string cwd;
    for (const auto& l : runs[0]) {
        if (l.rfind("arg:", 0) == 0) args.push_back(l);
        if (l.rfind("cwd:", 0) == 0) cwd = l.substr(4);
        if (l.rfind("fd:", 0) == 0) fds.push_back(l.substr(3));
    }
    EXPECT_EQ(args, want_args);
    EXPECT_EQ(fs::canonical(cwd), fs::canonical(folder_));
    for (const auto& fd : fds) EXPECT_LE(std::stoi(fd), 2) << "descriptor " << fd << " was inherited";
    // No shell ran: nothing made the file the text names.
    EXPECT_FALSE(fs::exists(folder_ / "pwned"));
    EXPECT_TRUE(NoChildren());
}

TEST_F(OsCommandRun, TwoEdgesInOneBlockStartTwiceEachAtItsSample) {
    {
        TestGraph g(64);
        auto* m = Build(g, kProgram + u" again");
        g.Stream(m, ug_system_command::PN_TRIGGER,
                 [](int64_t t) { return (t >= 10 && t < 20) || t >= 40 ? 0.5f : 0.0f; });
        g.Start();
        g.Run(1);
        EXPECT_EQ(m->Triggers(), 2);
        EXPECT_EQ(m->LastTriggerTime(), 40);
        ASSERT_TRUE(WaitForAttempts(m, 2));
        ASSERT_TRUE(WaitForRuns(2));
    }
    EXPECT_EQ(Runs().size(), 2u);
    EXPECT_TRUE(NoChildren());
}

// Edges whose starts are still queued when the graph is torn down (a short offline render
// ends long before the worker has started them all) each run once all the same, as long as
// the stop's drain limit allows; none ever runs twice.
TEST_F(OsCommandRun, StartsStillQueuedWhenTheGraphStopsEachRunOnce) {
    using clock = std::chrono::steady_clock;
    constexpr int kEdges = 10;
    auto g = std::make_unique<TestGraph>(64);
    auto* m = Build(*g, kProgram + u" queued");
    // An edge every 64 samples: ten within ten blocks.
    g->Stream(m, ug_system_command::PN_TRIGGER, [](int64_t t) { return t % 64 < 32 ? 0.5f : 0.0f; });
    g->Start();
    g->Run(kEdges);
    EXPECT_EQ(m->Triggers(), kEdges);
    // The graph goes at once, as when the host stops the plug-in right after a render.
    const auto stop_began = clock::now();
    g.reset();
    // A stop that took less than the drain limit cannot have dropped a start. A start costs
    // two forks, tens of milliseconds each in a sanitizer build on a busy machine, so the
    // limit can run out here; then the starts after it are dropped by design.
    const bool all_started = clock::now() - stop_began < platform::process_launcher::kDrainLimit;

    // The programs run on their own after the starts, each writing its whole record at once.
    // Wait for all ten, or (when some were dropped) until no record came for two seconds.
    std::vector<std::vector<std::string>> runs;
    auto last_change = clock::now();
    for (int i = 0; i < 3000; ++i) {
        auto now = Runs();
        if (now.size() != runs.size()) last_change = clock::now();
        runs = std::move(now);
        if (runs.size() >= static_cast<size_t>(kEdges)) break;
        if (!all_started && clock::now() - last_change > std::chrono::seconds(2)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // no eleventh one follows
    runs = Runs();
    if (all_started)
        EXPECT_EQ(runs.size(), static_cast<size_t>(kEdges));
    else
        EXPECT_LE(runs.size(), static_cast<size_t>(kEdges));
    for (const auto& run : runs) EXPECT_TRUE(!run.empty() && run.back() == "end");
    EXPECT_TRUE(NoChildren());
}

TEST_F(OsCommandRun, ACommandTextChangedAtRunTimeIsRefusedWithItsMessageAndNothingElseRuns) {
    {
        TestGraph g(64);
        auto* m = Build(g, kProgram + u" fixed");
        // A static 5 V trigger from the start: one start when the module starts.
        g.Static(m, ug_system_command::PN_TRIGGER, 0.5f);
        g.Start();
        const std::u16string saved = kProgram + u" fixed";
        const std::u16string other =
            u"/bin/sh -c \"touch " + platform::utf8_to_utf16((folder_ / "pwned").string()) + u"\"";
        m->GetPlug(ug_system_command::PN_COMMAND)->TextValue() = saved;
        m->QueuePinEvent(0, ug_system_command::PN_COMMAND, DT_TEXT, saved.data(),
                         static_cast<int32_t>(saved.size() * 2));
        m->QueuePinEvent(50, ug_system_command::PN_COMMAND, DT_TEXT, other.data(),
                         static_cast<int32_t>(other.size() * 2));
        m->QueuePinEvent(90, ug_system_command::PN_COMMAND, DT_TEXT, other.data(),
                         static_cast<int32_t>(other.size() * 2));
        g.Run(4);
        EXPECT_TRUE(m->RefusalShown());
        EXPECT_EQ(m->Triggers(), 1);
        ASSERT_TRUE(WaitForAttempts(m, 1));
        ASSERT_TRUE(WaitForRuns(1));
    }
    const auto runs = Runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0][1], "arg:fixed");
    EXPECT_FALSE(fs::exists(folder_ / "pwned"));
    EXPECT_TRUE(NoChildren());
}

TEST_F(OsCommandRun, NoFixedCommandOrAnEmptyOneRunsNothing) {
    for (bool has_fixed : {false, true}) {
        TestGraph g(64);
        auto* m = g.Add(new ug_system_command());
        if (has_fixed) m->SetFixedCommand(u"   ");
        m->SetWorkingFolder(platform::utf8_to_utf16(folder_.string()));
        g.Static(m, ug_system_command::PN_TRIGGER, 0.5f);
        g.Start();
        g.Run(4);
        EXPECT_EQ(m->Triggers(), 1);
        EXPECT_EQ(m->Attempts(), 0);
        EXPECT_FALSE(g.InRunList(m));
    }
    EXPECT_TRUE(Runs().empty());
}

TEST_F(OsCommandRun, AProgramThatDoesNotExistIsIgnoredAndTheNextEdgeTriesAgain) {
    TestGraph g(64);
    auto* m = Build(g, u"tl-no-such-program-anywhere x");
    g.Stream(m, ug_system_command::PN_TRIGGER, [](int64_t t) { return (t / 32) % 2 ? 0.5f : 0.0f; });
    g.Start();
    g.Run(2);
    EXPECT_EQ(m->Triggers(), 2);
    EXPECT_TRUE(WaitForAttempts(m, 2));
    EXPECT_TRUE(NoChildren());
}

}  // namespace
