#pragma once
// RunInChild: work that runs code the tool cannot trust to come back (a hosted plug-in's, as
// it loads), done in a child process, so that code that crashes, aborts, ends the process,
// hangs or keeps what it allocated leaves the tool as it was. What the work returns comes back
// through a pipe; how the child ended when it did not is told. In the child, standard output
// goes to standard error: what the untrusted code prints never mixes with the tool's answer.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

struct ChildEnd {
    // What the work returned, when it returned.
    std::optional<std::string> answer;
    int signal_number = 0;    // a signal ended the child (a crash, an abort)
    int exit_code = -1;       // the child ended the process itself (exit()) before the work returned
    bool timed_out = false;   // no answer within the time given: the child was ended
    bool too_long = false;    // the answer was longer than allowed: the child was ended
    bool not_started = false;  // no child could be made (no pipe or no process)

    // What happened when no answer came, as a phrase: "crashed (signal 11, SIGSEGV)",
    // "aborted (signal 6, SIGABRT)", "ended the process (exit status 3)", "gave no answer in
    // 20 s", ...; empty when the answer came.
    std::string What(int seconds) const;
};

// Runs `work` in a child process and says how it ended; the child is ended when it takes
// longer than `seconds` or answers more than `most` bytes. The answer is taken when the child
// has ended (a process the work started may keep the pipe open longer; the child is never left
// unreaped). An interrupt of the tool ends the child too (see OutputFile::SetRunningChild).
ChildEnd RunInChild(const std::function<std::string()>& work, int seconds, std::size_t most);
