#include "platform/KeptTakes.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>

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

}  // namespace

std::string temporary_take_name(const std::string& target) {
    return target + ".tmp" + std::to_string(static_cast<long>(::getpid())) + "-" +
           std::to_string(g_takes.fetch_add(1, std::memory_order_relaxed));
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

}  // namespace platform
