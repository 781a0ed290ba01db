/*
 * Stores and restores a module type in the project archive, and turns it into live audio objects
 * by loading its module file on demand. CreateDspObject and GetFactory both go through
 * LoadModuleDll first, then ask the open library for its factory, so they share one library handle
 * and one remembered refusal. Loading depends on the file name that Serialize restored and on the
 * registry's list of written files, so the project's files must have been written out before
 * either is called.
 */
#include "modules/plugins/Module_Info3.h"

#include "hosting/gmpi_interface.h"
#include "modules/plugins/ug_plugin3.h"
#include "platform/MessageBox.h"
#include "platform/Path.h"
#include "platform/PluginFolders.h"
#include "platform/Text.h"
#include "platform/archive/CArchive.h"
#include "registry/ModuleFactory.h"

TL_IMPLEMENT_SERIAL(Module_Info3, Module_Info, 1, false)

namespace {

// A module file named by project data must be a bare file name: nothing that could reach a
// file outside the per-plug-in folder.
bool is_plain_module_name(std::u16string_view name) {
    if (!platform::is_safe_relative_name(name)) return false;
    // Refuses a separator or colon even in a name the check above lets through: "sub/a" fails at
    // the slash, "c:a" at the colon.
    for (char16_t c : name)
        if (platform::is_path_separator(c) || c == u':') return false;
    return true;
}

// The factory of a loaded SDK3 file, or null.
gmpi::IMpFactory* get_factory(platform::SharedLibrary& library) {
    auto* get = reinterpret_cast<tl_mp_get_factory_fn>(library.symbol("MP_GetFactory"));
    if (get == nullptr) return nullptr;
    void* first = nullptr;
    if (get(&first) != gmpi::MP_OK || first == nullptr) return nullptr;
    auto* unknown = static_cast<gmpi::IMpUnknown*>(first);
    void* factory = nullptr;
    const int32_t r = unknown->QueryInterface(gmpi::MP_IID_FACTORY, &factory);
    // The query gave the factory a reference of its own, so the first object can go whether or not
    // the query succeeded.
    unknown->Release();
    return r == gmpi::MP_OK ? static_cast<gmpi::IMpFactory*>(factory) : nullptr;
}

}  // namespace

Module_Info3::~Module_Info3() = default;

CVisualOb* (*Module_Info3::GuiObjectMaker)(Module_Info3* type) = nullptr;

// The factory is queried afresh on each call and not cached, so every non-null result carries one
// reference to release. A missing export gives null without a message here.
gmpi::IMpFactory* Module_Info3::GetFactory() {
    if (!LoadModuleDll()) return nullptr;
    return get_factory(library_);
}

namespace {
void WriteModuleInfo3Fields(CArchive& ar, const Module_Info3& type);
}  // namespace

void Module_Info3::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        WriteModuleInfo3Fields(ar, *this);
        return;
    }
    Module_Info::Serialize(ar);
    // The fields are read into locals first, so an archive that ends early throws before this
    // class's own members change; the base record has been read by then.
    int32_t dsp_flags = 0, graphics_api = 0;
    ar >> dsp_flags >> graphics_api;
    std::u16string file_name;
    ar.ReadString(file_name);
    uint8_t has_gui = 0, has_dsp = 0;
    ar >> has_gui >> has_dsp;
    // The flags travel as a signed int32 and are cast back bit for bit: 0x80000000 is stored as
    // -2147483648 and returns as 0x80000000.
    dsp_flags_ = static_cast<uint32_t>(dsp_flags);
    graphics_api_ = graphics_api;
    file_name_ = std::move(file_name);
    has_gui_ = has_gui != 0;
    has_dsp_ = has_dsp != 0;
    SetDocumentFactory(&CreateCUG2);
    SetDspPinsLoaded(has_dsp_);
    SetGuiPinsLoaded(has_gui_);
}

namespace {

// Order and widths must mirror the loading half of Serialize: base record, two int32 values, the
// name, then two bytes. A change on one side alone shifts every later read.
void WriteModuleInfo3Fields(CArchive& ar, const Module_Info3& type) {
    WriteModuleInfoFields(ar, type);
    ar << static_cast<int32_t>(type.GetDspFlags()) << type.GetGraphicsApi();
    ar.WriteString(type.GetFileName());
    ar << static_cast<uint8_t>(type.HasGuiPart() ? 1 : 0) << static_cast<uint8_t>(type.HasDspPart() ? 1 : 0);
}

}  // namespace

// The class name and schema 1 match the TL_IMPLEMENT_SERIAL line above; the fields come from the
// same writer that Serialize uses.
void WriteModuleInfo3Record(CArchive& ar, const Module_Info3& type) {
    ar.WriteNewObjectHeader("Module_Info3", 1);
    WriteModuleInfo3Fields(ar, type);
}

bool Module_Info3::LoadModuleDll() {
    if (library_.is_open()) return true;
    // Refused once: the panel and the graph both ask, and the user hears of it once.
    if (load_refused_) return false;
    // The name comes from the project: only a bare name of a file this process wrote out of
    // the project during its load is loaded, by the exact path it was written to.
    std::u16string path;
    // Stays empty as long as nothing forbids loading; each test below can only fill it, and the
    // library is opened only if it is still empty.
    std::u16string reason;
    if (!is_plain_module_name(file_name_)) {
        reason = u"the module file name leaves the plug-in folder";
    } else {
        path = ResolveDataFilePath(file_name_, u"TLM");
        const ModuleFactory& registry = ModuleFactory::Instance();
        // Where the plug-in's folder cannot be written, module files follow the recordings
        // into the user's data folder.
        const std::u16string user_folder = GetUserPluginDataFolder();
        const std::u16string moved = user_folder.empty() ? std::u16string() : user_folder + platform::file_name_of(path);
        // The fallback replaces the path only when the first is unregistered and the moved one is
        // registered. The next test checks whichever path remains, so the fallback does not bypass
        // it.
        if (!registry.IsWrittenModuleFile(path) && !moved.empty() && registry.IsWrittenModuleFile(moved)) path = moved;
        if (!registry.IsWrittenModuleFile(path))
            reason = registry.IsUnwrittenModuleFile(platform::file_name_of(path))
                         ? u"the module file could not be written out of the project"
                         : u"the module file is not one of the project's";
    }
    if (reason.empty() && library_.open(path)) return true;
    // Still empty here means the open itself failed, so the library's own error becomes the
    // reason.
    if (reason.empty()) reason = platform::utf8_to_utf16(library_.error());
    load_refused_ = true;
    // A name refused by the first test never got a path, so the message shows the raw name
    // instead.
    platform::message_box(u"Can't load TL Plugin:" + reason + u". File: " + (path.empty() ? file_name_ : path) + u".",
                          platform::MB_OK);
    return false;
}

// Returns an object the caller owns, or null. The DSP flag is tested first, so a type without an
// audio part neither loads its file nor raises a message.
ug_base* Module_Info3::CreateDspObject() {
    if (!has_dsp_ || !LoadModuleDll()) return nullptr;
    gmpi::IMpFactory* factory = get_factory(library_);
    if (factory == nullptr) {
        platform::message_box(u"Can't load TL Plugin. (doesn't export 'makeModule()' or 'MP_GetFactory()' function). (" +
                                  file_name_ + u").",
                              platform::MB_OK);
        return nullptr;
    }
    // Made before the plug-in object because the factory receives it as host. The unique_ptr
    // destroys it on every failing path; only success releases it.
    auto wrapper = std::make_unique<ug_plugin3>(this);
    void* made = nullptr;
    const std::u16string id = GetId();
    const int32_t r = factory->CreateInstance(id.c_str(), gmpi::MP_SUB_TYPE_AUDIO,
                                              static_cast<gmpi::IMpHost*>(wrapper.get()), &made);
    if (r == gmpi::MP_OK && made != nullptr) {
        auto* object = static_cast<gmpi::IMpUnknown*>(made);
        void* audio = nullptr;
        if (object->QueryInterface(gmpi::MP_IID_AUDIO_PLUGIN, &audio) == gmpi::MP_OK && audio != nullptr) {
            wrapper->SetAudioObject(static_cast<gmpi::IMpAudioPlugin*>(audio));
            // Drops only the reference from creation; the one from the audio query is not released
            // here and goes with the pointer to the wrapper.
            object->Release();
            factory->Release();
            // Or-ed in, so flags the wrapper already has survive: 0x1 with 0x4 gives 0x5.
            wrapper->flags |= dsp_flags_;
            return wrapper.release();
        }
        // Reached when an object was made but offers no audio interface; it ends in the same
        // message as a failed creation.
        object->Release();
    }
    factory->Release();
    platform::message_box(u"Fail to instansiate module audio class (" + id +
                              u"). check RegisterPlugin() matches XML file module id",
                          platform::MB_OK | platform::MB_ICONERROR);
    return nullptr;
}
