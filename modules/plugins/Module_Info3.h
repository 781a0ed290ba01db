#pragma once
// Module_Info3: the module type of one module of an SDK3 module plug-in file. Projects carry
// these types, fully described, in their module database (Serialize); the XML description
// reader (Module_Info3_xml.cpp) fixes what their flags and codes mean. The file is loaded on
// first need, only when this process wrote it out of the project during the project's load
// (ModuleFactory::IsWrittenModuleFile), and stays loaded. A file that is refused or fails to
// load is reported once and not tried again.
//
// GUI thread only (the engine asks for objects while it builds its graph, audio stopped).

#include <cstdint>
#include <memory>
#include <string_view>
#include <string>
#include <vector>

#include "platform/SharedLibrary.h"
#include "registry/Module_Info.h"

namespace pugi {
class xml_node;
}
class ug_plugin3;
namespace gmpi {
class IMpFactory;
}

class Module_Info3 : public Module_Info {
    TL_DECLARE_SERIAL(Module_Info3)

public:
    // The archive form: no file, flags and graphics API 0, empty texts.
    Module_Info3() { SetDocumentFactory(&CreateCUG2); }
    // The XML form: a module element of the description in `file_name`.
    Module_Info3(std::u16string_view file_name, const pugi::xml_node& module);
    ~Module_Info3() override;

    // Load only: the Module_Info record, then int32 DSP flags, int32 graphics API, the file
    // name, byte has-GUI, byte has-DSP. A short archive throws the archive's end-of-file error.
    void Serialize(CArchive& ar) override;
    ug_base* CreateDspObject() override;
    // The panel object of the type's GUI side, made by GuiObjectMaker; null without one.
    CVisualOb* CreateGuiObject() override { return GuiObjectMaker != nullptr ? GuiObjectMaker(this) : nullptr; }
    // Connected by the panel layer at start-up.
    static CVisualOb* (*GuiObjectMaker)(Module_Info3* type);
    // The loaded file's factory (one reference, for the caller to release), after loading the
    // file; null when it does not load or gives none.
    gmpi::IMpFactory* GetFactory();
    std::u16string GetFileText() const override { return spare_text_; }
    int32_t GetSdkGeneration() const override { return 2; }
    std::u16string GetFileName() const override { return file_name_; }

    bool LoadModuleDll();

    // The host-control table's lookup (its row for a name, -1 after a message for an unknown
    // one), connected by the layer that owns the table; without it host connections are not
    // checked.
    static int32_t (*HostControlLookup)(std::u16string_view name);

    // The XML readers (messages through the platform's message box; reading goes on).
    void ReadParameters(const std::vector<pugi::xml_node>& sections);
    // `depth` counts the Group elements around the section's pins.
    void ReadPinSection(const pugi::xml_node& section, bool gui, int32_t depth = 0);
    void ReadPin(const pugi::xml_node& pin, pin_map& pins, bool gui);

    uint32_t GetDspFlags() const { return dsp_flags_; }
    int32_t GetGraphicsApi() const { return graphics_api_; }
    bool HasGuiPart() const { return has_gui_; }
    bool HasDspPart() const { return has_dsp_; }
    // For tests and tools that describe a type in code.
    void SetIdTextForTests(std::u16string_view id) {
        SetIdText(id);
        SetRegistered(true);
    }
    void SetFileNameText(std::u16string_view name) { file_name_ = std::u16string(name); }
    void SetHasDspPart(bool on) { has_dsp_ = on; }
    void SetHasGuiPart(bool on) { has_gui_ = on; }
    void SetGraphicsApi(int32_t api) { graphics_api_ = api; }
    void SetDspFlags(uint32_t flags) { dsp_flags_ = flags; }
    void TakeDspPins(std::vector<InterfaceObject*>& pins) {
        TakePinsFromList(pins);
        SetDspPinsLoaded(true);
    }

private:
    uint32_t dsp_flags_ = 0;
    platform::SharedLibrary library_;
    std::u16string file_name_;
    std::u16string spare_text_;
    int32_t graphics_api_ = 0;
    bool has_gui_ = false;
    bool has_dsp_ = false;
    bool load_refused_ = false;  // the file did not load: asked again, the answer stays no
};

// Reads the "Module" elements under the root element of an XML description. A document that
// does not parse gives no types and, when `error` is given, the parser's description.
std::vector<std::unique_ptr<Module_Info3>> ReadModuleDescriptions(std::u16string_view file_name, std::string_view xml,
                                                                  std::u16string* error = nullptr);

// Writes the archive record of a Module_Info3 (object header "Module_Info3", schema 1), for
// tests and tools that make projects.
void WriteModuleInfo3Record(CArchive& ar, const Module_Info3& type);
