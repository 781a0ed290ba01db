/*
 * Turns one module of a plug-in file into a module type, and makes engine objects and GUI
 * descriptors from that file on demand. The constructor opens the file, reads properties and pins
 * through a temporary ug_plugin, and closes the file again; later creation calls reopen it through
 * LoadModuleDll and leave it open, because the objects they return run its code. The property read
 * and the engine path meet in CreateSdk2DspObject, which tries the export makeModule first and
 * main second. Texts are copied as they are read, since the plug-in's own memory goes away when
 * the file is closed.
 */
#include "modules/plugins/Module_Info_Plugin.h"

#include <cstring>

#include "modules/plugins/ug_plugin.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "platform/conversion.h"

namespace {

// Null gives an empty text, and a text without a terminator is cut at 4096 characters.
std::u16string text_of(const char* text) {
    if (text == nullptr) return {};
    std::size_t n = 0;
    while (n < 4096 && text[n] != '\0') ++n;
    return platform::ansi_to_utf16(std::string_view(text, n));
}

// Answer of dispatcher opcodes 4 and 5: a zeroed 100-byte buffer, read up to its NUL or end.
std::u16string ask_text(ug_plugin& module, int32_t opcode) {
    // One byte more than the plug-in may fill: if it uses all 100 bytes, the NUL set at index 100
    // still ends the text. An opcode that writes nothing leaves an empty text.
    char buffer[101] = {};
    module.Dispatch(opcode, 0, 0, buffer);
    buffer[100] = '\0';
    return text_of(buffer);
}

}  // namespace

std::mutex& OlderEntryLock() {
    static std::mutex lock;
    return lock;
}

// The values passed in are set first and stay in force when the file cannot be loaded; otherwise
// ReadProperties replaces what the plug-in answers.
Module_Info_Plugin::Module_Info_Plugin(std::u16string dll_path, std::u16string_view id, std::u16string_view group,
                                       uint32_t flags, std::u16string_view text, int32_t index)
    : Module_Info(id), index_(index), dll_path_(std::move(dll_path)), text_(text) {
    SetDocumentFactory(&CreateCUG);
    SetDspFactory(&CreatePlainPlugin);
    SetFlags(flags);
    SetGroupText(group);
    if (LoadModuleDll()) {
        ReadProperties();
        // Noted now because a symbol can only be looked up while the file is open, and it is
        // closed again below.
        exports_make_module_ = library_.symbol("makeModule") != nullptr;
    }
    if (exports_make_module_ && Sdk2DocumentFactory != nullptr) SetDocumentFactory(Sdk2DocumentFactory);
    // By now the temporary wrapper of ReadProperties is destroyed, so its closing call to the
    // plug-in has already run while the code was still loaded.
    library_.close();
}

Module_Info_Plugin::~Module_Info_Plugin() = default;

document_factory_fn Module_Info_Plugin::Sdk2DocumentFactory = nullptr;

tl_sdk2_gui_descriptor* Module_Info_Plugin::AttachGui(tl_sdk2_host_callback_fn gui_host, void* host_object) {
    if (!LoadModuleDll()) return nullptr;
    auto* make = reinterpret_cast<tl_sdk2_make_module_fn>(library_.symbol("makeModule"));
    if (make == nullptr) {
        platform::message_box(u"Can't load TL Plugin. (doesn't export 'makeModule()' function). (" + dll_path_ + u").",
                              platform::MB_OK);
        return nullptr;
    }
    tl_sdk2_gui_descriptor* gui = nullptr;
    // What the plug-in throws ends here as a message and a null answer, so callers on the GUI side
    // need no handler of their own.
    try {
        gui = static_cast<tl_sdk2_gui_descriptor*>(make(index_, TL_SDK2_KIND_GUI, gui_host, host_object));
    } catch (...) {
        ShowThrew();
        return nullptr;
    }
    // An answer without the GUI magic is refused without a message, and none of its other fields
    // are read.
    if (gui == nullptr || gui->magic != TL_SDK2_GUI_MAGIC) return nullptr;
    return gui;
}

// Cheap to call again: an open file answers at once. A failed load shows its message on each call.
bool Module_Info_Plugin::LoadModuleDll() {
    if (library_.is_open()) return true;
    if (library_.open(dll_path_)) return true;
    platform::message_box(u"Can't load TL Plugin:" + platform::utf8_to_utf16(library_.error()) + u". File: " +
                              dll_path_ + u".",
                          platform::MB_OK);
    return false;
}

void Module_Info_Plugin::ReadProperties() {
    // Zeroed, so that `id` stays null unless the exported function or the module itself fills the
    // record; the null test below chooses between the two ways of asking.
    tl_sdk2_module_properties record{};
    if (!LoadModuleDll()) return;
    if (auto* get = reinterpret_cast<tl_sdk2_get_module_properties_fn>(library_.symbol("getModuleProperties"))) {
        get(index_, &record);
        SetNameText(text_of(record.name));
        properties_word_ = record.properties_word;
    }
    ClearPins();
    // A temporary module, made just to be asked. Its destructor sends the plug-in the closing call
    // at the end of this function.
    std::unique_ptr<ug_plugin> module(CreateSdk2DspObject());
    if (!module) return;
    // The module is asked for the record only if the exported function left it without an id.
    if (record.id == nullptr && module->HasDescriptor()) module->Dispatch(tl_sdk2_get_properties, 0, 0, &record);
    if (record.id != nullptr) {
        SetNameText(text_of(record.name));
        SetIdText(text_of(record.id));
        text_ = text_of(record.text);
        dsp_flags_ |= static_cast<uint32_t>(record.dsp_flags);
        if (record.module_flags != 0) {
            // listsOwnPins is decided on this side: the plug-in's value for that bit is masked out
            // and the type's present one put back. A record with flags of 0 leaves all flags as
            // they are.
            const uint32_t keep = GetFlags() & module_flags::listsOwnPins;
            SetFlags((static_cast<uint32_t>(record.module_flags) & ~module_flags::listsOwnPins) | keep);
        }
    } else {
        // Without a record, name and id are fetched one by one as texts, replacing the name set
        // above, and the id also serves as the file text.
        const std::u16string name = ask_text(*module, tl_sdk2_get_name);
        const std::u16string id = ask_text(*module, tl_sdk2_get_id);
        SetNameText(name);
        SetIdText(id);
        text_ = id;
    }
    // Zero counts as not answered, so a word already given by getModuleProperties is kept and the
    // module is not asked.
    if (properties_word_ == 0) properties_word_ = static_cast<int32_t>(module->Dispatch(tl_sdk2_get_properties_word));
    std::vector<InterfaceObject*> pins;
    module->ListInterface(pins);
    TakePinsFromList(pins);
    SetDspPinsLoaded(true);
}

void Module_Info_Plugin::ShowThrew() const {
    platform::message_box(u"TL Plugin threw while making module '" + GetId() + u"'; the module stays silent. (" +
                              dll_path_ + u").",
                          platform::MB_OK | platform::MB_ICONWARNING);
}

ug_base* Module_Info_Plugin::CreateDspObject() {
    if (!LoadModuleDll()) return nullptr;
    ug_plugin* module = MakeSdk2DspObject();
    // The type's bits are added to those the wrapper already has; none are cleared.
    if (module != nullptr) module->flags |= dsp_flags_;
    return module;
}

// Used by CreateDspObject and by ug_plugin::CloneForVoice.
ug_plugin* Module_Info_Plugin::MakeSdk2DspObject() {
    try {
        return CreateSdk2DspObject();
    } catch (...) {
        ShowThrew();
        return nullptr;
    }
}

ug_plugin* Module_Info_Plugin::CreateSdk2DspObject() {
    // No message and no attempt to load: the callers open the file first, and cloning relies on it
    // still being open for the module being cloned.
    if (!library_.is_open()) return nullptr;
    if (auto* make = reinterpret_cast<tl_sdk2_make_module_fn>(library_.symbol("makeModule"))) {
        // The wrapper must exist before the plug-in is called, because its address goes along as
        // the host object. The unique_ptr frees it again if the call throws or the answer is
        // refused.
        auto module = std::make_unique<ug_plugin2>(this);
        // The cast matters: the pointer travels as void* and HostCallbackSdk2 turns it back into a
        // ug_plugin*, so exactly that type has to go in.
        void* answer = make(index_, TL_SDK2_KIND_AUDIO, &ug_plugin::HostCallbackSdk2, static_cast<ug_plugin*>(module.get()));
        auto* descriptor = static_cast<tl_sdk2_dsp_descriptor*>(answer);
        if (descriptor == nullptr || descriptor->magic != TL_SDK2_DSP_MAGIC) return nullptr;
        module->AttachDescriptor(descriptor);
        return module.release();
    }
    if (auto* entry = reinterpret_cast<tl_sdk2_main_fn>(library_.symbol("main"))) {
        auto module = std::make_unique<ug_plugin>(this);
        tl_sdk2_legacy_descriptor* descriptor = nullptr;
        {
            // An older main receives the callback but no host object. While it runs,
            // HostCallbackLegacy finds the wrapper through CreatingWrapper, which is one pointer
            // for the whole process; the lock keeps two such calls from mixing up their wrappers.
            std::lock_guard<std::mutex> lock(OlderEntryLock());
            ug_plugin::CreatingWrapper = module.get();
            try {
                descriptor = entry(&ug_plugin::HostCallbackLegacy);
            } catch (...) {
                // Cleared before the exception goes on, since unwinding frees the wrapper and a
                // later callback must not find it here.
                ug_plugin::CreatingWrapper = nullptr;
                throw;
            }
            ug_plugin::CreatingWrapper = nullptr;
        }
        if (descriptor == nullptr || descriptor->magic != TL_SDK2_DSP_MAGIC) return nullptr;
        // This writes the wrapper into the descriptor, so callbacks after this point no longer
        // need CreatingWrapper.
        module->AttachLegacy(descriptor);
        return module.release();
    }
    platform::message_box(u"Can't load TL Plugin. (doesn't export 'makeModule()' or 'MP_GetFactory()' function). (" +
                              dll_path_ + u").",
                          platform::MB_OK);
    return nullptr;
}

ug_base* Module_Info_Plugin::CreatePlainPlugin() {
    // Without a type there is no file behind the wrapper, so its Dispatch answers 0 and it cannot
    // be cloned for voices.
    return new ug_plugin(nullptr);
}

std::unique_ptr<Module_Info> Module_Info_Plugin::MakeType(const std::u16string& full_path,
                                                          const std::u16string& first_id, const std::u16string& group,
                                                          uint32_t flags, const std::u16string& file_text,
                                                          int32_t index) {
    return std::make_unique<Module_Info_Plugin>(full_path, first_id, group, flags, file_text, index);
}
