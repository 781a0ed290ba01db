#pragma once
// HostedPluginProbe: what a hosted VST 2 plug-in that a description names is, found by loading
// it as the plug-in will when the project loads: its programs and parameters (the state a
// "VST Plugin" record can carry for it), whether its state is a chunk, and whether it has an
// editor. A plug-in is found among the description's embedded files (written to a scratch
// file to be loaded) or in the VST folders; each is loaded once a process.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/tessaloom-project/ProjectDescription.h"

struct HostedPluginFacts {
    std::int32_t programs = 1;  // at least 1 (a plug-in reporting none has its one state)
    std::int32_t parameters = 0;
    bool chunks = false;
    bool has_editor = false;
    std::vector<std::u16string> program_names;  // as the plug-in names them, `programs` of them
};

// The facts of the plug-in `name` (a bare file name), or nothing when it is neither embedded
// in `description` nor in the VST folders, or does not load. A plug-in whose code crashes,
// aborts, ends the process or does not answer in 20 s as it loads gives nothing, and
// `trouble` (when given) says which ("crashed (signal 11, SIGSEGV)"); else it is left empty.
// One that is found but that the loader refuses (a build for another machine, a Windows DLL,
// no plug-in at all) gives nothing, and `refusal` (when given) says why, as the loader does,
// in one clause whose subject is the file, named once ("/usr/lib/vst/x.so is a Windows DLL;
// ...", "\"x.so\" (embedded in the project) is not a shared object (not an ELF file)", "\"x.so\" cannot be
// loaded (Plugin Entrypoint call failed (...))").
std::optional<HostedPluginFacts> ProbeHostedPlugin(const ProjectDescription& description, const std::u16string& name,
                                                   std::string* trouble = nullptr, std::string* refusal = nullptr);

// The "VST Plugin" record a description's "vst" object makes for the plug-in as `facts` give
// it (or, without facts, as the description alone gives it), and what of the description
// cannot apply to it.
//
// The record applies what the description gives: the values of the programs given, by
// parameter index; every value not given is written as NaN, which the loader never hands to
// the plug-in, so its own stays. With facts the record fits the plug-in exactly (its program
// count, its parameter count, its own names for programs the description does not name), so
// the loader applies it as the plug-in's own stored state (values for a plug-in that keeps a
// chunk are handed to it one by one).
struct HostedStatePlan {
    bool chunks = false;
    std::int32_t parameter_count = 0;
    std::vector<std::u16string> program_names;
    std::vector<std::vector<float>> values;
    // What cannot apply, each a sentence naming the plug-in and the counts.
    std::vector<std::string> problems;
};
HostedStatePlan PlanHostedState(const VstPluginDescription& d, const std::optional<HostedPluginFacts>& facts);
