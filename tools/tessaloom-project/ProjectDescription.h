#pragma once
// ProjectDescription: the readable form of a project that `tessaloom-project build` compiles.
// It is parsed from JSON and checked completely before a single record is written, so that a
// mistake in a description is reported with its JSON path instead of making a bad project.
//
// Shape of the JSON (every key but "main" is optional):
//
//   {
//     "settings": { "file_version": 115800, "unique_id": "TLfx", "synth": false,
//                   "stereo_pairs": true, "send_time_info": false, "accepts_mono": true,
//                   "program_count": 16, "about": "", "vendor": "", "product": "",
//                   "panel": { "width": 0, "height": 0 }, "skin": "my-skin",
//                   "unchecked_list_values": false, "unchecked_number_values": false },
//   ("skin" names a skin folder, relative to the description, whose images and global.txt
//    the project carries as the skin its panels use, completed from the default skin; without
//    it the project carries the default skin. A panel size of 0 lets the editor take the
//    panel's extent.)
//     "embedded_files": [ { "name": "loop.wav", "path": "loop.wav" },
//                         { "name": "mod.tlm", "path": "mod.so", "description": "mod.xml" } ],
//     "main": CONTAINER
//   }
//   CONTAINER = { "name": "Gain", "inputs": ["Left", "Right"], "outputs": ["Left", "Right"],
//                 (an input or output is its name, an audio plug, or { "name": "MIDI",
//                  "type": "midi" } with "type" "audio" or "midi")
//                 "pins": { "Polyphony": "6" }, "skip": false,
//                 "modules":    [ MODULE or { "container": CONTAINER, "id": "voice" } ... ],
//                 "lines":      [ { "from": "in:Left", "to": "gain:Signal" } ... ],
//                 "parameters": [ { "name": "Gain", "module": "level", "plug": "Value",
//                                   "value": "0.5", "host": true } ... ],
//                 "programs":   [ { "name": "Quiet", "values": { "Gain": "0.1" } } ... ],
//                 "controls_on_parent": false }  (a nested container's controls show on the
//                 panel of the container around it)
//   MODULE    = { "id": "gain", "type": "Level Adj", "name": "Gain", "skip": false,
//                 "pins": { "Gain": "0.5" }, "rect": [l, t, r, b],
//                 "panel": { "x": 10, "y": 10, "width": 100, "height": 60 } }
//   "panel" is the module's rectangle on the control panel (a nested container's too: where
//   its controls show on the panel around it); only types shown on the panel keep one.
//   A "Step Sequencer" or "Drum Sequencer" module may add its patterns:
//     "sequencer": { "tempo": 120, "song": [0, 0, 1], "song_mode": true, "current_pattern": 0,
//       "patterns": [ { "number": 0, "steps": [ STEP ... ] } ] }
//   STEP of a "Step Sequencer": { "note": 60, "velocity": 100, "tie": false, "modulation": 0 }
//     (only "note" is needed) or null for a rest; of a "Drum Sequencer": a list of drum rows by
//     name or abbreviation (["Kick", "AC"]; [] is silent) or the step word as an integer.
//   A pattern plays as many sixteenth-note steps as it lists (up to 32). "song" lists up to 99
//   patterns in the order they play (song mode); after the last, the sequencer waits one
//   step and repeats its current pattern ("current_pattern", else the first pattern
//   described), which a song restart leaves as it is (it need not be the song's first).
//   Without a song the current pattern repeats.
//
// Module ids are the description's own names, unique within their container; the special id
// "io" is the container's inner IO module, whose plugs are the container's inputs (outputs
// of "io") and outputs (inputs of "io"). A MIDI input of the main container receives the
// host's MIDI; one of an inner container takes lines from MIDI outputs around it (the main
// container's "io" among them), so host MIDI reaches modules in nested (polyphonic)
// containers: "main" { "inputs": [{"name": "MIDI", "type": "midi"}], "lines":
// [{ "from": "io:MIDI", "to": "voice:MIDI" }] } and inside "voice" the same input with a line
// from "io:MIDI" to a module's "MIDI In". A line end is "module:plug" (split at the first
// colon) or a two-element array [module, plug]. Texts are UTF-8 in JSON and UTF-16 in the
// project. An embedded file's "path" is read relative to the description's folder (by the
// tool, before compiling); "name" is the name modules ask for. An SDK3 module file (".tlm")
// names its XML module description in "description" (read like "path"): the module types it
// describes may then be used in the description, and the project carries them in its module
// database.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "panel/SkinRecordWriter.h"

// A description error: what is wrong, and the JSON path where ("main.modules[2].pins").
class DescriptionError : public std::runtime_error {
public:
    DescriptionError(const std::string& path, const std::string& what)
        : std::runtime_error(path.empty() ? what : path + ": " + what), path_(path) {}
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

struct ProjectSettings {
    std::int32_t file_version = 115800;
    std::u16string unique_id = u"TLtt";
    bool synth = false;           // flag word bit 0
    bool stereo_pairs = false;    // flag word bit 1
    bool send_time_info = false;  // flag word bit 3
    bool accepts_mono = true;
    std::int32_t program_count = 16;
    std::u16string about;
    std::u16string vendor;
    std::u16string product;
    std::int32_t panel_width = 0;
    std::int32_t panel_height = 0;
    std::string skin_folder;  // as given: relative to the description's folder; empty: the default skin
    // List pins keep the text given, unchecked: for tests that make projects with values no
    // list offers (as a damaged or older project may hold).
    bool unchecked_list_values = false;
    // Number pins keep the text given, unchecked: for tests that make projects with values a
    // number pin cannot take ("nan", "1e39"), as a damaged project may hold.
    bool unchecked_number_values = false;
    // Pin texts are stored as given, however long (not from JSON): for tests that make projects
    // with texts longer than a text field takes (as a project from elsewhere may hold).
    bool unchecked_text_lengths = false;
    // Lines are written whatever the kinds of the plugs they join (not from JSON): for tests of
    // the loader's refusal of such a line (as a damaged project may hold one).
    bool unchecked_line_kinds = false;

    std::int32_t FlagWord() const {
        return (synth ? 1 : 0) | (stereo_pairs ? 2 : 0) | (send_time_info ? 8 : 0);
    }
};

// One pin value: the plug's name and its value text, in the order the description gives.
using PinValue = std::pair<std::u16string, std::u16string>;

struct PlugEnd {
    std::string module;  // a module id of the same container, or "io"
    std::u16string plug;
};

struct LineDescription {
    PlugEnd from;
    PlugEnd to;
    // The name of the plug the line makes at an auto-duplicating end (a switch's choice, as a
    // list joined to the switch offers it); empty: the pin's name.
    std::u16string name;
};

struct ParameterDescription {
    std::u16string name;
    std::string module;  // module id
    std::u16string plug;
    std::optional<std::u16string> value;
    bool host = false;  // shown to the host as a VST parameter
};

struct ProgramDescription {
    std::u16string name;
    std::vector<PinValue> values;  // parameter name -> value text
};

struct ContainerDescription;

// The record of a "VST Plugin" module: the library's bare file name, how many audio plugs
// the module is written with (named "Signal in", "Signal in 2", ... for lines), and the
// stored state.
struct VstPluginDescription {
    std::u16string plugin;
    std::int32_t unique_id = 0;
    std::int32_t inputs = 1;
    std::int32_t outputs = 1;
    bool chunks = false;
    std::int32_t parameter_count = 0;
    std::int32_t current_program = 0;
    std::vector<std::u16string> program_names;
    std::vector<std::uint8_t> chunk;         // the bank chunk when `chunks` ("chunk": its text's bytes)
    std::vector<std::vector<float>> values;  // per program
    std::vector<std::int32_t> controllers;   // per parameter index
};

// The patterns of a "Step Sequencer" or "Drum Sequencer" module. What is not given keeps the
// module's own defaults (tempo 120, song mode off, a song of pattern 1, every pattern its
// default of 16 steps).
struct SequencerStepDescription {
    std::int32_t note = -1;  // -1: a rest
    std::int32_t velocity = 100;
    std::int32_t modulation = 0;
    bool tie = false;
};
struct SequencerPatternDescription {
    std::int32_t number = 0;                       // 0..31
    std::vector<SequencerStepDescription> steps;   // "Step Sequencer": up to 32
    std::vector<std::uint32_t> words;              // "Drum Sequencer": a row bit per drum, up to 32
};
struct SequencerDescription {
    std::optional<float> tempo;                  // beats per minute, 1..300; a step is a sixteenth
    std::optional<bool> song_mode;               // true when "song" is given and this is not
    std::optional<std::vector<std::int32_t>> song;  // pattern numbers played in turn (-1 ends)
    std::optional<std::int32_t> current_pattern; // else the first pattern described
    std::vector<SequencerPatternDescription> patterns;
};

struct ModuleDescription {
    std::string id;
    std::u16string type;  // the module type's id in the registry ("Level Adj"); "Container" for containers
    std::u16string name;  // empty: the type's name
    bool skip = false;
    std::vector<PinValue> pins;
    std::array<std::int32_t, 4> rect{0, 0, 0, 0};
    // The panel rectangle (left, top, right, bottom) when the description gives one.
    std::optional<std::array<std::int32_t, 4>> panel;
    // Set for a container module; then `type` is "Container".
    std::shared_ptr<ContainerDescription> container;
    // Set for a "VST Plugin" module described with "vst".
    std::shared_ptr<VstPluginDescription> vst;
    // Set for a "Step Sequencer" or "Drum Sequencer" described with "sequencer".
    std::shared_ptr<SequencerDescription> sequencer;
};

// One input or output of a container: its name and datatype (5 audio, 2 MIDI).
struct IoPlugDescription {
    std::u16string name;
    std::int32_t datatype = 5;
};

struct ContainerDescription {
    std::u16string name = u"Main";
    std::vector<IoPlugDescription> inputs;
    std::vector<IoPlugDescription> outputs;
    std::vector<PinValue> pins;
    bool skip = false;
    std::vector<ModuleDescription> modules;
    std::vector<LineDescription> lines;
    std::vector<ParameterDescription> parameters;
    std::vector<ProgramDescription> programs;
    bool controls_on_parent = false;
};

// A data file carried inside the project (a sample the project plays, for instance).
struct EmbeddedFileDescription {
    std::u16string name;
    std::string path;                 // as given: relative to the description's folder
    std::vector<std::uint8_t> bytes;  // filled by whoever reads the file (LoadEmbeddedFiles)
    std::string description_path;     // an SDK3 module file's XML description, or empty
    std::string description_xml;      // its text (LoadEmbeddedFiles)
};

struct ProjectDescription {
    ProjectSettings settings;
    std::vector<EmbeddedFileDescription> embedded_files;
    ContainerDescription main;
    // The skin named by "skin" with its files (LoadSkinFolder); empty: the default skin.
    std::optional<SkinFiles> skin;
};

// Parses and checks a description; throws DescriptionError (also for malformed JSON).
ProjectDescription ParseProjectDescription(const std::string& json_text);
// Reads every embedded file's bytes (and XML description) from `folder` + its path; throws DescriptionError naming
// the entry when one cannot be read or is larger than a project can carry.
void LoadEmbeddedFiles(ProjectDescription& description, const std::string& folder);
// Reads the files of the skin folder "skin" names (relative to `folder`); throws
// DescriptionError when it is not a folder or holds no image.
void LoadSkinFolder(ProjectDescription& description, const std::string& folder);
