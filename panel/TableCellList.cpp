/*
 * Hands the base list its text and current value, and passes a newly chosen value on to the choice
 * function.
 */
#include "panel/TableCellList.h"

#include "panel/NativeControlSupport.h"

TableCellList::TableCellList(std::u16string list, int32_t value, Choice choice)
    : list_(std::move(list)), value_(value), choice_(std::move(choice)) {
    SetCloseOnFocusLoss(true);
}

TableCellList::~TableCellList() = default;

void TableCellList::set_value(int32_t value) {
    // Choosing the value already held calls nothing.
    if (value == value_) return;
    value_ = value;
    if (choice_) choice_(value);
}

const SkinFontInfo& TableCellList::font_info() {
    return SkinFontOf(*this, u"control_edit");
}
