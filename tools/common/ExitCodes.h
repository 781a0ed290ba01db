#pragma once
// The exit codes of the command-line tools (tessaloom-project, tessaloom-bundle and
// tessaloom-host): one table, so that a script reads a code the same way from every tool. A
// code a tool has no cause for is never used by it; an interrupt ends a tool by its signal.

namespace tool_exit {

enum Code : int {
    kDone = 0,
    // The command line: an unknown command or option, a missing or bad argument.
    kUsage = 1,
    // A file cannot be read or written: an input that is missing, a folder or unreadable; an
    // output that is one of the inputs, a folder, in a folder that does not exist, or whose
    // writing failed.
    kFile = 2,
    // An input is not what the command takes, or is damaged: a description or project that is
    // wrong, a runtime that is none, a file that is not a VST 2 plug-in.
    kBadInput = 3,
    // A plug-in built for another architecture.
    kWrongArchitecture = 4,
    // A Windows DLL given as a plug-in.
    kWindowsDll = 5,
    // A WAV or state chunk file the tool cannot use (damaged, empty, too long for a WAV file)
    // or that the plug-in refuses.
    kRefusedData = 6,
    // The plug-in refused the request (no editor, no state chunks, its channels).
    kPluginRefused = 7,
    // No X server, or an X error.
    kNoDisplay = 8,
    // The description needs a record type this build cannot write yet.
    kMissingWriter = 9,
    // A helper program failed: objcopy is missing, failed or crashed (for a lack of room, as a
    // full disk, it is kFile).
    kHelperFailed = 10,
    // A hosted plug-in the project loads crashed, aborted, ended the process or gave no
    // answer, so the project could not be loaded to be shown.
    kHostedPluginFailed = 11,
};

// The table as every tool's usage text prints it.
inline constexpr char kTable[] =
    "exit codes (the same for tessaloom-project, tessaloom-bundle and tessaloom-host):\n"
    "   0 done\n"
    "   1 usage: the command line is wrong\n"
    "   2 a file cannot be read or written: an input missing, a folder or unreadable; an output\n"
    "     that is an input, a folder or in a missing folder, or whose writing failed\n"
    "   3 an input is not what the command takes, or is damaged: a description or project,\n"
    "     a runtime that is none, a file that is not a VST 2 plug-in\n"
    "   4 a plug-in built for another architecture (host)\n"
    "   5 a Windows DLL (host)\n"
    "   6 a WAV or state chunk file that cannot be used or that the plug-in refuses (host)\n"
    "   7 the plug-in refused the request (host)\n"
    "   8 no X server, or an X error (host editor)\n"
    "   9 a record type this build cannot write yet (project, bundle)\n"
    "  10 a helper program failed: objcopy missing, failed or crashed (a lack of room is 2) (bundle)\n"
    "  11 loading the project, a hosted plug-in it loads crashed, ended the process or hung (dump)\n"
    "  an interrupt (Ctrl-C, SIGTERM, SIGHUP, SIGQUIT) ends a tool by its signal, and leaves its\n"
    "  outputs as they were\n";

}  // namespace tool_exit
