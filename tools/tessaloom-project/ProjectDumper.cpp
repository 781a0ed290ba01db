#include "tools/tessaloom-project/ProjectDumper.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

#include "document/CContainer.h"
#include "document/CLine2.h"
#include "document/CPlug4.h"
#include "document/Ctl_VST_Plugin.h"
#include "document/IPlug.h"
#include "document/PlugDescriptionDecorator.h"
#include "document/Scramble.h"
#include "document/imbedded_file.h"
#include "modulepanels/CPattSeq.h"
#include "panel/SkinInfo.h"
#include "panel/SkinList.h"
#include "params/CPatchManager.h"
#include "params/FieldTypes.h"
#include "params/PatchParameter_base.h"
#include "params/parameter_field_bytes.h"
#include "platform/Path.h"
#include "platform/Resources.h"
#include "platform/Text.h"
#include "platform/archive/CArchive.h"
#include "registry/ModuleFactory.h"
#include "registry/Module_Info.h"
#include "shell/CTessaLoomDocBase.h"
#include "shell/ContainerProjectModel.h"
#include "tools/common/OutputFile.h"

namespace {

constexpr char kProjectResourceType[] = "TL1";
constexpr std::uint32_t kProjectResourceId = 165;

bool IsElf(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 4 && bytes[0] == 0x7F && bytes[1] == 'E' && bytes[2] == 'L' && bytes[3] == 'F';
}

// File versions run to six digits; ten times the newest is far past any.
constexpr std::int32_t kFarPastAnyFileVersion = 10 * CTessaLoomDocBase::kRuntimeFileVersion;

// What a file that is not a project seems to be, from its first bytes, for the message that
// refuses it (" (a WAV file)"), or nothing.
std::string FileKindHint(std::span<const std::uint8_t> bytes) {
    auto starts = [&bytes](std::size_t at, const char* magic) {
        const std::size_t n = std::strlen(magic);
        return bytes.size() >= at + n && std::memcmp(bytes.data() + at, magic, n) == 0;
    };
    if (starts(0, "RIFF") && starts(8, "WAVE")) return " (a WAV file)";
    if (starts(0, "RIFF") && starts(8, "sfbk")) return " (a SoundFont)";
    if (starts(0, "MThd")) return " (a MIDI file)";
    if (starts(0, "\x89PNG")) return " (a PNG image)";
    return {};
}

}  // namespace

ProjectBytes ExtractProject(std::span<const std::uint8_t> file_bytes) {
    std::string why;
    if (auto table = platform::ResourceTable::parse(file_bytes, &why)) {
        auto entry = table->find(kProjectResourceType, kProjectResourceId);
        if (!entry)
            throw DumpError("the file has a resource table but no project in it (resource \"TL1\" 165)");
        ProjectBytes out{{entry->begin(), entry->end()}, true};
        UnscrambleProjectData(out.bytes.data(), out.bytes.size());
        return out;
    }
    if (IsElf(file_bytes)) throw DumpError("a shared object without a project (" + why + ")");
    if (file_bytes.size() < 4)
        throw DumpError("too short to be a project (" + std::to_string(file_bytes.size()) + " bytes)");
    // A project starts with its file version, a positive number; one far past any version
    // TessaLoom has written is the start of some other file, not a newer project.
    std::int32_t version = 0;
    std::memcpy(&version, file_bytes.data(), sizeof version);
    if (version <= 0 || version >= kFarPastAnyFileVersion)
        throw DumpError(std::string("not a project file nor a plug-in carrying one") + FileKindHint(file_bytes));
    return {{file_bytes.begin(), file_bytes.end()}, false};
}

namespace {

std::string Utf8(const std::u16string& text) {
    return platform::utf16_to_utf8(text);
}

// The value an output plug carries in the project (a GUI module's "Multiply by", "Decimal
// Places", a shaper's curve...): its stored default, found in its description chain.
Plug_decorator_default* StoredOutputValue(IPlug* plug) {
    auto* p4 = dynamic_cast<CPlug4*>(plug);
    int links = 0;
    for (IPlugDescriptionDecorator* d = p4 != nullptr ? p4->GetChainHead() : nullptr; d != nullptr && links < 64;
         d = d->GetNext(), ++links)
        if (auto* stored = dynamic_cast<Plug_decorator_default*>(d)) return stored;
    return nullptr;
}

nlohmann::json PlugJson(IPlug* plug) {
    nlohmann::json j;
    j["name"] = Utf8(plug->GetName());
    j["direction"] = plug->GetDirection() == 0 ? "in" : "out";
    j["datatype"] = plug->GetDatatype();
    if (plug->GetDirection() == 0 && plug->GetDatatype() != 2) j["value"] = Utf8(plug->GetValueText());
    if (plug->GetDirection() != 0)
        if (Plug_decorator_default* stored = StoredOutputValue(plug)) j["value"] = Utf8(stored->GetValueText(plug));
    if (plug->IsSpare()) j["spare"] = true;
    return j;
}

std::string ModuleName(CDocOb* object) {
    return object != nullptr ? Utf8(object->GetTitle()) : std::string();
}

// A stored parameter value as text (the program's value of voice 0).
std::string StoredValueText(PatchParameter_base& parameter, int32_t program) {
    void* block = parameter.GetField(FT_VALUE, 0, program);
    const int32_t size = parameter.GetFieldSize(FT_VALUE, 0, program);
    std::string text;
    if (block != nullptr && size > 0) {
        switch (parameter.GetDatatype()) {
            case 6:
                if (size == 4) {
                    float v = 0.0f;
                    std::memcpy(&v, block, 4);
                    text = platform::format("%g", static_cast<double>(v));
                }
                break;
            case 0:
            case 8:
                if (size == 4) {
                    int32_t v = 0;
                    std::memcpy(&v, block, 4);
                    text = std::to_string(v);
                }
                break;
            case 4:
                text = *static_cast<const uint8_t*>(block) != 0 ? "1" : "0";
                break;
            case 1:
                text = Utf8(parameter_field_bytes::text_of(block, size));
                break;
            default:
                text = std::to_string(size) + " bytes";
                break;
        }
    }
    std::free(block);
    return text;
}

// A container's own patch manager: program names and, per parameter, its module, whether the
// host sees it, and the value of each of the first `programs` programs.
nlohmann::json PatchManagerJson(CPatchManager& manager, int32_t programs) {
    nlohmann::json j;
    nlohmann::json names = nlohmann::json::array();
    for (int32_t p = 0; p < programs; ++p) names.push_back(Utf8(manager.GetProgramName(p)));
    j["programs"] = names;
    nlohmann::json parameters = nlohmann::json::array();
    for (const auto& [owner, parameter] : manager.GetParameters()) {
        nlohmann::json pj;
        pj["name"] = Utf8(parameter->GetName());
        auto* module = dynamic_cast<CDocOb*>(owner);
        pj["module"] = module != nullptr ? Utf8(module->GetTitle()) : std::string();
        pj["host"] = !parameter->IsPrivate();
        nlohmann::json values = nlohmann::json::array();
        const int32_t stored = parameter->IsIgnoringProgramChange() ? 1 : programs;
        for (int32_t p = 0; p < stored; ++p) values.push_back(StoredValueText(*parameter, p));
        pj["values"] = values;
        parameters.push_back(pj);
    }
    j["parameters"] = parameters;
    return j;
}

// A drum step word as the rows it sounds (abbreviations), or the word itself when it has bits
// that belong to no row.
nlohmann::json DrumStepJson(uint32_t word) {
    if ((word >> CDrumSeq::kRows) != 0) return word;
    nlohmann::json rows = nlohmann::json::array();
    for (int32_t r = 0; r < CDrumSeq::kRows; ++r)
        if (word & (1u << r)) rows.push_back(Utf8(CDrumSeq::kDrumRows[r].abbreviation));
    return rows;
}

nlohmann::json StepJson(const seq_step& step) {
    if (step.note < 0) return nullptr;
    nlohmann::json j = {{"note", step.note}, {"velocity", step.velocity}};
    if (step.tie) j["tie"] = true;
    if (step.modulation != 0) j["modulation"] = step.modulation;
    return j;
}

// A pattern sequencer's song, tempo and patterns in the description's form; only the patterns
// that differ from the module's defaults are listed.
nlohmann::json SequencerJson(const CPattSeq& seq) {
    const auto* drum = dynamic_cast<const CDrumSeq*>(&seq);
    const auto* steps = dynamic_cast<const CStepSeq2*>(&seq);
    const CDrumSeq drum_defaults;
    const CStepSeq2 step_defaults;
    nlohmann::json j;
    j["tempo"] = seq.GetTempo();
    j["song_mode"] = seq.GetSongMode();
    // The song as it plays: from entry 1 (entry 0 is the pattern shown when it restarts).
    nlohmann::json song = nlohmann::json::array();
    for (std::size_t i = 1; i < seq.Song().size() && seq.Song()[i] >= 0; ++i) song.push_back(seq.Song()[i]);
    j["song"] = song;
    j["current_pattern"] = seq.GetCurrentPattern();
    nlohmann::json patterns = nlohmann::json::array();
    for (int32_t p = 0; p < CPattSeq::kPatterns; ++p) {
        const int32_t length = seq.GetPatternLength(p);
        bool same = length == (drum ? drum_defaults : static_cast<const CPattSeq&>(step_defaults)).GetPatternLength(p);
        nlohmann::json list = nlohmann::json::array();
        for (int32_t s = 0; s < length; ++s) {
            if (drum != nullptr) {
                same = same && drum->GetStepWord(p, s) == drum_defaults.GetStepWord(p, s);
                list.push_back(DrumStepJson(drum->GetStepWord(p, s)));
            } else if (steps != nullptr) {
                const seq_step& a = steps->GetStep(p, s);
                const seq_step& b = step_defaults.GetStep(p, s);
                same = same && a.note == b.note && a.velocity == b.velocity && a.modulation == b.modulation &&
                       a.tie == b.tie;
                list.push_back(StepJson(a));
            }
        }
        if (!same) patterns.push_back({{"number", p}, {"steps", list}});
    }
    j["patterns"] = patterns;
    return j;
}

// A hosted plug-in's state in the description's "vst" form, as the module holds it: the
// plug-in's own when it loaded here (what the project's state came to on it), else the record.
nlohmann::json HostedJson(Ctl_VST_Plugin& module) {
    const VstPluginRecordFields f = module.HostedState();
    nlohmann::json j;
    j["plugin"] = Utf8(f.plugin_file);
    j["loaded"] = module.IsPluginLoaded();
    j["unique_id"] = f.unique_id;
    j["chunks"] = f.chunks;
    j["parameter_count"] = f.parameter_count;
    j["current_program"] = f.current_program;
    nlohmann::json names = nlohmann::json::array();
    for (const std::u16string& name : f.program_names) names.push_back(Utf8(name));
    j["program_names"] = names;
    if (f.chunks) {
        j["chunk_bytes"] = f.chunk.size();
    } else {
        nlohmann::json values = nlohmann::json::array();
        for (const std::vector<float>& program : f.values) {
            nlohmann::json row = nlohmann::json::array();
            for (float v : program) row.push_back(std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(nullptr));
            values.push_back(row);
        }
        j["values"] = values;
    }
    j["controllers"] = f.controller_ids;
    return j;
}

nlohmann::json ModuleJson(CUG* module, int32_t programs) {
    nlohmann::json j;
    j["name"] = Utf8(module->GetTitle());
    Module_Info* type = module->GetModuleType();
    j["type"] = type != nullptr ? Utf8(type->GetId()) : std::string();
    if (module->GetSkipDspFlag()) j["skip"] = true;
    nlohmann::json plugs = nlohmann::json::array();
    for (int32_t i = 0; i < module->PlugCount(); ++i) plugs.push_back(PlugJson(module->GetPlug(i)));
    j["plugs"] = plugs;
    if (auto* seq = dynamic_cast<CPattSeq*>(module)) j["sequencer"] = SequencerJson(*seq);
    if (auto* vst = dynamic_cast<Ctl_VST_Plugin*>(module)) j["vst"] = HostedJson(*vst);
    // The rectangle on the control panel, as the panel views read it.
    DocRect panel;
    module->GetViewRect(panel, view_kind::panel);
    if (panel.right != panel.left || panel.bottom != panel.top)
        j["panel"] = {{"x", panel.left}, {"y", panel.top}, {"width", panel.right - panel.left},
                      {"height", panel.bottom - panel.top}};
    if (auto* c = dynamic_cast<CContainer*>(module)) {
        nlohmann::json modules = nlohmann::json::array();
        nlohmann::json lines = nlohmann::json::array();
        for (CDocOb* child : c->GetChildren()) {
            if (auto* m = dynamic_cast<CUG*>(child)) {
                modules.push_back(ModuleJson(m, programs));
            } else if (auto* line = dynamic_cast<CLine2*>(child)) {
                IPlug* from = line->GetOutputEnd();
                IPlug* to = line->GetInputEnd();
                auto end = [](IPlug* p) {
                    if (p == nullptr) return std::string("?");
                    CDocOb* owner = p->GetOwner() != nullptr ? &p->GetOwner()->GetOwnerObject() : nullptr;
                    return ModuleName(owner) + ":" + Utf8(p->GetName());
                };
                lines.push_back({{"from", end(from)}, {"to", end(to)}});
            }
        }
        j["modules"] = modules;
        j["lines"] = lines;
        j["controls_on_parent"] = c->GetControlsOnParent();
        j["skin"] = Utf8(c->GetSkinName());
        if (CPatchManager* manager = c->GetOwnPatchManager())
            j["patch"] = PatchManagerJson(*manager, programs);
    }
    return j;
}

// The hosted plug-ins among a project's embedded files, written into `folder` and offered to
// the module registry as the plug-in offers those it writes into its own folder; a "VST
// Plugin" module then loads its plug-in from there. Other files stay unwritten.
void WriteEmbeddedPlugins(const std::vector<imbedded_file*>& files, const std::string& folder) {
    ModuleFactory& registry = ModuleFactory::Instance();
    for (const imbedded_file* f : files) {
        const std::u16string name = f->GetFileName();
        const std::u16string lower = platform::to_lower(name);
        const bool hosted = lower.ends_with(u".so") || lower.ends_with(u".dll");
        if (!hosted || !f->HasWritableName() || f->GetLength() == 0) continue;
        const std::u16string written = f->WriteToFolder(platform::utf8_to_utf16(folder), 1);
        if (written.empty() || !f->MatchesFile(platform::to_native_path(written))) continue;
        registry.NoteWrittenModuleFile(written);
        registry.ScanPluginFile(u"", name, written);
    }
}

}  // namespace

EmbeddedPluginFolder::EmbeddedPluginFolder() {
    const char* tmp = std::getenv("TMPDIR");
    path_ = OutputFile::MakeScratchFolder(std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/plugins");
}

EmbeddedPluginFolder::~EmbeddedPluginFolder() {
    if (!path_.empty()) OutputFile::RemoveScratchFolder(path_);
}

std::string DumpProject(const ProjectBytes& project, const std::string& plugin_folder) {
    // The plug-in's own loader reads the project, so the dump shows what the plug-in sees.
    InstallContainerProjectReader();
    CTessaLoomDocBase document(nullptr);
    if (!plugin_folder.empty())
        document.SetEmbeddedFilesTaker(
            [&plugin_folder](std::vector<imbedded_file*>& files) { WriteEmbeddedPlugins(files, plugin_folder); });
    CArchive archive(std::span<const std::uint8_t>(project.bytes.data(), project.bytes.size()));
    std::string reason;
    try {
        if (!document.LoadHeaderAndRoot(archive)) {
            std::int32_t version = 0;
            if (project.bytes.size() >= sizeof version) std::memcpy(&version, project.bytes.data(), sizeof version);
            reason = "the project's file version " + std::to_string(version) + " is newer than this build's (" +
                     std::to_string(CTessaLoomDocBase::kRuntimeFileVersion) + ")";
        }
    } catch (const std::exception& e) {
        reason = e.what();
    }
    if (!reason.empty()) {
        archive.ReleaseUnclaimedObjects();
        throw DumpError("the project cannot be loaded (" + reason + ")");
    }
    auto* model = dynamic_cast<ContainerProjectModel*>(document.Root());
    if (model == nullptr || model->Root() == nullptr) throw DumpError("the project has no root container");
    nlohmann::json j;
    j["settings"] = {{"file_version", document.FileVersion()},
                     {"unique_id", Utf8(document.UniqueIdText())},
                     {"flag_word", document.FlagWord()},
                     {"program_count", document.ProgramCount()},
                     {"accepts_mono", document.AcceptsMono()},
                     {"vendor", Utf8(document.VendorText())},
                     {"about", Utf8(document.AboutText())},
                     {"panel", {{"width", document.PanelWidth()}, {"height", document.PanelHeight()}}}};
    j["from_plugin"] = project.from_plugin;
    // The skins the project carries (the list is the process's: this tool loads one project).
    nlohmann::json skins = nlohmann::json::array();
    {
        SkinList& list = SkinList::Instance();
        std::lock_guard<std::recursive_mutex> lock(list.Mutex());
        for (std::size_t i = 0; i < list.SkinCount(); ++i) {
            SkinInfo* skin = list.SkinAt(i);
            nlohmann::json images = nlohmann::json::array();
            for (CAnimBitmap* image : skin->Images()) images.push_back(Utf8(image->Name()));
            skins.push_back({{"name", Utf8(skin->Name())}, {"images", images}, {"fonts", skin->Fonts().size()}});
        }
    }
    j["skins"] = skins;
    j["root"] = ModuleJson(model->Root(), std::max(1, document.ProgramCount()));
    if (project_main_container* main = document.FindMainContainer()) j["main"] = Utf8(main->GetName());
    return j.dump(2);
}
