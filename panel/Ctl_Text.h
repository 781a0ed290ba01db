#pragma once
// Ctl_Text: the document object of "Text Entry". The GUI-side "patchValue" output (pin 9)
// holds the text as this object's own text variable, which follows the module's patch
// parameter (a value per program). The panel is an edit box on that value and, when the
// module's "Text Out" reaches a file-name input first, a browse button beside it bound to the
// parameter's value and file extension.
//
// A module titled "Program Name" offers its programs' texts as a list (one entry per slot,
// valued by slot).
//
// The project record is the control record. GUI thread only.

#include <cstdint>
#include <string>

#include "document/CControl.h"
#include "document/PlugDescriptionDecorator.h"
#include "document/values/MetaData.h"
#include "document/values/variable.h"

class CVisualOb;
class IPlug;

class Ctl_Text : public CControl {
    TL_DECLARE_SERIAL(Ctl_Text)

public:
    static constexpr int32_t kValuePin = 9;
    static constexpr int32_t kDatatypeText = 1;

    Ctl_Text() { Init(); }
    explicit Ctl_Text(Module_Info* type) : CControl(type) { Init(); }
    static CDocOb* Factory(Module_Info* type) { return new Ctl_Text(type); }

    void GetModuleFeature(int32_t pin_id, Plug_decorator_sdk2* binding) override;
    void OnVariableChanged(generic_variable* variable) override;

    // ---- CControl values: the text ----
    void SetValueFromText(int32_t voice, const std::u16string& text) override;
    void GetValueText(std::u16string& out, int32_t voice) override;
    using CControl::GetValueText;
    using CControl::SetValueFromText;
    // "Program Name": the programs' texts; otherwise the default.
    std::u16string GetEnumListText() override;
    int32_t GetMaximum() override;

    // Stores a sample text; a different one rebuilds the panel.
    void SetSampleText(const std::u16string& text);
    const std::u16string& GetSampleText() const { return sample_text_; }

    // True when the first plug "Text Out" reaches is a file-name input.
    bool FeedsFileName();
    // The file kind (an extension without dot) the browse button offers: the parameter's
    // when it names one, else that of the file-name input the text feeds.
    std::u16string BrowseFileType();
    // Adds the edit box (and the browse button) as owned children of `parent`.
    void CreatePanelWidgets(CVisualOb* parent, int unused) override;

private:
    void Init();
    bool IsProgramNameList() { return GetTitle() == u"Program Name"; }
    // The file-name input "Text Out" reaches first, or null.
    IPlug* FedFileNamePlug();

    variable_addin<std::u16string, MetaData_filename> value_{this};
    std::u16string sample_text_ = u"xxx";
};
