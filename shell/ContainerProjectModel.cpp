#include <algorithm>
#include "shell/ContainerProjectModel.h"

#include <mutex>
#include <stdexcept>
#include <unordered_set>
#include <vector>

#include "document/CContainer.h"
#include "document/CControl.h"
#include "document/CLine2.h"
#include "document/CPlugIO4.h"
#include "document/CUG.h"
#include "document/DocumentClasses.h"
#include "document/IPlug.h"
#include "document/LoadedPlugCheck.h"
#include "engine/BuildMasterScope.h"
#include "engine/HandleRegistry.h"
#include "engine/TlException.h"
#include "engine/ug_base.h"
#include "engine/ug_container.h"
#include "modulepanels/ModulePanelClasses.h"
#include "modules/control/ug_vst_in.h"
#include "modules/control/ug_vst_out.h"
#include "panel/PanelControlClasses.h"
#include "panel/SkinClasses.h"
#include "params/CPatchManager.h"
#include "params/FieldTypes.h"
#include "params/PatchParameter_base.h"
#include "params/vst_parameter.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "platform/archive/CArchive.h"
#include "registry/ModuleFactory.h"
#include "shell/CTessaLoomDocBase.h"

namespace {

// How far the feedback message walks downstream to find a module the user can see.
constexpr int kFeedbackSearchSteps = 4;

// The document object that names a DSP module in the feedback message.
CUG* DocumentOf(ug_base* module) {
    if (module == nullptr) return nullptr;
    if (module->document_object == nullptr) {
        ug_container* c = module->GetParentContainer();
        if (c != nullptr && c->parameter_setter == module && c->patch_automator != nullptr &&
            c->patch_automator->document_object != nullptr)
            return c->patch_automator->document_object;
    }
    for (int step = 0; module != nullptr && step <= kFeedbackSearchSteps; ++step) {
        if (module->document_object != nullptr) return module->document_object;
        module = module->GetFirstFedModule();
    }
    return nullptr;
}

std::u16string ParentTitle(CUG* module) {
    CDocOb* parent = module->GetParent();
    return parent != nullptr ? parent->GetTitle() : std::u16string();
}

// The position, among the engine plugs of the DSP module made for the parameter's module, of
// the plug that carries the parameter's value; `feeds` tells whether that plug is an output
// (the module produces the value). -1: the module has no such plug.
int32_t AudioPlugIndex(const PatchParameter_base& parameter, bool* feeds) {
    if (feeds != nullptr) *feeds = false;
    auto* module = dynamic_cast<CUG*>(parameter.GetOwner());
    if (module == nullptr) return -1;
    for (int32_t i = 0; i < module->PlugCount(); ++i) {
        IPlug* plug = module->GetPlug(i);
        if (!plug->IsParameter() || plug->GetParameterId() != parameter.GetParameterId() ||
            plug->GetParameterField() != FT_VALUE)
            continue;
        const int32_t index = module->DspPlugIndex(plug);
        if (index < 0) continue;  // a panel-side pin
        // A plug that is both a panel value and an engine plug ("shape" of the wave shapers)
        // has the opposite direction on the engine side: the panel's document produces the
        // value and the engine module takes it.
        if (feeds != nullptr) *feeds = (plug->GetDirection() == DR_OUT) != plug->IsGuiAndDsp();
        return index;
    }
    return -1;
}

// One VST entry per public parameter of the main container's manager, in handle order.
void CollectVstParameters(CContainer* main, std::vector<vst_parameter*>& list) {
    CPatchManager* manager = main != nullptr ? main->GetPatchManager() : nullptr;
    if (manager == nullptr) return;
    std::vector<PatchParameter_base*> parameters;
    for (const auto& [module, parameter] : manager->GetParameters()) parameters.push_back(parameter);
    // The manager's map is ordered by the modules' addresses, which differ between instances;
    // in handle order, host parameters of one name keep their indices in every instance.
    std::stable_sort(parameters.begin(), parameters.end(),
                     [](const PatchParameter_base* a, const PatchParameter_base* b) {
                         return a->GetHandle() < b->GetHandle();
                     });
    std::vector<std::unique_ptr<vst_parameter>> entries;
    append_vst_parameters(parameters, entries);
    list.reserve(list.size() + entries.size());
    for (auto& entry : entries) list.push_back(entry.release());
}

// Refuses a tree that lists a container inside itself (directly or through others) or one
// object twice, as a damaged project. The repeated listings are taken out first, so that the
// caller can delete the tree as usual.
void RefuseRepeatedChildren(CContainer& root) {
    if (root.DetachRepeatedChildren() != 0)
        throw DocumentFormatError("a container holds itself, directly or through other containers");
}

// Parameters may name as owner only modules of the tree: anything else a damaged project names
// is an object no container claimed, which the archive deletes when the load ends.
void DropStrayParameters(CContainer& root) {
    std::vector<CContainer*> containers;
    std::vector<CContainer*> pending{&root};  // iterative: nesting depth comes from the file
    while (!pending.empty()) {
        CContainer* c = pending.back();
        pending.pop_back();
        containers.push_back(c);
        for (CDocOb* child : c->GetChildren())
            if (auto* inner = child->AsContainer()) pending.push_back(inner);
    }
    // Only managers that hold parameters have owners to check; a project without any needs no
    // list of its modules.
    std::vector<CPatchManager*> managers;
    for (CContainer* c : containers) {
        CPatchManager* manager = c->GetOwnPatchManager();
        if (manager != nullptr && !manager->GetParameters().empty()) managers.push_back(manager);
    }
    if (managers.empty()) return;
    std::unordered_set<const patch_module_link*> modules;
    for (CContainer* c : containers) {
        modules.insert(static_cast<CUG*>(c));
        for (CUG* m : c->ChildModules()) modules.insert(m);
    }
    for (CPatchManager* manager : managers) manager->RemoveParametersOwnedOutside(modules);
}

// The objects of the tree, containers included (iterative: nesting depth comes from the file).
std::size_t CountTreeObjects(CContainer& root) {
    std::size_t count = 1;
    std::vector<CContainer*> pending{&root};
    while (!pending.empty()) {
        CContainer* c = pending.back();
        pending.pop_back();
        count += c->GetChildren().size();
        for (CDocOb* child : c->GetChildren())
            if (auto* inner = child->AsContainer()) pending.push_back(inner);
    }
    return count;
}

// Modules whose stored type no registry knows (a type id changed by hand, the type of a module
// file that could not be written) are never built: they stay silent and what they feed gets
// nothing from them. The user hears of them once a load, each named with its type.
void TellModulesOfUnknownTypes(CContainer& root) {
    constexpr std::size_t kNamedAtMost = 20;
    std::vector<std::u16string> named;
    std::size_t count = 0;
    std::vector<CContainer*> pending{&root};  // iterative: nesting depth comes from the file
    while (!pending.empty()) {
        CContainer* c = pending.back();
        pending.pop_back();
        for (CDocOb* child : c->GetChildren()) {
            if (auto* inner = child->AsContainer()) pending.push_back(inner);
            CUG* module = child->AsModule();
            if (module == nullptr || module->GetModuleType() != nullptr || module->GetArchivedTypeId().empty())
                continue;
            if (++count > kNamedAtMost) continue;
            const std::u16string title = module->GetTitle();
            named.push_back(u"\"" + (title.empty() ? module->GetArchivedTypeId() : title) + u"\" (type \"" +
                            module->GetArchivedTypeId() + u"\")");
        }
    }
    if (count == 0) return;
    std::u16string list;
    for (const std::u16string& n : named) list += (list.empty() ? u"" : u", ") + n;
    if (count > named.size()) list += platform::utf8_to_utf16(", and " + std::to_string(count - named.size()) + " more");
    platform::message_box(
        count == 1 ? u"The module " + list +
                         u" cannot be built: its type is not one this plug-in knows. It stays silent, and the "
                         u"modules it feeds get nothing from it."
                   : u"These modules cannot be built: their types are not ones this plug-in knows. They stay silent, "
                     u"and the modules they feed get nothing from them: " + list + u".",
        platform::MB_OK | platform::MB_ICONWARNING);
}

void ClearConnectedPlugsBelow(CContainer* container) {
    if (CPatchManager* manager = container->GetOwnPatchManager()) manager->ClearConnectedPlugs();
    for (CUG* m : container->ChildModules())
        if (auto* c = m->AsContainer()) ClearConnectedPlugsBelow(c);
}

}  // namespace

// ---- The main container ----

std::u16string ContainerMainContainer::GetName() {
    return container_->GetTitle();
}

bool ContainerMainContainer::HasMidiInputPlug() {
    return container_->FindMidiInputPlug() != nullptr;
}

bool ContainerMainContainer::HasMidiOutputPlug() {
    return container_->FindMidiOutputPlug() != nullptr;
}

int32_t ContainerMainContainer::CountAudioPlugs(int32_t direction) {
    return container_->CountAudioPlugs(direction);
}

bool ContainerMainContainer::GetAudioOutputName(int32_t index, std::u16string& name) {
    if (index < 0) return false;
    int32_t n = 0;
    for (int32_t i = 0; i < container_->PlugCount(); ++i) {
        IPlug* p = container_->GetPlug(i);
        if (p->GetDirection() != DR_OUT || p->GetDatatype() != DT_AUDIO || p->IsSpare()) continue;
        if (n++ == index) {
            name = p->GetName();
            return true;
        }
    }
    return false;
}

bool ContainerMainContainer::PatchAutomatorInScope() {
    return container_->PatchAutomatorInScope();
}

void ContainerMainContainer::SetCurrentProgram(int32_t program) {
    container_->SetCurrentProgram(program);
}

std::u16string ContainerMainContainer::GetProgramName(int32_t index) {
    return index < 0 ? container_->GetCurrentProgramName() : container_->GetProgramName(index);
}

void ContainerMainContainer::SetProgramName(const std::u16string& name) {
    container_->SetCurrentProgramName(name);
}

void ContainerMainContainer::CopyProgram(int32_t destination) {
    container_->CopyPrograms(destination, destination);
}

dsp_patch_manager* ContainerMainContainer::GetDspPatchManager() {
    auto* dsp = dynamic_cast<ug_container*>(container_->GetDspObject());
    return dsp != nullptr ? dsp->GetPatchManager() : nullptr;
}

std::vector<uint8_t> ContainerMainContainer::GetChunk(bool is_preset) {
    const uint8_t* data = nullptr;
    const int32_t size = container_->GetChunk(&data, is_preset);
    if (data == nullptr || size <= 0) return {};
    return std::vector<uint8_t>(data, data + size);
}

void ContainerMainContainer::SetChunk(std::span<const uint8_t> data, bool is_preset) {
    if (container_->SetChunk(data.data(), static_cast<int32_t>(data.size()), is_preset) < 0)
        throw CArchiveException(CArchiveException::badSchema);
}

void ContainerMainContainer::CollectVstParameters(std::vector<vst_parameter*>& list) {
    if (auto f = ContainerProjectModel::Services().collect_vst_parameters) f(container_, list);
}

// ---- The project ----

ContainerProjectModel::services& ContainerProjectModel::Services() {
    static services s{&CollectVstParameters};
    return s;
}

ContainerProjectModel::ContainerProjectModel(CContainer* root, CArchive* archive, CTessaLoomDocBase* document)
    : root_(root), archive_(archive), document_(document) {
    if (root_ && document_ != nullptr) root_->SetDocument(document_);
}

// The root goes before the main-container view of it; the document outlives the model.
ContainerProjectModel::~ContainerProjectModel() {
    main_.reset();
    root_.reset();
}

std::unique_ptr<project_model> ContainerProjectModel::Read(CArchive& archive, CTessaLoomDocBase& document) {
    std::unique_ptr<CContainer> root(archive.ReadOwnedObject<CContainer>());
    if (!root) throw CArchiveException(CArchiveException::badClass);
    RefuseRepeatedChildren(*root);
    auto model = std::make_unique<ContainerProjectModel>(root.release(), &archive, &document);
    model->tree_checked_ = true;
    return model;
}

std::unique_ptr<project_model> ContainerProjectModel::CreateNew(CTessaLoomDocBase& document) {
    std::unique_ptr<CDocOb> made(ModuleFactory::Instance().CreateDocumentObject(u"Container"));
    std::unique_ptr<CContainer> root(dynamic_cast<CContainer*>(made.get()));
    if (!root) return nullptr;
    made.release();
    root->SetTitle(u"Main");
    auto model = std::make_unique<ContainerProjectModel>(root.release(), nullptr, &document);
    model->tree_checked_ = true;
    model->root_->AttachToDocument(false);
    return model;
}

void ContainerProjectModel::StoreRoot(CArchive& archive) {
    archive.WriteObject(root_.get());
}

void ContainerProjectModel::FinishLoad(bool has_module_database) {
    // Read refused it already; a root handed over some other way gets the same check before
    // anything walks the tree.
    if (!tree_checked_) RefuseRepeatedChildren(*root_);
    root_->SetParentRecursive(nullptr);
    // Module types read with the project belong to the archive: every object takes its
    // registered type before the archive lets go of what nobody claimed.
    root_->ResolveModuleInfo(has_module_database);
    CheckLoadedPlugs(*root_);
    DropStrayParameters(*root_);
    if (archive_ != nullptr) {
        archive_->ReleaseUnclaimedObjects();
        archive_ = nullptr;
    }
    if (HandleRegistry* registry = root_->GetHandleRegistry()) registry->Reserve(CountTreeObjects(*root_));
    root_->RegisterHandle(1);
    root_->AttachToDocument(true);
    TellModulesOfUnknownTypes(*root_);
}

project_main_container* ContainerProjectModel::FindMainContainer() {
    if (main_) return main_.get();
    for (CDocOb* child : root_->GetChildren()) {
        auto* c = child->AsContainer();
        if (c == nullptr || c->SkipDsp()) continue;
        main_ = std::make_unique<ContainerMainContainer>(c);
        return main_.get();
    }
    return nullptr;
}

namespace {

// A container plug with its twin inside, though no line reaches either yet: a plug the
// project declared (the free plug of a container has no twin until its first line).
bool IsDeclaredIoPlug(IPlug* plug) {
    auto* io = dynamic_cast<CPlugIO4*>(plug);
    return io != nullptr && io->GetTwin() != nullptr;
}

}  // namespace

void ContainerProjectModel::HookUpHostIo() {
    FindMainContainer();
    if (!main_) return;
    CContainer* main = main_->Container();
    ModuleFactory& registry = ModuleFactory::Instance();
    CUG* io[2] = {nullptr, nullptr};  // [0] "VST Input", [1] "VST Output"
    for (const char16_t* id : {u"VST Output", u"VST Input"}) {
        auto* module = dynamic_cast<CUG*>(registry.CreateDocumentObject(id));
        if (module == nullptr) continue;
        root_->AddChild(module);
        module->MarkMadeAtLoad();
        module->AttachToDocument(false);
        io[id[4] == u'I' ? 0 : 1] = module;
    }
    host_input_ = io[0];
    host_output_ = io[1];
    // The main container's plugs do not change while lines go to the host modules' spares.
    // Every plug the project gives the main container is a channel of the plug-in, wired
    // inside or not (one that nothing feeds is silent); only the free plug is left alone.
    const std::vector<IPlug*> plugs = main->GetPlugs();
    for (IPlug* plug : plugs) {
        if (plug->IsSpare() && !IsDeclaredIoPlug(plug)) continue;
        const bool input = plug->GetDirection() == DR_IN;
        CUG* host_side = io[input ? 0 : 1];
        if (host_side == nullptr || host_side->PlugCount() == 0) continue;
        IPlug* partner = nullptr;
        if (plug->GetDatatype() == DT_AUDIO)
            partner = host_side->GetPlug(host_side->PlugCount() - 1);
        else if (plug->GetDatatype() == DT_MIDI)
            partner = host_side->FindPlugByName(input ? u"MIDI Out" : u"MIDI In");
        if (partner == nullptr) continue;
        auto* line = new CLine2(partner, plug);
        line->MarkMadeAtLoad();
        root_->AddChild(line);
        line->AttachToDocument(false);
    }
}

namespace {

// Every "VST Input" and "VST Output" of the project but the plug-in's own (`host_input`,
// `host_output`): placed in the project, one would take the host's buffers (and MIDI) from the
// plug-in's own input or output.
void MarkHostIoPlacedInProject(CContainer* container, const CUG* host_input, const CUG* host_output) {
    for (CDocOb* child : container->GetChildren()) {
        if (CContainer* c = child->AsContainer()) {
            MarkHostIoPlacedInProject(c, host_input, host_output);
            continue;
        }
        auto* module = dynamic_cast<CUG*>(child);
        if (module == nullptr) continue;
        ug_base* dsp = module->GetDspObject();
        if (module != host_output)
            if (auto* out = dynamic_cast<ug_vst_out*>(dsp)) out->MarkPlacedInProject();
        if (module != host_input)
            if (auto* in = dynamic_cast<ug_vst_in*>(dsp)) in->MarkPlacedInProject();
    }
}

}  // namespace

ug_base* ContainerProjectModel::BuildDsp(TlAudioMaster& master) {
    last_feedback_ = {};
    last_feedback_a_ = last_feedback_b_ = nullptr;
    BuildMasterScope scope(&master);
    // The graph is owned by the root's DSP object; a failed build releases it all.
    auto release = [this] {
        ug_base* dsp = root_->GetDspObject();
        root_->ClearDspObject();
        delete dsp;
    };
    try {
        ug_base* dsp = root_->CreateDspObject();
        if (dsp == nullptr) throw std::runtime_error("the project's root container has no DSP object");
        root_->PrepareDspGraph();
        MarkHostIoPlacedInProject(root_.get(), host_input_, host_output_);
        return dsp;
    } catch (const TlException& e) {
        last_feedback_ = Describe(e);
        last_feedback_a_ = e.ModuleA();
        last_feedback_b_ = e.ModuleB();
        release();
        throw;
    } catch (...) {
        release();
        throw;
    }
}

void ContainerProjectModel::ForgetDsp() {
    root_->ClearDspObject();
}

void ContainerProjectModel::ClearConnectedPlugs() {
    ClearConnectedPlugsBelow(root_.get());
}

feedback_description ContainerProjectModel::DescribeFeedback(const TlException& e) {
    // The modules of `e` are gone by now: answer what was found while they existed.
    if (e.ModuleA() == last_feedback_a_ && e.ModuleB() == last_feedback_b_) return last_feedback_;
    return {};
}

feedback_description ContainerProjectModel::Describe(const TlException& e) {
    feedback_description d;
    CUG* a = DocumentOf(e.ModuleA());
    CUG* b = DocumentOf(e.ModuleB());
    if (a == nullptr || b == nullptr) return d;
    d.named = true;
    d.lines_marked = b->HighlightLinesTo(a);
    d.parent_a = ParentTitle(a);
    d.name_a = a->GetTitle();
    d.parent_b = ParentTitle(b);
    d.name_b = b->GetTitle();
    return d;
}

// ---- Start-up ----

void InstallContainerProjectReader() {
    // Hosts create instances on several threads at once: the registrations run once, and a
    // second caller waits until they are complete.
    static std::once_flag registered;
    std::call_once(registered, [] {
        CClassRegistry& classes = CClassRegistry::Global();
        RegisterDocumentClasses(classes);
        RegisterModuleDocumentClasses(classes);
        RegisterModulePanelClasses(classes);
        RegisterSkinClasses(classes);
        RegisterPanelControlClasses(classes);
        RegisterPatchManagerClasses(classes);
        PatchParameter_base::audio_plug_index = &AudioPlugIndex;
        ModuleFactory::Instance();
    });
    SetProjectReader(&ContainerProjectModel::Read);
    SetNewProjectMaker(&ContainerProjectModel::CreateNew);
    SetSkinReader(&ReadProjectSkins);
}
