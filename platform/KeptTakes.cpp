#include "platform/KeptTakes.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "platform/File.h"
#include "platform/Path.h"

namespace platform {

namespace {

// The most numbered names tried before giving up (a folder full of takes).
constexpr int kMaxTakeNumber = 100000;

// Takes written by this process so far: recorders writing the same name never share a
// temporary file.
std::atomic<std::uint32_t> g_takes{0};

// Gives the file at `from` the new name `to`, which must not exist: false with errno EEXIST
// when it does. `kept_source` answers whether the file keeps its old name as well (a hard
// link); a file system without hard links gets a rename that never replaces.
bool name_without_replacing(const std::string& from, const std::string& to, bool& kept_source) {
    if (::link(from.c_str(), to.c_str()) == 0) {
        kept_source = true;
        return true;
    }
    if (errno == EEXIST) return false;
    kept_source = false;
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

// The process id in `name` when it is `prefix` followed by "<digits>-<digits>" and nothing
// else; 0 when it is not such a name.
long process_of_temporary_name(const std::string& name, const std::string& prefix) {
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return 0;
    std::size_t i = prefix.size();
    long pid = 0;
    std::size_t digits = 0;
    for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i, ++digits) {
        if (digits == 9) return 0;  // more than any process id
        pid = pid * 10 + (name[i] - '0');
    }
    if (digits == 0 || i >= name.size() || name[i] != '-' || i + 1 == name.size()) return 0;
    for (++i; i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9') return 0;
    return pid;
}

}  // namespace

std::string temporary_take_name(const std::string& target) {
    return target + ".tmp" + std::to_string(static_cast<long>(::getpid())) + "-" +
           std::to_string(g_takes.fetch_add(1, std::memory_order_relaxed));
}

bool create_temporary_take(const std::string& target, DiskFile& file, std::string& temp) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
        temp = temporary_take_name(target);
        if (file.open(temp, DiskFile::Mode::create_new)) return true;
        if (errno != EEXIST) return false;
    }
    return false;
}

std::string numbered_take_name(const std::string& path, int number) {
    const std::string name = file_name_of(std::string_view(path));
    const std::size_t dot = name.rfind('.');
    const std::size_t cut = dot == std::string::npos || dot == 0 ? path.size() : path.size() - (name.size() - dot);
    return path.substr(0, cut) + "-" + std::to_string(number) + path.substr(cut);
}

bool publish_keeping_previous(const std::string& temp, const std::string& target, std::string& kept_as) {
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
            if (name_without_replacing(target, candidate, linked)) {
                kept_as = candidate;
            } else if (errno != EEXIST) {
                return false;
            }
        }
        if (kept_as.empty()) return false;
    }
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

bool keep_under_numbered_name(const std::string& file, const std::string& target, std::string& kept_as) {
    kept_as.clear();
    for (int n = 1; n <= kMaxTakeNumber; ++n) {
        const std::string candidate = numbered_take_name(target, n);
        bool linked = false;
        if (name_without_replacing(file, candidate, linked)) {
            if (linked) ::unlink(file.c_str());
            kept_as = candidate;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

bool take_process_is_gone(long pid) {
    if (pid <= 0 || pid == static_cast<long>(::getpid())) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH;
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
    const std::string prefix = file_name_of(std::string_view(target)) + ".tmp";
    std::vector<std::string> found;
    if (DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (take_process_is_gone(process_of_temporary_name(name, prefix))) found.push_back(folder + name);
        }
        ::closedir(dir);
    }
    std::sort(found.begin(), found.end());
    if (found.size() > static_cast<std::size_t>(kMaxLeftoversAtOnce)) found.resize(kMaxLeftoversAtOnce);
    for (const std::string& path : found) {
        switch (finish_take_in_place(path, finish)) {
            case leftover_state::finished: {
                std::string kept;
                if (keep_under_numbered_name(path, target, kept))
                    report.kept.push_back(kept);
                else
                    report.not_named.push_back(path);
                break;
            }
            case leftover_state::holds_nothing:
                ::unlink(path.c_str());
                break;
            case leftover_state::unreadable:
            case leftover_state::write_failed:
                report.unreadable.push_back(path);
                break;
        }
    }
    return report;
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
        text += (names.size() == 1 ? one : many) + list(names);
    };
    sentence(report.kept, "A take left unfinished when the plug-in last stopped without closing it was finished and kept as ",
             "Takes left unfinished when the plug-in last stopped without closing them were finished and kept as ");
    sentence(report.not_named, "A take left unfinished was finished but could not be given a numbered name: it is ",
             "Takes left unfinished were finished but could not be given numbered names: they are ");
    sentence(report.unreadable, "An unfinished take could not be read or finished and is left as it is: ",
             "Unfinished takes could not be read or finished and are left as they are: ");
    return text;
}

}  // namespace platform
