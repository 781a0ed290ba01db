// tessaloom-project: compiles readable project descriptions into project files, and prints
// project files (or the project a plug-in carries) back as JSON.
//
//   tessaloom-project build DESCRIPTION.json -o PROJECT [--scrambled]
//   tessaloom-project check DESCRIPTION.json
//   tessaloom-project dump PROJECT-or-PLUGIN.so
//   tessaloom-project writers
//   tessaloom-project types [TYPE]   the module types of this build (or one) with their pins
//
// Exit codes: the tools' one table (tools/common/ExitCodes.h); this tool uses 0 done, 1 usage,
// 2 file not readable or writable, 3 bad description or project, 9 a record type this build
// cannot write yet, 11 a hosted plug-in the dumped project loads crashed, ended the process or
// hung. The usage text also shows how MIDI lines go into containers.

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "modules/plugins/Module_Info3.h"
#include "engine/it_enum_list.h"
#include "platform/Text.h"
#include "registry/InterfaceObject.h"
#include "registry/ModuleFactory.h"
#include "registry/Module_Info.h"
#include "registry/PlugJoinRule.h"
#include "tools/common/ChildProcess.h"
#include "tools/common/ExitCodes.h"
#include "tools/common/OutputFile.h"
#include "tools/common/ScrambledProject.h"
#include "tools/tessaloom-project/DescriptionFile.h"
#include "tools/tessaloom-project/ListPinValue.h"
#include "tools/tessaloom-project/ProjectCompiler.h"
#include "tools/tessaloom-project/ProjectDescription.h"
#include "tools/tessaloom-project/ProjectDumper.h"

namespace {

enum Exit {
    kDone = tool_exit::kDone,
    kUsage = tool_exit::kUsage,
    kFile = tool_exit::kFile,
    kBad = tool_exit::kBadInput,
    kMissingWriter = tool_exit::kMissingWriter,
    kPluginFailed = tool_exit::kHostedPluginFailed,
};

const char kUsageText[] =
    "usage:\n"
    "  tessaloom-project build DESCRIPTION.json -o PROJECT [--scrambled]\n"
    "  tessaloom-project check DESCRIPTION.json\n"
    "  tessaloom-project dump PROJECT-or-PLUGIN.so\n"
    "  tessaloom-project writers\n"
    "  tessaloom-project types [TYPE]   (one type: \"types Oscillator\")\n"
    "--scrambled writes the project as a plug-in carries it; dump and tessaloom-bundle read\n"
    "it as they read a plain one.\n"
    "\n"
    "A container's \"inputs\" and \"outputs\" list its plugs: a name is an audio plug,\n"
    "{\"name\": \"MIDI\", \"type\": \"midi\"} a MIDI plug (\"type\" is \"audio\" or \"midi\").\n"
    "Inside the container \"io\" stands for its inner side: \"io:MIDI\" is the MIDI that enters.\n"
    "The main container's MIDI input receives the host's MIDI; to reach a module in a nested\n"
    "(polyphonic) container, give that container a MIDI input too and draw the lines:\n"
    "  \"main\": { \"inputs\": [{\"name\": \"MIDI\", \"type\": \"midi\"}],\n"
    "    \"modules\": [{ \"id\": \"voice\", \"container\": {\n"
    "      \"inputs\": [{\"name\": \"MIDI\", \"type\": \"midi\"}], \"pins\": {\"Polyphony\": \"8\"},\n"
    "      \"modules\": [{ \"id\": \"keys\", \"type\": \"Midi to CV\" }],\n"
    "      \"lines\": [{ \"from\": \"io:MIDI\", \"to\": \"keys:MIDI In\" }] } }],\n"
    "    \"lines\": [{ \"from\": \"io:MIDI\", \"to\": \"voice:MIDI\" }] }\n"
    "\n"
    "Pins that share a name are told apart by index: \"Vel#3\" is the third pin named \"Vel\"\n"
    "of the module's type, counted from 1 in pin order (the order 'tessaloom-project types'\n"
    "lists them, inputs and outputs together), in \"pins\", in line ends (\"trig:Vel#3\") and\n"
    "in a parameter's \"plug\"; a plain \"Vel\" in \"pins\" sets every pin of that name, and in\n"
    "a line end means the first. For example \"Drum Trigger\" has 15 outputs \"Vel\", one after\n"
    "each trigger (\"Vel#2\" follows \"Snare Trig\"), and \"Controllers\" 4 \"Type\" and 4 \"Controller\".\n"
    "\n"
    "A \"Step Sequencer\" or \"Drum Sequencer\" module takes its patterns (sixteenth-note steps,\n"
    "up to 32 a pattern), tempo and song (patterns in playing order) from \"sequencer\":\n"
    "  { \"id\": \"seq\", \"type\": \"Step Sequencer\", \"sequencer\": { \"tempo\": 120, \"song\": [0, 1],\n"
    "    \"patterns\": [ { \"number\": 0, \"steps\": [ { \"note\": 60, \"velocity\": 100, \"tie\": true },\n"
    "                                            null, { \"note\": 64 } ] },\n"
    "                  { \"number\": 1, \"steps\": [ { \"note\": 67 } ] } ] } }\n"
    "A drum step lists its rows by name or abbreviation: [\"Kick\", \"AC\"], [] is silent (rows:\n"
    "AC Accent, BD Kick, SD Elec Snare, LT, MT, HT toms, RS Rim shot, CP Clap, CB Cow Bell,\n"
    "CR Crash, RD Ride, CH Closed HH, OH Open HH, HC, LC congas, TB Tamb, CL Claves).\n";

int Fail(int code, const std::string& message) {
    std::cerr << "tessaloom-project: " << message << "\n";
    if (code == kUsage) std::cerr << kUsageText << "\n" << tool_exit::kTable;
    return code;
}

// Reads a whole input file; false with a message naming the path and what is wrong with it.
bool ReadFile(const std::string& path, std::vector<std::uint8_t>& out, std::string& error) {
    error = OutputFile::CheckInput(path);
    if (!error.empty()) return false;
    std::ifstream in(path, std::ios::binary);
    if (in) out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in.bad() && (in || in.eof())) return true;
    error = "\"" + path + "\": cannot read the file";
    return false;
}

int Build(const std::string& input, const std::string& output, bool scrambled, bool check_only) {
    std::vector<std::uint8_t> text;
    std::string error;
    if (!ReadFile(input, text, error)) return Fail(kFile, error);
    try {
        const DescriptionFile description(input, std::string(text.begin(), text.end()), ModuleFactory::Instance());
        if (check_only) {
            // The whole compile, its bytes thrown away: check refuses exactly what build refuses.
            (void)description.Compile(false);
            const std::size_t warnings = description.ReportWarnings(stderr);
            std::cout << input << ": description is valid"
                      << (warnings == 0 ? "" : " (" + std::to_string(warnings) +
                                                   (warnings == 1 ? " warning)" : " warnings)"))
                      << "\n";
            return kDone;
        }
        // The output is checked before the compile: no input of the description is replaced,
        // and the project is written under a temporary name renamed into place when complete.
        OutputFile out_file;
        if (!out_file.Prepare(output, description.InputPaths(), {}, error)) return Fail(kFile, error);
        const auto bytes = description.Compile(scrambled);
        description.ReportWarnings(stderr);  // as check warns: what the plug-in would play as silence
        // A write that fails (a full disk) says why.
        std::FILE* out = std::fopen(out_file.TemporaryPath().c_str(), "wb");
        bool written = out != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size() &&
                       std::fflush(out) == 0;
        int reason = errno;
        if (out != nullptr && std::fclose(out) != 0 && written) written = false, reason = errno;
        if (!written) return Fail(kFile, "cannot write \"" + output + "\": " + std::strerror(reason));
        if (!out_file.Commit(error)) return Fail(kFile, error);
        std::cout << output << ": " << bytes.size() << " bytes\n";
        return kDone;
    } catch (const DescriptionError& e) {
        return Fail(kBad, input + ": " + e.what());
    } catch (const RecordWriterMissing& e) {
        return Fail(kMissingWriter, input + ": cannot build: " + e.what());
    } catch (const std::exception& e) {
        return Fail(kBad, input + ": " + e.what());
    }
}

// A JSON description: its first character that is not white space is '{', or '/' of a comment
// (a project file starts with its binary file version).
bool LooksLikeDescription(const std::vector<std::uint8_t>& bytes) {
    for (std::uint8_t b : bytes) {
        if (b == ' ' || b == '\t' || b == '\r' || b == '\n') continue;
        return b == '{' || b == '/';
    }
    return false;
}

int Dump(const std::string& input) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!ReadFile(input, bytes, error)) return Fail(kFile, error);
    if (LooksLikeDescription(bytes))
        return Fail(kBad, input + ": not a project file but a JSON description; 'tessaloom-project build " + input +
                              " -o PROJECT' makes a project of it");
    // A project written with --scrambled is read as the plug-in reads the one it carries.
    UnscrambleIfScrambledProject(bytes);
    ProjectBytes project;
    try {
        project = ExtractProject(bytes);
    } catch (const std::exception& e) {
        return Fail(kBad, input + ": " + e.what());
    }
    // Loading the project loads the plug-ins it hosts, whose code may crash, end the process or
    // hang: the load runs in a child process, which answers the JSON ('J') or why the project
    // cannot be loaded ('E').
    // The hosted plug-ins it carries are loaded from copies in a scratch folder, which goes
    // after the child, however it ended.
    constexpr int kSeconds = 120;
    const EmbeddedPluginFolder plugins;
    const ChildEnd end = RunInChild(
        [&project, &plugins]() -> std::string {
            try {
                return "J" + DumpProject(project, plugins.Path());
            } catch (const std::exception& e) {
                return std::string("E") + e.what();
            }
        },
        kSeconds, std::size_t{256} << 20);
    if (!end.answer || end.answer->empty())
        return Fail(kPluginFailed, input + ": loading the project " + end.What(kSeconds) +
                                       "; a hosted plug-in it loads may be the cause (the project itself may be sound)");
    if (end.answer->front() == 'E') return Fail(kBad, input + ": " + end.answer->substr(1));
    std::cout << std::string_view(*end.answer).substr(1) << "\n";
    return kDone;
}

int Writers() {
    for (const auto& w : ProjectRecordWriters())
        std::cout << (w.available ? "available  " : "missing    ") << w.record_type << "\n";
    return kDone;
}

// The range of a number pin, when its metadata gives one (four numbers: the last two are the
// maximum and the minimum).
std::string RangeText(const InterfaceObject& pin) {
    const int32_t dt = pin.GetDatatype();
    if (dt != DT_AUDIO && dt != DT_FLOAT && dt != DT_INT && dt != DT_DOUBLE) return {};
    const std::string meta = platform::utf16_to_utf8(pin.GetMetadata());
    int items = 0;
    bool in_item = false;
    for (char c : meta) {
        const bool separator = c == ',' || c == ' ';
        if (!separator && !in_item) ++items;
        in_item = !separator;
    }
    if (items != 4) return {};
    const pin_range range = pin.GetRange();
    auto number = [](double v) {
        char text[32];
        std::snprintf(text, sizeof(text), "%g", v);
        return std::string(text);
    };
    return "range " + number(range.minimum) + " to " + number(range.maximum) + (dt == DT_AUDIO ? " V" : "");
}

// The keys of a "VST Plugin" module's "vst" object.
const char kVstPluginKeys[] =
    "  description keys, in the module's \"vst\" object:\n"
    "    plugin           the plug-in's bare file name (\"amsynth_vst.so\"); looked up among the\n"
    "                     project's embedded files, then in VST_PATH (or ~/.vst, /usr/local/lib/vst,\n"
    "                     /usr/lib/vst), each folder and one level of its sub-folders\n"
    "    unique_id        the plug-in's unique id (an integer)\n"
    "    inputs, outputs  its audio channels (0-64, default 1): plugs \"Signal in\", \"Signal in 2\", ...\n"
    "                     and \"Signal Out\", \"Signal Out 2\", ...\n"
    "    chunks           true: the plug-in's state is a chunk (\"chunk\"), else parameter values\n"
    "    chunk            the bank chunk, as a text (its bytes)\n"
    "    parameter_count  parameter values per program (when not chunks)\n"
    "    values           per program, an array of parameter values (0 to 1, by parameter index;\n"
    "                     what is not given stays the plug-in's own)\n"
    "    program_names    the programs' names, in order\n"
    "    current_program  the program selected when the project loads (from 0)\n"
    "    controllers      per parameter, the MIDI controller assigned to it (an integer)\n";

// Every module type a description may place, in alphabetical order, or the one named `only`,
// with its pins: direction, datatype, default, range and list items; for people writing
// descriptions.
int Types(const char* only) {
    const ModuleFactory& registry = ModuleFactory::Instance();
    std::vector<std::u16string> ids = registry.RegisteredIds();
    std::sort(ids.begin(), ids.end(), [](const std::u16string& a, const std::u16string& b) {
        return platform::utf16_to_utf8(a) < platform::utf16_to_utf8(b);
    });
    if (only != nullptr) {
        const std::u16string wanted = platform::utf8_to_utf16(only);
        if (const std::string refusal = TypeRefusal(registry, wanted); !refusal.empty()) {
            std::cerr << "tessaloom-project: " << refusal << "\n";
            return kUsage;
        }
        ids = {wanted};
    }
    for (const auto& id : ids) {
        const Module_Info* type = registry.FindModule(id);
        if (!type || !IsPlaceableType(*type)) continue;
        std::cout << platform::utf16_to_utf8(id) << "\n";
        for (const auto* map : {&type->GuiPins(), &type->DspPins()}) {
            for (const auto& [pin_id, pin] : *map) {
                if (!pin) continue;
                const int32_t dt = pin->GetDatatype();
                std::cout << "  " << (pin->GetDirection() == DR_IN ? "in  " : "out ")
                          << (map == &type->GuiPins() ? "gui " : "") << "\"" << platform::utf16_to_utf8(pin->GetName())
                          << "\" " << PlugKindName(dt);
                const std::string value = platform::utf16_to_utf8(pin->GetValueText());
                if (pin->GetDirection() == DR_IN && dt != DT_MIDI && !value.empty()) {
                    std::cout << ", default \"" << value << "\"";
                    if (dt == DT_ENUM && !ListOfPin(*type, *pin).empty()) {
                        int32_t number = 0;
                        try {
                            const std::u16string v = ListPinValue(ListOfPin(*type, *pin), pin->GetValueText(), "", "");
                            number = static_cast<int32_t>(platform::parse_long(v, 10, nullptr));
                            const std::string name = platform::utf16_to_utf8(EnumValueToText(ListOfPin(*type, *pin), number));
                            if (!name.empty() && name != value) std::cout << " (" << name << ")";
                        } catch (const DescriptionError&) {
                        }
                    }
                }
                if (const std::string range = RangeText(*pin); !range.empty()) std::cout << ", " << range;
                if (pin->IsFilename()) std::cout << ", a file name";
                if (dt == DT_ENUM && pin->GetDirection() == DR_IN) {
                    const std::u16string list = ListOfPin(*type, *pin);
                    std::cout << ", items: " << (list.empty() ? "numbers, filled in when the project runs"
                                                              : ListItemsText(list));
                }
                std::cout << "\n";
            }
        }
        if (id == u"VST Plugin") std::cout << kVstPluginKeys;
    }
    return kDone;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Fail(kUsage, "no command");
    const std::string command = argv[1];
    if (command == "types")
        return argc <= 3 ? Types(argc == 3 ? argv[2] : nullptr) : Fail(kUsage, "types takes at most one type name");
    if (command == "writers") return argc == 2 ? Writers() : Fail(kUsage, "writers takes no arguments");
    if (command == "dump") return argc == 3 ? Dump(argv[2]) : Fail(kUsage, "dump needs one file");
    if (command == "check")
        return argc == 3 ? Build(argv[2], "", false, true) : Fail(kUsage, "check needs one file");
    if (command == "build") {
        std::string input, output;
        bool scrambled = false;
        for (int i = 2; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg == "-o" && i + 1 < argc)
                output = argv[++i];
            else if (arg == "--scrambled")
                scrambled = true;
            else if (input.empty() && arg.rfind("-", 0) != 0)
                input = arg;
            else
                return Fail(kUsage, "unexpected argument " + arg);
        }
        if (input.empty() || output.empty())
            return Fail(kUsage, "build needs DESCRIPTION.json and -o PROJECT");
        return Build(input, output, scrambled, false);
    }
    return Fail(kUsage, "unknown command " + command);
}
