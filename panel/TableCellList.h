#pragma once
// TableCellList: the in-place drop-down list of a drawn table's cell whose value is one of a
// list (a bool's "false,true", an enumerated value's enum list). It opens on the cell's value;
// a choice hands the chosen item's value to its choice function at once, and the list removes
// and deletes itself when it loses the focus, like every in-place editor. The choice function
// must check that whatever it writes to still exists. GUI thread only.

#include <cstdint>
#include <functional>
#include <string>

#include "panel/CMyComboBox2.h"

class TableCellList : public list_on_values_base {
public:
    using Choice = std::function<void(int32_t value)>;
    TableCellList(std::u16string list, int32_t value, Choice choice);
    ~TableCellList() override;

protected:
    std::u16string list_text() override { return list_; }
    int32_t current_value() override { return value_; }
    void set_value(int32_t value) override;
    const SkinFontInfo& font_info() override;

private:
    std::u16string list_;
    int32_t value_;
    Choice choice_;
};
