// The warnings of check and build for what a description allows but would play other than
// written: a WAV (embedded, empty, or by absolute path) or an embedded SoundFont the players
// cannot read, programs past the program count, a line given twice, a note source that cuts
// its container's voices, a hosted editor on a project without a panel size; none for the shipped GM example,
// whose bank is found under the name its modules give without the extension. A SoundFont
// player's value is read as the player reads it (a name and settings, a name with a comma),
// in its pin and in the values a parameter gives it; a pin that keeps one value for every
// program (by its type, or by the module's "Ignore Program Change") is warned of when the
// programs give it others, naming the value that plays. And a chain of modules far longer
// than any stack checks and builds.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "registry/ModuleFactory.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "tests/modules/signal/soundfont_image.h"
#include "tools/tessaloom-project/DescriptionFile.h"

namespace {

namespace fs = std::filesystem;

fs::path TestFolder() {
    const fs::path folder = fs::path(tl_test::ProcessTempDir()) / "description-warnings";
    fs::create_directories(folder);
    return folder;
}

// `folder`: where the description's files are (else the test's folder, where it is written).
std::vector<std::string> Warnings(const std::string& json, const fs::path& folder = {}) {
    const fs::path path = (folder.empty() ? TestFolder() : folder) / "warned.json";
    if (folder.empty()) std::ofstream(path) << json;
    const DescriptionFile d(path.string(), json, ModuleFactory::Instance());
    const std::vector<std::string> warnings = d.Check();
    EXPECT_NO_THROW(d.Compile(false));  // a warning never stops the build
    return warnings;
}

std::string Joined(const std::vector<std::string>& texts) {
    std::string all;
    for (const std::string& t : texts) all += t + "\n";
    return all;
}

void Put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void Put16(std::vector<std::uint8_t>& b, std::uint16_t v) {
    for (int i = 0; i < 2; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A WAV file of integer PCM samples of `bits` (a plain 16-byte "fmt " chunk), mono, 44.1 kHz.
void WriteWav(const fs::path& path, std::uint16_t bits) {
    const std::uint32_t data = 4u * bits / 8;
    std::vector<std::uint8_t> b = {'R', 'I', 'F', 'F'};
    Put32(b, 36 + data);
    for (char c : std::string("WAVEfmt ")) b.push_back(static_cast<std::uint8_t>(c));
    Put32(b, 16);
    Put16(b, 1);
    Put16(b, 1);
    Put32(b, 44100);
    Put32(b, 44100 * bits / 8);
    Put16(b, bits / 8);
    Put16(b, bits);
    for (char c : std::string("data")) b.push_back(static_cast<std::uint8_t>(c));
    Put32(b, data);
    b.resize(b.size() + data, 0);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

std::string EmbeddedWave(const std::string& file) {
    return R"({ "embedded_files": [{ "name": ")" + file + R"(", "path": ")" + file + R"(" }],
      "main": { "outputs": ["L"], "modules": [ { "id": "w", "type": "Wave Player", "pins": { "File Name": ")" + file +
           R"(" } } ], "lines": [ { "from": "w:Left Out", "to": "io:L" } ] } })";
}

// A "Soundfont Player" reading the embedded bank `file`.
std::string EmbeddedBank(const std::string& file) {
    return R"({ "embedded_files": [{ "name": ")" + file + R"(", "path": ")" + file + R"(" }],
      "main": { "inputs": [{ "name": "MIDI", "type": "midi" }], "outputs": ["L"], "modules": [
        { "id": "sf", "type": "Soundfont Player", "pins": { "File Name": ")" + file + R"(" } } ],
      "lines": [ { "from": "io:MIDI", "to": "sf:MIDI In" }, { "from": "sf:Left Out", "to": "io:L" } ] } })";
}

// A wave player reading the file at the absolute path `path`, not embedded.
std::string WaveAt(const fs::path& path) {
    return R"({ "main": { "outputs": ["L"], "modules": [ { "id": "w", "type": "Wave Player", "pins": { "File Name": ")" +
           path.string() + R"(" } } ], "lines": [ { "from": "w:Left Out", "to": "io:L" } ] } })";
}

std::string Voices(const std::string& container_pins, const std::string& cv_pins) {
    return R"({ "main": { "inputs": [{ "name": "MIDI", "type": "midi" }], "outputs": ["L"], "modules": [
      { "id": "voice", "container": { "inputs": [{ "name": "MIDI", "type": "midi" }], "pins": )" +
           container_pins + R"(, "modules": [ { "id": "keys", "type": "Midi to CV", "pins": )" + cv_pins +
           R"( } ], "lines": [ { "from": "io:MIDI", "to": "keys:MIDI In" } ] } } ],
      "lines": [ { "from": "io:MIDI", "to": "voice:MIDI" } ] } })";
}

std::string HostedEditor(const std::string& settings) {
    return "{ " + settings + R"( "main": { "inputs": ["In"], "outputs": ["Out"], "modules": [
      { "id": "fx", "type": "VST Plugin", "vst": { "plugin": "tl_test_growing_editor.so" } } ] } })";
}

std::string TestPlugins() {
    const char* dir = std::getenv("TL_BINARY_DIR");
    return std::string(dir != nullptr ? dir : ".") + "/test-plugins";
}

TEST(DescriptionWarnings, WarnOfWhatWouldPlayOtherThanWrittenAndOfNothingElse) {
    const tl_test::ScopedEnv vst_path("VST_PATH", TestPlugins());
    WriteWav(TestFolder() / "pcm32.wav", 32);
    WriteWav(TestFolder() / "pcm16.wav", 16);
    WriteWav(TestFolder() / "pcm24.wav", 24);
    std::ofstream(TestFolder() / "empty.wav").close();
    fs::copy_file(TestFolder() / "pcm16.wav", TestFolder() / "wave.sf2", fs::copy_options::overwrite_existing);
    {
        // The head of a SoundFont: a RIFF "sfbk" form that claims far more than it holds.
        std::vector<std::uint8_t> b = {'R', 'I', 'F', 'F'};
        Put32(b, 100000);
        for (char c : std::string("sfbkLIST")) b.push_back(static_cast<std::uint8_t>(c));
        Put32(b, 4000);
        for (char c : std::string("INFOifil")) b.push_back(static_cast<std::uint8_t>(c));
        std::ofstream(TestFolder() / "cut.sf2", std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    std::string gain_three;
    {
        std::ifstream in(fs::path(TL_EXAMPLES_DIR) / "effect-gain.json");
        gain_three.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        const std::size_t at = gain_three.find("\"program_count\": 4");
        ASSERT_NE(at, std::string::npos);
        gain_three.replace(at, 18, "\"program_count\": 3");
    }
    const std::string twice = R"({ "main": { "inputs": ["In"], "outputs": ["Out"],
      "modules": [ { "id": "a", "type": "Level Adj" } ],
      "lines": [ { "from": "io:In", "to": "a:Input 1" }, { "from": "a:Output", "to": "io:Out" },
                 { "from": "io:In", "to": "a:Input 1" } ] } })";
    const std::string twice_by_index = R"({ "main": { "inputs": ["In"], "outputs": ["Out"],
      "modules": [ { "id": "a", "type": "Level Adj" } ],
      "lines": [ { "from": "io:In", "to": "a:Input 1" }, { "from": "io:In", "to": "a:Input 1#1" },
                 { "from": "a:Output", "to": "io:Out" } ] } })";
    // Each line to (or from) an auto-duplicating pin joins a plug of its own: a switch with two
    // choices that are both the input, or two of its outputs into one input.
    const std::string two_choices = R"j({ "main": { "inputs": ["In"], "outputs": ["Out"],
      "modules": [ { "id": "sw", "type": "Switch (Many->1)" } ],
      "lines": [ { "from": "io:In", "to": "sw:Spare Input" }, { "from": "io:In", "to": "sw:Spare Input" },
                 { "from": "sw:Output", "to": "io:Out" } ] } })j";
    const std::string two_outputs = R"j({ "main": { "inputs": ["In"], "outputs": ["Out"],
      "modules": [ { "id": "sw", "type": "Switch (1->Many)" } ],
      "lines": [ { "from": "io:In", "to": "sw:Input" }, { "from": "sw:Spare Output", "to": "io:Out" },
                 { "from": "sw:Spare Output#1", "to": "io:Out" } ] } })j";
    std::string gm;
    {
        std::ifstream in(fs::path(TL_EXAMPLES_DIR) / "gm-player.json");
        gm.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    struct Case {
        const char* what;
        std::string json;
        const char* warning;  // a part of the one warning; null: no warning
        fs::path folder = {};
    } cases[] = {
        {"the GM example, its bank named without its extension", gm, nullptr, TL_EXAMPLES_DIR},
        {"an embedded 32-bit integer WAV", EmbeddedWave("pcm32.wav"),
         "embedded_files[0]: \"pcm32.wav\" (pcm32.wav): the wave players cannot read it and play silence: This WAVE "
         "file format is not supported (pcm32.wav: 32-bit integer PCM, 1 channel)"},
        {"an embedded 16-bit WAV", EmbeddedWave("pcm16.wav"), nullptr},
        {"a Midi to CV at its default polyphony in a container of 16 voices",
         Voices(R"({ "Polyphony": "16" })", "{}"),
         "main.modules[0].container.modules[0].pins.Polyphony: module \"keys\" (Midi to CV) plays 6 notes at once, "
         "fewer than the 16 voices of its container's \"Polyphony\""},
        {"a Midi to CV of 8 in a container of 8", Voices(R"({ "Polyphony": "8" })", R"({ "Polyphony": "8" })"), nullptr},
        {"a Midi to CV where the container gives no polyphony", Voices("{}", R"({ "Polyphony": "2" })"), nullptr},
        {"a hosted editor and no panel size", HostedEditor(""),
         "main.modules[0].vst.plugin: module \"fx\": the hosted plug-in \"tl_test_growing_editor.so\" has an editor, "
         "shown on the project's panel, and the description gives no panel size"},
        {"a hosted editor and a panel size", HostedEditor(R"("settings": { "panel": { "width": 900, "height": 640 } },)"),
         nullptr},
        // Files the players refuse, read by their own readers.
        {"an empty embedded WAV", EmbeddedWave("empty.wav"),
         "embedded_files[0]: \"empty.wav\" (empty.wav): the wave players cannot read it and play silence: it is empty"},
        {"a 24-bit WAV by absolute path", WaveAt(TestFolder() / "pcm24.wav"),
         "main.modules[0].pins.File Name: module \"w\": \"/"},
        {"a 16-bit WAV by absolute path", WaveAt(TestFolder() / "pcm16.wav"), nullptr},
        {"an embedded SoundFont cut short", EmbeddedBank("cut.sf2"),
         "embedded_files[0]: \"cut.sf2\" (cut.sf2): the SoundFont players cannot read it and play silence: "},
        {"an embedded WAV named as a SoundFont", EmbeddedBank("wave.sf2"),
         "embedded_files[0]: \"wave.sf2\" (wave.sf2): the SoundFont players cannot read it and play silence: "},
        // What the host would get otherwise than written.
        {"four programs for a program count of three", gain_three,
         "main.programs: 4 programs, but \"settings\": { \"program_count\": 3 } (16 when not given): the host sees 3"},
        {"three programs in a nested container for a program count of two",
         R"({ "settings": { "program_count": 2 }, "main": { "modules": [ { "id": "voice", "container": {
              "name": "Voice", "programs": [ { "name": "a" }, { "name": "b" }, { "name": "c" } ] } } ] } })",
         "main.modules[0].container.programs: the container \"Voice\" (module \"voice\") describes 3 programs, but "
         "\"settings\": { \"program_count\": 2 }"},
        {"a line given twice", twice,
         "main.lines[2]: the same line as main.lines[0] (io:In to a:Input 1): both are played"},
        {"lines alike but for an index #1", twice_by_index,
         "main.lines[1]: the same line as main.lines[0] (io:In to a:Input 1#1)"},
        {"alike lines to a switch's spare inputs, two choices", two_choices, nullptr},
        {"alike lines from a switch's spare outputs, two outputs", two_outputs, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> warnings = Warnings(c.json, c.folder);
        if (c.warning == nullptr) {
            EXPECT_TRUE(warnings.empty()) << Joined(warnings);
            continue;
        }
        ASSERT_EQ(warnings.size(), 1u) << Joined(warnings);
        EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << warnings[0];
    }
    // The editor's warning names the keys that set the size.
    const std::vector<std::string> editor = Warnings(HostedEditor(""));
    ASSERT_EQ(editor.size(), 1u);
    EXPECT_NE(editor[0].find(R"("settings": { "panel": { "width": .., "height": .. } })"), std::string::npos) << editor[0];
}

// A "Soundfont Player" whose "File Name" is `value`, the banks `embedded` carried in the
// project (each written beside the description from `bank`); `parameter` (when not empty) is
// the container's "parameters" and "programs" text.
std::string PlayerOn(const std::string& value, const std::vector<std::string>& embedded, const std::string& parameter = "") {
    std::string files;
    for (const std::string& f : embedded)
        files += (files.empty() ? "" : ", ") + std::string(R"({ "name": ")") + f + R"(", "path": ")" + f + R"(" })";
    return R"({ "settings": { "program_count": 2 }, "embedded_files": [)" + files + R"(],
      "main": { "inputs": [{ "name": "MIDI", "type": "midi" }], "outputs": ["L"], "modules": [
        { "id": "sf", "type": "Soundfont Player", "pins": { "File Name": ")" + value + R"(" } } ],
      "lines": [ { "from": "io:MIDI", "to": "sf:MIDI In" }, { "from": "sf:Left Out", "to": "io:L" } ])" +
           (parameter.empty() ? "" : ", " + parameter) + " } }";
}

TEST(DescriptionWarnings, ASoundfontValueIsReadAsThePlayerReadsIt) {
    const sf_image::bytes bank = sf_image::SmallBank().Build();
    for (const char* name : {"bank.sf2", "Piano, 2.sf2", "Organ.sf2"})
        std::ofstream(TestFolder() / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bank.data()), static_cast<std::streamsize>(bank.size()));
    std::ofstream(TestFolder() / "text.sf2") << "This is a text, not a bank.\n";
    std::ofstream(TestFolder() / "plain bank", std::ios::binary)
        .write(reinterpret_cast<const char*>(bank.data()), static_cast<std::streamsize>(bank.size()));
    // The settings the panel writes after the name: 16 channels and a final comma.
    std::string written;
    for (int c = 0; c < 16; ++c) written += c == 9 ? ",128   0 1" : ",  0   3 1";
    written += ",";
    const std::string absolute = (TestFolder() / "bank.sf2").string();
    const std::string text = (TestFolder() / "text.sf2").string();
    const auto programs = [](const std::string& first, const std::string& second) {
        return R"("parameters": [ { "name": "Bank", "module": "sf", "plug": "File Name", "value": "bank.sf2" } ],
                  "programs": [ { "name": "A", "values": { "Bank": ")" +
               first + R"(" } }, { "name": "B", "values": { "Bank": ")" + second + R"(" } } ])";
    };
    struct Case {
        const char* what;
        std::string json;
        std::vector<std::string> warnings;  // a part of each warning, in order; none when empty
    } cases[] = {
        {"a name with a comma and a number, embedded under that name", PlayerOn("Piano, 2", {"Piano, 2.sf2"}), {}},
        {"a name and a short settings text, the name embedded", PlayerOn("Organ,  0   5", {"Organ.sf2"}), {}},
        {"the stored form: a name and the written settings", PlayerOn("bank.sf2" + written, {"bank.sf2"}), {}},
        {"the stored form of an absolute path", PlayerOn(absolute + written, {}), {}},
        // Chosen in the file dialog: the file of the very name, without an extension.
        {"an absolute path without an extension", PlayerOn((TestFolder() / "plain bank").string() + written, {}), {}},
        {"the stored form of a missing file", PlayerOn("/no/such/bank.sf2" + written, {}),
         {"main.modules[0].pins.File Name: module \"sf\": the file \"/no/such/bank.sf2\" does not exist"}},
        {"a name with a comma and a number, nothing of that name", PlayerOn("Piano, 3", {"bank.sf2"}),
         {"main.modules[0].pins.File Name: module \"sf\": \"Piano.sf2\" is not embedded"}},
        // A program's value is looked at as the pin's is.
        {"the first program's value names a file that is no bank",
         PlayerOn("bank.sf2", {"bank.sf2"}, programs(text + written, text + written)),
         {"main.programs[0].values.Bank: module \"sf\": \"" + text +
          "\": the SoundFont players cannot read it and play silence"}},
        {"the parameter's value in the stored form",
         PlayerOn("bank.sf2", {"bank.sf2"}, programs("bank.sf2" + written, "bank.sf2" + written)), {}},
        // The pin keeps one value for every program: the second program's bank never plays.
        {"a bank per program", PlayerOn("bank.sf2", {"bank.sf2", "Organ.sf2"}, programs("bank.sf2", "Organ")),
         {"main.programs[1].values.Bank: parameter \"Bank\" (module \"sf\", pin \"File Name\") keeps one value "
          "for every program (the pin ignores program changes): the values of program 1 are not applied, and every "
          "program plays \"bank.sf2\""}},
        // A parameter given no value, nor by the first program: the player starts from its pin.
        {"a bank for the second program only, the first from the pin",
         PlayerOn("bank", {"bank.sf2", "Organ.sf2"},
                  R"("parameters": [ { "name": "Bank", "module": "sf", "plug": "File Name" } ],
                     "programs": [ { "name": "A" }, { "name": "B", "values": { "Bank": "Organ.sf2" } } ])"),
         {"main.programs[1].values.Bank: parameter \"Bank\" (module \"sf\", pin \"File Name\") keeps one value "
          "for every program (the pin ignores program changes): the values of program 1 are not applied, and every "
          "program plays \"bank\";"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> warnings = Warnings(c.json, TestFolder());
        ASSERT_EQ(warnings.size(), c.warnings.size()) << Joined(warnings);
        for (std::size_t i = 0; i < warnings.size(); ++i)
            EXPECT_NE(warnings[i].find(c.warnings[i]), std::string::npos) << warnings[i];
    }
}

// A control whose "Ignore Program Change" reads "1" keeps one value for every program: values
// the programs give it other than the first program's are warned of, naming the value that
// plays (the first program's, else the parameter's, else its default).
TEST(DescriptionWarnings, ValuesPerProgramForAControlThatIgnoresProgramChanges) {
    const auto replace = [](std::string text, const std::string& from, const std::string& to) {
        return text.replace(text.find(from), from.size(), to);
    };
    const auto control = [](const std::string& type, const std::string& pins, const std::string& value,
                            const std::string& first, const std::string& second) {
        const std::string plug = type == "Multistage Env" ? "shape" : "patchValue";
        const std::string value_text = value.empty() ? "" : R"(, "value": ")" + value + "\"";
        const auto given = [](const std::string& v) {
            return v.empty() ? std::string("{}") : R"({ "P": ")" + v + R"(" })";
        };
        return R"({ "settings": { "program_count": 3 }, "main": { "outputs": ["L"],
          "modules": [ { "id": "c", "type": ")" + type + R"(", "pins": )" + pins + R"( } ],
          "parameters": [ { "name": "P", "module": "c", "plug": ")" + plug + "\"" + value_text + R"( } ],
          "programs": [ { "name": "A", "values": )" + given(first) + R"( }, { "name": "B", "values": )" +
               given(second) + R"( }, { "name": "C", "values": )" + given(second) + R"( } ] } })";
    };
    const std::string ignoring = R"({ "Ignore Program Change": "1" })";
    const std::string keeps = "main.programs[1].values.P: parameter \"P\" (module \"c\", pin \"patchValue\") keeps "
                              "one value for every program (the module's \"Ignore Program Change\" is \"1\"): the "
                              "values of programs 1, 2 are not applied, and every program plays ";
    struct Case {
        const char* what;
        std::string json;
        std::string warning;  // empty: none
    } cases[] = {
        {"a slider", control("Slider", ignoring, "5", "8", "2"), keeps + "\"8\""},
        {"a slider whose first program gives none", control("Slider", ignoring, "5", "", "2"), keeps + "\"5\""},
        {"a slider given no value at all", control("Slider", ignoring, "", "", "2"), keeps + "\"0\""},
        {"a list entry", control("List Entry", ignoring, "", "1", "2"), keeps + "\"1\""},
        {"a text entry", control("Text Entry", ignoring, "", "a", "b"), keeps + "\"a\""},
        {"an envelope's shape", control("Multistage Env", ignoring, "", "(0.01,1.0)S(0.3,0.6)(0.6,0.0)", "(0.02,1.0)S(0.3,0.5)(0.6,0.0)"),
         replace(keeps, "patchValue", "shape") + "\"(0.01,1.0)S(0.3,0.6)(0.6,0.0)\""},
        {"JSON true", control("Slider", R"({ "Ignore Program Change": true })", "5", "8", "2"), keeps + "\"8\""},
        {"a slider that follows programs", control("Slider", R"({ "Ignore Program Change": "0" })", "5", "8", "2"), ""},
        {"a slider by default", control("Slider", "{}", "5", "8", "2"), ""},
        {"every program gives the first one's value", control("Slider", ignoring, "5", "8", "8"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> warnings = Warnings(c.json);
        if (c.warning.empty()) {
            EXPECT_TRUE(warnings.empty()) << Joined(warnings);
            continue;
        }
        ASSERT_EQ(warnings.size(), 1u) << Joined(warnings);
        EXPECT_EQ(warnings[0].rfind(c.warning, 0), 0u) << warnings[0];
        EXPECT_NE(warnings[0].find("\"Ignore Program Change\": \"0\""), std::string::npos) << warnings[0];
    }
}

#ifdef TL_PROJECT_TOOL
// A straight chain of "Level Adj" modules, deeper than any walk that recurses once per module
// could go: check and build finish, and the built project dumps.
TEST(DescriptionWarnings, AChainOfAHundredThousandModulesChecksAndBuilds) {
    constexpr int kModules = 100000;
    std::string json = R"({ "main": { "inputs": ["L"], "outputs": ["L"], "modules": [)";
    for (int i = 0; i < kModules; ++i) json += (i ? ",{\"id\":\"m" : "{\"id\":\"m") + std::to_string(i) + "\",\"type\":\"Level Adj\"}";
    json += R"(], "lines": [{"from":"io:L","to":"m0:Input 1"})";
    for (int i = 1; i < kModules; ++i)
        json += ",{\"from\":\"m" + std::to_string(i - 1) + ":Output\",\"to\":\"m" + std::to_string(i) + ":Input 1\"}";
    json += ",{\"from\":\"m" + std::to_string(kModules - 1) + ":Output\",\"to\":\"io:L\"}] } }";
    const fs::path description = TestFolder() / "chain.json";
    const fs::path project = TestFolder() / "chain.tlp";
    std::ofstream(description) << json;
    const std::string tool = std::string("'") + TL_PROJECT_TOOL + "' ";
    const std::string errors = "'" + (TestFolder() / "chain-errors.txt").string() + "'";
    int status = std::system((tool + "check '" + description.string() + "' >/dev/null 2>" + errors).c_str());
    ASSERT_TRUE(WIFEXITED(status)) << "check died";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    status = std::system(
        (tool + "build '" + description.string() + "' -o '" + project.string() + "' >/dev/null 2>" + errors).c_str());
    ASSERT_TRUE(WIFEXITED(status)) << "build died";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(fs::exists(project));
}
#endif

// A hosted plug-in's place smaller than its strip and a scrolled view of its editor or table:
// cut at the place's edge, which the warning says with the least size. A larger editor or
// table scrolls in its place, and a module without a place takes its panel's size: no warning.
TEST(DescriptionWarnings, AHostedPlaceSmallerThanItsPanelNeedsIsWarnedOf) {
    const tl_test::ScopedEnv vst_path("VST_PATH", TestPlugins());
    const auto hosted = [](const std::string& place) {
        return R"({ "settings": { "panel": { "width": 500, "height": 400 } },
          "main": { "inputs": ["In"], "outputs": ["Out"], "modules": [
            { "id": "fx", "type": "VST Plugin", "vst": { "plugin": "tl_test_passthru.so" })" +
               place + R"( } ],
          "lines": [ { "from": "io:In", "to": "fx:Signal in" }, { "from": "fx:Signal Out", "to": "io:Out" } ] } })";
    };
    const struct {
        const char* what;
        std::string place;
        const char* warning;
    } cases[] = {
        {"no place", "", nullptr},
        {"a place of 300 x 200", R"(, "panel": { "x": 10, "y": 10, "width": 300, "height": 200 })", nullptr},
        {"a place of 200 x 87", R"(, "panel": { "x": 0, "y": 0, "width": 200, "height": 87 })", nullptr},
        {"a place of 200 x 86", R"(, "panel": { "x": 0, "y": 0, "width": 200, "height": 86 })",
         "a place of 200 x 86 is smaller"},
        {"a place 30 pixels tall", R"(, "panel": { "x": 10, "y": 10, "width": 220, "height": 30 })",
         "main.modules[0].panel: module \"fx\": a place of 220 x 30 is smaller than a hosted plug-in's panel needs "
         "(200 x 87: its name and program strip, and a view of its editor or table with scroll bars that holds the "
         "table's first row); it is cut at the place's edge"},
        {"a place 150 pixels wide", R"(, "panel": { "x": 10, "y": 10, "width": 150, "height": 120 })",
         "a place of 150 x 120 is smaller"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> warnings = Warnings(hosted(c.place));
        if (c.warning == nullptr) {
            EXPECT_TRUE(warnings.empty()) << Joined(warnings);
            continue;
        }
        ASSERT_EQ(warnings.size(), 1u) << Joined(warnings);
        EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << warnings[0];
    }
}

}  // namespace
