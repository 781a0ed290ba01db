#include "tools/tessaloom-project/ProjectDumper.h"

#include <cstring>
#include <nlohmann/json.hpp>

#include "document/CContainer.h"
#include "document/CLine2.h"
#include "document/ContainerProjectModel.h"
#include "document/IPlug.h"
#include "engine/Module_Info.h"
#include "platform/Resources.h"
#include "platform/Text.h"
#include "platform/archive/CArchive.h"
#include "shell/CTessaLoomDocBase.h"
#include "shell/Scramble.h"

namespace {

constexpr char kProjectResourceType[] = "TL1";
constexpr std::uint32_t kProjectResourceId = 165;

bool IsElf(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 4 && bytes[0] == 0x7F && bytes[1] == 'E' && bytes[2] == 'L' && bytes[3] == 'F';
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
    return {{file_bytes.begin(), file_bytes.end()}, false};
}

namespace {

std::string Utf8(const std::u16string& text) {
    return platform::utf16_to_utf8(text);
}

nlohmann::json PlugJson(IPlug* plug) {
    nlohmann::json j;
    j["name"] = Utf8(plug->GetName());
    j["direction"] = plug->GetDirection() == 0 ? "in" : "out";
    j["datatype"] = plug->GetDatatype();
    if (plug->GetDirection() == 0 && plug->GetDatatype() != 2) j["value"] = Utf8(plug->GetValueText());
    if (plug->IsSpare()) j["spare"] = true;
    return j;
}

std::string ModuleName(CDocOb* object) {
    return object != nullptr ? Utf8(object->GetTitle()) : std::string();
}

nlohmann::json ModuleJson(CUG* module) {
    nlohmann::json j;
    j["name"] = Utf8(module->GetTitle());
    Module_Info* type = module->GetModuleType();
    j["type"] = type != nullptr ? Utf8(type->GetId()) : std::string();
    if (module->GetSkipDspFlag()) j["skip"] = true;
    nlohmann::json plugs = nlohmann::json::array();
    for (int32_t i = 0; i < module->PlugCount(); ++i) plugs.push_back(PlugJson(module->GetPlug(i)));
    j["plugs"] = plugs;
    if (auto* c = dynamic_cast<CContainer*>(module)) {
        nlohmann::json modules = nlohmann::json::array();
        nlohmann::json lines = nlohmann::json::array();
        for (CDocOb* child : c->GetChildren()) {
            if (auto* m = dynamic_cast<CUG*>(child)) {
                modules.push_back(ModuleJson(m));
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
    }
    return j;
}

}  // namespace

std::string DumpProject(const ProjectBytes& project) {
    // The plug-in's own loader reads the project, so the dump shows what the plug-in sees.
    InstallContainerProjectReader();
    CTessaLoomDocBase document(nullptr);
    CArchive archive(std::span<const std::uint8_t>(project.bytes.data(), project.bytes.size()));
    std::string reason;
    try {
        if (!document.LoadHeaderAndRoot(archive)) reason = "the project is newer than this build";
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
    j["root"] = ModuleJson(model->Root());
    if (project_main_container* main = document.FindMainContainer()) j["main"] = Utf8(main->GetName());
    return j.dump(2);
}
