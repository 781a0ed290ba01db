// Publishing a take: the numbered names, the earlier take kept whole beside the new one (the
// lowest free number), an empty file simply replaced, and a target that is no file refused
// with everything left where it was. Recovering unfinished takes: only those whose lock can be
// taken, numbered in the order they were recorded, and the message that names them. Recorders of
// other processes publishing or recovering takes of one name at the same moment: one process is
// held between two steps (the test pause of KeptTakes) while the other does its whole work, so
// each interleaving is met every run; no take may be lost, kept twice, or announced under a name
// that no longer holds it.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/File.h"
#include "platform/FileLock.h"
#include "platform/KeptTakes.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"

namespace {

namespace fs = std::filesystem;
using bytes = std::vector<uint8_t>;

// A take of the test's kind starts with 'T'; an empty file holds nothing; the rest is no take.
platform::leftover_state FinishTestTake(platform::File& file, bool) {
    uint8_t head = 0;
    if (file.length() == 0) return platform::leftover_state::holds_nothing;
    if (!file.seek(0) || !file.read_exact(&head, 1) || head != 'T') return platform::leftover_state::unreadable;
    return platform::leftover_state::finished;
}

fs::path FreshFolder(const char* name) {
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// The held process tells the other that it reached `g_step`, then waits until told to go on,
// or half a second at most: the other may be waiting for it.
int g_reached = -1;
int g_go_on = -1;
const char* g_step = "";
void PauseAtStep(const char* step) {
    if (std::strcmp(step, g_step) != 0) return;
    const char c = 1;
    (void)!::write(g_reached, &c, 1);
    pollfd p{g_go_on, POLLIN, 0};
    ::poll(&p, 1, 500);
}

// Runs `held` in a child process that pauses at `step`, and `other` here once it has; answers
// the child's exit status (its answer) or -1.
template <typename Held, typename Other>
int Interleave(const char* step, Held held, Other other) {
    int reached[2], go_on[2];
    if (::pipe(reached) != 0 || ::pipe(go_on) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        g_reached = reached[1];
        g_go_on = go_on[0];
        g_step = step;
        platform::set_take_step_pause_for_tests(&PauseAtStep);
        ::_exit(held());
    }
    char c = 0;
    pollfd p{reached[0], POLLIN, 0};
    const bool paused = child > 0 && ::poll(&p, 1, 10000) == 1 && ::read(reached[0], &c, 1) == 1;
    EXPECT_TRUE(paused) << "the held process never reached " << step;
    if (paused) other();
    (void)!::write(go_on[1], &c, 1);
    int status = 0;
    if (child > 0) ::waitpid(child, &status, 0);
    for (int fd : {reached[0], reached[1], go_on[0], go_on[1]}) ::close(fd);
    return child > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The id of a process that has ended.
long EndedProcess() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

// Every file of `dir` by name, with its content; fails on two names of one file.
std::map<std::string, bytes> Contents(const fs::path& dir) {
    std::map<std::string, bytes> out;
    std::set<ino_t> inodes;
    for (const auto& entry : fs::directory_iterator(dir)) {
        struct stat st {};
        EXPECT_EQ(::stat(entry.path().c_str(), &st), 0);
        EXPECT_TRUE(inodes.insert(st.st_ino).second) << entry.path() << " is a second name of a file";
        out[entry.path().filename().string()] = tl_test::ReadFileBytes(entry.path());
    }
    return out;
}

// Writes `content` to `path`, last written `seconds_ago`.
void WriteTake(const fs::path& path, const bytes& content, int seconds_ago) {
    tl_test::WriteFileBytes(path, content);
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(seconds_ago));
}

TEST(KeptTakes, NumberedNamesGoBeforeTheExtension) {
    const struct {
        const char* path;
        const char* numbered;
    } cases[] = {{"/d/take.wav", "/d/take-3.wav"},
                 {"/d/take", "/d/take-3"},
                 {"/d.x/take", "/d.x/take-3"},
                 {"/d/.hidden", "/d/.hidden-3"},
                 {"take.tar.gz", "take.tar-3.gz"}};
    for (const auto& c : cases) EXPECT_EQ(platform::numbered_take_name(c.path, 3), c.numbered) << c.path;
}

TEST(KeptTakes, TheEarlierTakeIsKeptUnderTheLowestFreeNumber) {
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "kept-takes";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string target = (dir / "t.mid").string();
    const auto publish = [&](const bytes& content, const std::string& expect_kept) {
        const std::string temp = target + ".tmp";
        tl_test::WriteFileBytes(temp, content);
        std::string kept;
        ASSERT_TRUE(platform::publish_keeping_previous(temp, target, kept));
        EXPECT_EQ(kept, expect_kept);
        EXPECT_EQ(tl_test::ReadFileBytes(target), content);
        EXPECT_FALSE(fs::exists(temp));
    };
    publish({1}, "");
    tl_test::WriteFileBytes(dir / "t-1.mid", {9});  // a number taken by the user
    publish({2}, (dir / "t-2.mid").string());
    fs::remove(dir / "t-1.mid");
    publish({3}, (dir / "t-1.mid").string());
    EXPECT_EQ(tl_test::ReadFileBytes(dir / "t-1.mid"), bytes{2});
    EXPECT_EQ(tl_test::ReadFileBytes(dir / "t-2.mid"), bytes{1});

    // An empty file holds no take: it is replaced.
    tl_test::WriteFileBytes(target, {});
    publish({4}, "");
    EXPECT_FALSE(fs::exists(dir / "t-3.mid"));

    // A folder in the target's place is never renamed.
    const std::string folder = (dir / "f.mid").string();
    fs::create_directories(folder);
    tl_test::WriteFileBytes(dir / "f.tmp", {5});
    std::string kept;
    EXPECT_FALSE(platform::publish_keeping_previous((dir / "f.tmp").string(), folder, kept));
    EXPECT_TRUE(kept.empty());
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(tl_test::ReadFileBytes(dir / "f.tmp"), bytes{5});
    EXPECT_FALSE(fs::exists(dir / "f-1.mid"));
    fs::remove_all(dir);
}

// Whether a take is still written is told by its lock alone, never by the process id in its
// name: a writer of this very process, or of one whose id looks ended here (another PID
// namespace), keeps its take; a take nobody holds is finished whatever id it carries (one a
// sandboxed host's next run shares, or that a running program was given since).
TEST(KeptTakes, RecoveryFinishesExactlyTheTakesWhoseLockItCanTake) {
    const fs::path dir = FreshFolder("take-locks");
    const std::string target = (dir / "t.mid").string();
    platform::DiskFile writing;
    platform::FileLock writer_lock;
    std::string writing_path;
    ASSERT_TRUE(platform::create_temporary_take(target, writing, writing_path, writer_lock));
    ASSERT_TRUE(writer_lock.held());
    ASSERT_TRUE(writing.write("T1", 2) && writing.flush());
    fs::last_write_time(writing_path, fs::file_time_type::clock::now() - std::chrono::seconds(20));
    const std::string elsewhere = target + ".tmp" + std::to_string(EndedProcess()) + "-5";  // ended, here
    WriteTake(elsewhere, {'T', '2'}, 10);
    platform::FileLock elsewhere_lock;
    ASSERT_EQ(elsewhere_lock.try_file(elsewhere), platform::FileLock::result::held);
    const std::string running = target + ".tmp1-3";  // the id of a process that runs
    WriteTake(running, {'T', '3'}, 30);

    platform::leftover_report report = platform::recover_leftover_takes(target, &FinishTestTake);
    EXPECT_EQ(report.kept, std::vector<std::string>{(dir / "t-1.mid").string()});
    EXPECT_EQ(tl_test::ReadFileBytes(dir / "t-1.mid"), (bytes{'T', '3'}));
    EXPECT_FALSE(fs::exists(running));
    EXPECT_EQ(tl_test::ReadFileBytes(writing_path), (bytes{'T', '1'}));
    EXPECT_EQ(tl_test::ReadFileBytes(elsewhere), (bytes{'T', '2'}));

    // Both writers end without finishing: their takes are finished next, the older first.
    writing.close();
    writer_lock.release();
    elsewhere_lock.release();
    report = platform::recover_leftover_takes(target, &FinishTestTake);
    EXPECT_EQ(report.kept, (std::vector<std::string>{(dir / "t-2.mid").string(), (dir / "t-3.mid").string()}));
    EXPECT_EQ(tl_test::ReadFileBytes(dir / "t-2.mid"), (bytes{'T', '1'}));
    EXPECT_EQ(tl_test::ReadFileBytes(dir / "t-3.mid"), (bytes{'T', '2'}));
    EXPECT_FALSE(fs::exists(writing_path));
    EXPECT_FALSE(fs::exists(elsewhere));
    fs::remove_all(dir);
}

// Takes recovered after a crash and the take under the target's name are numbered in the order
// they were recorded, not in the order of their temporary names, and the next take published
// under the target's name keeps nothing: the name was freed for it.
TEST(KeptTakes, RecoveredTakesAreNumberedInTheOrderTheyWereRecorded) {
    const fs::path dir = FreshFolder("take-order");
    const std::string target = (dir / "t.mid").string();
    WriteTake(target, {'T', 'x'}, 30);
    const std::string ended = target + ".tmp" + std::to_string(EndedProcess());
    WriteTake(ended + "-0", {'T', 'a'}, 10);
    WriteTake(ended + "-1", {'T', 'b'}, 20);
    WriteTake(ended + "-2", {'T', 'c'}, 40);  // recorded before the take under the target's name
    const platform::leftover_report report = platform::recover_leftover_takes(target, &FinishTestTake);
    const auto numbered = [&](int n) { return (dir / ("t-" + std::to_string(n) + ".mid")).string(); };
    EXPECT_EQ(report.kept, (std::vector<std::string>{numbered(1), numbered(3), numbered(4)}));
    EXPECT_EQ(report.earlier_kept_as, numbered(2));
    const bytes expected[] = {{'T', 'c'}, {'T', 'x'}, {'T', 'b'}, {'T', 'a'}};
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(tl_test::ReadFileBytes(numbered(n)), expected[n - 1]) << n;
    EXPECT_FALSE(fs::exists(target));
    EXPECT_NE(platform::leftover_message(report).find("The take under " + target + ", recorded before, is now " +
                                                      numbered(2) + "."),
              std::string::npos)
        << platform::leftover_message(report);

    tl_test::WriteFileBytes(dir / "new.part", {'T', 'n'});
    std::string kept;
    ASSERT_TRUE(platform::publish_keeping_previous((dir / "new.part").string(), target, kept));
    EXPECT_EQ(kept, "");
    fs::remove_all(dir);
}

TEST(KeptTakes, TheRecoveryMessageEndsEachSentence) {
    platform::leftover_report report;
    report.kept = {"/d/t-1.mid"};
    report.unreadable = {"/d/t.mid.tmp1-0", "/d/t.mid.tmp1-1"};
    EXPECT_EQ(platform::leftover_message(report),
              "A take left unfinished when the plug-in last stopped without closing it was finished and kept as "
              "/d/t-1.mid. Unfinished takes could not be read or finished and are left as they are: "
              "/d/t.mid.tmp1-0, /d/t.mid.tmp1-1.");
    EXPECT_EQ(platform::leftover_message({}), "");
}

TEST(KeptTakesRace, TwoRecordersPublishingOneNameAtOnceKeepEveryTakeInOrder) {
    const fs::path dir = FreshFolder("publish-race");
    const std::string target = (dir / "t.mid").string();
    tl_test::WriteFileBytes(target, {'T', 0});
    tl_test::WriteFileBytes(dir / "a.part", {'T', 1});
    tl_test::WriteFileBytes(dir / "b.part", {'T', 2});
    std::string kept_b;
    bool published_b = false;
    // A has kept the earlier take and is about to put its own in place when B publishes.
    const int published_a = Interleave(
        "publish",
        [&] {
            std::string kept;
            return platform::publish_keeping_previous((dir / "a.part").string(), target, kept) &&
                           kept == (dir / "t-1.mid").string()
                       ? 1
                       : 0;
        },
        [&] { published_b = platform::publish_keeping_previous((dir / "b.part").string(), target, kept_b); });
    EXPECT_EQ(published_a, 1);
    EXPECT_TRUE(published_b);
    EXPECT_EQ(kept_b, (dir / "t-2.mid").string());
    const std::map<std::string, bytes> expected = {
        {"t-1.mid", {'T', 0}}, {"t-2.mid", {'T', 1}}, {"t.mid", {'T', 2}}};
    EXPECT_EQ(Contents(dir), expected);
}

// Where the folder cannot be locked (a file system without locks, ENOLCK; a folder that may be
// written but not read, whose lock fails, EACCES), two recorders publish one name at the same
// moment: one is held just before it places its take while the other places its own. Nothing
// is put over a name: the name keeps the take it held (or the first new take to get there),
// and every other take has a numbered name of its own, each once.
TEST(KeptTakesRace, WithoutTheFolderLockTwoPublishersNeverReplaceATake) {
    const struct {
        int error;
        bool earlier;  // a take is under the name before
    } cases[] = {{ENOLCK, true}, {ENOLCK, false}, {EACCES, true}, {EACCES, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(std::strerror(c.error)) + (c.earlier ? ", a take under the name" : ", a free name"));
        const fs::path dir = FreshFolder("publish-race-unlocked");
        const std::string target = (dir / "t.mid").string();
        if (c.earlier) tl_test::WriteFileBytes(target, {'T', 0});
        tl_test::WriteFileBytes(dir / "a.part", {'T', 1});
        tl_test::WriteFileBytes(dir / "b.part", {'T', 2});
        platform::FileLock::set_lock_error_for_tests(c.error);
        std::string kept_b, placed_b;
        bool published_b = false;
        const std::string a_placed_as = c.earlier ? (dir / "t-2.mid").string() : (dir / "t-1.mid").string();
        const int published_a = Interleave(
            "publish",
            [&] {
                std::string kept, placed;
                return platform::publish_keeping_previous((dir / "a.part").string(), target, kept, nullptr, &placed) &&
                               kept.empty() && placed == a_placed_as
                           ? 1
                           : 0;
            },
            [&] {
                published_b =
                    platform::publish_keeping_previous((dir / "b.part").string(), target, kept_b, nullptr, &placed_b);
            });
        platform::FileLock::set_lock_error_for_tests(0);
        EXPECT_EQ(published_a, 1);
        EXPECT_TRUE(published_b);
        EXPECT_EQ(kept_b, "");
        EXPECT_EQ(placed_b, c.earlier ? (dir / "t-1.mid").string() : "");
        const std::map<std::string, bytes> expected =
            c.earlier ? std::map<std::string, bytes>{{"t.mid", {'T', 0}}, {"t-1.mid", {'T', 2}}, {"t-2.mid", {'T', 1}}}
                      : std::map<std::string, bytes>{{"t.mid", {'T', 2}}, {"t-1.mid", {'T', 1}}};
        EXPECT_EQ(Contents(dir), expected);
    }
}

// Without the folder lock and without hard links or a rename that refuses to replace, no name
// can be given safely: the take stays where it was written, and what is under the name stays.
TEST(KeptTakes, WithoutTheFolderLockOrHardLinksATakeStaysWhereItIs) {
    for (const bool earlier : {true, false}) {
        SCOPED_TRACE(earlier);
        const fs::path dir = FreshFolder("unlocked-no-links");
        const std::string target = (dir / "t.mid").string();
        if (earlier) tl_test::WriteFileBytes(target, {'T', 0});
        tl_test::WriteFileBytes(dir / "new.part", {'T', 1});
        platform::FileLock::set_lock_error_for_tests(ENOLCK);
        platform::set_no_hard_links_for_tests(true);
        std::string kept, placed;
        bool busy = true;
        const bool published =
            platform::publish_keeping_previous((dir / "new.part").string(), target, kept, &busy, &placed);
        platform::set_no_hard_links_for_tests(false);
        platform::FileLock::set_lock_error_for_tests(0);
        EXPECT_FALSE(published);
        EXPECT_FALSE(busy);
        EXPECT_EQ(kept, "");
        EXPECT_EQ(placed, "");
        std::map<std::string, bytes> expected = {{"new.part", {'T', 1}}};
        if (earlier) expected["t.mid"] = {'T', 0};
        EXPECT_EQ(Contents(dir), expected);
    }
}

TEST(KeptTakesRace, TwoRecoveringOpenersKeepALeftoverOnceUnderANameThatHoldsIt) {
    const fs::path dir = FreshFolder("recover-race");
    const std::string target = (dir / "t.mid").string();
    const std::string leftover = target + ".tmp" + std::to_string(EndedProcess()) + "-0";
    tl_test::WriteFileBytes(leftover, {'T', 7});
    platform::leftover_report here;
    // A has given the leftover its numbered name when B looks for leftovers.
    const int kept_by_a = Interleave(
        "keep", [&] { return static_cast<int>(platform::recover_leftover_takes(target, &FinishTestTake).kept.size()); },
        [&] { here = platform::recover_leftover_takes(target, &FinishTestTake); });
    EXPECT_EQ(kept_by_a + static_cast<int>(here.kept.size()), 1);
    for (const std::string& name : here.kept) EXPECT_EQ(tl_test::ReadFileBytes(name), (bytes{'T', 7})) << name;
    const std::map<std::string, bytes> expected = {{"t-1.mid", {'T', 7}}};
    EXPECT_EQ(Contents(dir), expected);
}

// A take's temporary file is never visible unlocked: a recovery that comes between its making
// and its lock (it locks the empty file, finds nothing in it and removes it) leaves the writer
// a take under a name that still names the file it writes and holds locked.
const std::string* g_recover_target = nullptr;
int g_recoveries = 0;
void RecoverOnceAtCreation(const char* step) {
    if (std::strcmp(step, "created") != 0 || g_recoveries++ > 0) return;
    platform::recover_leftover_takes(*g_recover_target, &FinishTestTake);
}

TEST(KeptTakes, ARecoveryBetweenATakesMakingAndItsLockNeverLeavesItUnnamed) {
    const fs::path dir = FreshFolder("take-made-unlocked");
    const std::string target = (dir / "t.mid").string();
    g_recover_target = &target;
    g_recoveries = 0;
    platform::set_take_step_pause_for_tests(&RecoverOnceAtCreation);
    platform::DiskFile file;
    platform::FileLock lock;
    std::string temp;
    const bool made = platform::create_temporary_take(target, file, temp, lock);
    platform::set_take_step_pause_for_tests(nullptr);
    ASSERT_TRUE(made);
    EXPECT_EQ(g_recoveries, 2);  // made twice: the first file went to the recovery
    ASSERT_TRUE(lock.held());
    platform::file_identity written{}, locked{};
    ASSERT_TRUE(file.identity(written) && lock.identity(locked));
    struct stat named {};
    ASSERT_EQ(::stat(temp.c_str(), &named), 0) << temp << " does not exist";
    EXPECT_EQ(named.st_ino, written.inode);
    EXPECT_EQ(locked.inode, written.inode);
    // Another recovery now leaves it alone.
    platform::recover_leftover_takes(target, &FinishTestTake);
    EXPECT_TRUE(fs::exists(temp));
    fs::remove_all(dir);
}

// Only a file system that takes no locks at all lets a take be written unlocked: any other
// failure of the lock is no licence. A name gone meanwhile is another's doing (busy).
TEST(KeptTakes, OnlyAFileSystemWithoutLocksLetsATakeBeWrittenUnlocked) {
    const fs::path dir = FreshFolder("lock-errors");
    const std::string target = (dir / "t.mid").string();
    platform::FileLock lock;
    EXPECT_EQ(lock.try_file((dir / "missing").string()), platform::FileLock::result::busy);
    EXPECT_EQ(lock.try_file(dir.string()), platform::FileLock::result::failed);
    const struct {
        int error;
        platform::FileLock::result result;
        bool made;
    } cases[] = {{EOPNOTSUPP, platform::FileLock::result::unsupported, true},
                 {ENOLCK, platform::FileLock::result::unsupported, true},
                 {EINVAL, platform::FileLock::result::unsupported, true},
                 {EIO, platform::FileLock::result::failed, false},
                 {EBADF, platform::FileLock::result::failed, false}};
    tl_test::WriteFileBytes(dir / "f", {'T'});
    for (const auto& c : cases) {
        platform::FileLock::set_lock_error_for_tests(c.error);
        EXPECT_EQ(lock.try_file((dir / "f").string()), c.result) << c.error;
        EXPECT_EQ(lock.folder(dir.string(), 0), c.result) << c.error;
        platform::DiskFile file;
        std::string temp;
        EXPECT_EQ(platform::create_temporary_take(target, file, temp, lock), c.made) << c.error;
        EXPECT_EQ(fs::exists(temp), c.made) << c.error << " " << temp;
        file.close();
        if (c.made) fs::remove(temp);
    }
    platform::FileLock::set_lock_error_for_tests(0);
    fs::remove_all(dir);
}

// A folder that takes no file locks (ENOLCK) cannot have its leftovers recovered: the user is
// told once, the first time a recorder uses it.
TEST(KeptTakes, AFolderWithoutLocksIsNamedOnceAndItsLeftoversLeftAlone) {
    const fs::path dir = FreshFolder("no-locks");
    const std::string target = (dir / "t.mid").string();
    const std::string leftover = target + ".tmp" + std::to_string(EndedProcess()) + "-0";
    tl_test::WriteFileBytes(leftover, {'T', 1});
    platform::FileLock::set_lock_error_for_tests(ENOLCK);
    const platform::leftover_report first = platform::recover_leftover_takes(target, &FinishTestTake);
    const platform::leftover_report second = platform::recover_leftover_takes(target, &FinishTestTake);
    platform::FileLock::set_lock_error_for_tests(0);
    EXPECT_EQ(first.lockless_folder, (dir / "").string());
    EXPECT_NE(platform::leftover_message(first).find("The folder " + (dir / "").string() + " takes no file locks"),
              std::string::npos)
        << platform::leftover_message(first);
    EXPECT_EQ(platform::leftover_message(second), "");
    EXPECT_EQ(tl_test::ReadFileBytes(leftover), (bytes{'T', 1}));
    fs::remove_all(dir);
}

// A leftover that holds nothing is removed, and the recovery message names it.
TEST(KeptTakes, ALeftoverThatHoldsNothingIsRemovedAndNamed) {
    const fs::path dir = FreshFolder("empty-leftover");
    const std::string target = (dir / "t.mid").string();
    const std::string leftover = target + ".tmp" + std::to_string(EndedProcess()) + "-0";
    tl_test::WriteFileBytes(leftover, {});
    const platform::leftover_report report = platform::recover_leftover_takes(target, &FinishTestTake);
    EXPECT_EQ(report.removed, std::vector<std::string>{leftover});
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_EQ(platform::leftover_message(report), "A take left unfinished held nothing and was removed: " + leftover + ".");
}

// A folder that may be written but not listed (mode 0333): leftovers there are never found.
// The user is told once, with the folder and the system's reason.
TEST(KeptTakes, AFolderThatCannotBeListedIsNamedOnce) {
    const fs::path dir = FreshFolder("not-listed");
    const std::string target = (dir / "t.mid").string();
    platform::set_folder_listing_error_for_tests(EACCES);
    const platform::leftover_report first = platform::recover_leftover_takes(target, &FinishTestTake);
    const platform::leftover_report second = platform::recover_leftover_takes(target, &FinishTestTake);
    platform::set_folder_listing_error_for_tests(0);
    EXPECT_EQ(platform::leftover_message(first),
              "The folder " + (dir / "").string() + " cannot be listed (" + std::strerror(EACCES) +
                  "): takes left unfinished there cannot be found, so they cannot be recovered; they stay under names "
                  "ending in \".tmp\" and numbers.");
    EXPECT_EQ(platform::leftover_message(second), "");
}

// Where the file system has neither hard links nor a rename that refuses to replace (FUSE
// answers EINVAL), takes are numbered all the same: with the folder locked, a name that is
// free stays free until the rename.
TEST(KeptTakes, AFolderWithoutHardLinksNumbersEveryTake) {
    const fs::path dir = FreshFolder("no-links");
    const std::string target = (dir / "t.mid").string();
    platform::set_no_hard_links_for_tests(true);
    std::vector<std::string> kept_names;
    for (uint8_t take = 1; take <= 3; ++take) {
        tl_test::WriteFileBytes(dir / "new.part", {'T', take});
        std::string kept;
        EXPECT_TRUE(platform::publish_keeping_previous((dir / "new.part").string(), target, kept)) << int(take);
        kept_names.push_back(kept);
    }
    fs::last_write_time(target, fs::file_time_type::clock::now() - std::chrono::seconds(10));
    const std::string leftover = target + ".tmp" + std::to_string(EndedProcess()) + "-0";
    tl_test::WriteFileBytes(leftover, {'T', 4});
    const platform::leftover_report report = platform::recover_leftover_takes(target, &FinishTestTake);
    platform::set_no_hard_links_for_tests(false);
    EXPECT_EQ(kept_names, (std::vector<std::string>{"", (dir / "t-1.mid").string(), (dir / "t-2.mid").string()}));
    EXPECT_EQ(report.kept, std::vector<std::string>{(dir / "t-4.mid").string()});
    EXPECT_EQ(report.earlier_kept_as, (dir / "t-3.mid").string());
    const std::map<std::string, bytes> expected = {
        {"t-1.mid", {'T', 1}}, {"t-2.mid", {'T', 2}}, {"t-3.mid", {'T', 3}}, {"t-4.mid", {'T', 4}}};
    EXPECT_EQ(Contents(dir), expected);
}

// A folder another keeps locked past the wait: the take stays under its temporary name, and
// the message says where and that the next recovery names it.
TEST(KeptTakes, ATakeThatFindsTheFolderLockedWaitsForTheNextRecovery) {
    const fs::path dir = FreshFolder("folder-busy");
    const std::string target = (dir / "t.mid").string();
    tl_test::WriteFileBytes(dir / "new.part", {'T', 1});
    platform::FileLock other;
    ASSERT_EQ(other.folder(dir.string(), 0), platform::FileLock::result::held);
    std::string kept;
    bool busy = false;
    EXPECT_FALSE(platform::publish_keeping_previous((dir / "new.part").string(), target, kept, &busy));
    EXPECT_TRUE(busy);
    EXPECT_TRUE(fs::exists(dir / "new.part"));
    EXPECT_EQ(platform::waiting_take_message(target, (dir / "new.part").string()),
              "The take for " + target + " was not given its name: another recorder kept the folder locked too "
              "long. It is finished and waits in " + (dir / "new.part").string() +
              ", and is given a numbered name beside " + target + " the next time a recorder opens that name.");
    fs::remove_all(dir);
}

}  // namespace
