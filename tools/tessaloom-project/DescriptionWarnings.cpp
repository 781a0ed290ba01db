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
        Container(description_.main, "main");
        EditorSize();
        return std::move(out_);
    }

private:
    bool IsEmbedded(const std::u16string& name) const {
        return embedded_.count(platform::to_lower(FileNameOf(name))) != 0;
    }

    void Container(const ContainerDescription& c, const std::string& path) {
        LongTexts(c.pins, path);
        Programs(c, path);
        SameLines(c, path);
        for (std::size_t i = 0; i < c.modules.size(); ++i) {
            const ModuleDescription& m = c.modules[i];
            const std::string mpath = path + ".modules[" + std::to_string(i) + "]";
            LongTexts(m.pins, mpath);
            if (m.container) {
                Container(*m.container, mpath + ".container");
                continue;
            }
            if (m.vst) HostedPlugin(m, mpath);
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

    // Programs past the plug-in's program count: the host sees only that many.
    void Programs(const ContainerDescription& c, const std::string& path) {
        const auto count = static_cast<std::size_t>(std::max(description_.settings.program_count, 1));
        if (c.programs.size() <= count) return;
        out_.push_back(path + ".programs: " + std::to_string(c.programs.size()) +
                       " programs, but \"settings\": { \"program_count\": " + std::to_string(count) +
                       " } (16 when not given): the host sees " + std::to_string(count) +
                       " and the programs past " + std::to_string(count) + " are out of its reach; give " +
                       "\"program_count\": " + std::to_string(c.programs.size()));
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
        OutOfRangeValues(m, path);
        const std::u16string& name = m.vst->plugin;
        if (name.empty()) return;
        if (IsEmbedded(name) || !platform::FindPluginInVstFolders(name).empty()) {
            HostedState(m, path);
            return;
        }
        std::string folders;
        for (const std::string& f : platform::VstPluginFolders()) folders += (folders.empty() ? "" : ", ") + f;
        out_.push_back(path + ".vst.plugin: module \"" + m.id + "\": the hosted plug-in \"" + Utf8(name) +
                       "\" is neither embedded nor in the VST folders (" + folders +
                       ", one level of sub-folders too); the module will be silent where it is missing");
    }

    // What of the described state the plug-in cannot take; and its editor, which shows on the
    // project's panel.
    void HostedState(const ModuleDescription& m, const std::string& path) {
        std::string trouble;
        const std::optional<HostedPluginFacts> facts = ProbeHostedPlugin(description_, m.vst->plugin, &trouble);
        if (!trouble.empty())
            out_.push_back(path + ".vst.plugin: module \"" + m.id + "\": the hosted plug-in \"" +
                           Utf8(m.vst->plugin) + "\" " + trouble +
                           " when it was loaded to be looked at; the project's plug-in loads it in the host's "
                           "process, so a host that opens the project would go down (or hang) with it");
        if (!facts) return;
        for (const std::string& problem : PlanHostedState(*m.vst, facts).problems)
            out_.push_back(path + ".vst: module \"" + m.id + "\": " + problem);
        if (facts->has_editor && editor_.empty()) {
            editor_ = path + ".vst.plugin: module \"" + m.id + "\": the hosted plug-in \"" + Utf8(m.vst->plugin) +
                      "\" has an editor";
        }
    }

    // A VST parameter's value is from 0 to 1: a value given outside is written as the nearer
    // end (see PlanHostedState).
    void OutOfRangeValues(const ModuleDescription& m, const std::string& path) {
        if (m.vst->chunks) return;
        std::size_t told = 0, more = 0;
        for (std::size_t i = 0; i < m.vst->values.size(); ++i) {
            for (std::size_t k = 0; k < m.vst->values[i].size(); ++k) {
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
                // A name without an extension is opened with the pin's default one ("sf2"), as
                // the module opens it.
                if (!value.empty() && LowerCaseFileExtension(FileNameOf(value)).empty() &&
                    !pin->GetMetadata().empty() && pin->GetMetadata().find(u',') == std::u16string::npos)
                    value += u"." + pin->GetMetadata();
                DataFile(m, path + ".pins." + Utf8(pin->GetName()), value);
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
