/*
 * Sets a control up from the input it is joined to: OnLineAdded copies the value text first, then
 * the ignore flag. Later lines on the same output change nothing.
 */
#include "modulepanels/ui_control2.h"

#include "document/CLine2.h"
#include "document/CPlugIO4.h"
#include "document/IPlug.h"

TL_IMPLEMENT_SERIAL(ui_control2, CControl, 1, false)

void ui_control2::OnLineAdded(CLine2* line) {
    if (line == nullptr) return;
    IPlug* out = line->GetOutputEnd();
    // MIDI outputs are left out, as are lines whose output end belongs to another module.
    if (out == nullptr || out->GetOwner() != this || out->GetLineCount() != 1 || out->GetDatatype() == DT_MIDI)
        return;
    IPlug* in = line->GetInputEnd();
    // A container's outer plug stands for the plug inside it.
    if (auto* io = dynamic_cast<CPlugIO4*>(in); io != nullptr && io->GetTwin() != nullptr) in = io->GetTwin();
    if (in == nullptr || in->GetOwner() == this) return;
    RefreshValue();
    const std::u16string text = in->GetValueText();
    // An empty text leaves the control's present value alone.
    if (!text.empty()) CControl::SetValueFromText(text);
    if (in->IgnoresPatchChange()) {
        if (IPlug* ignore = FindPlugByName(u"Ignore Program Change")) ignore->SetValue(u"1");
    }
}
