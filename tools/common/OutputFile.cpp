#include "tools/common/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

// The temporary files of the run, for the signal handler: it may only unlink fixed storage.
constexpr int kMaxPending = 8;
constexpr std::size_t kMaxPath = 4096;
char g_pending[kMaxPending][kMaxPath];
volatile std::sig_atomic_t g_pending_used[kMaxPending];
bool g_handlers_installed = false;

void RemovePendingAndReraise(int signal_number) {
    for (int i = 0; i < kMaxPending; ++i)
        if (g_pending_used[i]) ::unlink(g_pending[i]);
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

void AddPending(const std::string& path) {
    if (!g_handlers_installed) {
        g_handlers_installed = true;
        for (int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, RemovePendingAndReraise);
    }
    if (path.size() >= kMaxPath) return;
    for (int i = 0; i < kMaxPending; ++i) {
        if (g_pending_used[i]) continue;
        std::memcpy(g_pending[i], path.c_str(), path.size() + 1);
        g_pending_used[i] = 1;
        return;
    }
}

void DropPending(const std::string& path) {
    for (int i = 0; i < kMaxPending; ++i)
        if (g_pending_used[i] && path == g_pending[i]) g_pending_used[i] = 0;
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

OutputFile::~OutputFile() { Discard(); }

std::string OutputFile::CheckInput(const std::string& path) {
    struct stat st {};
    if (path.empty()) return "an empty file name";
    const std::string cannot = "cannot read " + Quoted(path) + ": ";
    if (::stat(path.c_str(), &st) != 0) return cannot + (errno == ENOENT ? "no such file" : std::strerror(errno));
    if (S_ISDIR(st.st_mode)) return cannot + "it is a folder, not a file";
    if (!S_ISREG(st.st_mode)) return cannot + "it is not a regular file";
    if (::access(path.c_str(), R_OK) != 0) return cannot + std::strerror(errno);
    return {};
}

bool OutputFile::Prepare(const std::string& path, const std::vector<std::string>& inputs,
                         const std::vector<const OutputFile*>& others, std::string& error) {
    Discard();
    direct_ = false;
    path_ = path;
    if (path.empty()) {
        error = "an empty output file name";
        return false;
    }
    std::error_code ec;
    // Through links to the file they name: the link stays, the file it names is replaced.
    const std::filesystem::path target = std::filesystem::weakly_canonical(path, ec);
    target_ = ec ? path : target.string();
    std::string folder = std::filesystem::path(target_).parent_path().string();
    if (folder.empty()) folder = ".";

    struct stat st {};
    const bool exists = ::stat(target_.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        error = "cannot write " + Quoted(path) + ": it is a folder; give a file name";
        return false;
    }
    if (exists) {
        for (const std::string& input : inputs) {
            struct stat in {};
            if (input.empty() || ::stat(input.c_str(), &in) != 0 || !SameFile(st, in)) continue;
            error = "cannot write " + Quoted(path) + ": it is the input " + Quoted(input) +
                    (input == path ? "" : " (the same file by another name)") + "; write to another file";
            return false;
        }
    }
    // A device or a pipe (/dev/null, a FIFO) is written as it is: nothing to replace.
    if (exists && !S_ISREG(st.st_mode)) {
        temporary_ = target_;
        direct_ = true;
        return true;
    }
    for (const OutputFile* other : others) {
        if (other == nullptr || other == this || other->target_ != target_) continue;
        error = "cannot write " + Quoted(path) + " twice: it is also the output " + Quoted(other->path_);
        return false;
    }
    // Messages name the folder as the user wrote it.
    std::string given_folder = std::filesystem::path(path).parent_path().string();
    if (given_folder.empty()) given_folder = ".";
    struct stat dir {};
    if (::stat(folder.c_str(), &dir) != 0) {
        error = "cannot write " + Quoted(path) + ": the folder " + Quoted(given_folder) + " does not exist";
        return false;
    }
    if (!S_ISDIR(dir.st_mode)) {
        error = "cannot write " + Quoted(path) + ": " + Quoted(given_folder) + " is not a folder";
        return false;
    }
    std::string name = std::filesystem::path(target_).filename().string();
    if (name.size() > 200) name.resize(200);
    std::string pattern = folder + "/." + name + ".part-XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        error = "cannot write " + Quoted(path) + ": cannot make a file in the folder " + Quoted(given_folder) + ": " +
                std::strerror(errno);
        return false;
    }
    // The new file gets the old one's permissions, or those a newly made file gets.
    mode_t mode = 0;
    if (exists) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(fd, mode);
    ::close(fd);
    temporary_ = pattern;
    AddPending(temporary_);
    return true;
}

bool OutputFile::Commit(std::string& error) {
    if (temporary_.empty()) {
        error = "cannot write " + Quoted(path_) + ": nothing was written";
        return false;
    }
    if (direct_) {
        temporary_.clear();
        return true;
    }
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
        error = "cannot write " + Quoted(path_) + ": " + std::strerror(errno);
        Discard();
        return false;
    }
    DropPending(temporary_);
    temporary_.clear();
    return true;
}

void OutputFile::Discard() {
    if (temporary_.empty()) return;
    if (direct_) {
        temporary_.clear();
        return;
    }
    ::unlink(temporary_.c_str());
    DropPending(temporary_);
    temporary_.clear();
}
