#include "tools/common/OutputFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/File.h"

namespace {

// The temporary files and folders of the run, for the signal handler: it may only unlink fixed
// storage. A helper process the tool waits for is ended first, so that it adds nothing more.
constexpr int kMaxPending = 16;
constexpr std::size_t kMaxPath = 4096;
char g_pending[kMaxPending][kMaxPath];
volatile std::sig_atomic_t g_pending_used[kMaxPending];
// Folders whose every entry goes too (a scratch folder a helper writes files of its own in).
volatile std::sig_atomic_t g_pending_swept[kMaxPending];
volatile std::sig_atomic_t g_running_child = 0;
bool g_handlers_installed = false;
// What the tool says when an interrupt ends it.
char g_interrupt_message[kMaxPath];
volatile std::sig_atomic_t g_interrupt_message_size = 0;

// Removes every entry of the folder `path` (files, and folders that are empty by then), with
// system calls only: this runs in the signal handler. Entries are removed while the folder is
// read, so it is read again until a pass finds nothing (a few passes at most).
void SweepFolder(const char* path) {
    alignas(8) static char entries[8192];
    for (int pass = 0; pass < 8; ++pass) {
        const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return;
        bool removed = false;
        for (;;) {
            const long got = ::syscall(SYS_getdents64, fd, entries, sizeof entries);
            if (got <= 0) break;
            for (long at = 0; at < got;) {
                // struct linux_dirent64: inode (8), offset (8), record length (2), type (1), name.
                unsigned short length = 0;
                std::memcpy(&length, entries + at + 16, sizeof length);
                if (length == 0) break;
                const char* name = entries + at + 19;
                at += length;
                if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
                if (::unlinkat(fd, name, 0) == 0 || ::unlinkat(fd, name, AT_REMOVEDIR) == 0) removed = true;
            }
        }
        ::close(fd);
        if (!removed) return;
    }
}

void RemovePendingOutputFiles() {
    const pid_t child = static_cast<pid_t>(g_running_child);
    if (child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        g_running_child = 0;
    }
    // Files first, then what swept folders hold, then the (then empty) folders.
    for (int i = 0; i < kMaxPending; ++i)
        if (g_pending_used[i] && !g_pending_swept[i]) ::unlink(g_pending[i]);
    for (int i = 0; i < kMaxPending; ++i)
        if (g_pending_used[i] && g_pending_swept[i]) SweepFolder(g_pending[i]);
    for (int i = 0; i < kMaxPending; ++i)
        if (g_pending_used[i]) ::rmdir(g_pending[i]);
}

// Holds the interrupts for a scope: a file made and its entry among the pending ones are one
// step, so that an interrupt between them cannot leave the file behind.
class InterruptsHeld {
public:
    InterruptsHeld() {
        sigset_t interrupts;
        sigemptyset(&interrupts);
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&interrupts, s);
        ::sigprocmask(SIG_BLOCK, &interrupts, &previous_);
    }
    ~InterruptsHeld() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;

private:
    sigset_t previous_;
};

void ReraiseWithDefaultAction(int signal_number) {
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

void RemovePendingAndReraise(int signal_number) {
    RemovePendingOutputFiles();
    if (g_interrupt_message_size > 0) {
        const ssize_t ignored = ::write(STDERR_FILENO, g_interrupt_message, g_interrupt_message_size);
        (void)ignored;
    }
    ReraiseWithDefaultAction(signal_number);
}

void InstallInterruptHandlers() {
    if (g_handlers_installed) return;
    g_handlers_installed = true;
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) std::signal(s, RemovePendingAndReraise);
}

void AddPending(const std::string& path, bool swept = false) {
    InstallInterruptHandlers();
    if (path.size() >= kMaxPath) return;
    for (int i = 0; i < kMaxPending; ++i) {
        if (g_pending_used[i]) continue;
        std::memcpy(g_pending[i], path.c_str(), path.size() + 1);
        g_pending_swept[i] = swept ? 1 : 0;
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

// The file an output path finally names: links are followed, a dangling one to the name it
// holds (weakly_canonical stops at a dangling link and would replace the link itself). A loop
// of links, or one too long, leaves the path as given, which then fails as the system says.
std::string ResolvedOutputTarget(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path at = path;
    for (int hops = 0; hops < 40; ++hops) {
        const fs::path absolute = fs::absolute(at, ec);
        if (ec) return path;
        const fs::path folder = fs::weakly_canonical(absolute.parent_path(), ec);
        if (ec) return path;
        const fs::path here = folder / absolute.filename();
        if (!fs::is_symlink(fs::symlink_status(here, ec))) return here.string();
        const fs::path next = fs::read_symlink(here, ec);
        if (ec) return path;
        at = next.is_absolute() ? next : folder / next;
    }
    return path;
}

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
    // Through links to the file they name: the link stays, the file it names is replaced, or
    // made when it does not exist yet (a dangling link).
    target_ = ResolvedOutputTarget(path);
    // A link that leads to no file name (a loop of links, or a chain too long) is refused: the
    // rename would replace the link itself.
    if (struct stat link {}; ::lstat(target_.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        error = "cannot write " + Quoted(path) + ": " + std::strerror(ELOOP) +
                " (a loop of links, or a chain too long); give a file name";
        return false;
    }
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
    // Messages name the folder as the user wrote it, or as the link names it.
    struct stat link {};
    const bool is_link = ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    std::string given_folder = std::filesystem::path(is_link ? target_ : path).parent_path().string();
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
    const InterruptsHeld held;  // until the file is among the pending ones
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

void OutputFile::RemoveOnInterrupt(const std::string& path) { AddPending(path); }
void OutputFile::KeepOnInterrupt(const std::string& path) { DropPending(path); }

std::string OutputFile::MakeScratchFolder(const std::string& beside) {
    std::string folder = std::filesystem::path(beside).parent_path().string();
    std::string pattern = (folder.empty() ? std::string(".") : folder) + "/.tessaloom-scratch-XXXXXX";
    const InterruptsHeld held;  // until the folder is among the pending ones
    if (::mkdtemp(pattern.data()) == nullptr) return {};
    AddPending(pattern, true);
    return pattern;
}

void OutputFile::RemoveScratchFolder(const std::string& path) {
    if (path.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
    DropPending(path);
}

void OutputFile::SetRunningChild(long pid) {
    InstallInterruptHandlers();
    g_running_child = static_cast<std::sig_atomic_t>(pid);
}

void OutputFile::SetInterruptMessage(const std::string& message) {
    g_interrupt_message_size = 0;
    const std::size_t size = std::min(message.size(), kMaxPath);
    std::memcpy(g_interrupt_message, message.data(), size);
    g_interrupt_message_size = static_cast<std::sig_atomic_t>(size);
}

void OutputFile::EndInterrupted(int signal_number) {
    RemovePendingOutputFiles();
    ReraiseWithDefaultAction(signal_number);
    std::_Exit(128 + signal_number);  // the signal was blocked
}

bool OutputFile::CommitAll(std::initializer_list<OutputFile*> files, std::string& error) {
    // One step for an interrupt: it takes effect once every rename is done (a plug-in and its
    // debug file stay a pair). A failed rename leaves the outputs after it as they were.
    sigset_t interrupts, previous;
    sigemptyset(&interrupts);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&interrupts, s);
    ::sigprocmask(SIG_BLOCK, &interrupts, &previous);
    bool ok = true;
    for (OutputFile* file : files) {
        if (file->Prepared() && !file->Commit(error)) {
            ok = false;
            break;
        }
    }
    if (!ok)
        for (OutputFile* file : files) file->Discard();
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    return ok;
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
    // Every byte on the disk before the name moves: a crash of the system just after never
    // leaves a short or empty file under the name the earlier file had.
    if (!platform::sync_to_disk(temporary_) || std::rename(temporary_.c_str(), target_.c_str()) != 0) {
        error = "cannot write " + Quoted(path_) + ": " + std::strerror(errno);
        Discard();
        return false;
    }
    DropPending(temporary_);
    temporary_.clear();
    // The new name reaches the disk with its folder.
    const std::string folder = std::filesystem::path(target_).parent_path().string();
    platform::sync_to_disk(folder.empty() ? "." : folder);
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
