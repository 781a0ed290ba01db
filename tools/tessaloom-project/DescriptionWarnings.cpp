#include "tools/tessaloom-project/DescriptionWarnings.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <tuple>
#include <optional>
#include <set>

#include "document/StoredTextLimit.h"
#include "modulepanels/Ctl_Env_Edit.h"
#include "modulepanels/Ctl_Soundfont_base.h"
#include "modulepanels/HostedVstPanelGroup.h"
#include "modules/signal/CSoundFont.h"
#include "modules/signal/wave_file_reader.h"
#include "platform/File.h"
#include "platform/MemFile.h"
#include "platform/conversion.h"
#include "platform/Text.h"
#include "platform/VstPluginFolders.h"
#include "registry/InterfaceObject.h"
#include "registry/ModuleFactory.h"
#include "registry/Module_Info.h"
#include "tools/tessaloom-project/HostedPluginProbe.h"
#include "tools/tessaloom-project/ProjectCompiler.h"

namespace {

std::string Utf8(const std::u16string& text) { return platform::utf16_to_utf8(text); }

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The last component of a stored name, after either separator.
std::u16string FileNameOf(const std::u16string& name) {
    const std::size_t cut = name.find_last_of(u"/\\");
    return cut == std::u16string::npos ? name : name.substr(cut + 1);
}

// Modules whose file-name pins name a file they write, not one they read.
bool WritesItsFile(const std::u16string& type) {
    return type == u"Wave Recorder" || type == u"Audio Out" || type == u"MIDI Recorder";
}

class Warnings {
public:
    Warnings(const ProjectDescription& d, const ModuleFactory& registry, const std::string& folder)
        : description_(d), registry_(registry), folder_(folder) {
        for (const EmbeddedFileDescription& f : d.embedded_files) {
            embedded_.insert(platform::to_lower(FileNameOf(f.name)));
        }
    }

    std::vector<std::string> Run() {
        EmbeddedFiles();
        Container(description_.main, "main", "");
        EditorSize();
        return std::move(out_);
    }

private:
    bool IsEmbedded(const std::u16string& name) const {
        return embedded_.count(platform::to_lower(FileNameOf(name))) != 0;
    }

    // `label` names a nested container in messages (empty for the main one).
    void Container(const ContainerDescription& c, const std::string& path, const std::string& label) {
        LongTexts(c.pins, path);
        Programs(c, path, label);
        Parameters(c, path);
        SameLines(c, path);
        for (std::size_t i = 0; i < c.modules.size(); ++i) {
            const ModuleDescription& m = c.modules[i];
            const std::string mpath = path + ".modules[" + std::to_string(i) + "]";
            LongTexts(m.pins, mpath);
            if (m.container) {
                Container(*m.container, mpath + ".container",
                          "the container \"" + Utf8(m.container->name) + "\" (module \"" + m.id + "\")");
                continue;
            }
            if (m.vst) HostedPlugin(m, mpath);
            if (m.vst) HostedPlace(m, mpath);
            if (m.sequencer) Song(*m.sequencer, mpath);
            DataFiles(m, mpath);
            VoiceCount(c, m, mpath);
        }
        Loops(c, path);
    }

    // What the module that reads a data file would say of its bytes, by the file's extension,
    // through the readers the modules use: the wave players read 8- and 16-bit integer PCM and
    // 32-bit float WAV files, mono or stereo, and play silence for any other; the SoundFont
    // players refuse a file that is no SoundFont 2 bank or is damaged. Empty when the module
    // takes the file (or reads no such kind).
    static std::string DataFileProblem(platform::File& file, const std::u16string& name) {
        const std::u16string extension = LowerCaseFileExtension(FileNameOf(name));
        if (extension != u"wav" && extension != u"sf2") return {};
        const std::string players = extension == u"wav" ? "the wave players" : "the SoundFont players";
        if (file.length() == 0) return players + " cannot read it and play silence: it is empty";
        if (extension == u"wav") {
            wave_file_header found;
            const wave_file_reader::result r = wave_file_reader::ReadHeader(file, found);
            if (r == wave_file_reader::result::ok) return {};
            return players + " cannot read it and play silence: " + Utf8(wave_file_reader::Message(r, name, found));
        }
        CSoundFont bank;
        if (!file.seek(0) || !bank.Load(file)) return {};
        return players + " cannot read it and play silence: " + CSoundFont::Message(bank.LastError());
    }

    // Embedded files a module reads: a WAV or SoundFont the module would refuse.
    void EmbeddedFiles() {
        for (std::size_t i = 0; i < description_.embedded_files.size(); ++i) {
            const EmbeddedFileDescription& f = description_.embedded_files[i];
            platform::MemFile file(f.bytes.data(), f.bytes.size());
            const std::string problem = DataFileProblem(file, f.name);
            if (problem.empty()) continue;
            out_.push_back("embedded_files[" + std::to_string(i) + "]: \"" + Utf8(f.name) + "\" (" + f.path +
                           "): " + problem);
        }
    }

    // Programs past the plug-in's program count: the host sees only that many, in the main
    // container and in every container inside it alike.
    void Programs(const ContainerDescription& c, const std::string& path, const std::string& label) {
        const auto count = static_cast<std::size_t>(std::max(description_.settings.program_count, 1));
        if (c.programs.size() <= count) return;
        out_.push_back(path + ".programs: " + (label.empty() ? "" : label + " describes ") +
                       std::to_string(c.programs.size()) + " programs, but \"settings\": { \"program_count\": " +
                       std::to_string(count) + " } (16 when not given): the host sees " + std::to_string(count) +
                       " and the programs past " + std::to_string(count) + " are out of its reach" +
                       (label.empty() ? "" : " in " + label + " too, as in every container") +
                       "; give \"settings\": { \"program_count\": " + std::to_string(c.programs.size()) + " }");
    }

    // The pin a container parameter's "plug" names (the first parameter pin when it names none),
    // as the compiler finds it; null when there is none.
    static const InterfaceObject* ParameterPin(const Module_Info& type, const std::u16string& plug) {
        for (const auto* map : {&type.DspPins(), &type.GuiPins()})
            for (const auto& [id, pin] : *map)
                if (pin && pin->IsParameter() && (plug.empty() || pin->GetName() == plug)) return pin.get();
        return nullptr;
    }

    // Values of the container's parameters that will not play: a parameter that keeps one
    // value for every program (its pin ignores program changes, or its module's "Ignore
    // Program Change" reads "1") plays the first program's value in all of them; and a value
    // naming a data file is looked at as a pin's is.
    void Parameters(const ContainerDescription& c, const std::string& path) {
        constexpr uint32_t kIgnoresProgramChanges = 1u << 1;
        for (std::size_t i = 0; i < c.parameters.size(); ++i) {
            const ParameterDescription& pd = c.parameters[i];
            const ModuleDescription* m = nullptr;
            for (const ModuleDescription& candidate : c.modules)
                if (candidate.id == pd.module && !candidate.container) m = &candidate;
            const Module_Info* type = m != nullptr ? registry_.FindModule(m->type) : nullptr;
            const InterfaceObject* pin = type != nullptr ? ParameterPin(*type, pd.plug) : nullptr;
            // "Multistage Env" keeps its shape in a parameter that no pin carries.
            const bool envelope_shape = pin == nullptr && type != nullptr && type->GetId() == u"Multistage Env" &&
                                        pd.plug == Ctl_Env_Edit::kShapeParameterName;
            if (pin == nullptr && !envelope_shape) continue;
            const ModuleParameterDescription* md =
                type->FindParameter(envelope_shape ? Ctl_Env_Edit::kShapeParameterId : std::max(pin->GetParameterId(), 0));
            const bool pinned = md != nullptr && (md->flags & kIgnoresProgramChanges) != 0;
            const bool one_value = pinned || ModuleIgnoresProgramChanges(*type, *m);
            const std::string pin_text = "parameter \"" + Utf8(pd.name) + "\" (module \"" + m->id + "\", pin \"" +
                                         Utf8(envelope_shape ? pd.plug : pin->GetName()) + "\")";
            // The value each program plays, with its path; a program that gives none plays the
            // parameter's "value".
            struct given {
                std::string path;
                std::u16string text;
            };
            std::vector<given> values;
            if (pd.value) values.push_back({path + ".parameters[" + std::to_string(i) + "].value", *pd.value});
            for (std::size_t p = 0; p < c.programs.size(); ++p)
                for (const auto& [name, text] : c.programs[p].values)
                    if (name == pd.name)
                        values.push_back({path + ".programs[" + std::to_string(p) + "].values." + Utf8(name), text});
            if (one_value) {
                // The first program's value, else the parameter's, else what the module starts
                // from, plays in every program.
                std::vector<given> playing;
                for (const auto& [name, text] : c.programs.empty() ? std::vector<PinValue>{} : c.programs[0].values)
                    if (name == pd.name)
                        playing.push_back({path + ".programs[0].values." + Utf8(name), text});
                if (playing.empty() && pd.value) playing.push_back(values.front());
                std::vector<std::string> dropped;
                std::string first;
                for (std::size_t p = 1; p < c.programs.size(); ++p)
                    for (const auto& [name, text] : c.programs[p].values)
                        if (name == pd.name && (playing.empty() || text != playing.front().text)) {
                            if (first.empty()) first = path + ".programs[" + std::to_string(p) + "].values." + Utf8(name);
                            dropped.push_back(std::to_string(p));
                        }
                if (!dropped.empty()) {
                    std::string list;
                    for (std::size_t k = 0; k < dropped.size() && k < 8; ++k) list += (k == 0 ? "" : ", ") + dropped[k];
                    if (dropped.size() > 8) list += " and " + std::to_string(dropped.size() - 8) + " more";
                    const std::u16string plays = playing.empty() ? ValueWithoutOne(*type, pin, *m, md) : playing.front().text;
                    out_.push_back(first + ": " + pin_text + " keeps one value for every program (" +
                                   (pinned ? std::string("the pin ignores program changes")
                                           : "the module's \"Ignore Program Change\" is \"1\"") +
                                   "): the values of program" + (dropped.size() == 1 ? " " : "s ") + list +
                                   " are not applied, and every program plays " +
                                   (plays.empty() ? std::string("an empty value") : "\"" + Utf8(plays) + "\"") +
                                   (pinned ? "; give each program its own module instead"
                                           : "; give the module \"Ignore Program Change\": \"0\" to let each "
                                             "program have its own"));
                }
                values = playing;
            }
            if (pin == nullptr || !pin->IsFilename() || WritesItsFile(m->type)) continue;
            for (const given& v : values) DataFile(*m, v.path, ReadFileName(*type, *pin, v.text));
        }
    }

    // Whether the module keeps one value of its parameters for every program: its "Ignore
    // Program Change" (as given, else the type's default) reads "1", blanks around it dropped
    // as the project is stored.
    static bool ModuleIgnoresProgramChanges(const Module_Info& type, const ModuleDescription& m) {
        static const std::u16string kPin = u"Ignore Program Change";
        std::optional<std::u16string> text;
        for (const auto* map : {&type.DspPins(), &type.GuiPins()})
            for (const auto& [id, pin] : *map)
                if (pin && pin->GetName() == kPin && pin->GetDirection() == DR_IN) text = pin->GetValueText();
        if (!text) return false;
        for (const auto& [name, value] : m.pins)
            if (name == kPin) text = value;
        return PinTextWithoutBlanks(*text) == u"1";
    }

    // What a parameter given no value plays: the default it is stored with (an empty one is 0
    // for a number); a SoundFont panel starts the programs that hold no value from its "File
    // Name" plug's text.
    static std::u16string ValueWithoutOne(const Module_Info& type, const InterfaceObject* pin, const ModuleDescription& m,
                                          const ModuleParameterDescription* md) {
        constexpr int32_t kTextDatatype = 1;
        const std::u16string stored = md != nullptr ? md->default_value : u"";
        if (!stored.empty()) return stored;
        const int32_t datatype = md != nullptr ? md->datatype : pin != nullptr ? pin->GetDatatype() : kTextDatatype;
        if (datatype != kTextDatatype) return u"0";
        const bool soundfont =
            type.GetDocumentFactory() == &Ctl_SamplePlay2::Factory || type.GetDocumentFactory() == &Cosc_sf::Factory;
        if (!soundfont || pin == nullptr) return stored;
        std::u16string text = pin->GetValueText();
        for (const auto& [name, value] : m.pins)
            if (name == pin->GetName()) text = value;
        return text;
    }

    // The file a file-name pin's value names, as the module reads it: a SoundFont player's value
    // may carry its settings after the name (read as the player reads it, preferring a file
    // that exists), and a name without an extension gets the pin's default one (a SoundFont
    // player's only when no file of the very name exists).
    std::u16string ReadFileName(const Module_Info& type, const InterfaceObject& pin, const std::u16string& text) const {
        std::u16string value = text;
        if (type.GetDocumentFactory() == &Ctl_SamplePlay2::Factory || type.GetDocumentFactory() == &Cosc_sf::Factory) {
            const auto on_disk = [this](const std::u16string& name) {
                return !name.empty() && name.front() == u'/' && IsRegularFile(Utf8(name));
            };
            std::u16string settings;
            Ctl_Soundfont_base::SplitValue(text, value, settings, [this, on_disk](const std::u16string& name) {
                const std::u16string completed = Ctl_Soundfont_base::CompletedName(name);
                return IsEmbedded(completed) || on_disk(completed) || on_disk(name);
            });
            if (on_disk(value)) return value;
        }
        if (!value.empty() && LowerCaseFileExtension(FileNameOf(value)).empty() && !pin.GetMetadata().empty() &&
            pin.GetMetadata().find(u',') == std::u16string::npos)
            value += u"." + pin.GetMetadata();
        return value;
    }

    // A line given twice: the engine runs both, so what it carries arrives twice (a signal at
    // twice its level, each note twice).
    void SameLines(const ContainerDescription& c, const std::string& path) {
        // A plug named with "#1" is the first of its name, as a bare name is.
        auto plug = [](const std::u16string& name) {
            return name.size() > 2 && name.compare(name.size() - 2, 2, u"#1") == 0 ? name.substr(0, name.size() - 2)
                                                                                    : name;
        };
        std::map<std::string, const ModuleDescription*> ids;
        for (const ModuleDescription& m : c.modules) ids[m.id] = &m;
        std::map<std::tuple<std::string, std::u16string, std::string, std::u16string>, std::size_t> seen;
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            const LineDescription& l = c.lines[i];
            if (JoinsAPlugOfItsOwn(ids, l.from) || JoinsAPlugOfItsOwn(ids, l.to)) continue;
            const auto [at, fresh] =
                seen.emplace(std::make_tuple(l.from.module, plug(l.from.plug), l.to.module, plug(l.to.plug)), i);
            if (fresh) continue;
            out_.push_back(path + ".lines[" + std::to_string(i) + "]: the same line as " + path + ".lines[" +
                           std::to_string(at->second) + "] (" + l.from.module + ":" + Utf8(l.from.plug) + " to " +
                           l.to.module + ":" + Utf8(l.to.plug) +
                           "): both are played, and what it carries arrives twice (a signal doubled); remove one");
        }
    }

    // Whether a line end names an auto-duplicating pin (the "Spare Input"s of a "Switch
    // (Many->1)", its choices): each line to it joins a plug of its own, so two alike lines are
    // two plugs, not one line given twice. A name may carry an index ("Spare Input#2").
    bool JoinsAPlugOfItsOwn(const std::map<std::string, const ModuleDescription*>& ids, const PlugEnd& end) const {
        const auto found = ids.find(end.module);
        if (found == ids.end()) return false;
        const Module_Info* type = registry_.FindModule(found->second->type);
        if (type == nullptr) return false;
        std::u16string base = end.plug;
        if (const std::size_t hash = base.rfind(u'#'); hash != std::u16string::npos && hash + 1 < base.size() &&
                                                       std::all_of(base.begin() + static_cast<std::ptrdiff_t>(hash) + 1,
                                                                   base.end(), [](char16_t ch) { return ch >= u'0' && ch <= u'9'; }))
            base.resize(hash);
        for (const auto* pins : {&type->GuiPins(), &type->DspPins()})
            for (const auto& [id, pin] : *pins)
                if (pin && pin->IsAutoDuplicate() && (pin->GetName() == end.plug || pin->GetName() == base)) return true;
        return false;
    }

    // A note source sets its container's voices from its own "Polyphony" when the graph is
    // built: one that gives fewer than the container's "Polyphony" cuts the voices down, and the
    // notes beyond them are lost.
    void VoiceCount(const ContainerDescription& c, const ModuleDescription& m, const std::string& path) {
        const Module_Info* type = registry_.FindModule(m.type);
        if (type == nullptr || (type->GetFlags() & module_flags::setsPolyphony) == 0) return;
        std::optional<long> voices;
        for (const auto& [name, text] : c.pins)
            if (name == u"Polyphony") voices = WholeNumber(text);
        if (!voices) return;
        std::optional<long> own;
        for (const auto& [id, pin] : type->DspPins())
            if (pin && pin->GetName() == u"Polyphony") own = WholeNumber(pin->GetValueText());
        for (const auto& [name, text] : m.pins)
            if (name == u"Polyphony") own = WholeNumber(text);
        if (!own || *own >= *voices) return;
        out_.push_back(path + ".pins.Polyphony: module \"" + m.id + "\" (" + Utf8(m.type) + ") plays " +
                       std::to_string(*own) + " notes at once, fewer than the " + std::to_string(*voices) +
                       " voices of its container's \"Polyphony\"; it sets the container to " + std::to_string(*own) +
                       " voices and the notes beyond are lost: give it \"Polyphony\": \"" +
                       std::to_string(*voices) + "\"");
    }

    static std::optional<long> WholeNumber(const std::u16string& text) {
        const std::string t = Utf8(text);
        char* end = nullptr;
        const long n = std::strtol(t.c_str(), &end, 10);
        if (t.empty() || end == t.c_str()) return std::nullopt;
        return n;
    }

    // Pin texts longer than a text field takes: stored cut.
    void LongTexts(const std::vector<PinValue>& pins, const std::string& path) {
        if (description_.settings.unchecked_text_lengths) return;
        for (const auto& [name, text] : pins)
            if (text.size() > kMaxStoredTextLength)
                out_.push_back(path + ".pins." + Utf8(name) + ": a text of " + std::to_string(text.size()) +
                               " characters; a text field takes at most " + std::to_string(kMaxStoredTextLength) +
                               ": it is stored cut to that length");
    }

    void HostedPlugin(const ModuleDescription& m, const std::string& path) {
        ValuesBesideAChunk(m, path);
        const std::u16string& name = m.vst->plugin;
        if (name.empty()) {
            OutOfRangeValues(m, path, std::nullopt);
            return;
        }
        if (IsEmbedded(name) || !platform::FindPluginInVstFolders(name).empty()) {
            OutOfRangeValues(m, path, HostedState(m, path));
            return;
        }
        OutOfRangeValues(m, path, std::nullopt);
        std::string folders;
        for (const std::string& f : platform::VstPluginFolders()) folders += (folders.empty() ? "" : ", ") + f;
        out_.push_back(path + ".vst.plugin: module \"" + m.id + "\": the hosted plug-in \"" + Utf8(name) +
                       "\" is neither embedded nor in the VST folders (" + folders +
                       ", one level of sub-folders too); the module will be silent where it is missing");
    }

    // A hosted plug-in's panel keeps to its place: an editor or table larger than the place
    // scrolls in it, but a place smaller than the strip and a scrolled view need cuts them.
    void HostedPlace(const ModuleDescription& m, const std::string& path) {
        if (!m.panel) return;
        const std::int32_t width = (*m.panel)[2] - (*m.panel)[0], height = (*m.panel)[3] - (*m.panel)[1];
        constexpr std::int32_t kWidth = HostedVstPanelGroup::kLeastPlaceWidth;
        constexpr std::int32_t kHeight = HostedVstPanelGroup::kLeastPlaceHeight;
        if (width >= kWidth && height >= kHeight) return;
        out_.push_back(path + ".panel: module \"" + m.id + "\": a place of " + std::to_string(width) + " x " +
                       std::to_string(height) + " is smaller than a hosted plug-in's panel needs (" +
                       std::to_string(kWidth) + " x " + std::to_string(kHeight) +
                       ": its name and program strip, and a view of its editor or table with scroll bars that holds the "
                       "table's first row); it is "
                       "cut at the place's edge: give the place at least that size");
    }

    // A state kept as a chunk takes no parameter values: with "chunks" the values are dropped,
    // and without a "chunk" the plug-in's own presets play.
    void ValuesBesideAChunk(const ModuleDescription& m, const std::string& path) {
        if (!m.vst->chunks || m.vst->values.empty()) return;
        out_.push_back(path + ".vst.values: module \"" + m.id + "\": \"chunks\": true keeps the state as a chunk, " +
                       (m.vst->chunk.empty() ? "and no \"chunk\" is given: the values are not applied and the hosted "
                                               "plug-in's own presets play"
                                             : "the \"chunk\" given: the values are not applied") +
                       "; give \"chunks\": false to apply the values (a plug-in that keeps a chunk takes them one by "
                       "one)");
    }

    // What of the described state the plug-in cannot take; and its editor, which shows on the
    // project's panel. The plug-in's facts, when it loads.
    std::optional<HostedPluginFacts> HostedState(const ModuleDescription& m, const std::string& path) {
        std::string trouble, refusal;
        const std::optional<HostedPluginFacts> facts =
            ProbeHostedPlugin(description_, m.vst->plugin, &trouble, &refusal);
        if (!trouble.empty())
            out_.push_back(path + ".vst.plugin: module \"" + m.id + "\": the hosted plug-in \"" +
                           Utf8(m.vst->plugin) + "\" " + trouble +
                           " when it was loaded to be looked at; the project's plug-in loads it in the host's "
                           "process, so a host that opens the project would go down (or hang) with it");
        if (!refusal.empty())
            out_.push_back(path + ".vst.plugin: module \"" + m.id + "\": the hosted plug-in " + refusal +
                           ", so the module will be silent");
        if (!facts) return facts;
        for (const std::string& problem : PlanHostedState(*m.vst, facts).problems)
            out_.push_back(path + ".vst: module \"" + m.id + "\": " + problem);
        if (facts->has_editor && editor_.empty()) {
            editor_ = path + ".vst.plugin: module \"" + m.id + "\": the hosted plug-in \"" + Utf8(m.vst->plugin) +
                      "\" has an editor";
        }
        return facts;
    }

    // A VST parameter's value is from 0 to 1: a value given outside is written as the nearer
    // end (see PlanHostedState). A value past the plug-in's programs or parameters is not
    // applied at all, which PlanHostedState tells: it is not told of here as well.
    void OutOfRangeValues(const ModuleDescription& m, const std::string& path,
                          const std::optional<HostedPluginFacts>& facts) {
        if (m.vst->chunks) return;
        std::size_t told = 0, more = 0;
        for (std::size_t i = 0; i < m.vst->values.size(); ++i) {
            if (facts && i >= static_cast<std::size_t>(facts->programs)) break;
            for (std::size_t k = 0; k < m.vst->values[i].size(); ++k) {
                if (facts && k >= static_cast<std::size_t>(facts->parameters)) break;
                const float v = m.vst->values[i][k];
                if (v >= 0.0f && v <= 1.0f) continue;
                if (told == 8) {
                    ++more;
                    continue;
                }
                ++told;
                char text[32];
                std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
                out_.push_back(path + ".vst.values[" + std::to_string(i) + "][" + std::to_string(k) +
                               "]: module \"" + m.id + "\": " + text +
                               " is outside 0 to 1, the range of a VST parameter; it is written as " +
                               (v < 0.0f ? "0" : "1"));
            }
        }
        if (more > 0)
            out_.push_back(path + ".vst.values: module \"" + m.id + "\": " + std::to_string(more) +
                           " more values outside 0 to 1, each written as the nearer end");
    }

    // The project's editor is as large as its panel size; without one it takes the extent of
    // the panel (at least 200 x 120) when the editor opens, before a hosted editor on it opens
    // and perhaps grows: that one then scrolls inside.
    void EditorSize() {
        const ProjectSettings& s = description_.settings;
        if (editor_.empty() || (s.panel_width > 0 && s.panel_height > 0)) return;
        out_.push_back(editor_ +
                       ", shown on the project's panel, and the description gives no panel size: the project's "
                       "editor takes the extent of the panel as it is before the plug-in's editor opens (at least "
                       "200 x 120), and a plug-in editor that gives its size only once open scrolls inside it; set "
                       "\"settings\": { \"panel\": { \"width\": .., \"height\": .. } } to the size it needs (and "
                       "the module's \"panel\" place)");
    }

    void Song(const SequencerDescription& s, const std::string& path) {
        if (!s.song) return;
        std::set<std::int32_t> described;
        for (const SequencerPatternDescription& p : s.patterns) described.insert(p.number);
        for (std::size_t i = 0; i < s.song->size(); ++i) {
            const std::int32_t n = (*s.song)[i];
            if (n < 0 || described.count(n) != 0) continue;
            out_.push_back(path + ".sequencer.song[" + std::to_string(i) + "]: pattern " + std::to_string(n) +
                           " is not described in \"patterns\"; it plays as an empty pattern");
        }
    }

    void DataFiles(const ModuleDescription& m, const std::string& path) {
        const Module_Info* type = registry_.FindModule(m.type);
        if (type == nullptr || WritesItsFile(m.type)) return;
        // The audio side reads data files; a GUI pin's file name is a skin image's.
        {
            for (const auto& [id, pin] : type->DspPins()) {
                if (!pin || !pin->IsFilename()) continue;
                std::u16string value = pin->GetValueText();
                bool given = false;
                for (const auto& [name, text] : m.pins)
                    if (name == pin->GetName()) value = text, given = true;
                if (!given) continue;  // the type's own default: nothing the user chose
                DataFile(m, path + ".pins." + Utf8(pin->GetName()), ReadFileName(*type, *pin, value));
            }
        }
    }

    void DataFile(const ModuleDescription& m, const std::string& path, const std::u16string& value) {
        if (value.empty() || IsEmbedded(value)) return;
        const std::string name = Utf8(value);
        if (!name.empty() && name.front() == '/') {
            platform::DiskFile file;
            if (!IsRegularFile(name)) {
                out_.push_back(path + ": module \"" + m.id + "\": the file \"" + name + "\" does not exist");
            } else if (!file.open(name, platform::DiskFile::Mode::read)) {
                out_.push_back(path + ": module \"" + m.id + "\": the file \"" + name + "\" cannot be read");
            } else if (const std::string problem = DataFileProblem(file, value); !problem.empty()) {
                out_.push_back(path + ": module \"" + m.id + "\": \"" + name + "\": " + problem);
            }
            return;
        }
        const std::string beside = (folder_.empty() ? std::string(".") : folder_) + "/" + name;
        out_.push_back(path + ": module \"" + m.id + "\": \"" + name +
                       "\" is not embedded in the project; the plug-in looks for it in <plug-in folder>/<plug-in "
                       "name>/" +
                       (IsRegularFile(beside) ? " (it is beside the description: list it in \"embedded_files\" to "
                                                "carry it in the project)"
                                              : ""));
    }

    // A loop of lines within one container: from a module's output plugs, through other
    // modules (a nested container counts as one), back to itself. A "Feedback Delay" passes
    // nothing on in the same block, so a loop through it is allowed. GUI pins form no loop.
    void Loops(const ContainerDescription& c, const std::string& path) {
        std::map<std::string, const ModuleDescription*> ids;
        for (const ModuleDescription& m : c.modules) ids[m.id] = &m;
        std::map<std::string, std::vector<std::string>> next;
        for (const LineDescription& line : c.lines) {
            auto from = ids.find(line.from.module);
            if (from == ids.end() || ids.count(line.to.module) == 0) continue;
            const ModuleDescription& m = *from->second;
            if (m.type == u"Feedback Delay") continue;
            if (!m.container) {
                const Module_Info* type = registry_.FindModule(m.type);
                if (type == nullptr) continue;
                bool gui = false;
                for (const auto& [id, pin] : type->GuiPins())
                    if (pin && pin->GetName() == line.from.plug) gui = true;
                if (gui) continue;
            }
            next[line.from.module].push_back(line.to.module);
        }
        // Depth first, with a stack of its own: a chain of many thousands of modules is a
        // walk as deep as the chain.
        std::map<std::string, int> state;  // 0 unseen, 1 on the walk, 2 done
        struct Step {
            const std::string* id;
            std::size_t next;  // the index in next[*id] to follow on
        };
        std::vector<Step> walk;
        for (const ModuleDescription& m : c.modules) {
            if (state[m.id] != 0) continue;
            state[m.id] = 1;
            walk.push_back({&m.id, 0});
            while (!walk.empty()) {
                Step& top = walk.back();
                const std::vector<std::string>& after = next[*top.id];
                if (top.next == after.size()) {
                    state[*top.id] = 2;
                    walk.pop_back();
                    continue;
                }
                const std::string& to = after[top.next++];
                const int seen = state[to];
                if (seen == 1) {
                    std::string loop;
                    auto it = std::find_if(walk.begin(), walk.end(), [&](const Step& s) { return *s.id == to; });
                    for (; it != walk.end(); ++it) loop += *it->id + " -> ";
                    out_.push_back(path + ".lines: a feedback loop (" + loop + to +
                                   "): the plug-in refuses to play it; put a \"Feedback Delay\" in the loop");
                    return;  // one loop a container is enough to act on
                }
                if (seen == 0) {
                    state[to] = 1;
                    walk.push_back({&to, 0});
                }
            }
        }
    }

    const ProjectDescription& description_;
    const ModuleFactory& registry_;
    std::string folder_;
    // The embedded files' names, in lower case: the plug-in finds one by its file name,
    // ignoring case.
    std::set<std::u16string> embedded_;
    std::vector<std::string> out_;
    std::string editor_;  // the first hosted plug-in with an editor, as a warning names it
};

}  // namespace

std::vector<std::string> DescriptionWarnings(const ProjectDescription& description, const ModuleFactory& registry,
                                             const std::string& folder) {
    return Warnings(description, registry, folder).Run();
}
