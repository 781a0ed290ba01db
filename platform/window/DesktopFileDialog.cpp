/*
 * Runs the desktop's file chooser, zenity or kdialog, as a child process and hands back the chosen
 * path. Show finds the program, builds its arguments and starts one worker thread per dialog; the
 * worker spawns the child, reads its standard output, reaps it and posts the answer to the
 * caller's queue. jobs_, guarded by mutex_, holds the workers until reap_finished or the
 * destructor joins them. A dialog ends early when stopping_ is set or the reply queue is gone, and
 * then no answer is posted.
 */
#include "platform/window/DesktopFileDialog.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/MessageBox.h"
#include "platform/Text.h"

extern char** environ;

namespace platform::window {
namespace {

// How often a waiting worker looks whether its reply queue or the provider went away.
constexpr int kPollMs = 50;

// Folders can carry the execute bit too, hence the test for a regular file.
bool is_executable_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// "/usr/bin:bin:/opt/" and "zenity" try /usr/bin/zenity, pass over the relative entry and try
// /opt/zenity. Answers an empty string when no entry has the program.
std::string find_in_path(const std::string& search_path, const char* name) {
    std::size_t start = 0;
    while (start <= search_path.size()) {
        std::size_t end = search_path.find(':', start);
        if (end == std::string::npos) end = search_path.size();
        std::string folder = search_path.substr(start, end - start);
        // An empty entry is the current folder in a shell's PATH; a plug-in never looks there.
        if (!folder.empty() && folder.front() == '/') {
            std::string candidate = folder + (folder.back() == '/' ? "" : "/") + name;
            if (is_executable_file(candidate)) return candidate;
        }
        start = end + 1;
    }
    return {};
}

std::string utf8(const std::u16string& text) {
    return utf16_to_utf8(text);
}

// The path the dialog starts at: the proposed name inside the start folder. Never begins with
// '-', so no program reads it as an option.
std::string start_path(const FileDialogRequest& request) {
    std::u16string name = request.file_name;
    std::u16string path;
    // A full path as the proposed name stands alone; the start folder is not joined to it.
    if (!name.empty() && name.front() == u'/') {
        path = name;
    } else {
        path = request.start_folder;
        if (!path.empty() && path.back() != u'/') path.push_back(u'/');
        path += name;
    }
    if (path.empty()) return {};
    // A name "-x.wav" with no folder becomes "./-x.wav".
    if (path.front() != u'/') path = u"./" + path;
    return utf8(path);
}

std::string title_of(const FileDialogRequest& request) {
    if (!request.title.empty()) return utf8(request.title);
    return request.save ? "Save File" : "Open File";
}

// "*.wav *.WAV": each pattern as given and in upper case, so that files named either way show.
std::string pattern_list(const FileDialogRequest& request) {
    std::string out;
    for (const std::u16string& p : request.patterns) {
        if (p.empty()) continue;
        std::string a = utf8(p);
        // Only ASCII letters change, so the bytes of other UTF-8 characters stay whole. A pattern
        // without lower-case letters, such as "*.*", is listed once.
        std::string upper = a;
        for (char& c : upper)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (!out.empty()) out += ' ';
        out += a;
        if (upper != a) out += ' ' + upper;
    }
    return out;
}

std::string description_of(const FileDialogRequest& request) {
    std::string d = utf8(request.description);
    // '|' separates a filter's name from its patterns for both programs.
    for (char& c : d)
        if (c == '|' || c == '\n') c = ' ';
    return d.empty() ? "Files" : d;
}

// Ends a chooser and what it started (its process group) and reaps it: SIGTERM first, and
// SIGKILL for one that has not gone after kEndGraceMs, so nothing waits on it for long.
constexpr int kEndGraceMs = 500;

// pid must lead its own process group, as Show arranges, since the negative pid signals the whole
// group. The wait polls every 10 ms, so a child that leaves early is noticed soon; an error other
// than EINTR means there is no child left to wait for.
void end_chooser(pid_t pid) {
    ::kill(-pid, SIGTERM);
    int status = 0;
    for (int waited = 0; waited < kEndGraceMs; waited += 10) {
        const pid_t w = ::waitpid(pid, &status, WNOHANG);
        if (w == pid || (w < 0 && errno != EINTR)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(-pid, SIGKILL);
    // SIGKILL cannot be ignored, so this blocks only until the child is reaped.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

namespace {

std::atomic<FileDialogProvider*> g_provider{nullptr};

}  // namespace

FileDialogProvider& CurrentFileDialogProvider() {
    if (FileDialogProvider* p = g_provider.load()) return *p;
    static DesktopFileDialog desktop;
    return desktop;
}

// The pointer is kept, not owned: the provider must outlive its use, and null brings back the
// desktop one.
void SetFileDialogProvider(FileDialogProvider* provider) {
    g_provider.store(provider);
}

DesktopFileDialog::DesktopFileDialog(std::string search_path) : search_path_(std::move(search_path)) {}

DesktopFileDialog::~DesktopFileDialog() {
    // Set first, or the joins below would wait until the user closed each dialog. They cannot be
    // left out: workers read stopping_ through this object, and destroying a joinable std::thread
    // ends the process.
    stopping_.store(true);
    std::vector<std::unique_ptr<Job>> jobs;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs.swap(jobs_);
    }
    // Each worker ends its program within one poll interval and reaps it.
    for (auto& job : jobs)
        if (job->thread.joinable()) job->thread.join();
}

// A path given at construction replaces PATH. zenity is looked for in every folder before kdialog
// is tried at all, so it wins even from a later folder.
std::string DesktopFileDialog::FindProgram() const {
    std::string path = search_path_;
    if (path.empty()) {
        const char* env = std::getenv("PATH");
        path = env != nullptr ? env : "/usr/bin:/bin";
    }
    std::string found = find_in_path(path, "zenity");
    if (found.empty()) found = find_in_path(path, "kdialog");
    return found;
}

std::vector<std::string> DesktopFileDialog::ZenityArguments(const std::string& program,
                                                            const FileDialogRequest& request) {
    // The arguments go to the program as a list, with no shell, so nothing is quoted. The --title=
    // form keeps a title that begins with '-' a value.
    std::vector<std::string> args{program, "--file-selection", "--title=" + title_of(request)};
    if (request.save) {
        args.push_back("--save");
        args.push_back("--confirm-overwrite");
    }
    const std::string start = start_path(request);
    if (!start.empty()) args.push_back("--filename=" + start);
    const std::string patterns = pattern_list(request);
    if (!patterns.empty()) args.push_back("--file-filter=" + description_of(request) + " | " + patterns);
    args.push_back("--file-filter=All files | *");
    return args;
}

std::vector<std::string> DesktopFileDialog::KdialogArguments(const std::string& program,
                                                             const FileDialogRequest& request) {
    std::vector<std::string> args{program, "--title", title_of(request),
                                  request.save ? "--getsavefilename" : "--getopenfilename"};
    const std::string start = start_path(request);
    // Never left out: the filter follows by position and would otherwise be taken for the start
    // path.
    args.push_back(start.empty() ? "./" : start);
    const std::string patterns = pattern_list(request);
    std::string filter;
    // kdialog wants the patterns first and a line per filter: "*.wav *.WAV|Audio" above "*|All
    // files".
    if (!patterns.empty()) filter = patterns + "|" + description_of(request) + "\n";
    filter += "*|All files";
    args.push_back(filter);
    return args;
}

// Finished workers stay in jobs_ until the next Show comes here. They are moved out under the lock
// and joined without it; setting finished is a worker's last step, so the join is short.
void DesktopFileDialog::reap_finished() {
    std::vector<std::unique_ptr<Job>> done;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = jobs_.begin(); it != jobs_.end();) {
            if ((*it)->finished.load()) {
                done.push_back(std::move(*it));
                it = jobs_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& job : done)
        if (job->thread.joinable()) job->thread.join();
}

void DesktopFileDialog::Show(const FileDialogRequest& request, std::weak_ptr<GuiThreadQueue> reply_to,
                             FileDialogDone done) {
    reap_finished();
    const std::string program = FindProgram();
    if (program.empty()) {
        message_box(
            u"A file dialog needs the desktop's file chooser: install the package \"zenity\" (or "
            u"\"kdialog\").",
            MB_ICONWARNING);
        if (auto queue = reply_to.lock()) queue->Post([done = std::move(done)] { done(std::nullopt); });
        return;
    }
    const bool zenity = program.size() >= 6 && program.compare(program.size() - 6, 6, "zenity") == 0;
    std::vector<std::string> args =
        zenity ? ZenityArguments(program, request) : KdialogArguments(program, request);

    auto job = std::make_unique<Job>();
    // Moving the unique_ptr into jobs_ later leaves the Job where it is, so the worker's raw
    // pointer holds.
    Job* raw = job.get();
    // The environment is copied here, on the calling thread: the worker never reads the
    // process's own while another thread may change it.
    std::vector<std::string> environment;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) environment.emplace_back(*e);
    raw->thread = std::thread([this, raw, args = std::move(args), environment = std::move(environment), reply_to,
                               done = std::move(done)]() mutable {
        std::optional<std::u16string> chosen;
        bool answered = false;
        int fds[2];
        // Close-on-exec keeps the write end out of other children of this process, which would
        // hold back the end of file; the dup2 copy on descriptor 1 loses the flag and stays open
        // in the chooser.
        if (::pipe2(fds, O_CLOEXEC) == 0) {
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
            posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
            posix_spawnattr_t attr;
            posix_spawnattr_init(&attr);
            sigset_t none;
            sigemptyset(&none);
            // The child would inherit this thread's blocked signals, and ignored ones through
            // exec; both are reset so that end_chooser's SIGTERM takes effect.
            posix_spawnattr_setsigmask(&attr, &none);
            sigset_t defaults;
            sigemptyset(&defaults);
            sigaddset(&defaults, SIGPIPE);
            sigaddset(&defaults, SIGTERM);
            posix_spawnattr_setsigdefault(&attr, &defaults);
            // A process group of its own, so that ending the dialog ends whatever it started too.
            posix_spawnattr_setpgroup(&attr, 0);
            posix_spawnattr_setflags(&attr,
                                     POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            pid_t pid = -1;
            std::vector<char*> envp;
            for (std::string& e : environment) envp.push_back(e.data());
            envp.push_back(nullptr);
            const int spawned = ::posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
            posix_spawn_file_actions_destroy(&actions);
            posix_spawnattr_destroy(&attr);
            ::close(fds[1]);
            if (spawned == 0) {
                std::string output;
                bool open = true, ended = false;
                int status = 0;
                for (;;) {
                    // Looked at on every turn, and no turn waits longer than about kPollMs.
                    if (stopping_.load() || reply_to.expired()) {
                        end_chooser(pid);
                        ended = true;
                        break;
                    }
                    if (open) {
                        pollfd p{fds[0], POLLIN, 0};
                        const int r = ::poll(&p, 1, kPollMs);
                        if (r > 0) {
                            char buffer[4096];
                            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
                            if (n > 0) {
                                // Bytes beyond kMaxOutput are read and dropped, so a full pipe
                                // does not stall the chooser.
                                if (output.size() < kMaxOutput)
                                    output.append(buffer,
                                                  static_cast<std::size_t>(std::min<ssize_t>(
                                                      n, static_cast<ssize_t>(kMaxOutput - output.size()))));
                            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                                open = false;
                            }
                        } else if (r < 0 && errno != EINTR) {
                            open = false;
                        }
                        continue;
                    }
                    // The output can end before the program does, so it is polled for without
                    // blocking and the stop test above keeps its turn.
                    const pid_t w = ::waitpid(pid, &status, WNOHANG);
                    if (w == pid || (w < 0 && errno != EINTR)) break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
                }
                // Both programs exit with 0 when a file was chosen; a cancel leaves chosen empty.
                // "/a/b.wav\n" gives "/a/b.wav": the first line without its line end.
                if (!ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
                    const std::size_t eol = output.find('\n');
                    std::string line = output.substr(0, eol);
                    if (!line.empty() && line.back() == '\r') line.pop_back();
                    if (!line.empty()) chosen = utf8_to_utf16(line);
                }
                answered = !ended;
            } else {
                message_box(u"The file dialog could not be started: " + utf8_to_utf16(args[0]),
                            MB_ICONWARNING);
                answered = true;
            }
            ::close(fds[0]);
        } else {
            answered = true;
        }
        if (answered) {
            if (auto queue = reply_to.lock()) queue->Post([done = std::move(done), chosen] { done(chosen); });
        }
        raw->finished.store(true);
    });
    // The worker may have finished already; the next Show or the destructor still joins it.
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
}

}  // namespace platform::window
