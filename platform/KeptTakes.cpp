#include "platform/KeptTakes.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

#include "platform/File.h"
#include "platform/FileLock.h"
#include "platform/Path.h"
#include "platform/PluginFolders.h"
#include "platform/Text.h"

namespace platform {

namespace {

// The most numbered names tried before giving up (a folder full of takes).
constexpr int kMaxTakeNumber = 100000;

// How long a publish or a recovery waits for another to finish with the folder. Each holds it
// for a few renames only; one that stays longer (a stopped process) makes the take wait under
// its temporary name for the next recovery rather than the host's thread wait on.
constexpr int kFolderLockWaitMs = 2000;

// Takes written by this process so far: recorders writing the same name never share a
// temporary file.
std::atomic<std::uint32_t> g_takes{0};

std::atomic<take_step_pause> g_pause{nullptr};
std::atomic<bool> g_no_hard_links{false};
std::atomic<int> g_listing_error{0};

void pause_for_tests(const char* step) {
    if (const take_step_pause pause = g_pause.load(std::memory_order_acquire)) pause(step);
}

int link_file(const char* from, const char* to) {
    if (g_no_hard_links.load(std::memory_order_relaxed)) {
        errno = EPERM;
        return -1;
    }
    return ::link(from, to);
}

int rename_without_replacing(const char* from, const char* to) {
    if (g_no_hard_links.load(std::memory_order_relaxed)) {
        errno = EINVAL;
        return -1;
    }
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

// Gives the file at `from` the new name `to`, which must not exist: false with errno EEXIST
// when it does. `kept_source` answers whether the file keeps its old name as well (a hard
// link); a file system without hard links gets a rename that never replaces. One that knows
// neither (FUSE, some network file systems) gets a plain rename after a look at `to`, which
// is safe only with the folder locked (`folder_locked`): no recorder or recovery names
// anything here meanwhile.
bool name_without_replacing(const std::string& from, const std::string& to, bool& kept_source, bool folder_locked) {
    if (link_file(from.c_str(), to.c_str()) == 0) {
        kept_source = true;
        return true;
    }
    if (errno == EEXIST) return false;
    kept_source = false;
    if (rename_without_replacing(from.c_str(), to.c_str()) == 0) return true;
    if (errno == EEXIST || !folder_locked || (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP))
        return false;
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    if (errno != ENOENT) return false;
    return std::rename(from.c_str(), to.c_str()) == 0;
}

// keep_under_numbered_name, the folder locked (`folder_locked`) or taking no locks.
bool keep_in_folder(const std::string& file, const std::string& target, std::string& kept_as, bool folder_locked) {
    kept_as.clear();
    for (int n = 1; n <= kMaxTakeNumber; ++n) {
        const std::string candidate = numbered_take_name(target, n);
        bool linked = false;
        if (name_without_replacing(file, candidate, linked, folder_locked)) {
            pause_for_tests("keep");
            if (linked) ::unlink(file.c_str());
            kept_as = candidate;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

// Whether `name` is `prefix` followed by "<digits>-<digits>" and nothing else: a temporary
// take's name. Which process made it says nothing about whether it is still written: a
// process of another PID namespace, or a later one given the same id, may be writing.
bool is_temporary_name(const std::string& name, const std::string& prefix) {
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
    std::size_t i = prefix.size();
    std::size_t digits = 0;
    for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i) ++digits;
    if (digits == 0 || i >= name.size() || name[i] != '-' || i + 1 == name.size()) return false;
    for (++i; i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9') return false;
    return true;
}

}  // namespace

void set_take_step_pause_for_tests(take_step_pause pause) {
    g_pause.store(pause, std::memory_order_release);
}

void set_no_hard_links_for_tests(bool on) {
    g_no_hard_links.store(on, std::memory_order_relaxed);
}

void set_folder_listing_error_for_tests(int error) {
    g_listing_error.store(error, std::memory_order_relaxed);
}

std::string temporary_take_name(const std::string& target) {
    return target + ".tmp" + std::to_string(static_cast<long>(::getpid())) + "-" +
           std::to_string(g_takes.fetch_add(1, std::memory_order_relaxed));
}

bool create_temporary_take(const std::string& target, DiskFile& file, std::string& temp, FileLock& lock,
                           std::string* problem) {
    const auto fail = [problem](const char* what, int error) {
        if (problem != nullptr) *problem = error != 0 ? std::string(what) + std::strerror(error) : std::string();
        errno = error;
        return false;
    };
    for (int attempt = 0; attempt < 1000; ++attempt) {
        temp = temporary_take_name(target);
        const int made = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
        if (made < 0) {
            if (errno != EEXIST) return fail("", errno);
            continue;
        }
        pause_for_tests("created");
        // The descriptor that made the file is locked, before a byte is written, and the name
        // must still name it then. A recovery that found the empty file and locked it first
        // removes it (or has it): the take is made anew under another name. Where files take
        // no locks the take is written unlocked, and recovery, which cannot lock it either,
        // leaves it alone.
        struct stat made_st {};
        const bool asked = ::fstat(made, &made_st) == 0;
        const FileLock::result locked = asked ? lock.try_descriptor(made, temp) : FileLock::result::failed;
        int error = errno;
        ::close(made);  // a held lock keeps the open description
        if (locked == FileLock::result::busy) continue;
        if (locked == FileLock::result::held || locked == FileLock::result::unsupported) {
            // Written through a file of its own, which must be the file made (and, when held,
            // locked: nobody else has it meanwhile).
            file_identity opened{};
            if (file.open(temp, DiskFile::Mode::read_write) && file.identity(opened) &&
                opened.device == static_cast<std::uint64_t>(made_st.st_dev) &&
                opened.inode == static_cast<std::uint64_t>(made_st.st_ino))
                return true;
            error = errno;
            file.close();
        }
        // Removed only while the name still names the file made here.
        struct stat named {};
        if (::lstat(temp.c_str(), &named) == 0 && named.st_dev == made_st.st_dev && named.st_ino == made_st.st_ino)
            ::unlink(temp.c_str());
        lock.release();
        return fail(locked == FileLock::result::failed ? "the take could not be locked: " : "", error);
    }
    return fail("", EEXIST);
}

std::string path_problem(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 || errno == ENOENT) return {};
    return std::strerror(errno);
}

std::string numbered_take_name(const std::string& path, int number) {
    const std::string name = file_name_of(std::string_view(path));
    const std::size_t dot = name.rfind('.');
    const std::size_t cut = dot == std::string::npos || dot == 0 ? path.size() : path.size() - (name.size() - dot);
    return path.substr(0, cut) + "-" + std::to_string(number) + path.substr(cut);
}

namespace {

// publish_keeping_previous once the folder is locked.
bool publish_in_locked_folder(const std::string& temp, const std::string& target, std::string& kept_as) {
    kept_as.clear();
    struct stat st {};
    bool keep = false;
    if (::stat(target.c_str(), &st) == 0) {
        // Only a file is ever named over; an empty one holds no take.
        if (!S_ISREG(st.st_mode)) return false;
        keep = st.st_size > 0;
    } else if (errno != ENOENT) {
        return false;
    }
    bool linked = false;
    if (keep) {
        for (int n = 1; n <= kMaxTakeNumber && kept_as.empty(); ++n) {
            const std::string candidate = numbered_take_name(target, n);
            if (name_without_replacing(target, candidate, linked, true)) {
                kept_as = candidate;
            } else if (errno != EEXIST) {
                return false;
            }
        }
        if (kept_as.empty()) return false;
    }
    pause_for_tests("publish");
    if (std::rename(temp.c_str(), target.c_str()) == 0) return true;
    // The earlier take goes back to its own name alone.
    if (!kept_as.empty()) {
        if (linked)
            ::unlink(kept_as.c_str());
        else
            std::rename(kept_as.c_str(), target.c_str());
        kept_as.clear();
    }
    return false;
}

// publish_keeping_previous where the folder cannot be locked. Another recorder may be placing
// a take of the same name at this very moment, and a look at the name says nothing about the
// next instant: nothing is put over a name, only given a free one (a hard link or a rename
// that refuses to replace), so the take under the name stays and the new one takes the
// target's name when it is free, else the lowest free numbered name (`placed_as`).
bool publish_in_unlocked_folder(const std::string& temp, const std::string& target, std::string& placed_as) {
    placed_as.clear();
    pause_for_tests("publish");
    bool linked = false;
    if (name_without_replacing(temp, target, linked, false)) {
        if (linked) ::unlink(temp.c_str());
        return true;
    }
    if (errno != EEXIST) return false;
    // Only beside a file: anything else under the name refuses the take, as with the lock.
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return false;
    return keep_in_folder(temp, target, placed_as, false);
}

}  // namespace

bool publish_keeping_previous(const std::string& temp, const std::string& target, std::string& kept_as,
                              bool* folder_busy, std::string* placed_as) {
    kept_as.clear();
    if (folder_busy != nullptr) *folder_busy = false;
    if (placed_as != nullptr) placed_as->clear();
    // Keeping the earlier take and putting the new one in place are one step for every
    // recorder and recovery of this folder: none comes between them. A folder that takes no
    // lock, or whose lock fails, is published to without one, and then nothing is replaced.
    FileLock folder;
    const FileLock::result locked = folder.folder(folder_of(std::string_view(target)), kFolderLockWaitMs);
    if (locked == FileLock::result::busy) {
        if (folder_busy != nullptr) *folder_busy = true;
        return false;
    }
    if (locked == FileLock::result::held) return publish_in_locked_folder(temp, target, kept_as);
    std::string placed;
    const bool published = publish_in_unlocked_folder(temp, target, placed);
    if (placed_as != nullptr) *placed_as = placed;
    return published;
}

bool keep_under_numbered_name(const std::string& file, const std::string& target, std::string& kept_as) {
    kept_as.clear();
    FileLock folder;
    const FileLock::result locked = folder.folder(folder_of(std::string_view(target)), kFolderLockWaitMs);
    if (locked == FileLock::result::busy) return false;
    return keep_in_folder(file, target, kept_as, locked == FileLock::result::held);
}

leftover_state finish_take_in_place(const std::string& path, finish_leftover finish) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return leftover_state::unreadable;
    for (const bool may_grow : {true, false}) {
        DiskFile file;
        file_identity opened{};
        // The name must still be the file looked at (not a link put in its place since).
        if (!file.open(path, DiskFile::Mode::read_write) || !file.identity(opened) ||
            opened.device != static_cast<std::uint64_t>(st.st_dev) ||
            opened.inode != static_cast<std::uint64_t>(st.st_ino))
            return leftover_state::unreadable;
        leftover_state state = finish(file, may_grow);
        if (state == leftover_state::finished && !file.flush()) state = leftover_state::write_failed;
        file.close();
        if (state != leftover_state::write_failed) return state;
    }
    return leftover_state::write_failed;
}

leftover_state keep_cut_short_take(std::string& temp_path, const std::string& target, std::string& kept_as,
                                   finish_leftover finish) {
    const leftover_state state = finish_take_in_place(temp_path, finish);
    if (state == leftover_state::finished) {
        if (keep_under_numbered_name(temp_path, target, kept_as)) temp_path.clear();
    } else if (state == leftover_state::holds_nothing) {
        std::remove(temp_path.c_str());
        temp_path.clear();
    }
    return state;
}

leftover_report recover_leftover_takes(const std::string& target, finish_leftover finish) {
    leftover_report report;
    const std::string folder = folder_of(std::string_view(target));
    const std::string named_folder = folder.empty() ? "./" : folder;
    // The user hears of a folder whose leftovers cannot be recovered once per folder.
    const auto first_time = [&named_folder](const char* what) {
        static std::mutex told_mutex;
        static std::set<std::string> told;
        const std::lock_guard<std::mutex> hold(told_mutex);
        return told.insert(std::string(what) + named_folder).second;
    };
    {
        // Where files take no locks, a take being written cannot be told from a leftover: none
        // is touched.
        FileLock probe;
        if (probe.folder(folder, 0) == FileLock::result::unsupported && first_time("lockless "))
            report.lockless_folder = named_folder;
    }
    const std::string prefix = file_name_of(std::string_view(target)) + ".tmp";
    std::vector<std::string> found;
    DIR* dir = nullptr;
    if (const int error = g_listing_error.load(std::memory_order_relaxed))
        errno = error;
    else
        dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir != nullptr) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (is_temporary_name(name, prefix)) found.push_back(folder + name);
        }
        ::closedir(dir);
    } else if (errno != ENOENT && first_time("unlisted ")) {
        // A folder that may be written but not read (mode 0333): leftovers there are never found.
        report.unlistable_folder = named_folder;
        report.unlistable_reason = std::strerror(errno);
    }
    std::sort(found.begin(), found.end());

    // A take is finished only by whoever holds its lock: its writer, while it lives, or one
    // recovery. The lock is held until the take has its numbered name.
    struct finished_take {
        std::string path;
        FileLock lock;
        std::int64_t recorded_ns;  // when it was last written to, before finishing
    };
    std::vector<finished_take> finished;
    int handled = 0;
    for (const std::string& path : found) {
        if (handled == kMaxLeftoversAtOnce) break;
        FileLock lock;
        const FileLock::result locked = lock.try_file(path);
        if (locked != FileLock::result::held) {
            // Anything but a file under a take's name (a link, a folder) is no take: named.
            struct stat st {};
            if (locked == FileLock::result::failed && ::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
                report.unreadable.push_back(path);
                ++handled;
            }
            continue;
        }
        ++handled;
        file_identity id{};
        lock.identity(id);
        switch (finish_take_in_place(path, finish)) {
            case leftover_state::finished:
                finished.push_back({path, std::move(lock), id.modified_ns});
                break;
            case leftover_state::holds_nothing:
                if (::unlink(path.c_str()) == 0) report.removed.push_back(path);
                break;
            case leftover_state::unreadable:
            case leftover_state::write_failed:
                report.unreadable.push_back(path);
                break;
        }
    }
    if (finished.empty()) return report;

    // Numbered in the order they were recorded; the take under the target's name goes before
    // those recorded after it.
    std::sort(finished.begin(), finished.end(), [](const finished_take& a, const finished_take& b) {
        return a.recorded_ns != b.recorded_ns ? a.recorded_ns < b.recorded_ns : a.path < b.path;
    });
    FileLock folder_lock;
    const FileLock::result folder_locked = folder_lock.folder(folder, kFolderLockWaitMs);
    if (folder_locked == FileLock::result::busy) {
        for (const finished_take& take : finished) report.not_named.push_back(take.path);
        return report;
    }
    const bool locked = folder_locked == FileLock::result::held;
    // The take under the target's name goes to a numbered name only with the folder locked:
    // without the lock another recovery may be moving it too, and it would be kept twice.
    struct stat st {};
    bool target_waits = locked && ::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
    const std::int64_t target_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    for (const finished_take& take : finished) {
        if (target_waits && take.recorded_ns > target_ns) {
            target_waits = false;
            std::string moved;
            if (keep_in_folder(target, target, moved, locked)) {
                report.earlier_take = target;
                report.earlier_kept_as = moved;
            }
        }
        std::string kept;
        if (keep_in_folder(take.path, target, kept, locked))
            report.kept.push_back(kept);
        else
            report.not_named.push_back(take.path);
    }
    return report;
}

std::string waiting_take_message(const std::string& target, const std::string& temp) {
    return "The take for " + target + " was not given its name: another recorder kept the folder locked too long. "
           "It is finished and waits in " + temp + ", and is given a numbered name beside " + target +
           " the next time a recorder opens that name.";
}

std::string placed_take_message(const std::string& target, const std::string& placed) {
    return "The take for " + target + " is kept as " + placed + ": its folder cannot be locked, so no take is put "
           "over a file there (another recorder may be placing one at the same moment), and " + target +
           " is left as it was.";
}

std::string leftover_message(const leftover_report& report) {
    const auto list = [](const std::vector<std::string>& names) {
        std::string text;
        for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
        return text;
    };
    std::string text;
    const auto sentence = [&](const std::vector<std::string>& names, const char* one, const char* many) {
        if (names.empty()) return;
        if (!text.empty()) text += " ";
        text += (names.size() == 1 ? one : many) + list(names) + ".";
    };
    sentence(report.kept, "A take left unfinished when the plug-in last stopped without closing it was finished and kept as ",
             "Takes left unfinished when the plug-in last stopped without closing them were finished and kept as ");
    if (!report.earlier_kept_as.empty())
        text += (text.empty() ? "" : " ") + ("The take under " + report.earlier_take + ", recorded before, is now " +
                                             report.earlier_kept_as + ".");
    sentence(report.not_named, "A take left unfinished was finished but could not be given a numbered name: it is ",
             "Takes left unfinished were finished but could not be given numbered names: they are ");
    sentence(report.unreadable, "An unfinished take could not be read or finished and is left as it is: ",
             "Unfinished takes could not be read or finished and are left as they are: ");
    sentence(report.removed, "A take left unfinished held nothing and was removed: ",
             "Takes left unfinished held nothing and were removed: ");
    if (!report.lockless_folder.empty())
        text += (text.empty() ? "" : " ") +
                ("The folder " + report.lockless_folder +
                 " takes no file locks: a take left unfinished there cannot be told from one being written, so "
                 "such takes are neither finished nor numbered; they stay under names ending in \".tmp\" and "
                 "numbers.");
    if (!report.unlistable_folder.empty())
        text += (text.empty() ? "" : " ") +
                ("The folder " + report.unlistable_folder + " cannot be listed (" + report.unlistable_reason +
                 "): takes left unfinished there cannot be found, so they cannot be recovered; they stay under "
                 "names ending in \".tmp\" and numbers.");
    return text;
}

std::u16string take_refusal_text(std::u16string_view path, std::u16string_view kind) {
    const std::string problem = path_problem(platform::to_native_path(path));
    if (problem.empty()) return u" (it exists and is not a " + std::u16string(kind) + u": it is left alone)";
    // A folder that cannot be made or written is named as where the take is made.
    const std::u16string folder_cause = ::WriteFailureText(path);
    if (!folder_cause.empty()) return folder_cause;
    return u" (" + platform::utf8_to_utf16(problem) + u")";
}

std::u16string take_creation_failure_text(std::u16string_view path, const std::string& problem) {
    // A folder that cannot be made or written is named as where the take is made.
    const std::u16string folder_cause = ::WriteFailureText(path);
    if (!folder_cause.empty() || problem.empty()) return folder_cause;
    return u" (" + platform::utf8_to_utf16(problem) + u")";
}

}  // namespace platform
