// The project tool's description reader, its registry checks, the examples, and how it finds
// the project in a file.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "document/Scramble.h"
#include "platform/Resources.h"
#include "registry/ModuleFactory.h"
#include "tools/tessaloom-project/ProjectCompiler.h"
#include "tools/tessaloom-project/ProjectDescription.h"
#include "tools/tessaloom-project/ProjectDumper.h"

namespace {

// Takes a project through its stages: JSON text is parsed into a ProjectDescription, checked
// against the module registry, compiled to bytes, and, in the other direction, a project is found
// inside a file's bytes. Parsing comes first, because CheckAgainstRegistry, CompileProject and
// LoadEmbeddedFiles work on a parsed description. Failures arrive as exceptions: DescriptionError
// carries the path of the offending entry, DumpError a message. ErrorPathOf turns the parser's
// outcome into one string, so a table of cases can expect a rejection or an acceptance in the same
// way.
std::string ErrorPathOf(const std::string& json) {
    try {
        ParseProjectDescription(json);
    } catch (const DescriptionError& e) {
        // The separator lets a case pin where the path ends: "main.lines[0] | " does not match an
        // error at "main.lines[0].from".
        return e.Path() + " | " + e.what();
    }
    // Reached only when the parser did not throw. An exception of another type is not caught here
    // and fails the calling test.
    return "(accepted)";
}

TEST(ProjectDescription, ReadsSettingsModulesLinesParametersAndPrograms) {
    const auto d = ParseProjectDescription(R"({
      // comments are allowed
      "settings": { "unique_id": "TLab", "synth": true, "send_time_info": true, "program_count": 8,
                    "vendor": "V\u00e9", "panel": { "width": 300, "height": 200 } },
      "main": { "name": "Synth", "outputs": ["L", "R"],
        "modules": [ { "id": "b", "type": "Inverter", "pins": { "Signal in": 2.5 } },
                     { "id": "a", "container": { "name": "Voice", "modules": [] } } ],
        "lines": [ { "from": "b:Signal Out", "to": ["io", "L:eft"] } ],
        "parameters": [ { "name": "P", "module": "b", "plug": "Signal in", "value": true, "host": true } ],
        "programs": [ { "name": "One", "values": { "P": "1" } } ] } })");
    EXPECT_EQ(d.settings.unique_id, u"TLab");
    // The whole word is compared, so a stray extra bit fails as well as a missing one: 1 | 8 is 9.
    EXPECT_EQ(d.settings.FlagWord(), 1 | 8);
    EXPECT_EQ(d.settings.program_count, 8);
    EXPECT_EQ(d.settings.vendor, u"V\u00e9");
    EXPECT_EQ(d.settings.panel_width, 300);
    // The JSON does not mention this setting, so the value seen here is the default.
    EXPECT_TRUE(d.settings.accepts_mono);
    ASSERT_EQ(d.main.modules.size(), 2u);
    // Description order is kept (not sorted by key or id).
    EXPECT_EQ(d.main.modules[0].id, "b");
    ASSERT_EQ(d.main.modules[0].pins.size(), 1u);
    // Pin values are held as text: the JSON number 2.5 becomes the string "2.5".
    EXPECT_EQ(d.main.modules[0].pins[0].second, u"2.5");
    ASSERT_TRUE(d.main.modules[1].container);
    // Module "a" gives a "container" key and no "type"; the parser fills in the type name.
    EXPECT_EQ(d.main.modules[1].type, u"Container");
    EXPECT_EQ(d.main.modules[1].container->name, u"Voice");
    ASSERT_EQ(d.main.lines.size(), 1u);
    EXPECT_EQ(d.main.lines[0].to.module, "io");
    // The array form names module and plug separately, so a plug name that itself has a colon,
    // "L:eft", stays whole. The line's other end uses the short "module:plug" form.
    EXPECT_EQ(d.main.lines[0].to.plug, u"L:eft");
    // The JSON value true is stored as "1". An absent value would turn into "?" and fail the
    // comparison.
    EXPECT_EQ(d.main.parameters[0].value.value_or(u"?"), u"1");
    EXPECT_EQ(d.main.programs[0].values[0].first, u"P");
}

// Each case is matched by a fragment of "path | message", so the wording can change where the
// fragment does not pin it. The first cases also fix precedence: 99E9999 is too large for a double
// and is reported as invalid JSON, not as the unknown key "extra". The last cases mark both sides
// of the version rule: 110999 with programs is refused, 111000 with a parameter is accepted, and
// 110001 is accepted when its parameter and program lists are empty.
TEST(ProjectDescription, RejectsBadDescriptionsWithTheirPath) {
    struct Case {
        const char* json;
        const char* expected_path_and_text;  // a part of "path | message"
    } cases[] = {
        {"{", "not valid JSON"},
        {R"({"main": {}, "extra": 99E9999})", "not valid JSON"},
        {"[]", "expected an object"},
        {R"({"settings": {}})", "needs a \"main\" container"},
        {R"({"main": {}, "extra": 1})", "extra | extra: unknown key"},
        {R"({"main": {"nmae": "x"}})", "main.nmae | "},
        {R"({"main": {"modules": [{"id": "a", "type": "Inverter", "pin": {}}]}})",
         "main.modules[0].pin: unknown key (the keys here: \"id\", \"type\", \"name\", \"skip\", \"pins\","},
        {R"({"settings": {"unique_id": "TOOLONG"}, "main": {}})", "settings.unique_id | "},
        {R"({"settings": {"unique_id": "TL\u0001x"}, "main": {}})", "printable ASCII"},
        {R"({"settings": {"file_version": 115801}, "main": {}})", "settings.file_version | "},
        {R"({"settings": {"program_count": 0}, "main": {}})", "settings.program_count | "},
        {R"({"settings": {"synth": 1}, "main": {}})", "settings.synth | "},
        {R"({"main": {"modules": [{"type": "Inverter"}]}})", "main.modules[0] | "},
        {R"({"main": {"modules": [{"id": "io", "type": "Inverter"}]}})", "main.modules[0].id | "},
        {R"({"main": {"modules": [{"id": "a", "type": "Inverter"}, {"id": "a", "type": "Clipper"}]}})",
         "main.modules[1].id | "},
        {R"({"main": {"modules": [{"id": "a", "type": "Container"}]}})", "main.modules[0].type | "},
        {R"({"main": {"modules": [{"id": "a", "type": "Inverter", "pins": {"x": [1]}}]}})",
         "main.modules[0].pins.x | "},
        {R"({"main": {"modules": [{"id": "a", "type": "Inverter", "rect": [1, 2, 3]}]}})",
         "main.modules[0].rect | "},
        {R"({"main": {"lines": [{"from": "a:Out", "to": "io:L"}]}})", "main.lines[0].from | "},
        {R"({"main": {"lines": [{"from": "nocolon", "to": "io:L"}]}})", "main.lines[0].from | "},
        {R"({"main": {"lines": [{"from": ":x", "to": "io:L"}]}})", "main.lines[0].from | "},
        {R"({"main": {"lines": [{"to": "io:L"}]}})", "main.lines[0] | "},
        {R"({"main": {"parameters": [{"name": "P", "module": "nobody"}]}})", "main.parameters[0].module | "},
        {R"({"main": {"modules": [{"id": "a", "type": "Inverter"}], "parameters": [{"name": "P", "module": "a"},
            {"name": "P", "module": "a"}]}})",
         "main.parameters[1].name | "},
        {R"({"main": {"programs": [{"name": "x", "values": {"Nope": 1}}]}})",
         "main.programs[0].values.Nope | "},
        {R"({"main": {"modules": [{"id": "v", "container": {"modules": [{"id": "w", "container": {"skip": "no"}}]}}]}})",
         "main.modules[0].container.modules[0].container.skip | "},
        // A key given twice: JSON readers keep the last, which would drop the first unseen.
        {R"({"main": {"lines": [], "lines": []}})", "main.lines | main.lines: the key \"lines\" is given twice"},
        {R"({"settings": {}, "main": {}, "settings": {}})", "settings | settings: the key \"settings\" is given twice"},
        {R"({"main": {"modules": [{"id": "a", "type": "Inverter"},
            {"id": "b", "type": "Inverter", "pins": {"Signal in": 1, "Signal in": 2}}]}})",
         "main.modules[1].pins.Signal in | "},
        {R"({"main": {"modules": [{"id": "a", "container": {"rect": [[1], [2, {"x": 1, "x": 2}]]}}]}})",
         "main.modules[0].container.rect[1][1].x | "},
        {R"({"main": {"programs": [{"name": "x"}, {"values": {}, "name": "y", "values": {}}]}})",
         "main.programs[1].values | "},
        // Parameter records before 111000 hold neither their module nor their values.
        {R"({"settings": {"file_version": 110001}, "main": {"modules": [{"id": "a", "type": "Inverter"}],
            "parameters": [{"name": "P", "module": "a"}]}})",
         "settings.file_version | settings.file_version: 110001 cannot hold parameters (main.parameters)"},
        {R"({"settings": {"file_version": 110999}, "main": {"modules": [{"id": "v", "container": {
            "programs": [{"name": "One"}]}}]}})",
         "110999 cannot hold programs (main.modules[0].container.programs): a parameter record of a version "
         "before 111000 has no owning module and no values, and the plug-in would play silence; give 111000 or later"},
        {R"({"settings": {"file_version": 110001}, "main": {"parameters": [], "programs": []}})", "(accepted)"},
        {R"({"settings": {"file_version": 111000}, "main": {"modules": [{"id": "a", "type": "Inverter"}],
            "parameters": [{"name": "P", "module": "a"}]}})",
         "(accepted)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // The message after << is evaluated only on failure, so the second parse costs nothing in
        // a passing run.
        EXPECT_NE(ErrorPathOf(c.json).find(c.expected_path_and_text), std::string::npos)
            << ErrorPathOf(c.json);
    }
}

TEST(ProjectDescription, BoundsContainerNesting) {
    std::string json = R"({"main": )";
    // Must stay above the parser's nesting limit, or the description would be accepted and the
    // test would fail.
    const int depth = 40;
    // Each round opens a container object, its module list and one module, and stops where that
    // module's container value belongs. The id "c" repeats, but each time in a different
    // container.
    for (int i = 0; i < depth; ++i) json += R"({"modules": [{"id": "c", "container": )";
    json += "{}";
    // Closes in reverse what each round opened: module, list, container. The brackets have to
    // balance, or the error would be about invalid JSON instead of depth.
    for (int i = 0; i < depth; ++i) json += "}]}";
    json += "}";
    EXPECT_NE(ErrorPathOf(json).find("nest deeper"), std::string::npos);
}

// These descriptions are well formed and pass the parser, which knows nothing of the registry;
// unknown types and pin names come to light only in the second step. The main container's own pins
// are checked too: "Polyphony" exists, "Voices" does not.
TEST(ProjectCompiler, ChecksTypesAndPinsAgainstTheRegistry) {
    struct Case {
        const char* json;
        const char* expected;  // empty: accepted
    } cases[] = {
        {R"({"main": {"modules": [{"id": "a", "type": "Inverter", "pins": {"Signal in": "1"}}]}})", ""},
        {R"({"main": {"modules": [{"id": "a", "type": "No Such Module"}]}})", "main.modules[0].type"},
        {R"({"main": {"modules": [{"id": "a", "type": "Inverter", "pins": {"Gain": "1"}}]}})",
         "main.modules[0].pins.Gain"},
        {R"({"main": {"pins": {"Polyphony": "4"}}})", ""},
        {R"({"main": {"pins": {"Voices": "4"}}})", "main.pins.Voices"},
        {R"({"main": {"modules": [{"id": "v", "container": {"modules": [{"id": "x", "type": "Nope"}]}}]}})",
         "main.modules[0].container.modules[0].type"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // Parsed outside the try block, so a rejection by the parser fails the test instead of
        // passing for a registry error.
        const auto d = ParseProjectDescription(c.json);
        std::string got;
        try {
            CheckAgainstRegistry(d, ModuleFactory::Instance());
        } catch (const DescriptionError& e) {
            got = e.Path();
        }
        // The path is compared whole, not as a fragment; it stays empty when nothing was thrown.
        EXPECT_EQ(got, c.expected);
    }
}

TEST(ProjectCompiler, ReportsTheRecordTypeItCannotWriteInsteadOfABadProject) {
    // Patch parameters need every record type, the patch manager's included.
    const auto d = ParseProjectDescription(R"({"main": {"modules": [{"id": "a", "type": "Slider"}],
        "parameters": [{"name": "P", "module": "a", "plug": "patchValue"}]}})");
    // One unavailable writer is enough to make this false. The flag then decides which of the two
    // outcomes below is correct, so the test holds with or without a full set of writers.
    bool all_available = true;
    for (const auto& w : ProjectRecordWriters()) all_available = all_available && w.available;
    try {
        const auto bytes = CompileProject(d, ModuleFactory::Instance(), false);
        EXPECT_TRUE(all_available);
        EXPECT_FALSE(bytes.empty());
    } catch (const RecordWriterMissing& e) {
        // The exception is right only if some writer is really unavailable, and it has to name the
        // record type. Any other exception leaves the test as a failure.
        EXPECT_FALSE(all_available);
        EXPECT_FALSE(e.RecordType().empty());
    }
}

TEST(ProjectExamples, EveryExampleIsAValidDescriptionOfThisBuild) {
    for (const char* name : {"effect-gain.json", "all-modules.json", "saw-tone.json", "wave-player.json", "poly-synth.json",
                             "midi-player.json"}) {
        SCOPED_TRACE(name);
        std::ifstream in(std::string(TL_EXAMPLES_DIR) + "/" + name);
        ASSERT_TRUE(in) << "missing example";
        // The extra parentheses around the first iterator keep this from being read as a function
        // declaration. Stream buffer iterators also keep whitespace, so the text arrives
        // unchanged.
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto d = ParseProjectDescription(text);
        EXPECT_NO_THROW(CheckAgainstRegistry(d, ModuleFactory::Instance()));
        // Holds for each example in the list, so a new one with another number of outputs cannot
        // simply be added.
        EXPECT_EQ(d.main.outputs.size(), 2u);
    }
}

// Embedded files: both keys are needed, and a file that cannot be read names its entry.
TEST(ProjectDescription, EmbeddedFilesNeedANameAndAReadablePath) {
    // A missing "path" is caught by the parser, whereas a path to a file that does not exist
    // parses well and fails only when LoadEmbeddedFiles opens it.
    const char* missing_path = R"({ "embedded_files": [ { "name": "a.wav" } ], "main": {} })";
    EXPECT_THROW(ParseProjectDescription(missing_path), DescriptionError);
    ProjectDescription d = ParseProjectDescription(
        R"({ "embedded_files": [ { "name": "a.wav", "path": "no-such-file.wav" } ], "main": {} })");
    ASSERT_EQ(d.embedded_files.size(), 1u);
    try {
        // The second argument is the folder that relative paths start from, as the successful load
        // of "wave-loop.wav" below shows.
        LoadEmbeddedFiles(d, TL_EXAMPLES_DIR);
        ADD_FAILURE() << "an unreadable file was accepted";
    } catch (const DescriptionError& e) {
        // The path names the entry as a whole, without ".path" at its end.
        EXPECT_EQ(e.Path(), "embedded_files[0]");
    }
    ProjectDescription found = ParseProjectDescription(
        R"({ "embedded_files": [ { "name": "w.wav", "path": "wave-loop.wav" } ], "main": {} })");
    LoadEmbeddedFiles(found, TL_EXAMPLES_DIR);
    ASSERT_EQ(found.embedded_files.size(), 1u);
    // A plain PCM WAV header takes 44 bytes, so a larger size means that sample data was read as
    // well.
    EXPECT_GT(found.embedded_files[0].bytes.size(), 44u);
}

TEST(ProjectDumper, FindsTheProjectInAPluginOrTakesAProjectFileAsItIs) {
    // The first four bytes are the file version, lowest byte first: 0x58 + 0xC4 * 256 + 0x01 *
    // 65536 = 88 + 50176 + 65536 = 115800. The remaining bytes are arbitrary content to compare.
    const std::vector<std::uint8_t> project = {0x58, 0xC4, 0x01, 0x00, 1, 2, 3, 0xFF, 0x81, 7};
    std::vector<std::uint8_t> stored = project;
    // Scrambling works in place, so it is done on a copy; `project` stays plain for the
    // comparisons below.
    ScrambleProjectData(stored.data(), stored.size());
    std::vector<std::uint8_t> plugin = {0x7F, 'E', 'L', 'F', 0, 0, 0, 0};
    // A second resource sits beside the project, so the search has to pick the right one and not
    // just take whatever the block holds.
    const auto block = platform::build_resource_block({{"TL1", 165, stored}, {"STR", 1, {1}}});
    plugin.insert(plugin.end(), block.begin(), block.end());

    const auto from_plugin = ExtractProject(plugin);
    EXPECT_TRUE(from_plugin.from_plugin);
    // Equality with the plain bytes shows that extraction also undoes the scrambling.
    EXPECT_EQ(from_plugin.bytes, project);

    // Without the ELF start the bytes are taken as a project file and returned unchanged, with no
    // unscrambling.
    const auto as_is = ExtractProject(project);
    EXPECT_FALSE(as_is.from_plugin);
    EXPECT_EQ(as_is.bytes, project);
}

TEST(ProjectDumper, RejectsFilesWithoutAProject) {
    std::vector<std::uint8_t> no_project = {0x7F, 'E', 'L', 'F'};
    const auto block = platform::build_resource_block({{"STR", 1, {1, 2}}});
    no_project.insert(no_project.end(), block.begin(), block.end());
    std::vector<std::uint8_t> elf_only = {0x7F, 'E', 'L', 'F', 1, 2, 3, 4, 5};
    // The resource table with its last three bytes cut off.
    const std::vector<std::uint8_t> cut_table(no_project.begin(), no_project.end() - 3);
    // From left to right: a resource block without a project, an ELF start with no block, a
    // truncated block, an empty file, and three bytes, too few for the four-byte version.
    const std::vector<std::vector<std::uint8_t>> cases = {no_project, elf_only, cut_table, {}, {1, 2, 3}};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        // Only DumpError counts. Another exception type, such as one from an out-of-range access,
        // fails the case.
        EXPECT_THROW(ExtractProject(cases[i]), DumpError);
    }
}

// A file of another kind is told apart from a project of a newer file version: its first four
// bytes, read as a version, are far past any.
TEST(ProjectDumper, SaysAWavFileIsNotAProjectAndANewerProjectIsNewer) {
    // Extraction and dumping share one try block, so the message may come from either step. Both
    // returns build a std::string because a lambda with a deduced return type needs the same type
    // from each.
    auto message = [](const std::vector<std::uint8_t>& bytes) {
        try {
            DumpProject(ExtractProject(bytes));
        } catch (const DumpError& e) {
            return std::string(e.what());
        }
        return std::string("(dumped)");
    };
    // Read as a version, "RIFF" gives 0x46464952, or 1179011410. The 36 is the RIFF chunk size:
    // the 44 bytes of the file less the first 8.
    std::vector<std::uint8_t> wav = {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    wav.resize(44);
    EXPECT_EQ(message(wav), "not a project file nor a plug-in carrying one (a WAV file)");
    // Compared whole, so bytes of no recognised kind must not get the "(a WAV file)" ending.
    EXPECT_EQ(message({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}), "not a project file nor a plug-in carrying one");
    // 115900: one version past this build's.
    const std::string newer = message({0xBC, 0xC4, 0x01, 0x00, 0, 0, 0, 0});
    // The bytes give 0xBC + 0xC4 * 256 + 0x01 * 65536 = 188 + 50176 + 65536 = 115900, close enough
    // to a real version to be called newer rather than foreign.
    EXPECT_NE(newer.find("the project's file version 115900 is newer than this build's (115800)"), std::string::npos)
        << newer;
}

}  // namespace
