#pragma once
// A host that dies in the middle of a take: `record` runs in a child process (fork) and
// returns true once what it recorded is on disk; the child is then killed (SIGKILL) where it
// stands, and reaped. Answers the child's process id (now gone), or -1 when the child could
// not record. `WaitForTake` lets the child wait until its take has reached a size on disk.

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace tl_test {

template <class Record>
pid_t RecordAndKill(Record record) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        ::close(fds[0]);
        const char ok = record() ? 1 : 0;
        if (::write(fds[1], &ok, 1) != 1) ::_exit(1);
        for (;;) ::pause();
    }
    ::close(fds[1]);
    char ok = 0;
    const bool told = ::read(fds[0], &ok, 1) == 1;
    ::close(fds[0]);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return told && ok == 1 ? pid : -1;
}

// In the recording process: waits until the temporary take of `target` that this process
// writes ("target.tmp<pid>-<n>") holds at least `bytes` bytes. False after some 20 s.
inline bool WaitForTake(const std::string& target, long long bytes) {
    const std::string folder = target.substr(0, target.rfind('/') + 1);
    const std::string prefix = target.substr(folder.size()) + ".tmp" + std::to_string(::getpid()) + "-";
    for (int i = 0; i < 20000; ++i) {
        if (DIR* dir = ::opendir(folder.c_str())) {
            long long size = -1;
            while (const dirent* e = ::readdir(dir)) {
                struct stat st {};
                if (std::string(e->d_name).starts_with(prefix) && ::stat((folder + e->d_name).c_str(), &st) == 0)
                    size = st.st_size;
            }
            ::closedir(dir);
            if (size >= bytes) return true;
        }
        ::usleep(1000);
    }
    return false;
}

}  // namespace tl_test
