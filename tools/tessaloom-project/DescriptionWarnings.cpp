#include "tools/tessaloom-project/DescriptionWarnings.h"

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "document/StoredTextLimit.h"
#include "platform/Text.h"
#include "platform/VstPluginFolders.h"
#include "registry/InterfaceObject.h"
#include "registry/ModuleFactory.h"
#include "registry/Module_Info.h"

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
            embedded_.insert(f.name);
            embedded_.insert(FileNameOf(f.name));
        }
    }

    std::vector<std::string> Run() {
        Container(description_.main, "main");
        return std::move(out_);
    }

private:
    void Container(const ContainerDescription& c, const std::string& path) {
        LongTexts(c.pins, path);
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
        }
        Loops(c, path);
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
        const std::u16string& name = m.vst->plugin;
        if (name.empty() || embedded_.count(name) != 0) return;
        if (!platform::FindPluginInVstFolders(name).empty()) return;
        std::string folders;
        for (const std::string& f : platform::VstPluginFolders()) folders += (folders.empty() ? "" : ", ") + f;
        out_.push_back(path + ".vst.plugin: module \"" + m.id + "\": the hosted plug-in \"" + Utf8(name) +
                       "\" is neither embedded nor in the VST folders (" + folders +
                       ", one level of sub-folders too); the module will be silent where it is missing");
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
                DataFile(m, path + ".pins." + Utf8(pin->GetName()), value);
            }
        }
    }

    void DataFile(const ModuleDescription& m, const std::string& path, const std::u16string& value) {
        if (value.empty() || embedded_.count(value) != 0 || embedded_.count(FileNameOf(value)) != 0) return;
        const std::string name = Utf8(value);
        if (!name.empty() && name.front() == '/') {
            if (!IsRegularFile(name))
                out_.push_back(path + ": module \"" + m.id + "\": the file \"" + name + "\" does not exist");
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
        std::map<std::string, int> state;  // 0 unseen, 1 on the walk, 2 done
        std::vector<std::string> walk;
        std::function<bool(const std::string&)> visit = [&](const std::string& id) {
            state[id] = 1;
            walk.push_back(id);
            for (const std::string& to : next[id]) {
                if (state[to] == 1) {
                    std::string loop;
                    for (auto it = std::find(walk.begin(), walk.end(), to); it != walk.end(); ++it) loop += *it + " -> ";
                    out_.push_back(path + ".lines: a feedback loop (" + loop + to +
                                   "): the plug-in refuses to play it; put a \"Feedback Delay\" in the loop");
                    return true;
                }
                if (state[to] == 0 && visit(to)) return true;
            }
            walk.pop_back();
            state[id] = 2;
            return false;
        };
        for (const ModuleDescription& m : c.modules) {
            if (state[m.id] != 0) continue;
            walk.clear();
            if (visit(m.id)) return;  // one loop a container is enough to act on
        }
    }

    const ProjectDescription& description_;
    const ModuleFactory& registry_;
    std::string folder_;
    std::set<std::u16string> embedded_;
    std::vector<std::string> out_;
};

}  // namespace

std::vector<std::string> DescriptionWarnings(const ProjectDescription& description, const ModuleFactory& registry,
                                             const std::string& folder) {
    return Warnings(description, registry, folder).Run();
}
