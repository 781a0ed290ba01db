#include "tools/tessaloom-project/ProjectCompiler.h"

#include "document/ProjectWriter.h"
#include "engine/ModuleFactory.h"
#include "engine/Module_Info.h"
#include "platform/Text.h"

namespace {

std::string Utf8(const std::u16string& text) {
    return platform::utf16_to_utf8(text);
}

bool TypeHasPin(const Module_Info& type, const std::u16string& name) {
    for (const auto* map : {&type.GuiPins(), &type.DspPins()})
        for (const auto& [id, pin] : *map)
            if (pin && pin->GetName() == name) return true;
    return false;
}

void CheckContainer(const ContainerDescription& c, const std::string& path, const ModuleFactory& registry) {
    const Module_Info* container_type = registry.FindModule(u"Container");
    if (!container_type) throw DescriptionError(path, "this build has no \"Container\" module type");
    for (const auto& [name, value] : c.pins)
        if (!TypeHasPin(*container_type, name))
            throw DescriptionError(path + ".pins." + Utf8(name), "a container has no pin of this name");
    for (std::size_t i = 0; i < c.modules.size(); ++i) {
        const ModuleDescription& m = c.modules[i];
        const std::string mpath = path + ".modules[" + std::to_string(i) + "]";
        if (m.container) {
            CheckContainer(*m.container, mpath + ".container", registry);
            continue;
        }
        const Module_Info* type = registry.FindModule(m.type);
        if (!type)
            throw DescriptionError(mpath + ".type", "no module type \"" + Utf8(m.type) + "\" in this build");
        for (const auto& [name, value] : m.pins)
            if (!TypeHasPin(*type, name))
                throw DescriptionError(mpath + ".pins." + Utf8(name),
                                       "module type \"" + Utf8(m.type) + "\" has no pin of this name");
    }
}

// --- One function per record type. Each calls the writer its document class provides. ---

ProjectHeader HeaderOf(const ProjectSettings& s) {
    ProjectHeader h;
    h.file_version = s.file_version;
    h.unique_id = s.unique_id;
    h.accepts_mono = s.accepts_mono;
    h.about_text = s.about;
    h.panel_width = s.panel_width;
    h.panel_height = s.panel_height;
    h.flag_word = s.FlagWord();
    h.program_count = s.program_count;
    h.vendor_text = s.vendor;
    h.product_text = s.product;
    return h;
}

// Container records (the root, the main container and nested ones): their modules, lines,
// patch parameters and programs, and the container's IO plugs.
[[noreturn]] void WriteContainerRecord(ProjectWriter&, const ContainerDescription&, const ModuleFactory&) {
    throw RecordWriterMissing("container (CContainer)");
}

}  // namespace

std::vector<RecordWriterState> ProjectRecordWriters() {
    return {
        {"project header", true},
        {"module type (Module_Info)", true},
        {"pin description (InterfaceObject)", true},
        {"container (CContainer)", false},
        {"module (CUG)", false},
        {"plug (CPlug4, CPlugIO4)", false},
        {"line (CLine2)", false},
        {"patch parameters and programs (CPatchManager)", false},
    };
}

void CheckAgainstRegistry(const ProjectDescription& description, const ModuleFactory& registry) {
    CheckContainer(description.main, "main", registry);
}

std::vector<std::uint8_t> CompileProject(const ProjectDescription& description, const ModuleFactory& registry,
                                         bool scrambled) {
    CheckAgainstRegistry(description, registry);
    ProjectWriter writer;
    writer.WriteHeader(HeaderOf(description.settings));
    // The root container holds the main container as its only child.
    ContainerDescription root;
    root.name = u"Root";
    ModuleDescription main;
    main.id = "main";
    main.type = u"Container";
    main.container = std::make_shared<ContainerDescription>(description.main);
    root.modules.push_back(main);
    WriteContainerRecord(writer, root, registry);
    // The module database: the built-in types need no entry (the loader drops stored types
    // whose id is registered); module plug-in types are not described by descriptions yet.
    writer.WriteTrailer();
    return scrambled ? writer.TakeScrambledBytes() : writer.TakeBytes();
}
