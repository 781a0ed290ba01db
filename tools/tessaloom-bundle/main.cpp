// tessaloom-bundle: makes a plug-in from the runtime shared object and a project file or a
// JSON project description.
//   tessaloom-bundle PROJECT|DESCRIPTION.json -o PLUGIN.so [--runtime tessaloom.so]
// A description (a file named *.json, or whose text starts with '{') is compiled first, as
// 'tessaloom-project build' does. The project (the plain archive a project writer produces) is
// scrambled as the runtime's
// loader expects and appended to a copy of the runtime as resource "TL1" 165, together with
// the runtime's string table (resources "STR"). The unique id,
// name and flags the host sees are the project's own: the runtime reads them when it loads.
// The runtime copy is stripped of its debug information (line tables) and its symbol table,
// which a user does not need (the host finds the entry points in the dynamic symbols); with
// --debug-file both go to PLUGIN.so.debug beside the plug-in, which the plug-in names (a GNU
// debug link) so debuggers find it.
// Every path is checked before any work: an output may not be an input (the project, the
// runtime, or a file the description reads), and every output's folder must exist, and the
// runtime must be the TessaLoom runtime. The outputs are written under temporary names and
// renamed into place together when complete: a step that fails or is interrupted (objcopy
// included, which runs with a fixed argument list and no shell) leaves them as they were, and
// the scratch folder the work is done in goes with every file in it.
// A project file (plain, or scrambled as 'tessaloom-project build --scrambled' writes it) is
// read by the plug-in's own loader first: a project the plug-in could not load is refused.
// Exit codes: the tools' one table (tools/common/ExitCodes.h).

#include <elf.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "document/Scramble.h"
#include "registry/ModuleFactory.h"
#include "platform/File.h"
#include "platform/Resources.h"
#include "shell/StringTable.h"
#include "tools/common/ChildProcess.h"
#include "tools/common/ExitCodes.h"
#include "tools/common/OutputFile.h"
#include "tools/common/ScrambledProject.h"
#include "tools/tessaloom-project/DescriptionFile.h"
#include "tools/tessaloom-project/ProjectCompiler.h"
#include "tools/tessaloom-project/ProjectDescription.h"
#include "tools/tessaloom-project/ProjectDumper.h"

#ifndef TL_DEFAULT_RUNTIME
#define TL_DEFAULT_RUNTIME "tessaloom.so"
#endif

namespace {

const char kUsage[] =
    "usage: tessaloom-bundle PROJECT -o PLUGIN.so [--runtime tessaloom.so]\n"
    "  PROJECT  a project file (plain or --scrambled), or a JSON project description\n"
    "           (compiled on the way, as 'tessaloom-project build' does, module files of\n"
    "           every form included)\n";

int fail(int code, const std::string& message) {
    std::fprintf(stderr, "tessaloom-bundle: %s\n", message.c_str());
    return code;
}

// The rest of the usage: the plug-in is always stripped of the runtime's debug information.
const char kDebugUsage[] =
    "  [--debug-file]  keep the runtime's debug information in PLUGIN.so.debug beside the\n"
    "                  plug-in, which names it for debuggers\n";

void print_usage(std::FILE* to) {
    std::fputs(kUsage, to);
    std::fputs(kDebugUsage, to);
    std::fputs(tool_exit::kTable, to);
}

// A command line the tool cannot take: the reason first, then the usage.
int usage_error(const std::string& reason) {
    std::fprintf(stderr, "tessaloom-bundle: %s\n", reason.c_str());
    print_usage(stderr);
    return tool_exit::kUsage;
}

bool ends_with(const std::string& s, const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// A JSON description: named *.json, or its first character that is not white space is '{' or
// the '/' of a comment (a project file starts with its binary file version).
bool is_description(const std::string& name, const std::vector<uint8_t>& bytes) {
    if (ends_with(name, ".json")) return true;
    for (uint8_t b : bytes) {
        if (b == ' ' || b == '\t' || b == '\r' || b == '\n') continue;
        return b == '{' || b == '/';
    }
    return false;
}

// The text the runtime carries to tell it from any other shared object (shell/entry).
constexpr char kRuntimeMark[] = "TessaLoom runtime: the VST 2 plug-in shell";

// What the file at `path` is when it is not a TessaLoom runtime; empty when it is one. A WAV, a
// project, a program (the tools themselves), a plug-in already made, another shared object or
// another architecture's file are named as such.
std::string what_else_than_runtime(const std::string& path) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!platform::read_file(path, bytes, &error)) return "unreadable: " + error;
    auto starts = [&](const char* text, std::size_t at = 0) {
        const std::size_t n = std::strlen(text);
        return bytes.size() >= at + n && std::memcmp(bytes.data() + at, text, n) == 0;
    };
    if (bytes.empty()) return "an empty file";
    if (!starts("\x7f" "ELF")) {
        if (starts("RIFF") && starts("WAVE", 8)) return "a WAV file";
        if (starts("MZ")) return "a Windows program or DLL";
        if (is_description(path, bytes)) return "a JSON text (a description is given as PROJECT)";
        int32_t version = 0;
        if (bytes.size() >= 8) std::memcpy(&version, bytes.data(), 4);
        if (version > 0 && version <= 115800) return "a project file (a project is given as PROJECT)";
        return "not an ELF shared object";
    }
    if (bytes.size() < sizeof(Elf64_Ehdr) || bytes[EI_CLASS] != ELFCLASS64) return "an ELF file of another architecture";
    Elf64_Ehdr header;
    std::memcpy(&header, bytes.data(), sizeof(header));
    if (header.e_machine != EM_X86_64) return "an ELF file of another architecture";
    if (header.e_type == ET_EXEC) return "a program, not a shared object";
    if (header.e_type != ET_DYN) return "an ELF file that is not a shared object";
    // A position-independent program is a shared object with an interpreter.
    const uint64_t table_end = header.e_phoff + uint64_t{header.e_phnum} * sizeof(Elf64_Phdr);
    if (header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phoff > bytes.size() || table_end > bytes.size())
        return "a damaged ELF file";
    for (int i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment;
        std::memcpy(&segment, bytes.data() + header.e_phoff + i * sizeof(Elf64_Phdr), sizeof(segment));
        if (segment.p_type == PT_INTERP) return "a program, not a shared object";
    }
    const std::optional<platform::ResourceTable> resources =
        platform::ResourceTable::parse(std::span<const uint8_t>(bytes.data(), bytes.size()));
    if (resources && resources->find("TL1", 165)) return "a plug-in already made from a project";
    const std::string_view mark(kRuntimeMark);
    const auto found = std::search(bytes.begin(), bytes.end(), mark.begin(), mark.end());
    if (found == bytes.end()) return "a shared object that is not the TessaLoom runtime";
    return {};
}

// What a file given as the project is when it is no project, as " (it is ...)"; empty when
// it is nothing this tool knows.
std::string what_file_is(const std::vector<uint8_t>& bytes) {
    auto starts = [&](const char* text, std::size_t at = 0) {
        const std::size_t n = std::strlen(text);
        return bytes.size() >= at + n && std::memcmp(bytes.data() + at, text, n) == 0;
    };
    if (bytes.empty()) return " (it is empty)";
    if (starts("RIFF") && starts("WAVE", 8)) return " (it is a WAV file)";
    if (starts("RIFF") && starts("sfbk", 8)) return " (it is a SoundFont)";
    if (starts("\x7f" "ELF")) return " (it is a program or a shared object)";
    if (starts("MZ")) return " (it is a Windows program or DLL)";
    if (starts("\x89PNG")) return " (it is a PNG image)";
    if (bytes.size() < 8) return " (it is too short to be one)";
    int32_t version = 0;
    std::memcpy(&version, bytes.data(), 4);
    // A project of a later build starts with a later file version (one of a few thousand more).
    if (version > CTessaLoomDocBase::kRuntimeFileVersion && version < 2 * CTessaLoomDocBase::kRuntimeFileVersion)
        return " this runtime reads (its file version is newer than this build's)";
    return {};
}

// Where `tool` is on PATH; empty when it is nowhere.
std::string find_on_path(const char* tool) {
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t at = 0;
    while (at <= folders.size()) {
        const std::size_t colon = std::min(folders.find(':', at), folders.size());
        std::string folder = folders.substr(at, colon - at);
        at = colon + 1;
        const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + tool;
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

// How a helper program ended.
struct HelperEnd {
    int exit_code = -1;     // when it exited
    int signal_number = 0;  // when a signal ended it
    std::string error;      // when it could not start
};

// Runs `program` with `args` (no shell), its standard error appended to `log`, and waits for
// it. An interrupt of the tool meanwhile ends the helper too (OutputFile).
HelperEnd run_helper(const std::string& program, const std::vector<std::string>& args, const std::string& log) {
    HelperEnd end;
    std::vector<char*> argv;
    std::vector<std::string> owned = args;
    owned.insert(owned.begin(), program);
    for (std::string& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // The interrupts stay blocked here until the child is known to the handler; the child
    // starts with them unblocked and at their default action.
    sigset_t interrupts, previous, none;
    sigemptyset(&interrupts);
    sigemptyset(&none);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&interrupts, signal_number);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &interrupts);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    ::sigprocmask(SIG_BLOCK, &interrupts, &previous);
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, program.c_str(), &actions, &attributes, argv.data(), environ);
    if (spawned == 0) OutputFile::SetRunningChild(child);
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        end.error = "cannot run " + program + ": " + std::strerror(spawned);
        return end;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            end.error = "cannot wait for " + program + ": " + std::strerror(errno);
            OutputFile::SetRunningChild(0);
            return end;
        }
    }
    OutputFile::SetRunningChild(0);
    if (WIFSIGNALED(status)) end.signal_number = WTERMSIG(status);
    else end.exit_code = WEXITSTATUS(status);
    return end;
}

// The last lines of a helper's messages, for a failure's message.
std::string tail_of_log(const std::string& log) {
    std::vector<uint8_t> bytes;
    if (!platform::read_file(log, bytes, nullptr) || bytes.empty()) return {};
    std::string text(bytes.begin(), bytes.end());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.size() > 600) text = "..." + text.substr(text.size() - 600);
    return "\n" + text;
}

// How stripping ended: done, failed (a message), or interrupted (the signal that ended objcopy,
// which the tool then ends with too).
struct StripEnd {
    bool done = false;
    int interrupt = 0;
    bool no_room = false;  // the failure's cause is a full disk or a file size limit
    std::string error;
};

// Whether a helper's failure came from a lack of room: its messages say so (a full disk, a
// file size limit), it was ended by the file size limit, or the folder it wrote in is full.
bool lacked_room(const HelperEnd& helper, const std::string& log, const std::string& folder) {
    if (helper.signal_number == SIGXFSZ) return true;
    std::vector<uint8_t> bytes;
    if (platform::read_file(log, bytes, nullptr)) {
        const std::string text(bytes.begin(), bytes.end());
        for (int code : {ENOSPC, EFBIG, EDQUOT})
            if (text.find(std::strerror(code)) != std::string::npos) return true;
    }
    struct statvfs fs {};
    return ::statvfs(folder.c_str(), &fs) == 0 && fs.f_bavail == 0;
}

// Whether `path` is a file with something in it.
bool has_bytes(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

// Writes a copy of `runtime` without its debug sections and symbol table to `stripped`
// (objcopy, from LLVM or binutils, run with a fixed argument list). With `debug_file` set,
// those go there and the copy links to it (the link holds the debug file's own name, which is
// why it is made under its final name in a scratch folder). objcopy's own messages go to `log`.
StripEnd strip_runtime(const std::string& runtime, const std::string& stripped, const std::string& debug_file,
                       const std::string& log) {
    StripEnd end;
    std::string tool;
    for (const char* name : {"llvm-objcopy", "objcopy"})
        if (tool = find_on_path(name); !tool.empty()) break;
    if (tool.empty()) {
        end.error = "no objcopy found to strip the runtime (install llvm or binutils)";
        return end;
    }
    // A relative name that starts with '-' is not taken for an option.
    auto operand = [](const std::string& name) { return !name.empty() && name[0] == '-' ? "./" + name : name; };
    std::vector<std::pair<std::string, std::vector<std::string>>> steps;
    if (!debug_file.empty())
        steps.push_back(
            {"copying the runtime's debug information", {"--only-keep-debug", operand(runtime), operand(debug_file)}});
    std::vector<std::string> strip = {"--strip-all"};
    if (!debug_file.empty()) strip.push_back("--add-gnu-debuglink=" + debug_file);
    strip.push_back(operand(runtime));
    strip.push_back(operand(stripped));
    steps.push_back({"stripping the runtime", strip});
    const std::string folder = std::filesystem::path(stripped).parent_path().string();
    for (const auto& [what, args] : steps) {
        const HelperEnd helper = run_helper(tool, args, log);
        if (!helper.error.empty()) {
            end.error = helper.error;
            return end;
        }
        const int signal_number = helper.signal_number;
        if (signal_number == SIGINT || signal_number == SIGTERM || signal_number == SIGHUP || signal_number == SIGQUIT) {
            end.interrupt = signal_number;
            end.error = what + " was interrupted (" + tool + " ended by signal " + std::to_string(signal_number) + ")";
            return end;
        }
        // A lack of room fails the step however objcopy ends: with a message, by a signal
        // (llvm-objcopy aborts), or as if done with nothing written.
        const bool wrote = has_bytes(args.back());
        if ((signal_number != 0 || helper.exit_code != 0 || !wrote) && lacked_room(helper, log, folder)) {
            end.no_room = true;
            end.error = what + " found no room to write (the disk is full, or a file size limit is reached)" +
                        tail_of_log(log);
            return end;
        }
        if (signal_number != 0) {
            end.error = what + " failed: " + tool + " ended by signal " + std::to_string(signal_number) +
                        tail_of_log(log);
            return end;
        }
        if (helper.exit_code != 0) {
            end.error = what + " failed: " + tool + " exited with " + std::to_string(helper.exit_code) +
                        tail_of_log(log);
            return end;
        }
        if (!wrote) {
            end.error = what + " failed: " + tool + " ended without an error but wrote nothing" + tail_of_log(log);
            return end;
        }
    }
    end.done = true;
    return end;
}

// A scratch folder beside `near` (the outputs' folder), removed with everything in it when
// the object goes, or by an interrupt: objcopy's own temporary files and the temporary file
// the plug-in is written through included.
struct ScratchFolder {
    std::string path;
    explicit ScratchFolder(const std::string& near) : path(OutputFile::MakeScratchFolder(near)) {}
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    // The path of a file made in the folder.
    std::string Scratch(const std::string& name) const { return path + "/" + name; }
    ~ScratchFolder() { OutputFile::RemoveScratchFolder(path); }
};

// Why the plug-in could not load `project` (plain bytes); empty when it can. The plug-in's own
// loader reads it, as 'tessaloom-project dump' does (hosted plug-ins it carries included). The load loads the hosted plug-ins the
// project names, whose code may crash or hang: it runs in a child process, and a check that
// ends so (or takes more than two minutes) is reported, and the plug-in is made unchecked.
std::string load_problem(const std::vector<uint8_t>& project) {
    constexpr int kSeconds = 120;
    const EmbeddedPluginFolder plugins;  // the hosted plug-ins the project carries
    const ChildEnd end = RunInChild(
        [&project, &plugins]() -> std::string {
            try {
                (void)DumpProject(ProjectBytes{project, false}, plugins.Path());
            } catch (const std::exception& e) {
                return std::string("refused: ") + e.what();
            }
            return "loaded";
        },
        kSeconds, 64 * 1024);
    if (end.answer && end.answer->rfind("refused: ", 0) == 0) return end.answer->substr(9);
    if (!end.answer || *end.answer != "loaded")
        std::fprintf(stderr,
                     "tessaloom-bundle: warning: the project's load check %s (a hosted plug-in it loads may be the "
                     "cause); the plug-in is made unchecked\n",
                     end.What(kSeconds).c_str());
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    std::string project, output, runtime = TL_DEFAULT_RUNTIME;
    bool debug_file = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-o" || a == "--out" || a == "--runtime") {
            if (i + 1 >= argc) return usage_error(a + " needs a file name");
            (a == "--runtime" ? runtime : output) = argv[++i];
        } else if (a == "--debug-file") {
            debug_file = true;
        } else if (a == "-h" || a == "--help") {
            print_usage(stdout);
            return tool_exit::kDone;
        } else if (!a.empty() && a[0] == '-') {
            return usage_error("unknown option " + a);
        } else if (!project.empty()) {
            return usage_error("one project only: \"" + project + "\" and \"" + a + "\"");
        } else {
            project = a;
        }
    }
    if (project.empty()) return usage_error("no PROJECT given");
    if (output.empty()) return usage_error("no plug-in to write: give -o PLUGIN.so");
    std::vector<uint8_t> bytes;
    std::string error;
    if (const std::string problem = OutputFile::CheckInput(project); !problem.empty())
        return fail(tool_exit::kFile, problem);
    if (const std::string problem = OutputFile::CheckInput(runtime); !problem.empty())
        return fail(tool_exit::kFile, "the runtime: " + problem + " (use --runtime)");
    if (const std::string what = what_else_than_runtime(runtime); !what.empty())
        return fail(what.rfind("unreadable", 0) == 0 ? tool_exit::kFile : tool_exit::kBadInput,
                    "the runtime \"" + runtime + "\" is " + what +
                        ": give the TessaLoom runtime (tessaloom.so) with --runtime");
    if (!platform::read_file(project, bytes, &error)) return fail(tool_exit::kFile, project + ": " + error);
    OutputFile plugin_file, debug_out;
    const std::string debug_path = output + ".debug";
    // What an interrupted or failed run says of the outputs.
    const std::string kept = debug_file ? "\"" + output + "\" and \"" + debug_path + "\" are left as they were"
                                        : "\"" + output + "\" is left as it was";
    OutputFile::SetInterruptMessage("tessaloom-bundle: interrupted; " + kept + "\n");
    auto prepare_outputs = [&](std::vector<std::string> inputs) {
        inputs.push_back(runtime);
        if (!plugin_file.Prepare(output, inputs, {}, error)) return false;
        // The plug-in is made beside its target and renamed over it: a file, not a device.
        if (plugin_file.InPlace()) {
            error = "cannot write \"" + output + "\": not a regular file";
            return false;
        }
        return !debug_file || debug_out.Prepare(debug_path, inputs, {&plugin_file}, error);
    };
    const bool from_description = is_description(project, bytes);
    if (from_description) {
        try {
            // The same path as 'tessaloom-project build': module files add their types first.
            const DescriptionFile description(project, std::string(bytes.begin(), bytes.end()),
                                              ModuleFactory::Instance());
            if (!prepare_outputs(description.InputPaths())) return fail(tool_exit::kFile, error);
            bytes = description.Compile(false);
            description.ReportWarnings(stderr);  // the warnings of 'tessaloom-project build'
        } catch (const RecordWriterMissing& e) {
            return fail(tool_exit::kMissingWriter, project + ": cannot build: " + std::string(e.what()));
        } catch (const std::exception& e) {
            return fail(tool_exit::kBadInput, project + ": " + std::string(e.what()));
        }
    } else {
        if (!prepare_outputs({project})) return fail(tool_exit::kFile, error);
        // A project written with --scrambled is taken as the plain one it holds.
        UnscrambleIfScrambledProject(bytes);
    }
    // A project starts with its file version: a positive int32 no newer than this runtime's.
    int32_t version = 0;
    if (bytes.size() >= 4) std::memcpy(&version, bytes.data(), 4);
    if (bytes.size() < 8 || version <= 0 || version > CTessaLoomDocBase::kRuntimeFileVersion)
        return fail(tool_exit::kBadInput, project + ": not a TessaLoom project file" + what_file_is(bytes));
    // A project file may be cut short or damaged: the plug-in would refuse to start with it.
    if (!from_description)
        if (const std::string problem = load_problem(bytes); !problem.empty())
            return fail(tool_exit::kBadInput, project + ": " + problem + "; no plug-in is made of it");

    ScrambleProjectData(bytes.data(), bytes.size());
    std::vector<platform::ResourceEntry> entries;
    entries.push_back({"TL1", 165, std::move(bytes)});
    // The runtime's string table (module names and groups) travels with every plug-in.
    for (platform::ResourceEntry& entry : DefaultStringResources()) entries.push_back(std::move(entry));
    // The runtime without its debug information, in a scratch folder beside the output until
    // the plug-in is made; the debug file is made there under its final name.
    ScratchFolder scratch(plugin_file.TemporaryPath());
    if (scratch.path.empty())
        return fail(tool_exit::kFile, output + ": cannot make a scratch folder beside it: " + std::strerror(errno));
    const std::string stripped = scratch.Scratch("stripped.so");
    const std::string made = scratch.Scratch("plugin.so");
    const std::string debug_made =
        debug_file ? scratch.Scratch(std::filesystem::path(debug_path).filename().string()) : "";
    const std::string log = scratch.Scratch("objcopy.log");
    // A step that fails or is interrupted leaves every output as it was: no plug-in is made
    // with the runtime unstripped, nor a debug file that would not match it.
    const StripEnd strip = strip_runtime(runtime, stripped, debug_made, log);
    if (strip.interrupt != 0) {
        std::fprintf(stderr, "tessaloom-bundle: %s; %s\n", strip.error.c_str(), kept.c_str());
        OutputFile::EndInterrupted(strip.interrupt);
    }
    if (!strip.done)
        return fail(strip.no_room ? tool_exit::kFile : tool_exit::kHelperFailed,
                    "cannot " + std::string(strip.no_room ? "write" : "make") + " \"" + output + "\": " + strip.error +
                        "\n  " + kept);
    // Written in the scratch folder (through a temporary file of its own), then moved beside
    // the output: an interrupt meanwhile leaves nothing in the output's folder. A failure is
    // told of the output, not of the scratch file.
    if (!platform::append_resources(stripped, made, entries, &error)) {
        const int reason = errno;
        return fail(tool_exit::kFile, "cannot write \"" + output + "\": " + std::strerror(reason) + "\n  " + kept);
    }
    if (std::rename(made.c_str(), plugin_file.TemporaryPath().c_str()) != 0)
        return fail(tool_exit::kFile, "cannot write " + output + ": " + std::strerror(errno));
    if (debug_out.Prepared() && std::rename(debug_made.c_str(), debug_out.TemporaryPath().c_str()) != 0)
        return fail(tool_exit::kFile, "cannot write " + debug_path + ": " + std::strerror(errno));
    if (!OutputFile::CommitAll({&plugin_file, &debug_out}, error)) return fail(tool_exit::kFile, error);
    std::printf("%s: plug-in made from %s (project version %d)\n", output.c_str(), project.c_str(), version);
    return tool_exit::kDone;
}
