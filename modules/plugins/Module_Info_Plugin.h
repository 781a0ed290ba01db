#pragma once
// Module_Info_Plugin: the module type of one module of an SDK2 or older module plug-in file.
// The module-file scan makes one per module the file offers; the type loads the file while it
// reads its properties and pins, frees it, and loads it again on demand to make engine objects.
//
// GUI thread only, except that the entry lock serialises calls of an older file's `main`.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "hosting/sdk2_module_interface.h"
#include "platform/SharedLibrary.h"
#include "registry/Module_Info.h"

class ug_plugin;

class Module_Info_Plugin : public Module_Info {
public:
    // `dll_path`: the module file's full path; the properties read here replace id, name,
    // text and flags.
    Module_Info_Plugin(std::u16string dll_path, std::u16string_view id, std::u16string_view group, uint32_t flags,
                       std::u16string_view text, int32_t index);
    ~Module_Info_Plugin() override;

    ug_base* CreateDspObject() override;
    std::u16string GetFileText() const override { return text_; }
    int32_t GetSdkGeneration() const override { return 1; }
    std::u16string GetFileName() const override { return dll_path_; }

    bool LoadModuleDll();
    void ReadProperties();
    // A new wrapper attached to a fresh plug-in module, or null. What the file's code throws
    // passes through (the scan that reads the types refuses such a file).
    ug_plugin* CreateSdk2DspObject();
    // The same, for the graph: a throw is caught and shown, and the answer is null.
    ug_plugin* MakeSdk2DspObject();
    // The GUI side of one module: makeModule(index, 2, `gui_host`, `host_object`). Null when
    // the file does not load, does not export makeModule (after a message), or answers no
    // descriptor of the GUI magic. The descriptor belongs to the plug-in.
    tl_sdk2_gui_descriptor* AttachGui(tl_sdk2_host_callback_fn gui_host, void* host_object);

    // The document factory of the types whose file exports makeModule (the document object
    // that attaches the GUI side), connected by the layer that defines it; until it is, those
    // types make plain document modules. Read when a type is made.
    static document_factory_fn Sdk2DocumentFactory;

    int32_t GetIndex() const { return index_; }
    uint32_t GetDspFlags() const { return dsp_flags_; }
    int32_t GetPropertiesWord() const { return properties_word_; }
    bool ExportsMakeModule() const { return exports_make_module_; }

    // The ug_plugin::Create factory of the plain "Plugin" type.
    static ug_base* CreatePlainPlugin();
    // The maker the module-file scan calls (ModuleFactory::SetPluginTypeMaker).
    static std::unique_ptr<Module_Info> MakeType(const std::u16string& full_path, const std::u16string& first_id,
                                                 const std::u16string& group, uint32_t flags,
                                                 const std::u16string& file_text, int32_t index);

private:
    // The message for a module file whose code threw while making a module.
    void ShowThrew() const;

    int32_t index_ = 0;
    std::u16string dll_path_;
    platform::SharedLibrary library_;
    uint32_t dsp_flags_ = 0;
    int32_t properties_word_ = 0;
    std::u16string text_;
    bool exports_make_module_ = false;
};

// Guards the call of an older plug-in's `main` together with ug_plugin::CreatingWrapper.
std::mutex& OlderEntryLock();
