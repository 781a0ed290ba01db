/*
 * Mirrors a list value onto a row of bool outputs and carries a true written into one of them back
 * to the list value. Item k of the list pairs with plug PN_FIRST_BOOL + k in every method, so plug
 * order is the mapping. A value change goes through Recompute, which sets the bools, and a list
 * change through RebuildPlugs, which reshapes the plugs. Both run under busy_, so a control
 * notification raised by their own work is dropped.
 */
#include "modulepanels/ui_bools_to_enum.h"

#include <vector>

#include "document/CPlug4.h"
#include "document/IPlug.h"
#include "document/PlugDescriptionDecorator.h"
#include "document/PlugDescriptionSelfContained.h"
#include "engine/it_enum_list.h"

TL_IMPLEMENT_SERIAL(ui_bools_to_enum, CUG, 1, false)

namespace {

// Copies the entries out, because the iterator gives one current item at a time and the callers
// need them by position.
std::vector<enum_entry> ListItems(const std::u16string& list) {
    std::vector<enum_entry> items;
    it_enum_list it(list);
    for (it.First(); !it.IsDone(); it.Next()) items.push_back(*it.CurrentItem());
    return items;
}

}  // namespace

void ui_bools_to_enum::AttachToDocument(bool loading) {
    CUG::AttachToDocument(loading);
    if (loading) Recompute();
}

void ui_bools_to_enum::GetModuleFeature(int32_t pin_id, Plug_decorator_sdk2* binding) {
    if (pin_id == PN_VALUE) binding->SetControl(&value_);
}

// Compares each item's own value, not its position: for item values 0, 5, 7 and a current value of
// 5 the bools become false, true, false. The walk ends at the first missing plug or plug without a
// bool variable.
void ui_bools_to_enum::Recompute() {
    const std::vector<enum_entry> items = ListItems(value_.GetMetaData().GetEnumList());
    const int32_t current = value_.GetValue();
    for (std::size_t k = 0; k < items.size(); ++k) {
        IPlug* plug = GetPlug(PN_FIRST_BOOL + static_cast<int32_t>(k));
        if (plug == nullptr) break;
        auto* bool_value = gui_module::AsBoolVariable(plug->GetSdk2Variable());
        if (bool_value == nullptr) break;
        bool_value->SetValueFromOwner(items[k].value == current);
    }
}

void ui_bools_to_enum::OnControlValueChanged(generic_control* control) {
    if (control != &value_ || busy_) return;
    busy_ = true;
    Recompute();
    busy_ = false;
}

void ui_bools_to_enum::OnControlMetaDataChanged(generic_control* control) {
    if (control != &value_ || busy_) return;
    busy_ = true;
    RebuildPlugs();
    busy_ = false;
}

void ui_bools_to_enum::AddBoolPlug(const std::u16string& name) {
    // The plug count before insertion serves as the new plug's id, so it is read before
    // InsertPlugSorted.
    auto* end = new PlugDescriptionSelfContained(PlugCount(), name, DT_BOOL, DR_OUT, 0);
    IPlug* plug = new CPlugSdk2Dynamic(this, end);
    plug->PushDecorator(new Plug_decorator_sdk2);
    InsertPlugSorted(plug);
    plug->Attach(false);
}

void ui_bools_to_enum::RebuildPlugs() {
    const std::vector<enum_entry> items = ListItems(value_.GetMetaData().GetEnumList());
    const auto item_count = static_cast<int32_t>(items.size());
    int32_t k = 0;
    // Existing plugs are renamed in place before new ones are made. With 4 items and 3 plugs, k
    // stops at 2 and the last two items get new plugs.
    for (; k < item_count && PN_FIRST_BOOL + k < PlugCount(); ++k) {
        IPlug* plug = GetPlug(PN_FIRST_BOOL + k);
        plug->Rename(items[static_cast<std::size_t>(k)].text);
        if (gui_module::AsBoolVariable(plug->GetSdk2Variable()) == nullptr) return;
    }
    const bool added = k < item_count;
    for (; k < item_count; ++k) AddBoolPlug(items[static_cast<std::size_t>(k)].text);

    // The first plug past the items always stays (keeping its old name), so the module never
    // has fewer than two plugs; plugs after it go from the end until one has lines.
    const int32_t first_left_over = PN_FIRST_BOOL + item_count;
    const bool left_over = PlugCount() > first_left_over;
    // With 2 items and 6 plugs, first_left_over is 3: plugs 5 and 4 go if they have no lines, and
    // plug 3 stays.
    while (PlugCount() - 1 > first_left_over) {
        IPlug* last = GetPlug(PlugCount() - 1);
        if (last->GetLineCount() > 0) break;
        RemovePlug(last);
    }
    if (added || left_over) NotifyParentChanged();
}

void ui_bools_to_enum::OnVariableChanged(generic_variable* variable) {
    const std::vector<enum_entry> items = ListItems(value_.GetMetaData().GetEnumList());
    for (std::size_t k = 0; k < items.size(); ++k) {
        IPlug* plug = GetPlug(PN_FIRST_BOOL + static_cast<int32_t>(k));
        if (plug == nullptr) break;
        auto* bool_value = gui_module::AsBoolVariable(plug->GetSdk2Variable());
        if (bool_value == nullptr) break;
        if (bool_value != variable) continue;
        // Only a true on an item that is not selected writes upstream; any other write to an
        // item's bool ends at the return below.
        if (bool_value->GetValue() && items[k].value != value_.GetValue()) {
            value_.SetValue(static_cast<int16_t>(items[k].value));
            Recompute();
        }
        return;
    }
    CUG::OnVariableChanged(variable);
}
