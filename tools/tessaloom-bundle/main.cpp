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
// runtime, or a file the description reads), and every output's folder must exist. The
// outputs are written under temporary names and renamed into place when complete.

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
#include "tools/common/OutputFile.h"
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

// Quotes `s` for the shell.
std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Writes a copy of `runtime` without its debug sections and symbol table to `stripped`
// (objcopy, from LLVM or binutils). With `debug_file` set, those go there and the copy links to
// it (the link holds the debug file's own name, which is why it is made under its final name in
// a scratch folder). objcopy's own messages go to `log`. Answers false with a message when no
// objcopy works; the caller then uses the runtime as is.
bool strip_runtime(const std::string& runtime, const std::string& stripped, const std::string& debug_file,
                   const std::string& log, std::string& error) {
    const std::string quiet = " 2>>" + quoted(log);
    for (const char* tool : {"llvm-objcopy", "objcopy"}) {
        const std::string run = std::string(tool) + " ";
        if (std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) != 0) continue;
        if (!debug_file.empty() &&
            std::system((run + "--only-keep-debug " + quoted(runtime) + " " + quoted(debug_file) + quiet).c_str()) != 0) {
            error = std::string(tool) + " could not copy the runtime's debug information";
            return false;
        }
        const std::string link = debug_file.empty() ? "" : "--add-gnu-debuglink=" + quoted(debug_file) + " ";
        if (std::system((run + "--strip-all " + link + quoted(runtime) + " " + quoted(stripped) + quiet).c_str()) != 0) {
            error = std::string(tool) + " could not strip the runtime";
            return false;
        }
        return true;
    }
    error = "no objcopy found (install llvm or binutils)";
    return false;
}

// A scratch folder beside `near` (the outputs' folder), removed with the object.
struct ScratchFolder {
    std::string path;
    explicit ScratchFolder(const std::string& near) {
        std::string folder = std::filesystem::path(near).parent_path().string();
        std::string pattern = (folder.empty() ? std::string(".") : folder) + "/.tessaloom-bundle-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};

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
    if (const std::string problem = OutputFile::CheckInput(project); !problem.empty()) return fail(2, problem);
    if (const std::string problem = OutputFile::CheckInput(runtime); !problem.empty())
        return fail(2, "the runtime: " + problem + " (use --runtime)");
    if (!platform::read_file(project, bytes, &error)) return fail(2, project + ": " + error);
    OutputFile plugin_file, debug_out;
    const std::string debug_path = output + ".debug";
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
    if (is_description(project, bytes)) {
        try {
            // The same path as 'tessaloom-project build': module files add their types first.
            const DescriptionFile description(project, std::string(bytes.begin(), bytes.end()),
                                              ModuleFactory::Instance());
            if (!prepare_outputs(description.InputPaths())) return fail(4, error);
            bytes = description.Compile(false);
            description.ReportWarnings(stderr);  // the warnings of 'tessaloom-project build'
        } catch (const RecordWriterMissing& e) {
            return fail(3, project + ": cannot build: " + std::string(e.what()));
        } catch (const std::exception& e) {
            return fail(3, project + ": " + std::string(e.what()));
        }
    } else if (!prepare_outputs({project})) {
        return fail(4, error);
    }
    // A project starts with its file version: a positive int32 no newer than this runtime's.
    int32_t version = 0;
    if (bytes.size() >= 4) std::memcpy(&version, bytes.data(), 4);
    if (bytes.size() < 8 || version <= 0 || version > 115800)
        return fail(
            3, project + ": not a TessaLoom project file (file version " + std::to_string(version) + ")");

    ScrambleProjectData(bytes.data(), bytes.size());
    std::vector<platform::ResourceEntry> entries;
    entries.push_back({"TL1", 165, std::move(bytes)});
    // The runtime's string table (module names and groups) travels with every plug-in.
    for (platform::ResourceEntry& entry : DefaultStringResources()) entries.push_back(std::move(entry));
    // The runtime without its debug information, in a scratch folder beside the output until
    // the plug-in is made; the debug file is made there under its final name.
    const ScratchFolder scratch(plugin_file.TemporaryPath());
    if (scratch.path.empty()) return fail(4, output + ": cannot make a scratch folder beside it");
    const std::string stripped = scratch.path + "/stripped.so";
    const std::string debug_made =
        debug_file ? scratch.path + "/" + std::filesystem::path(debug_path).filename().string() : "";
    std::string strip_error;
    const bool is_stripped = strip_runtime(runtime, stripped, debug_made, scratch.path + "/objcopy.log", strip_error);
    if (!is_stripped) {
        std::fprintf(stderr, "tessaloom-bundle: %s; the plug-in keeps the runtime's debug information\n",
                     strip_error.c_str());
        debug_out.Discard();
    }
    if (!platform::append_resources(is_stripped ? stripped : runtime, plugin_file.TemporaryPath(), entries, &error))
        return fail(4, output + ": " + error);
    if (debug_out.Prepared() && std::rename(debug_made.c_str(), debug_out.TemporaryPath().c_str()) != 0)
        return fail(4, "cannot write " + debug_path);
    if (!plugin_file.Commit(error)) return fail(4, error);
    if (debug_out.Prepared() && !debug_out.Commit(error)) return fail(4, error);
    std::printf("%s: plug-in made from %s (project version %d)\n", output.c_str(), project.c_str(), version);
    return 0;
}
