// tessaloom-bundle: makes a plug-in from the runtime shared object and a project file or a
// JSON project description.
//   tessaloom-bundle PROJECT|DESCRIPTION.json -o PLUGIN.so [--runtime tessaloom.so]
// A description (a file named *.json, or whose text starts with '{') is compiled first, as
// 'tessaloom-project build' does. The project (the plain archive a project writer produces) is
// scrambled as the runtime's
// loader expects and appended to a copy of the runtime as resource "TL1" 165, together with
// the runtime's string table (resources "STR"). The unique id,
// name and flags the host sees are the project's own: the runtime reads them when it loads.
// The runtime copy is stripped of its debug information (line tables), which a user does not
// need; with --debug-file the debug information goes to PLUGIN.so.debug beside the plug-in,
// which the plug-in names (a GNU debug link) so debuggers find it.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "document/Scramble.h"
#include "registry/ModuleFactory.h"
#include "platform/File.h"
#include "platform/Resources.h"
#include "shell/StringTable.h"
#include "tools/tessaloom-project/DescriptionFile.h"
#include "tools/tessaloom-project/ProjectCompiler.h"
#include "tools/tessaloom-project/ProjectDescription.h"

#ifndef TL_DEFAULT_RUNTIME
#define TL_DEFAULT_RUNTIME "tessaloom.so"
#endif

namespace {

const char kUsage[] =
    "usage: tessaloom-bundle PROJECT -o PLUGIN.so [--runtime tessaloom.so]\n"
    "  PROJECT  a project file, or a JSON project description (compiled on the way,\n"
    "           as 'tessaloom-project build' does, module files of every form included)\n";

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
}

bool ends_with(const std::string& s, const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// A JSON description: named *.json, or its first character that is not white space is '{'
// (a project file starts with its binary file version).
bool is_description(const std::string& name, const std::vector<uint8_t>& bytes) {
    if (ends_with(name, ".json")) return true;
    for (uint8_t b : bytes) {
        if (b == ' ' || b == '\t' || b == '\r' || b == '\n') continue;
        return b == '{';
    }
    return false;
}

// Quotes `s` for the shell.
std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Writes a copy of `runtime` without its debug sections to `stripped` (objcopy, from LLVM or
// binutils). With `debug_file` set, the debug sections go there and the copy links to it.
// Answers false with a message when no objcopy works; the caller then uses the runtime as is.
bool strip_runtime(const std::string& runtime, const std::string& stripped, const std::string& debug_file,
                   std::string& error) {
    for (const char* tool : {"llvm-objcopy", "objcopy"}) {
        const std::string run = std::string(tool) + " ";
        if (std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) != 0) continue;
        if (!debug_file.empty() &&
            std::system((run + "--only-keep-debug " + quoted(runtime) + " " + quoted(debug_file)).c_str()) != 0) {
            error = std::string(tool) + " could not write " + debug_file;
            return false;
        }
        const std::string link = debug_file.empty() ? "" : "--add-gnu-debuglink=" + quoted(debug_file) + " ";
        if (std::system((run + "--strip-debug " + link + quoted(runtime) + " " + quoted(stripped)).c_str()) != 0) {
            error = std::string(tool) + " could not strip " + runtime;
            return false;
        }
        return true;
    }
    error = "no objcopy found (install llvm or binutils)";
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    std::string project, output, runtime = TL_DEFAULT_RUNTIME;
    bool debug_file = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "-o" || a == "--out") && i + 1 < argc) {
            output = argv[++i];
        } else if (a == "--runtime" && i + 1 < argc) {
            runtime = argv[++i];
        } else if (a == "--debug-file") {
            debug_file = true;
        } else if (a == "-h" || a == "--help") {
            print_usage(stdout);
            return 0;
        } else if (!a.empty() && a[0] != '-' && project.empty()) {
            project = a;
        } else {
            print_usage(stderr);
            return 1;
        }
    }
    if (project.empty() || output.empty()) {
        print_usage(stderr);
        return 1;
    }
    std::vector<uint8_t> bytes;
    std::string error;
    if (!platform::read_file(project, bytes, &error)) return fail(2, project + ": " + error);
    if (is_description(project, bytes)) {
        try {
            // The same path as 'tessaloom-project build': module files add their types first.
            const DescriptionFile description(project, std::string(bytes.begin(), bytes.end()),
                                              ModuleFactory::Instance());
            bytes = description.Compile(false);
        } catch (const RecordWriterMissing& e) {
            return fail(3, project + ": cannot build: " + std::string(e.what()));
        } catch (const std::exception& e) {
            return fail(3, project + ": " + std::string(e.what()));
        }
    }
    // A project starts with its file version: a positive int32 no newer than this runtime's.
    int32_t version = 0;
    if (bytes.size() >= 4) std::memcpy(&version, bytes.data(), 4);
    if (bytes.size() < 8 || version <= 0 || version > 115800)
        return fail(
            3, project + ": not a TessaLoom project file (file version " + std::to_string(version) + ")");
    if (!platform::file_exists(runtime)) return fail(2, runtime + ": runtime not found (use --runtime)");

    ScrambleProjectData(bytes.data(), bytes.size());
    std::vector<platform::ResourceEntry> entries;
    entries.push_back({"TL1", 165, std::move(bytes)});
    // The runtime's string table (module names and groups) travels with every plug-in.
    for (platform::ResourceEntry& entry : DefaultStringResources()) entries.push_back(std::move(entry));
    // The runtime without its debug information, next to the output until the plug-in is made.
    const std::string stripped = output + ".stripped." + std::to_string(getpid());
    std::string strip_error;
    const bool is_stripped = strip_runtime(runtime, stripped, debug_file ? output + ".debug" : "", strip_error);
    if (!is_stripped)
        std::fprintf(stderr, "tessaloom-bundle: %s; the plug-in keeps the runtime's debug information\n",
                     strip_error.c_str());
    const bool appended = platform::append_resources(is_stripped ? stripped : runtime, output, entries, &error);
    std::remove(stripped.c_str());
    if (!appended) return fail(4, output + ": " + error);
    std::printf("%s: plug-in made from %s (project version %d)\n", output.c_str(), project.c_str(), version);
    return 0;
}
