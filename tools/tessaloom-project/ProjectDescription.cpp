/*
 * Reads a project description written as JSON into a ProjectDescription, then fills in the files
 * it names. ParseProjectDescription goes over the text twice, once into a DOM and once as events
 * to catch repeated keys, and walks the DOM through settings, embedded files and nested
 * containers. It opens no file: LoadEmbeddedFiles and LoadSkinFolder do that afterwards on the
 * same object, from the paths the parse stored. The readers hand a path such as
 * main.modules[2].pins down along with the value, and the first problem found ends the work with a
 * DescriptionError carrying that path.
 */
#include "tools/tessaloom-project/ProjectDescription.h"

#include <nlohmann/json.hpp>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <limits>
#include <set>

#include "panel/PngDecode.h"
#include "platform/File.h"
#include "platform/Path.h"
#include "platform/Text.h"

namespace {

using json = nlohmann::ordered_json;

// The description's file versions: the loader refuses newer projects, and the record writers
// know the layouts from the version that carries handles and a module database on.
constexpr std::int32_t kOldestWritableVersion = 110001;
// Both bounds are inclusive where ParseSettings applies them: 115800 is accepted and 115801 is
// refused.
constexpr std::int32_t kNewestVersion = 115800;
// Parameter records of older versions end before the owning module, the parameter id and the
// values: the plug-in would load each parameter with no module and no values, and play silence.
constexpr std::int32_t kFirstVersionWithParameterValues = 111000;

// An empty path stands for the root object, so a key there is named without a leading dot: "" and
// "main" give main, while settings and synth give settings.synth.
std::string Join(const std::string& path, const std::string& key) {
    return path.empty() ? key : path + "." + key;
}
// Takes the zero-based index as it is used in the code, so the third entry of main.modules is
// reported as main.modules[2].
std::string Index(const std::string& path, std::size_t i) {
    return path + "[" + std::to_string(i) + "]";
}

// Every object is checked for keys the reader does not know: a misspelt key would otherwise
// silently give a default.
void CheckKeys(const json& object, const std::string& path, std::initializer_list<const char*> known) {
    // This test also serves the callers: once CheckKeys has returned, they can use contains and
    // look up keys without asking again whether the value is an object.
    if (!object.is_object()) throw DescriptionError(path, "expected an object");
    for (const auto& item : object.items()) {
        bool found = false;
        for (const char* k : known) found = found || item.key() == k;
        if (found) continue;
        // The message lists the accepted keys, and the path ends in the unknown key itself rather
        // than in the object that holds it, so the misspelling can be found at once.
        std::string keys;
        for (const char* k : known) keys += std::string(keys.empty() ? "" : ", ") + "\"" + k + "\"";
        throw DescriptionError(Join(path, item.key()), "unknown key (the keys here: " + keys + ")");
    }
}

// An empty text passes here. Callers for which it would be meaningless, such as those reading a
// plug name, a module type or the skin folder, test for it themselves.
std::u16string Text(const json& value, const std::string& path) {
    if (!value.is_string()) throw DescriptionError(path, "expected a text");
    return platform::utf8_to_utf16(value.get<std::string>());
}

// Pin values may be written as texts or as JSON numbers and booleans; the project stores
// every value as text, so numbers are written back in JSON's shortest form.
std::u16string ValueText(const json& value, const std::string& path) {
    // A text is taken over unchanged, while the other kinds are normalised: true becomes 1, and
    // 0.50 becomes 0.5 because dump writes the parsed number and not the characters in the file.
    // Null, arrays and objects are refused.
    if (value.is_string()) return platform::utf8_to_utf16(value.get<std::string>());
    if (value.is_boolean()) return value.get<bool>() ? u"1" : u"0";
    if (value.is_number()) return platform::utf8_to_utf16(value.dump());
    throw DescriptionError(path, "expected a text, number or boolean value");
}

// Only the JSON literals count: 0, 1 and the text "true" are refused, unlike in ValueText, where a
// boolean is just one way to write a value.
bool Bool(const json& value, const std::string& path) {
    if (!value.is_boolean()) throw DescriptionError(path, "expected true or false");
    return value.get<bool>();
}

// The bounds are 64 bits wide so that the comparison happens before the value is narrowed:
// 4294967296 would become 0 as 32 bits, but here it is still seen as too large. It also lets
// DrumStepWord ask for the full unsigned range. A number written with a fraction, even 5.0, is not
// an integer to the JSON library and is refused.
std::int32_t Int(const json& value, const std::string& path, std::int64_t lo, std::int64_t hi) {
    if (!value.is_number_integer()) throw DescriptionError(path, "expected an integer");
    const std::int64_t v = value.get<std::int64_t>();
    if (v < lo || v > hi)
        throw DescriptionError(path, "must be from " + std::to_string(lo) + " to " + std::to_string(hi));
    return static_cast<std::int32_t>(v);
}

// Serves both for pins and for the values of a program. The ordered JSON type keeps the pairs in
// the order they were written. Whether a name exists is not asked here; for programs,
// ParseContainer compares the names with the container's parameters afterwards.
std::vector<PinValue> PinValues(const json& value, const std::string& path) {
    if (!value.is_object()) throw DescriptionError(path, "expected an object of name: value");
    std::vector<PinValue> out;
    for (const auto& item : value.items())
        out.emplace_back(platform::utf8_to_utf16(item.key()),
                         ValueText(item.value(), Join(path, item.key())));
    return out;
}

// A container's inputs or outputs: names (audio plugs) or { "name": ..., "type": ... }.
std::vector<IoPlugDescription> IoPlugList(const json& value, const std::string& path) {
    if (!value.is_array()) throw DescriptionError(path, "expected an array of plug names or {name, type}");
    std::vector<IoPlugDescription> out;
    // The set lives for one call, so names must be unique within the inputs or within the outputs,
    // but an input and an output may share a name. The comparison is exact, including case.
    std::set<std::u16string> names;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const std::string ipath = Index(path, i);
        IoPlugDescription p;
        if (value[i].is_object()) {
            CheckKeys(value[i], ipath, {"name", "type"});
            if (!value[i].contains("name")) throw DescriptionError(ipath, "a plug needs a \"name\"");
            p.name = Text(value[i]["name"], Join(ipath, "name"));
            if (value[i].contains("type")) {
                const std::u16string type = Text(value[i]["type"], Join(ipath, "type"));
                // Only "midi" changes the datatype. For "audio", for an object without a type and
                // for a plain name, the field keeps the default that IoPlugDescription gives it.
                if (type == u"midi")
                    p.datatype = 2;
                else if (type != u"audio")
                    throw DescriptionError(Join(ipath, "type"), "expected \"audio\" or \"midi\"");
            }
        } else {
            p.name = Text(value[i], ipath);
        }
        // Both ways of writing a plug meet here, so the checks for an empty and for a repeated
        // name hold for the short form as well as for the object form.
        if (p.name.empty()) throw DescriptionError(ipath, "a plug name must not be empty");
        if (!names.insert(p.name).second) throw DescriptionError(ipath, "this plug name is used twice");
        out.push_back(std::move(p));
    }
    return out;
}

// Reads one end of a line in either of two forms. Only the syntax is judged here; ParseContainer
// checks that the module exists, because only it knows the ids of the container.
PlugEnd ParsePlugEnd(const json& value, const std::string& path) {
    std::string module, plug;
    if (value.is_string()) {
        const std::string s = value.get<std::string>();
        // The split is at the first colon, so "osc:Out:1" means module osc and plug Out:1. A
        // module id that itself contains a colon has to be given in the array form, where nothing
        // is split.
        const auto colon = s.find(':');
        if (colon == std::string::npos) throw DescriptionError(path, "expected \"module:plug\"");
        module = s.substr(0, colon);
        plug = s.substr(colon + 1);
    } else if (value.is_array() && value.size() == 2 && value[0].is_string() && value[1].is_string()) {
        module = value[0].get<std::string>();
        plug = value[1].get<std::string>();
    } else {
        throw DescriptionError(path, "expected \"module:plug\" or [module, plug]");
    }
    // Catches the halves that the split can leave empty, as in ":Out" or "osc:", as well as empty
    // texts in the array form.
    if (module.empty() || plug.empty()) throw DescriptionError(path, "module and plug must not be empty");
    return {module, platform::utf8_to_utf16(plug)};
}

// Containers nest; the depth is bounded so that a hostile description cannot exhaust the stack.
constexpr int kMaxContainerDepth = 32;

// Declared ahead because the two readers call each other: ParseModule reads the container inside a
// module, and ParseContainer reads its modules.
ContainerDescription ParseContainer(const json& value, const std::string& path, int depth);

// Only "plugin" is required; a key that is absent leaves the default of VstPluginDescription in
// place. The parts are read independently: the number of rows in "values", their lengths and the
// number of program names are not compared here with parameter_count or current_program.
VstPluginDescription ParseVstPlugin(const json& value, const std::string& path) {
    CheckKeys(value, path,
              {"plugin", "unique_id", "inputs", "outputs", "chunks", "parameter_count", "current_program",
               "program_names", "chunk", "values", "controllers"});
    VstPluginDescription d;
    // The value is const, and the const lookup of the JSON library requires that the key exists.
    // That is why a contains test comes before the lookups here and in the readers below; removing
    // one makes a missing key undefined behaviour instead of an error message.
    if (!value.contains("plugin")) throw DescriptionError(path, "a VST plug-in needs a \"plugin\" file name");
    d.plugin = Text(value["plugin"], Join(path, "plugin"));
    if (value.contains("unique_id")) d.unique_id = Int(value["unique_id"], Join(path, "unique_id"), INT32_MIN, INT32_MAX);
    if (value.contains("inputs")) d.inputs = Int(value["inputs"], Join(path, "inputs"), 0, 64);
    if (value.contains("outputs")) d.outputs = Int(value["outputs"], Join(path, "outputs"), 0, 64);
    if (value.contains("chunks")) d.chunks = Bool(value["chunks"], Join(path, "chunks"));
    if (value.contains("parameter_count"))
        d.parameter_count = Int(value["parameter_count"], Join(path, "parameter_count"), 0, 100000);
    if (value.contains("current_program"))
        d.current_program = Int(value["current_program"], Join(path, "current_program"), 0, INT32_MAX);
    if (value.contains("program_names")) {
        const json& names = value["program_names"];
        if (!names.is_array()) throw DescriptionError(Join(path, "program_names"), "expected an array of texts");
        for (std::size_t i = 0; i < names.size(); ++i)
            d.program_names.push_back(Text(names[i], Index(Join(path, "program_names"), i)));
    }
    if (value.contains("chunk")) {
        const json& chunk = value["chunk"];
        if (!chunk.is_string()) throw DescriptionError(Join(path, "chunk"), "expected a text (the chunk's bytes)");
        const std::string& bytes = chunk.get_ref<const std::string&>();
        d.chunk.assign(bytes.begin(), bytes.end());
    }
    if (value.contains("values")) {
        const json& rows = value["values"];
        const std::string vpath = Join(path, "values");
        if (!rows.is_array()) throw DescriptionError(vpath, "expected an array of arrays of numbers");
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (!rows[i].is_array()) throw DescriptionError(Index(vpath, i), "expected an array of numbers");
            // The rows may differ in length, and an empty row is kept as an empty row, so the
            // index of a row in d.values stays the same as in the description.
            std::vector<float> row;
            for (std::size_t k = 0; k < rows[i].size(); ++k) {
                if (!rows[i][k].is_number()) throw DescriptionError(Index(Index(vpath, i), k), "expected a number");
                // A value outside 0 to 1 is written as the nearer end, however far out (check
                // warns of it): one a float cannot hold is held as the largest float of its
                // sign, never as an infinity.
                const double v = rows[i][k].get<double>();
                const double largest = static_cast<double>(std::numeric_limits<float>::max());
                // The value is limited while it is still a double, since converting one beyond the
                // float range is undefined: 1e300 becomes about 3.4e38. NaN needs its own case
                // because it fails every comparison, and clamp would hand it through unchanged.
                row.push_back(static_cast<float>(std::isnan(v) ? 0.0 : std::clamp(v, -largest, largest)));
            }
            d.values.push_back(std::move(row));
        }
    }
    if (value.contains("controllers")) {
        const json& ids = value["controllers"];
        if (!ids.is_array()) throw DescriptionError(Join(path, "controllers"), "expected an array of integers");
        for (std::size_t i = 0; i < ids.size(); ++i)
            d.controllers.push_back(Int(ids[i], Index(Join(path, "controllers"), i), INT32_MIN, INT32_MAX));
    }
    return d;
}

// The drum rows of a "Drum Sequencer" step word, by bit: names and abbreviations.
constexpr struct {
    // The position in the table is the bit number that DrumStepWord sets: Accent is bit 0, Kick
    // bit 1 and Claves bit 16. Inserting or moving a row would change the step words made from the
    // same description, so the order has to stay.
    const char* name;
    const char* abbreviation;
} kDrumRows[] = {{"Accent", "AC"},    {"Kick", "BD"},       {"Elec Snare", "SD"}, {"Low tom", "LT"},
                 {"Mid tom", "MT"},   {"Hi tom", "HT"},     {"Rim shot", "RS"},   {"Clap", "CP"},
                 {"Cow Bell", "CB"},  {"Crash", "CR"},      {"Ride", "RD"},       {"Closed HH", "CH"},
                 {"Open HH", "OH"},   {"High Conga", "HC"}, {"Low Conga", "LC"},  {"Tamb", "TB"},
                 {"Claves", "CL"}};

// Builds the word of one drum step, either from row names or from a finished number. ["Kick",
// "AC"] gives bit 1 and bit 0, which is 3. An empty list gives 0, and a row named twice changes
// nothing because the bits are combined with OR. Null is refused here, although SequencerStep
// takes it as a rest.
std::uint32_t DrumStepWord(const json& value, const std::string& path) {
    // Int returns a signed value, so a word with the top bit set passes through as a negative
    // number and the cast restores it: 4294967295 comes back as -1 and becomes 0xFFFFFFFF. Bits
    // beyond the named rows are kept as given.
    if (value.is_number_integer()) return static_cast<std::uint32_t>(Int(value, path, 0, UINT32_MAX));
    if (!value.is_array())
        throw DescriptionError(path, "expected a list of drum rows ([\"Kick\", \"AC\"]) or a step word");
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (!value[i].is_string()) throw DescriptionError(Index(path, i), "expected a drum row name");
        const std::string row = value[i].get<std::string>();
        bool found = false;
        for (std::size_t r = 0; r < std::size(kDrumRows); ++r) {
            // Full name and abbreviation are equal in rank and may be mixed in one list. Both are
            // compared exactly, so "kick" or "bd" is reported as an unknown row.
            if (row == kDrumRows[r].name || row == kDrumRows[r].abbreviation) {
                word |= 1u << r;
                found = true;
            }
        }
        if (!found) {
            std::string known;
            for (const auto& r : kDrumRows) known += std::string(known.empty() ? "" : ", ") + r.abbreviation;
            throw DescriptionError(Index(path, i), "no drum row \"" + row + "\" (rows: " + known + ")");
        }
    }
    return word;
}

// Reads one step of a "Step Sequencer". A rest is the default SequencerStepDescription, so
// changing the defaults of that type also changes what null means. In a step given as an object
// only the note is required, and the other fields keep their defaults.
SequencerStepDescription SequencerStep(const json& value, const std::string& path) {
    SequencerStepDescription step;
    if (value.is_null()) return step;  // a rest
    CheckKeys(value, path, {"note", "velocity", "tie", "modulation"});
    if (!value.contains("note")) throw DescriptionError(path, "a step needs a \"note\" (null is a rest)");
    step.note = Int(value["note"], Join(path, "note"), -1, 127);
    if (value.contains("velocity")) step.velocity = Int(value["velocity"], Join(path, "velocity"), 0, 127);
    if (value.contains("modulation")) step.modulation = Int(value["modulation"], Join(path, "modulation"), 0, 127);
    if (value.contains("tie")) step.tie = Bool(value["tie"], Join(path, "tie"));
    return step;
}

// Reads the content of either sequencer type. ParseModule derives the drum flag from the module
// type, and the flag decides how the entries of "steps" are understood: as drum words or as notes.
// Song entries and current_pattern are only held to their range; they may name a pattern that
// "patterns" does not describe.
SequencerDescription ParseSequencer(const json& value, const std::string& path, bool drum) {
    CheckKeys(value, path, {"tempo", "song", "song_mode", "current_pattern", "patterns"});
    SequencerDescription d;
    if (value.contains("tempo")) {
        const json& tempo = value["tempo"];
        // The range test is written as a negated "within" so that a value which compares false
        // with everything, such as NaN, would be refused too.
        if (!tempo.is_number() || !(tempo.get<double>() >= 1.0 && tempo.get<double>() <= 300.0))
            throw DescriptionError(Join(path, "tempo"), "expected beats per minute from 1 to 300");
        d.tempo = tempo.get<float>();
    }
    if (value.contains("song")) {
        const json& song = value["song"];
        const std::string spath = Join(path, "song");
        if (!song.is_array() || song.empty() || song.size() > 99)
            throw DescriptionError(spath, "expected 1 to 99 pattern numbers");
        // The entries are collected apart and assigned in one go, so a given song replaces
        // whatever default d.song has rather than adding to it.
        std::vector<std::int32_t> entries;
        for (std::size_t i = 0; i < song.size(); ++i) entries.push_back(Int(song[i], Index(spath, i), -1, 31));
        d.song = std::move(entries);
    }
    if (value.contains("song_mode")) d.song_mode = Bool(value["song_mode"], Join(path, "song_mode"));
    if (value.contains("current_pattern"))
        d.current_pattern = Int(value["current_pattern"], Join(path, "current_pattern"), -1, 31);
    if (value.contains("patterns")) {
        const json& list = value["patterns"];
        const std::string lpath = Join(path, "patterns");
        if (!list.is_array()) throw DescriptionError(lpath, "expected an array of patterns");
        // Patterns carry their own number, so they may be listed in any order and with gaps. The
        // set makes sure that no number is described twice, which would leave two contents for one
        // pattern.
        std::set<std::int32_t> numbers;
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::string ppath = Index(lpath, i);
            CheckKeys(list[i], ppath, {"number", "steps"});
            SequencerPatternDescription pattern;
            if (!list[i].contains("number")) throw DescriptionError(ppath, "a pattern needs its \"number\" (0 to 31)");
            pattern.number = Int(list[i]["number"], Join(ppath, "number"), 0, 31);
            if (!numbers.insert(pattern.number).second)
                throw DescriptionError(Join(ppath, "number"), "pattern " + std::to_string(pattern.number) + " is described twice");
            const std::string stpath = Join(ppath, "steps");
            if (!list[i].contains("steps")) throw DescriptionError(ppath, "a pattern needs its \"steps\"");
            const json& steps = list[i]["steps"];
            // Fewer than 32 steps, even none, are accepted and stored at the length given; nothing
            // is padded here.
            if (!steps.is_array() || steps.size() > 32) throw DescriptionError(stpath, "expected up to 32 steps");
            for (std::size_t s = 0; s < steps.size(); ++s) {
                // Only one of the two vectors is filled for a pattern, and the other stays empty.
                // Code that uses the pattern has to choose by the module type, as the caller did.
                if (drum)
                    pattern.words.push_back(DrumStepWord(steps[s], Index(stpath, s)));
                else
                    pattern.steps.push_back(SequencerStep(steps[s], Index(stpath, s)));
            }
            d.patterns.push_back(std::move(pattern));
        }
    }
    return d;
}

// Reads one module of a container. The order matters after the id: the type has to be settled
// first, because the checks for "vst" and "sequencer" and the choice of the drum format read
// m.type. The depth is that of the surrounding container and is passed on increased by one for a
// nested one.
ModuleDescription ParseModule(const json& value, const std::string& path, int depth) {
    CheckKeys(value, path, {"id", "type", "name", "skip", "pins", "rect", "panel", "container", "vst", "sequencer"});
    ModuleDescription m;
    if (!value.contains("id")) throw DescriptionError(path, "a module needs an \"id\"");
    const json& id = value["id"];
    if (!id.is_string() || id.get<std::string>().empty())
        throw DescriptionError(Join(path, "id"), "expected a non-empty text");
    // The id stays in UTF-8, the same form in which ParsePlugEnd and the parameters keep their
    // module names, so ParseContainer can compare them directly.
    m.id = id.get<std::string>();
    // Lines use "io" for the container's own plugs, so a module with this id could not be told
    // apart from them. The refusal also guarantees that the id set of a container does not hold
    // "io".
    if (m.id == "io") throw DescriptionError(Join(path, "id"), "\"io\" names the container's own IO module");
    if (value.contains("container")) {
        // A container module is recognised by its "container" key. Its type may be left out, but
        // if given it must agree; the branch below refuses the reverse case, type "Container"
        // without any content.
        if (value.contains("type") && Text(value["type"], Join(path, "type")) != u"Container")
            throw DescriptionError(Join(path, "type"),
                                   "a module with \"container\" is of type \"Container\"");
        m.type = u"Container";
        // The pointer is set only in this branch. A null m.container is how later code, such as
        // FirstWithParametersOrPrograms, sees that a module is not a container.
        m.container = std::make_shared<ContainerDescription>(
            ParseContainer(value["container"], Join(path, "container"), depth + 1));
    } else {
        if (!value.contains("type")) throw DescriptionError(path, "a module needs a \"type\"");
        m.type = Text(value["type"], Join(path, "type"));
        if (m.type.empty()) throw DescriptionError(Join(path, "type"), "must not be empty");
        if (m.type == u"Container")
            throw DescriptionError(Join(path, "type"), "a container is given with \"container\"");
    }
    if (value.contains("vst")) {
        if (m.type != u"VST Plugin") throw DescriptionError(Join(path, "vst"), "only a \"VST Plugin\" module has \"vst\"");
        m.vst = std::make_shared<VstPluginDescription>(ParseVstPlugin(value["vst"], Join(path, "vst")));
    }
    if (value.contains("sequencer")) {
        if (m.type != u"Step Sequencer" && m.type != u"Drum Sequencer")
            throw DescriptionError(Join(path, "sequencer"),
                                   "only a \"Step Sequencer\" or \"Drum Sequencer\" module has \"sequencer\"");
        m.sequencer = std::make_shared<SequencerDescription>(
            ParseSequencer(value["sequencer"], Join(path, "sequencer"), m.type == u"Drum Sequencer"));
    }
    if (value.contains("name")) m.name = Text(value["name"], Join(path, "name"));
    if (value.contains("skip")) m.skip = Bool(value["skip"], Join(path, "skip"));
    if (value.contains("pins")) m.pins = PinValues(value["pins"], Join(path, "pins"));
    if (value.contains("rect")) {
        // The four numbers are stored as written, with no check that right is not less than left
        // or bottom not less than top. The "panel" rectangle below is given differently, as a
        // position with a size.
        const json& r = value["rect"];
        if (!r.is_array() || r.size() != 4)
            throw DescriptionError(Join(path, "rect"), "expected [left, top, right, bottom]");
        for (std::size_t i = 0; i < 4; ++i)
            m.rect[i] = Int(r[i], Index(Join(path, "rect"), i), INT32_MIN, INT32_MAX);
    }
    if (value.contains("panel")) {
        const std::string p = Join(path, "panel");
        const json& r = value["panel"];
        CheckKeys(r, p, {"x", "y", "width", "height"});
        for (const char* key : {"x", "y", "width", "height"})
            if (!r.contains(key)) throw DescriptionError(p, "a panel rectangle needs \"x\", \"y\", \"width\" and \"height\"");
        // Panels stay within what 16-bit window coordinates can show.
        const std::int32_t x = Int(r["x"], Join(p, "x"), -16384, 16384);
        const std::int32_t y = Int(r["y"], Join(p, "y"), -16384, 16384);
        const std::int32_t w = Int(r["width"], Join(p, "width"), 0, 16384);
        const std::int32_t h = Int(r["height"], Join(p, "height"), 0, 16384);
        // Position and size are turned into corners, so that m.panel has the order left, top,
        // right, bottom like m.rect: x 10, y 20, width 100, height 50 becomes 10, 20, 110, 70.
        m.panel = std::array<std::int32_t, 4>{x, y, x + w, y + h};
    }
    return m;
}

// Reads a container and everything in it. The sections are taken in a fixed order whatever their
// order in the text: modules fill the id set, lines and parameters are checked against it, and
// programs are checked against the parameter names. Moving a section up would make valid
// references fail.
ContainerDescription ParseContainer(const json& value, const std::string& path, int depth) {
    // The main container has depth 0, so 32 further levels are accepted below it and the next one
    // is refused. The test comes before anything else, so the recursion stops before the contents
    // of the level too deep are read.
    if (depth > kMaxContainerDepth)
        throw DescriptionError(
            path, "containers nest deeper than " + std::to_string(kMaxContainerDepth) + " levels");
    CheckKeys(value, path,
              {"name", "inputs", "outputs", "pins", "skip", "modules", "lines", "parameters", "programs",
               "controls_on_parent"});
    ContainerDescription c;
    if (value.contains("name")) c.name = Text(value["name"], Join(path, "name"));
    if (value.contains("inputs")) c.inputs = IoPlugList(value["inputs"], Join(path, "inputs"));
    if (value.contains("outputs")) c.outputs = IoPlugList(value["outputs"], Join(path, "outputs"));
    if (value.contains("pins")) c.pins = PinValues(value["pins"], Join(path, "pins"));
    if (value.contains("skip")) c.skip = Bool(value["skip"], Join(path, "skip"));
    if (value.contains("controls_on_parent"))
        c.controls_on_parent = Bool(value["controls_on_parent"], Join(path, "controls_on_parent"));

    // Ids belong to one container. A nested container has a set of its own, so it may use the same
    // ids again, but its lines and parameters cannot reach modules outside it.
    std::set<std::string> ids;
    if (value.contains("modules")) {
        const json& list = value["modules"];
        const std::string lpath = Join(path, "modules");
        if (!list.is_array()) throw DescriptionError(lpath, "expected an array");
        for (std::size_t i = 0; i < list.size(); ++i) {
            c.modules.push_back(ParseModule(list[i], Index(lpath, i), depth));
            if (!ids.insert(c.modules.back().id).second)
                throw DescriptionError(Join(Index(lpath, i), "id"),
                                       "\"" + c.modules.back().id + "\" is used twice");
        }
    }
    if (value.contains("lines")) {
        const json& list = value["lines"];
        const std::string lpath = Join(path, "lines");
        if (!list.is_array()) throw DescriptionError(lpath, "expected an array");
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::string p = Index(lpath, i);
            CheckKeys(list[i], p, {"from", "to", "name"});
            if (!list[i].contains("from") || !list[i].contains("to"))
                throw DescriptionError(p, "a line needs \"from\" and \"to\"");
            LineDescription line{ParsePlugEnd(list[i]["from"], Join(p, "from")),
                                 ParsePlugEnd(list[i]["to"], Join(p, "to")), {}};
            // Leaving the name out and giving an empty one are different: without the key
            // line.name stays empty, while an empty text is refused.
            if (list[i].contains("name")) {
                line.name = Text(list[i]["name"], Join(p, "name"));
                if (line.name.empty()) throw DescriptionError(Join(p, "name"), "expected a plug name");
            }
            // Both ends go through the same check, and comparing the pointer tells which key the
            // message has to name. Only the module is looked up; whether it has a plug of that
            // name is not decided here.
            for (const auto* end : {&line.from, &line.to}) {
                if (end->module != "io" && !ids.count(end->module))
                    throw DescriptionError(Join(p, end == &line.from ? "from" : "to"),
                                           "no module \"" + end->module + "\" in this container");
            }
            c.lines.push_back(std::move(line));
        }
    }
    std::set<std::u16string> parameter_names;
    if (value.contains("parameters")) {
        const json& list = value["parameters"];
        const std::string lpath = Join(path, "parameters");
        if (!list.is_array()) throw DescriptionError(lpath, "expected an array");
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::string p = Index(lpath, i);
            CheckKeys(list[i], p, {"name", "module", "plug", "value", "host"});
            ParameterDescription d;
            if (!list[i].contains("name") || !list[i].contains("module"))
                throw DescriptionError(p, "a parameter needs \"name\" and \"module\"");
            d.name = Text(list[i]["name"], Join(p, "name"));
            if (!list[i]["module"].is_string())
                throw DescriptionError(Join(p, "module"), "expected a module id");
            d.module = list[i]["module"].get<std::string>();
            // Unlike the end of a line, a parameter cannot belong to "io": the id set does not
            // hold it, so it is reported as an unknown module.
            if (!ids.count(d.module))
                throw DescriptionError(Join(p, "module"), "no module \"" + d.module + "\" in this container");
            if (list[i].contains("plug")) d.plug = Text(list[i]["plug"], Join(p, "plug"));
            if (list[i].contains("value")) d.value = ValueText(list[i]["value"], Join(p, "value"));
            if (list[i].contains("host")) d.host = Bool(list[i]["host"], Join(p, "host"));
            // Programs refer to parameters by name, so a name that occurred twice would make their
            // values ambiguous. The set is used again for this check below.
            if (!parameter_names.insert(d.name).second)
                throw DescriptionError(Join(p, "name"), "parameter name used twice");
            c.parameters.push_back(std::move(d));
        }
    }
    if (value.contains("programs")) {
        const json& list = value["programs"];
        const std::string lpath = Join(path, "programs");
        if (!list.is_array()) throw DescriptionError(lpath, "expected an array");
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::string p = Index(lpath, i);
            CheckKeys(list[i], p, {"name", "values"});
            ProgramDescription prog;
            if (list[i].contains("name")) prog.name = Text(list[i]["name"], Join(p, "name"));
            if (list[i].contains("values")) prog.values = PinValues(list[i]["values"], Join(p, "values"));
            // A program may set just some of the parameters or none; only names that do not exist
            // are refused. Parameters of nested containers do not count, since the set holds those
            // of this container alone.
            for (const auto& [name, v] : prog.values) {
                if (!parameter_names.count(name))
                    throw DescriptionError(Join(Join(p, "values"), platform::utf16_to_utf8(name)),
                                           "no such parameter in this container");
            }
            c.programs.push_back(std::move(prog));
        }
    }
    return c;
}

// Reads the project-wide settings. All keys are optional, and a key that is absent keeps the
// default of ProjectSettings, so the file version tested at the end of ParseProjectDescription may
// also be that default.
ProjectSettings ParseSettings(const json& value, const std::string& path) {
    CheckKeys(value, path,
              {"file_version", "unique_id", "synth", "stereo_pairs", "send_time_info", "accepts_mono",
               "program_count", "about", "vendor", "product", "panel", "skin", "unchecked_list_values",
               "unchecked_number_values"});
    ProjectSettings s;
    if (value.contains("file_version"))
        s.file_version =
            Int(value["file_version"], Join(path, "file_version"), kOldestWritableVersion, kNewestVersion);
    if (value.contains("unique_id")) {
        s.unique_id = Text(value["unique_id"], Join(path, "unique_id"));
        // The host identifies the plug-in by these four characters packed into 32 bits.
        if (s.unique_id.size() != 4)
            throw DescriptionError(Join(path, "unique_id"), "expected exactly four characters");
        // Length alone would not do: it counts UTF-16 units, so one character outside the basic
        // plane counts as two. With the limit to 0x20 to 0x7E each of the four units is one
        // character and fits one byte.
        for (char16_t ch : s.unique_id)
            if (ch < 0x20 || ch > 0x7E)
                throw DescriptionError(Join(path, "unique_id"), "expected printable ASCII characters");
    }
    if (value.contains("synth")) s.synth = Bool(value["synth"], Join(path, "synth"));
    if (value.contains("stereo_pairs"))
        s.stereo_pairs = Bool(value["stereo_pairs"], Join(path, "stereo_pairs"));
    if (value.contains("send_time_info"))
        s.send_time_info = Bool(value["send_time_info"], Join(path, "send_time_info"));
    if (value.contains("unchecked_list_values"))
        s.unchecked_list_values = Bool(value["unchecked_list_values"], Join(path, "unchecked_list_values"));
    if (value.contains("unchecked_number_values"))
        s.unchecked_number_values = Bool(value["unchecked_number_values"], Join(path, "unchecked_number_values"));
    if (value.contains("accepts_mono"))
        s.accepts_mono = Bool(value["accepts_mono"], Join(path, "accepts_mono"));
    if (value.contains("program_count"))
        s.program_count = Int(value["program_count"], Join(path, "program_count"), 1, 128);
    if (value.contains("about")) s.about = Text(value["about"], Join(path, "about"));
    if (value.contains("vendor")) s.vendor = Text(value["vendor"], Join(path, "vendor"));
    if (value.contains("product")) s.product = Text(value["product"], Join(path, "product"));
    if (value.contains("panel")) {
        const std::string p = Join(path, "panel");
        // Width and height are independent here: either may be given alone, and the other keeps
        // its default. The panel of a module, in contrast, needs all its values.
        CheckKeys(value["panel"], p, {"width", "height"});
        if (value["panel"].contains("width"))
            s.panel_width = Int(value["panel"]["width"], Join(p, "width"), 0, 16384);
        if (value["panel"].contains("height"))
            s.panel_height = Int(value["panel"]["height"], Join(p, "height"), 0, 16384);
    }
    if (value.contains("skin")) {
        // Only the folder's name is stored, in UTF-8 as the file functions take it. Whether the
        // folder exists is found out by LoadSkinFolder.
        s.skin_folder = platform::utf16_to_utf8(Text(value["skin"], Join(path, "skin")));
        if (s.skin_folder.empty()) throw DescriptionError(Join(path, "skin"), "must not be empty");
    }
    return s;
}

// The first container, in description order, that has parameters or programs: its path and
// which of the two it has; an empty path when none has.
std::pair<std::string, const char*> FirstWithParametersOrPrograms(const ContainerDescription& c,
                                                                  const std::string& path) {
    // A container's own parameters and programs are looked at before its modules, and the search
    // goes down into a nested container before it moves to the next module. The path is built in
    // the form the parser uses, for example main.modules[2].container.parameters.
    if (!c.parameters.empty()) return {Join(path, "parameters"), "parameters"};
    if (!c.programs.empty()) return {Join(path, "programs"), "programs"};
    for (std::size_t i = 0; i < c.modules.size(); ++i) {
        if (!c.modules[i].container) continue;
        auto found = FirstWithParametersOrPrograms(*c.modules[i].container,
                                                   Join(Index(Join(path, "modules"), i), "container"));
        // The empty path can serve as the sign for "none" because a hit ends in "parameters" or
        // "programs" and so is not empty.
        if (!found.first.empty()) return found;
    }
    return {"", ""};
}

// Reads JSON as events (a SAX handler), refusing a key given twice in one object (the DOM
// would keep only the last, silently dropping the first). The path of each open object or
// array is kept as its parts, joined only for the message, so that deep nesting costs no more
// than the text. One pass over the text, whatever the size of an array.
class DuplicateKeyCheck {
public:
    // The library calls one of these handlers for each event, and returning true lets it go on.
    // The plain values matter only for counting positions in arrays; their content is not looked
    // at.
    bool null() { return Scalar(); }
    bool boolean(bool) { return Scalar(); }
    bool number_integer(json::number_integer_t) { return Scalar(); }
    bool number_unsigned(json::number_unsigned_t) { return Scalar(); }
    bool number_float(json::number_float_t, const json::string_t&) { return Scalar(); }
    bool string(json::string_t&) { return Scalar(); }
    bool binary(json::binary_t&) { return Scalar(); }
    bool start_object(std::size_t) { return Open(false); }
    bool start_array(std::size_t) { return Open(true); }
    bool end_object() { return Close(); }
    bool end_array() { return Close(); }
    // Called before the value of the key is read. The key is compared with those met in the same
    // object only, so the same key in a nested or neighbouring object is no conflict. Storing it
    // as last_key gives a following object or array its name.
    bool key(json::string_t& key) {
        if (frames_.empty()) return true;
        Frame& top = frames_.back();
        if (!top.keys.insert(key).second)
            throw DescriptionError(Join(OpenPath(), key),
                                   "the key \"" + key +
                                       "\" is given twice in this object (the second would replace the "
                                       "first); give it once");
        top.last_key = key;
        return true;
    }
    // The text was parsed as a DOM first, which reported any error with its place.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    // One frame per object or array that is open. Each uses only half of the fields: arrays count
    // elements, objects remember keys.
    struct Frame {
        bool array = false;
        std::size_t next_index = 0;  // arrays: the index of the next element
        std::string part;            // how the enclosing object or array names this one
        std::set<std::string> keys;  // objects: the keys met so far
        std::string last_key;        // objects: the key whose value is being read
    };

    // Within an array a plain value takes up one position, so the index has to advance; otherwise
    // an object after it would be reported at the wrong place. In an object the key already gives
    // the name.
    bool Scalar() {
        if (!frames_.empty() && frames_.back().array) ++frames_.back().next_index;
        return true;
    }
    // The argument is built before push_back adds the frame, so ChildPart still sees the enclosing
    // object or array as the last one. Pushing first would make the new frame name itself.
    bool Open(bool array) {
        frames_.push_back({array, 0, ChildPart(), {}, {}});
        return true;
    }
    // The index of the enclosing array needs no change here, since ChildPart advanced it when this
    // object or array was opened.
    bool Close() {
        if (!frames_.empty()) frames_.pop_back();
        return true;
    }
    // The name of an object or array that starts now, within the open one.
    std::string ChildPart() {
        if (frames_.empty()) return {};
        Frame& parent = frames_.back();
        // Reads the index and advances it in one step: in [5, {}, {}] the number moves it to 1, so
        // the two objects are named [1] and [2].
        if (parent.array) return "[" + std::to_string(parent.next_index++) + "]";
        return parent.last_key;
    }
    // Joins the parts only when a message is needed. The loop starts at 1 because the outermost
    // frame is the root, which has no name. Frames named main, modules and [1] give
    // main.modules[1], to which the caller adds the repeated key.
    std::string OpenPath() const {
        std::string path;
        for (std::size_t i = 1; i < frames_.size(); ++i) {
            const std::string& part = frames_[i].part;
            // A part starting with a bracket is attached without a dot only if the enclosing frame
            // is an array. An object key may begin with a bracket too, and it has to be joined
            // like any other key.
            path = !part.empty() && part[0] == '[' && frames_[i - 1].array ? path + part : Join(path, part);
        }
        return path;
    }

    // The open objects and arrays from the outermost to the one being read. It grows with the
    // nesting depth and not with the length of the text, though each open object also holds its
    // keys.
    std::vector<Frame> frames_;
};

}  // namespace

// Turns the text into a checked description or throws DescriptionError. References inside the
// description are verified, but no module type is looked up and no file is read: the bytes of
// embedded files and the skin remain to be loaded by the two functions below.
ProjectDescription ParseProjectDescription(const std::string& json_text) {
    json root;
    try {
        // Descriptions are written by hand: /* */ and // comments are allowed.
        root = json::parse(json_text, nullptr, true, true);
        DuplicateKeyCheck duplicates;
        // Comments must be ignored here just as in the DOM parse. Otherwise this pass would stop
        // at the first comment, parse_error would quietly return false, and a repeated key after
        // it would go unnoticed, since the result of the call is not used.
        json::sax_parse(json_text, &duplicates, json::input_format_t::json, true, true);
    } catch (const json::exception& e) {
        // A syntax error, or a number too large for any type (99E9999).
        throw DescriptionError("", std::string("not valid JSON: ") + e.what());
    }
    // The empty path is the root, so an unknown key at the top is reported by its bare name.
    CheckKeys(root, "", {"settings", "embedded_files", "main"});
    ProjectDescription d;
    if (root.contains("settings")) d.settings = ParseSettings(root["settings"], "settings");
    if (root.contains("embedded_files")) {
        const json& list = root["embedded_files"];
        if (!list.is_array()) throw DescriptionError("embedded_files", "expected an array");
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::string path = Index("embedded_files", i);
            CheckKeys(list[i], path, {"name", "path", "description"});
            if (!list[i].contains("name") || !list[i].contains("path"))
                throw DescriptionError(path, "an embedded file needs \"name\" and \"path\"");
            EmbeddedFileDescription f;
            f.name = Text(list[i]["name"], Join(path, "name"));
            if (f.name.empty()) throw DescriptionError(Join(path, "name"), "expected a file name");
            const std::u16string p16 = Text(list[i]["path"], Join(path, "path"));
            // The path is stored as written. A relative one gets its meaning only in
            // LoadEmbeddedFiles, which is given the folder to start from.
            f.path = platform::utf16_to_utf8(p16);
            if (list[i].contains("description")) {
                f.description_path =
                    platform::utf16_to_utf8(Text(list[i]["description"], Join(path, "description")));
                if (f.description_path.empty())
                    throw DescriptionError(Join(path, "description"), "expected a file name");
            }
            // The plug-in finds an embedded file by its file name, ignoring case: of two that
            // share one it would only ever read the first.
            for (std::size_t k = 0; k < d.embedded_files.size(); ++k)
                if (platform::to_lower(platform::file_name_of(d.embedded_files[k].name)) ==
                    platform::to_lower(platform::file_name_of(f.name)))
                    throw DescriptionError(Join(path, "name"),
                                           "\"" + platform::utf16_to_utf8(f.name) + "\" is embedded twice (as " +
                                               Index("embedded_files", k) +
                                               " too); the plug-in finds embedded files by name and would read "
                                               "only the first");
            d.embedded_files.push_back(std::move(f));
        }
    }
    if (!root.contains("main")) throw DescriptionError("", "the description needs a \"main\" container");
    // The main container starts at depth 0, from which ParseContainer counts the nesting.
    d.main = ParseContainer(root["main"], "main", 0);
    // This can only be tested at the end, because it needs both the settings and the finished
    // tree. An older version is fine for a project without parameters and programs: 110500 passes
    // if the search finds none, and fails with the place of the first one otherwise.
    if (d.settings.file_version < kFirstVersionWithParameterValues) {
        const auto [where, what] = FirstWithParametersOrPrograms(d.main, "main");
        if (!where.empty())
            throw DescriptionError("settings.file_version",
                                   std::to_string(d.settings.file_version) + " cannot hold " + what + " (" + where +
                                       "): a parameter record of a version before " +
                                       std::to_string(kFirstVersionWithParameterValues) +
                                       " has no owning module and no values, and the plug-in would play "
                                       "silence; give " +
                                       std::to_string(kFirstVersionWithParameterValues) + " or later");
    }
    return d;
}

// Call it after ParseProjectDescription, with the folder to which relative paths refer. It fills
// in the entries in place and stops at the first file that cannot be read, so after an exception
// the earlier entries already hold their bytes.
void LoadEmbeddedFiles(ProjectDescription& description, const std::string& folder) {
    for (std::size_t i = 0; i < description.embedded_files.size(); ++i) {
        EmbeddedFileDescription& f = description.embedded_files[i];
        auto in_folder = [&folder](const std::string& path) {
            // Paths that start with a slash are used as they are, and so are all paths if no
            // folder is given; these then depend on the current directory. With folder /work/kit,
            // the path a.wav becomes /work/kit/a.wav.
            return path.empty() || path.front() == '/' || folder.empty() ? path : folder + "/" + path;
        };
        std::string error;
        if (!platform::read_file(in_folder(f.path), f.bytes, &error))
            throw DescriptionError(Index("embedded_files", i), "cannot read the file: " + error);
        // The limit is 2147483647 bytes, the largest size a signed 32-bit number can hold. It is
        // tested on the bytes read, so the file is already in memory at this point.
        if (f.bytes.size() > 0x7FFFFFFFu)
            throw DescriptionError(Index("embedded_files", i), "the file is too large to embed");
        if (!f.description_path.empty()) {
            std::vector<std::uint8_t> xml;
            if (!platform::read_file(in_folder(f.description_path), xml, &error))
                throw DescriptionError(Join(Index("embedded_files", i), "description"),
                                       "cannot read the file: " + error);
            // The bytes of the description file are copied without converting or checking them, so
            // whether they are well-formed XML is not known here.
            f.description_xml.assign(xml.begin(), xml.end());
        }
    }
}

// Reads the images and text files of the skin into description.skin. Without a skin folder in the
// settings it returns and leaves description.skin alone. The files are gathered in a local object
// that is moved over at the very end, so an exception does not leave half a skin behind.
void LoadSkinFolder(ProjectDescription& description, const std::string& folder) {
    const std::string& given = description.settings.skin_folder;
    if (given.empty()) return;
    // The same rule as for embedded files: a leading slash or an empty folder leaves the path as
    // given, and otherwise it is taken relative to the folder.
    std::filesystem::path dir = given.front() == '/' || folder.empty() ? given : folder + "/" + given;
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) throw DescriptionError("settings.skin", "not a folder: " + dir.string());
    SkinFiles skin;
    skin.name = platform::utf8_to_utf16(std::filesystem::path(given).lexically_normal().filename().string());
    // A path ending in a slash has an empty last component, so the name is then taken from the
    // parent: skins/blue gives blue directly, and skins/blue/ gives it through this line.
    if (skin.name.empty()) skin.name = platform::utf8_to_utf16(dir.lexically_normal().parent_path().filename().string());
    bool has_image = false;
    // Only the folder itself is read, not its subfolders. Entries of other kinds are passed over
    // without a message.
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        if (!entry.is_regular_file(ec)) continue;
        const std::string name = entry.path().filename().string();
        const std::string ext = entry.path().extension().string();
        // The extension is compared exactly, so a file ending in .PNG is skipped like any other
        // unknown kind and does not count as an image.
        if (ext != ".png" && ext != ".txt") continue;
        std::vector<std::uint8_t> bytes;
        std::string error;
        if (!platform::read_file(entry.path().string(), bytes, &error))
            throw DescriptionError("settings.skin", "cannot read " + name + ": " + error);
        // The plug-in would refuse a larger image with a message each time it loads.
        std::uint32_t width = 0, height = 0;
        // The order of the conditions matters: width and height are used only once PngHeaderSides
        // has returned true. If it returns false, the size is not judged and the file is added as
        // it is.
        if (ext == ".png" && PngHeaderSides(bytes.data(), bytes.size(), width, height) && !PngSizeAllowed(width, height))
            throw DescriptionError("settings.skin", name + " is " + std::to_string(width) + " x " + std::to_string(height) +
                                                       " pixels, larger than a skin image may be (at most " +
                                                       std::to_string(kMaxPngSide) + " on a side and " +
                                                       std::to_string(kMaxPngPixels) + " pixels)");
        has_image = has_image || ext == ".png";
        // The key is the bare file name without the folder, which is unique because all the files
        // come from one directory.
        skin.files.emplace(name, std::move(bytes));
    }
    // Text files alone do not make a skin. This also catches a wrong folder that exists but holds
    // nothing usable.
    if (!has_image) throw DescriptionError("settings.skin", "the skin folder holds no PNG image: " + dir.string());
    description.skin = std::move(skin);
}
