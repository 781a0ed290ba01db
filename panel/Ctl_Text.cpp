/*
 * Keeps a text value and builds the panel for entering it, with a file chooser when the text goes
 * to a file-name input. Typed text is stored in the variable, and OnVariableChanged passes changes
 * on to the watchers. For a program-name module the same text also serves as a choice list, read
 * slot by slot from the patch parameter. FedFileNamePlug decides both whether the chooser appears
 * and which file kind it falls back on.
 */
#include "panel/Ctl_Text.h"

#include <cstdlib>

#include "document/IPlug.h"
#include "document/it_plug_destinations.h"
#include "panel/CGroup.h"
#include "panel/CMyBrowseButton2.h"
#include "panel/CMyEdit.h"
#include "panel/Ctl_LED.h"
#include "params/CPatchManager.h"
#include "params/PatchParameter_base.h"
#include "params/parameter_field_bytes.h"
#include "platform/Text.h"
#include "platform/archive/CArchive.h"
#include "registry/InterfaceObject.h"

TL_IMPLEMENT_SERIAL(Ctl_Text, CControl, 1, false)

void Ctl_Text::Init() {
    SetDatatype(kDatatypeText);
}

void Ctl_Text::GetModuleFeature(int32_t pin_id, Plug_decorator_sdk2* binding) {
    if (pin_id == kValuePin) binding->SetVariable(&value_);
}

void Ctl_Text::OnVariableChanged(generic_variable* variable) {
    if (variable == &value_) NotifyValueChanged(true);
    CControl::OnVariableChanged(variable);
}

void Ctl_Text::SetValueFromText(int32_t, const std::u16string& text) {
    value_.SetValue(text, nullptr);
}

void Ctl_Text::GetValueText(std::u16string& out, int32_t) {
    out = value_.GetValue();
}

std::u16string Ctl_Text::GetEnumListText() {
    // The title is tested at each call, so renaming the module switches between this list and the
    // base class's one.
    if (!IsProgramNameList()) return CControl::GetEnumListText();
    // Each program's stored text; the current program's is the variable's.
    CPatchManager* manager = GetPatchManager();
    PatchParameter_base* parameter = manager != nullptr ? manager->FindParameter(this, 0) : nullptr;
    const int32_t n = GetPatchCount();
    const int32_t current = GetCurrentPatch();
    std::u16string list;
    // Entries are text=slot, joined by commas: two programs named "Pad" and "A,B" give "Pad=0,A
    // B=1". No slots give an empty list.
    for (int32_t slot = 0; slot < n; ++slot) {
        std::u16string text;
        // Without a parameter there is no stored text per slot, so each entry shows the current
        // text.
        if (slot == current || parameter == nullptr)
            text = value_.GetValue();
        else if (void* block = parameter->GetField(FT_VALUE, 0, slot)) {
            // The block carries no length of its own, so the size is asked for with the same field
            // and slot, and the block is freed once its text is copied out.
            text = parameter_field_bytes::text_of(block, parameter->GetFieldSize(FT_VALUE, 0, slot));
            std::free(block);
        }
        // A comma or an equals sign would end the entry: shown as blanks.
        for (char16_t& c : text)
            if (c == u',' || c == u'=') c = u' ';
        if (slot > 0) list += u',';
        list += text + u'=' + platform::uformat("%d", slot);
    }
    return list;
}

int32_t Ctl_Text::GetMaximum() {
    // Slots count from 0, so 128 programs give 127, matching the last value in the list.
    if (IsProgramNameList()) return GetPatchCount() - 1;
    return CControl::GetMaximum();
}

void Ctl_Text::SetSampleText(const std::u16string& text) {
    // Setting the same text again must not rebuild the panel.
    if (text == sample_text_) return;
    sample_text_ = text;
    NotifyParentAndRefresh();
}

IPlug* Ctl_Text::FedFileNamePlug() {
    IPlug* out = FindPlugByName(u"Text Out");
    if (out == nullptr) return nullptr;
    it_plug_destinations it(out);
    it.First();
    // Only the first destination is looked at: a file-name input in second place does not count.
    // IsDone comes first, so an output with no connections never asks for a current item.
    if (it.IsDone() || it.CurrentItem() == nullptr || !it.CurrentItem()->IsFilename()) return nullptr;
    return it.CurrentItem();
}

bool Ctl_Text::FeedsFileName() { return FedFileNamePlug() != nullptr; }

std::u16string Ctl_Text::BrowseFileType() {
    // The module's own parameter names a file kind only when a project gave it one.
    CPatchManager* manager = GetPatchManager();
    if (PatchParameter_base* p = manager != nullptr ? manager->FindParameter(this, 0) : nullptr) {
        if (void* block = p->GetField(FT_FILE_EXTENSION, 0, -1)) {
            std::u16string own = parameter_field_bytes::text_of(block, p->GetFieldSize(FT_FILE_EXTENSION, 0, -1));
            std::free(block);
            // An empty extension counts as none, and the search goes on to the connected input.
            if (!own.empty()) return own;
        }
    }
    IPlug* input = FedFileNamePlug();
    return input != nullptr ? input->GetFileExtension() : std::u16string();
}

void Ctl_Text::CreatePanelWidgets(CVisualOb* parent, int) {
    auto* edit = new CMyEdit(kDatatypeText);
    edit->SetFlag(VF_OWNED, true);
    edit->SetParameter(static_cast<generic_parameter*>(this));
    parent->SetFlag(VF_KEEP_WIDTH | VF_KEEP_HEIGHT, true);
    // The choice is made once, while the panel is built; this method does not watch for later
    // changes to the connection.
    if (!FeedsFileName()) {
        parent->AddOwnedChild(edit);
        return;
    }
    auto* group = new CGroup();
    group->SetGaps(0, 0);
    group->SetFlag(VF_STRETCH_COLUMN, true);
    group->AddGridChild(edit, 0, 0);
    auto* browse = new CMyBrowseButton2();
    browse->SetFlag(VF_OWNED, true);
    // The chooser works on the parameter and the edit box on this object's value, which follows
    // that parameter, so both show the same text.
    BindPinToModuleParameter(*this, FT_VALUE, browse->FileNamePin());
    // The chooser offers the files of the kind the text names: the parameter's file kind when
    // it has one, else that of the file-name input the text feeds.
    browse->FileTypePin().SetDefaultFromText(BrowseFileType());
    group->AddGridChild(browse, 0, 1);
    parent->AddOwnedChild(group);
}
