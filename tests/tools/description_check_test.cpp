// What the project tool accepts from a description: list pins by item name or number, `check`
// refusing exactly what `build` refuses, the warnings of `check` for what would play as
// silence, and the `types` listing people write descriptions from.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "registry/ModuleFactory.h"
#include "support/TempDir.h"
#include "tools/tessaloom-project/DescriptionFile.h"
#include "tools/tessaloom-project/ProjectCompiler.h"
#include "tools/tessaloom-project/ProjectDescription.h"

namespace {

namespace fs = std::filesystem;

// A description of one module `module` (JSON of the module object, id "m") whose audio
// output `out_plug` (if any) goes to the main container's output.
std::string OneModule(const std::string& module, const std::string& out_plug) {
    const std::string lines =
        out_plug.empty() ? "" : R"(, "lines": [{ "from": "m:)" + out_plug + R"(", "to": "io:L" }])";
    return R"({ "main": { "outputs": ["L"], "modules": [)" + module + "]" + lines + " } }";
}

std::string Oscillator(const std::string& waveform) {
    return OneModule(R"({ "id": "m", "type": "Oscillator", "pins": { "Waveform": ")" + waveform + R"(" } })",
                     "Audio Out");
}

// The compiled project, or the error's text prefixed with "error: ".
std::string Compiled(const std::string& json) {
    try {
        const auto bytes = CompileProject(ParseProjectDescription(json), ModuleFactory::Instance(), false);
        return std::string(bytes.begin(), bytes.end());
    } catch (const DescriptionError& e) {
        return std::string("error: ") + e.what();
    }
}

TEST(ListPins, TakeAnItemsNameOrNumberAndRefuseAnythingElseNamingModulePinAndItems) {
    struct Case {
        const char* given;
        const char* same_as;  // the item number it stores; nullptr: refused
    } cases[] = {
        {"Saw", "1"},       {"saw", "1"},          {" Triangle ", "3"}, {"White Noise", "5"},
        {"Pink Noise", "6"}, {"0", "0"},           {"6", "6"},          {"Sinus", nullptr},
        {"17", nullptr},    {"-1", nullptr},       {"1.5", nullptr},    {"Saw Tooth", nullptr},
        {"7", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        const std::string got = Compiled(Oscillator(c.given));
        if (c.same_as != nullptr) {
            ASSERT_EQ(got.rfind("error: ", 0), std::string::npos) << got;
            EXPECT_EQ(got, Compiled(Oscillator(c.same_as)));
            continue;
        }
        EXPECT_NE(got.find("error: main.modules[0].pins.Waveform"), std::string::npos) << got;
        EXPECT_NE(got.find("module \"m\" (Oscillator)"), std::string::npos) << got;
        EXPECT_NE(got.find("\"Waveform\""), std::string::npos) << got;
        EXPECT_NE(got.find(std::string("\"") + c.given + "\""), std::string::npos) << got;
        EXPECT_NE(got.find("\"Sine\" (0), \"Saw\" (1)"), std::string::npos) << got;
        EXPECT_NE(got.find("\"Pink Noise\" (6)"), std::string::npos) << got;
    }
}

// Where item names are numbers ("All=-1,1,2,...": channel "1" stores 0), the name wins; a
// range list takes its numbers; the SoundFont players' bank and patch lists, filled from the
// bank when the project runs, take whole numbers.
TEST(ListPins, NamesThatAreNumbersRangesAndListsKnownOnlyWhenPlaying) {
    auto filter = [](const std::string& pins) {
        return Compiled(OneModule(R"({ "id": "m", "type": "Step Sequencer", "pins": {)" + pins + "} }", ""));
    };
    EXPECT_EQ(filter(R"("Channel": "All")"), filter(R"("Channel": "-1")"));
    EXPECT_EQ(filter(R"("Channel": "16")").rfind("error: ", 0), std::string::npos);
    EXPECT_NE(filter(R"("Channel": "1")"), filter(R"("Channel": "2")"));
    EXPECT_NE(filter(R"("Channel": "17")").find("error: "), std::string::npos);
    EXPECT_NE(filter(R"("Clock Sync": "MIDI In")").rfind("error: ", 0), 0u);

    auto midi_filter = [](const std::string& value) {
        return Compiled(OneModule(R"({ "id": "m", "type": "MIDI Filter", "pins": {"Note Lo": ")" + value + R"("} })",
                                  ""));
    };
    EXPECT_EQ(midi_filter("60").rfind("error: ", 0), std::string::npos);
    EXPECT_NE(midi_filter("128").find("the numbers 0 to 127"), std::string::npos);

    auto soundfont = [](const std::string& value) {
        return Compiled(OneModule(R"({ "id": "m", "type": "Soundfont Player", "pins": {"Patch": ")" + value + R"("} })",
                                  "Left Out"));
    };
    EXPECT_EQ(soundfont("73").rfind("error: ", 0), std::string::npos);
    EXPECT_NE(soundfont("Flute").find("known only when the project runs"), std::string::npos);
}

// A description written to a file of the test's folder, read as the tools read it.
fs::path WriteDescription(const std::string& name, const std::string& json) {
    const fs::path path = fs::path(tl_test::ProcessTempDir()) / name;
    std::ofstream(path) << json;
    return path;
}

std::string Slurp(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A small valid description: a gain on a slider, a parameter and a program.
const char kGain[] = R"({ "main": { "inputs": ["L"], "outputs": ["L"],
  "modules": [ { "id": "gain", "type": "Slider" }, { "id": "left", "type": "Level Adj" },
               { "id": "osc", "type": "Oscillator" } ],
  "lines": [ { "from": "io:L", "to": "left:Input 1" }, { "from": "gain:Signal Out", "to": "left:Input 2" },
             { "from": "left:Output", "to": "io:L" } ],
  "parameters": [ { "name": "Gain", "module": "gain", "plug": "patchValue", "value": "10", "host": true } ],
  "programs": [ { "name": "Unity", "values": { "Gain": "10" } } ] } })";

std::string Broken(const std::string& from, const std::string& to) {
    std::string json = kGain;
    const std::size_t at = json.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return json.replace(at, from.size(), to);
}

TEST(CheckAndBuild, RefuseTheSameBrokenDescriptionsWithTheSameMessage) {
    const std::vector<std::pair<std::string, std::string>> breaks = {
        {"left:Input 1", "left:Inptu 1"},                       // a misspelt line end
        {"\"to\": \"io:L\"", "\"to\": \"io:Lfet\""},             // an unknown io plug
        {"\"patchValue\"", "\"patchValu\""},                     // a bad parameter plug
        {"\"Oscillator\" }", "\"Oscillator\", \"pins\": {\"Waveform\": \"Sinus\"} }"},  // a list typo
        {"\"Level Adj\"", "\"Level Adjust\""},                   // an unknown module type
        {"\"Slider\" }", "\"Slider\", \"pins\": {\"Hi Valu\": \"1\"} }"},  // an unknown pin
        {"\"values\": { \"Gain\": \"10\" }", "\"values\": { \"Gain\": \"ten\" }"},  // a value of the wrong type
        {"\"module\": \"gain\"", "\"module\": \"gian\""},        // a parameter of a missing module
        {"gain:Signal Out", "gain:Signal Out#2"},                // an index out of range
        {"\"from\": \"io:L\"", "\"from\": \"nowhere:L\""},       // a line from a missing module
    };
    const fs::path valid = WriteDescription("valid.json", kGain);
    {
        const DescriptionFile d(valid.string(), kGain, ModuleFactory::Instance());
        EXPECT_TRUE(d.Check().empty());
    }
    for (const auto& [from, to] : breaks) {
        SCOPED_TRACE(to);
        const std::string json = Broken(from, to);
        std::string checked = "(accepted)", built = "(accepted)";
        try {
            const DescriptionFile d("broken.json", json, ModuleFactory::Instance());
            try {
                d.Check();
            } catch (const std::exception& e) {
                checked = e.what();
            }
            try {
                d.Compile(false);
            } catch (const std::exception& e) {
                built = e.what();
            }
        } catch (const std::exception& e) {
            checked = built = e.what();  // refused while reading: both tools stop there
        }
        EXPECT_NE(checked, "(accepted)");
        EXPECT_EQ(checked, built);
    }
#ifdef TL_PROJECT_TOOL
    // The tool itself: the same exit code and message from check and build.
    for (const auto& [from, to] : breaks) {
        SCOPED_TRACE(to);
        const fs::path json = WriteDescription("broken.json", Broken(from, to));
        const fs::path errors = fs::path(tl_test::ProcessTempDir()) / "errors.txt";
        const std::string tool = std::string("'") + TL_PROJECT_TOOL + "' ";
        const int check = std::system((tool + "check '" + json.string() + "' >/dev/null 2>'" + errors.string() + "'").c_str());
        const std::string check_errors = Slurp(errors);
        const int build = std::system((tool + "build '" + json.string() + "' -o '" + json.string() +
                                       ".tlp' >/dev/null 2>'" + errors.string() + "'")
                                          .c_str());
        EXPECT_EQ(WEXITSTATUS(check), 3);
        EXPECT_EQ(WEXITSTATUS(build), 3);
        EXPECT_EQ(check_errors, Slurp(errors));
        EXPECT_FALSE(fs::exists(json.string() + ".tlp"));
    }
#endif
}

TEST(CheckAndBuild, CheckWarnsOfWhatWouldPlaySilenceAndBothStillAccept) {
    struct Case {
        const char* what;
        std::string json;
        const char* warning;  // a part of the one warning
    } cases[] = {
        {"a hosted plug-in in no VST folder",
         OneModule(R"({ "id": "m", "type": "VST Plugin", "vst": { "plugin": "no-such-plugin-tl.so", "outputs": 1 } })",
                   "Signal Out"),
         "\"no-such-plugin-tl.so\" is neither embedded nor in the VST folders"},
        {"a data file not embedded",
         OneModule(R"({ "id": "m", "type": "Wave Player", "pins": { "File Name": "missing.wav" } })", "Left Out"),
         "\"missing.wav\" is not embedded in the project; the plug-in looks for it in <plug-in folder>/<plug-in name>/"},
        {"an absolute data file that does not exist",
         OneModule(R"({ "id": "m", "type": "Wave Player", "pins": { "File Name": "/nonexistent-tl/x.wav" } })",
                   "Left Out"),
         "\"/nonexistent-tl/x.wav\" does not exist"},
        {"a song naming an undefined pattern",
         OneModule(R"({ "id": "m", "type": "Step Sequencer", "sequencer": { "song": [0, 5],
                        "patterns": [ { "number": 0, "steps": [ { "note": 60 } ] } ] } })",
                   ""),
         "main.modules[0].sequencer.song[1]: pattern 5 is not described"},
        {"a feedback loop",
         R"({ "main": { "outputs": ["L"], "modules": [ { "id": "a", "type": "Inverter" }, { "id": "b", "type": "Inverter" } ],
              "lines": [ { "from": "a:Signal Out", "to": "b:Signal in" }, { "from": "b:Signal Out", "to": "a:Signal in" },
                         { "from": "b:Signal Out", "to": "io:L" } ] } })",
         "a feedback loop (a -> b -> a)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DescriptionFile d(WriteDescription("warned.json", c.json).string(), c.json, ModuleFactory::Instance());
        const std::vector<std::string> warnings = d.Check();
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << warnings[0];
        EXPECT_NO_THROW(d.Compile(false));
    }
    // A loop through a "Feedback Delay" plays: no warning.
    const std::string delayed = R"({ "main": { "outputs": ["L"],
        "modules": [ { "id": "a", "type": "Inverter" }, { "id": "d", "type": "Feedback Delay" } ],
        "lines": [ { "from": "a:Signal Out", "to": "d:Audio In" }, { "from": "d:Audio Out", "to": "a:Signal in" },
                   { "from": "a:Signal Out", "to": "io:L" } ] } })";
    const DescriptionFile d(WriteDescription("delayed.json", delayed).string(), delayed, ModuleFactory::Instance());
    EXPECT_TRUE(d.Check().empty());
}

// Runs the project tool (or another tool) with `arguments`; answers its exit code, with what it
// wrote to stderr in `errors`.
int RunTool(const std::string& tool, const std::string& arguments, std::string& errors) {
    const fs::path file = fs::path(tl_test::ProcessTempDir()) / "tool-errors.txt";
    const int status =
        std::system(("'" + tool + "' " + arguments + " >/dev/null 2>'" + file.string() + "'").c_str());
    errors = Slurp(file);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Descriptions the plug-in would refuse to load, or would play other than written: lines
// between plugs of different kinds, values a number pin cannot take, two embedded files of one
// name. Check and build refuse each with one message naming where it is and what.
TEST(CheckAndBuild, RefuseMismatchedLinesNonNumbersAndTwiceEmbeddedNamesAlike) {
    auto synth = [](const std::string& modules, const std::string& lines) {
        return R"({ "main": { "inputs": [{"name": "MIDI", "type": "midi"}], "outputs": ["Left", "Right"],
                   "modules": [ { "id": "osc", "type": "Oscillator" }, )" +
               modules + R"( ], "lines": [ { "from": "osc:Audio Out", "to": "io:Left" }, )" + lines + " ] } }";
    };
    auto pins = [](const std::string& type, const std::string& values) {
        return OneModule(R"({ "id": "m", "type": ")" + type + R"(", "pins": { )" + values + " } }", "");
    };
    struct Case {
        const char* what;
        std::string json;
        std::vector<std::string> parts;  // of the one message; none: accepted
        bool through_tools = false;      // run the tool's check and build on it too
    } cases[] = {
        {"MIDI into an oscillator's Pitch",
         synth(R"({ "id": "player", "type": "MIDI Player" })", R"({ "from": "player:MIDI Out", "to": "osc:Pitch" })"),
         {"main.lines[1]: the line from \"player:MIDI Out\" (a MIDI output) to \"osc:Pitch\" (an audio input)",
          "joins plugs of different kinds"},
         true},
        {"audio into \"MIDI In\"",
         synth(R"({ "id": "keys", "type": "Midi to CV" })", R"({ "from": "osc:Audio Out", "to": "keys:MIDI In" })"),
         {"main.lines[1]", "\"osc:Audio Out\" (an audio output) to \"keys:MIDI In\" (a MIDI input)"}},
        {"MIDI into the main container's audio output",
         synth(R"({ "id": "keys", "type": "Midi to CV" })", R"({ "from": "io:MIDI", "to": "io:Right" })"),
         {"main.lines[1]", "\"io:MIDI\" (a MIDI output) to \"io:Right\" (an audio input)"}},
        {"a slider's patchValue into an audio input",
         synth(R"({ "id": "gain", "type": "Slider" })", R"({ "from": "gain:patchValue", "to": "osc:Pitch" })"),
         {"main.lines[1]", "\"gain:patchValue\" (a float output) to \"osc:Pitch\" (an audio input)"}},
        {"a word for volts", pins("ADSR", R"("Attack": "fast")"),
         {"main.modules[0].pins.Attack: module \"m\" (ADSR), pin \"Attack\": \"fast\" is not a value it takes",
          "a number (an audio pin, in volts)"},
         true},
        {"a decimal comma", pins("Oscillator", R"("Pitch": "2,5")"), {"pin \"Pitch\": \"2,5\"", "audio pin"}},
        {"not a number", pins("Oscillator", R"("Pitch": "nan")"), {"pin \"Pitch\": \"nan\""}},
        {"a float too large for a float", pins("Slider", R"("Lo Value": "1e39")"),
         {"main.modules[0].pins.Lo Value", "a number (a float pin)"}},
        {"a fraction for an int", pins("Midi to CV", R"("Polyphony": "1.5")"),
         {"module \"m\" (Midi to CV), pin \"Polyphony\": \"1.5\"", "a whole number (an int pin)"}},
        {"a word for a bool", pins("MIDI Player", R"("Loop Mode": "yes")"),
         {"pin \"Loop Mode\": \"yes\"", "0 or 1 (a bool pin"}},
        {"numbers as the plug-in reads them", pins("Oscillator", R"("Pitch": " 2.5 ", "Pulse Width": -1e-3)"), {}},
        {"whole numbers and JSON booleans", pins("MIDI Player", R"("Loop Mode": true, "Ignore MIDI tempo Changes": "1")"),
         {}},
        {"a bool with blanks around", pins("Slider", R"("Ignore Program Change": " 1 ", "Show Readout": "0 ")"), {}},
        {"a bool of 2", pins("Slider", R"("Ignore Program Change": "2")"),
         {"module \"m\" (Slider), pin \"Ignore Program Change\": \"2\" is not a value it takes", "0 or 1 (a bool pin"},
         true},
        {"a bool with a leading zero", pins("Slider", R"("Ignore Program Change": "01")"),
         {"pin \"Ignore Program Change\": \"01\"", "0 or 1 (a bool pin"}},
        {"a readout switch of 7", pins("Slider", R"("Show Readout": "7")"), {"pin \"Show Readout\": \"7\"", "0 or 1"}},
        {"a parameter value that is not finite",
         R"({ "main": { "modules": [ { "id": "gain", "type": "Slider" } ],
              "parameters": [ { "name": "Gain", "module": "gain", "plug": "patchValue", "value": "inf" } ] } })",
         {"main.parameters[0].value", "\"inf\" is not a finite number"}},
        {"two embedded files of one name",
         R"({ "embedded_files": [ { "name": "loop.wav", "path": "a.wav" }, { "name": "Samples/LOOP.wav", "path": "b.wav" } ],
              "main": {} })",
         {"embedded_files[1].name: \"Samples/LOOP.wav\" is embedded twice (as embedded_files[0] too)"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string checked = "(accepted)", built = "(accepted)";
        try {
            const DescriptionFile d(WriteDescription("kinds.json", c.json).string(), c.json, ModuleFactory::Instance());
            try {
                d.Check();
            } catch (const std::exception& e) {
                checked = e.what();
            }
            try {
                d.Compile(false);
            } catch (const std::exception& e) {
                built = e.what();
            }
        } catch (const std::exception& e) {
            checked = built = e.what();  // refused while reading: both tools stop there
        }
        EXPECT_EQ(checked, built);
        if (c.parts.empty()) {
            EXPECT_EQ(checked, "(accepted)");
        }
        for (const std::string& part : c.parts) EXPECT_NE(checked.find(part), std::string::npos) << checked;
#ifdef TL_PROJECT_TOOL
        if (!c.through_tools) continue;
        const fs::path json = WriteDescription("kinds.json", c.json);
        std::string check_errors, build_errors;
        EXPECT_EQ(RunTool(TL_PROJECT_TOOL, "check '" + json.string() + "'", check_errors), 3);
        EXPECT_EQ(RunTool(TL_PROJECT_TOOL, "build '" + json.string() + "' -o '" + json.string() + ".tlp'", build_errors),
                  3);
        EXPECT_EQ(check_errors, build_errors);
        EXPECT_NE(check_errors.find(c.parts.front()), std::string::npos) << check_errors;
        EXPECT_FALSE(fs::exists(json.string() + ".tlp"));
#endif
    }
}

// The module types a description may place: a misspelt one is answered with the nearest
// names; the voices' output stage, which the plug-in places itself, is not one of them.
TEST(CheckAndBuild, RefuseAnUnknownOrInternalModuleTypeSuggestingTheNearest) {
    struct Case {
        const char* type;
        const char* message;
    } cases[] = {
        {"Oscilator", "main.modules[0].type: no module type \"Oscilator\" in this build; did you mean \"Oscillator\""},
        {"level adjust", "did you mean \"Level Adj\""},
        {"Qwzxv Plonk", "no module type \"Qwzxv Plonk\" in this build ('tessaloom-project types' lists the types)"},
        {"TL Voice Mute", "\"TL Voice Mute\" is made by the plug-in itself where it needs one"},
        {"IO Mod", "\"IO Mod\" is made by the plug-in itself"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const std::string got = Compiled(OneModule(R"({ "id": "m", "type": ")" + std::string(c.type) + R"(" })", ""));
        EXPECT_NE(got.find(c.message), std::string::npos) << got;
    }
}

// A misspelt plug name, at a line's end or a parameter's, is answered with the module's nearest
// plug names of that kind; a name near none gets no guess.
TEST(CheckAndBuild, RefuseAnUnknownPlugSuggestingTheNearest) {
    struct Case {
        const char* from;
        const char* to;
        const char* message;
    } cases[] = {
        {R"("from": "left:Output")", R"("from": "left:Outptu")",
         R"(main.lines[2].from: module "left" has no output plug "Outptu"; did you mean "Output"?)"},
        {R"("to": "left:Input 2")", R"("to": "left:input2")",
         R"(main.lines[1].to: module "left" has no input plug "input2"; did you mean "Input 2" or "Input 1"?)"},
        {R"("from": "io:L")", R"("from": "io:l")", R"(module "io" has no output plug "l"; did you mean "L"?)"},
        {R"("plug": "patchValue")", R"("plug": "patchvalu")",
         R"(main.parameters[0].plug: module type "Slider" has no parameter plug "patchvalu"; did you mean "patchValue"?)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        const std::string got = Compiled(Broken(c.from, c.to));
        EXPECT_NE(got.find(c.message), std::string::npos) << got;
    }
    const std::string far = Compiled(Broken(R"("to": "io:L")", R"("to": "io:Qwzxv")"));
    EXPECT_NE(far.find(R"(main.lines[2].to: module "io" has no input plug "Qwzxv")"), std::string::npos) << far;
    EXPECT_EQ(far.find("did you mean"), std::string::npos) << far;
}

// A feedback loop plays as silence: check, build and the bundle tool all warn of it, and still
// make what they make.
TEST(CheckAndBuild, EveryToolWarnsOfAFeedbackLoop) {
#if defined(TL_PROJECT_TOOL) && defined(TL_BUNDLE_TOOL) && defined(TL_RUNTIME_SO)
    const fs::path json = WriteDescription("loop.json", R"({ "main": { "outputs": ["L"],
        "modules": [ { "id": "a", "type": "Inverter" }, { "id": "b", "type": "Inverter" } ],
        "lines": [ { "from": "a:Signal Out", "to": "b:Signal in" }, { "from": "b:Signal Out", "to": "a:Signal in" },
                   { "from": "b:Signal Out", "to": "io:L" } ] } })");
    const std::string warning = json.string() + ": warning: main.lines: a feedback loop (a -> b -> a)";
    const fs::path project = json.string() + ".tlp", plugin = json.string() + ".so";
    std::string errors;
    EXPECT_EQ(RunTool(TL_PROJECT_TOOL, "check '" + json.string() + "'", errors), 0);
    EXPECT_NE(errors.find(warning), std::string::npos) << errors;
    EXPECT_EQ(RunTool(TL_PROJECT_TOOL, "build '" + json.string() + "' -o '" + project.string() + "'", errors), 0);
    EXPECT_NE(errors.find(warning), std::string::npos) << errors;
    EXPECT_TRUE(fs::exists(project));
    EXPECT_EQ(RunTool(TL_BUNDLE_TOOL, "'" + json.string() + "' -o '" + plugin.string() + "' --runtime '" + TL_RUNTIME_SO + "'",
                      errors),
              0);
    EXPECT_NE(errors.find(warning), std::string::npos) << errors;
    EXPECT_TRUE(fs::exists(plugin));
#else
    GTEST_SKIP() << "the tools are not part of this build";
#endif
}

#ifdef TL_PROJECT_TOOL
TEST(TypesListing, ShowsEachPinsDirectionTypeDefaultRangeAndItemsInAlphabeticalOrder) {
    const fs::path out = fs::path(tl_test::ProcessTempDir()) / "types.txt";
    ASSERT_EQ(std::system((std::string("'") + TL_PROJECT_TOOL + "' types >'" + out.string() + "'").c_str()), 0);
    const std::string text = Slurp(out);
    std::vector<std::string> names;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        if (!line.empty() && line[0] != ' ') names.push_back(line);
        at = end == std::string::npos ? text.size() : end + 1;
    }
    EXPECT_GT(names.size(), 100u);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    const char* lines[] = {
        // a list, with its default's name and its items
        "Oscillator\n  in  \"Pitch\" audio, default \"5\", range 0 to 10 V\n  in  \"Pulse Width\" audio, default "
        "\"5\"\n  in  \"Waveform\" list, default \"1\" (Saw), items: \"Sine\" (0), \"Saw\" (1), \"Ramp\" (2), "
        "\"Triangle\" (3), \"Pulse\" (4), \"White Noise\" (5), \"Pink Noise\" (6)\n  out \"Audio Out\" audio\n",
        "  in  \"Smooth Peaks (Gibbs Effect)\" bool, default \"1\"\n",          // a bool
        "  in  \"File Name\" text, default \"Wavefile\", a file name\n",         // a text
        "  in  \"Note Lo\" list, default \"0\", items: the numbers 0 to 127\n",  // a range list
        "  in  \"Patch\" list, default \"0\", items: numbers, filled in when the project runs\n",
        "  in  \"MIDI In\" MIDI\n",
        // a hosted plug-in's description keys
        "    parameter_count  parameter values per program",
        "    values           per program, an array of parameter values",
        "    controllers      per parameter",
    };
    for (const char* line : lines) EXPECT_NE(text.find(line), std::string::npos) << line;
    // Only what a description may place.
    EXPECT_EQ(std::find(names.begin(), names.end(), "TL Voice Mute"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "IO Mod"), names.end());

    // One type: its block of the whole listing, alone.
    const fs::path one = fs::path(tl_test::ProcessTempDir()) / "types-one.txt";
    ASSERT_EQ(std::system((std::string("'") + TL_PROJECT_TOOL + "' types Oscillator >'" + one.string() + "'").c_str()),
              0);
    const std::string oscillator = Slurp(one);
    EXPECT_EQ(oscillator.rfind("Oscillator\n  in  \"Pitch\" audio, default \"5\"", 0), 0u) << oscillator;
    EXPECT_NE(text.find("\n" + oscillator), std::string::npos) << oscillator;
    std::string errors;
    EXPECT_EQ(RunTool(TL_PROJECT_TOOL, "types Oscilator", errors), 1);
    EXPECT_NE(errors.find("did you mean \"Oscillator\""), std::string::npos) << errors;
    EXPECT_EQ(RunTool(TL_PROJECT_TOOL, "types 'TL Voice Mute'", errors), 1);
}
#endif

}  // namespace
