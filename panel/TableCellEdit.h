#pragma once
// TableCellEdit: the in-place edit box of a drawn table's text cell. It shows the cell's text,
// hands the typed text to its commit function when it loses the focus (Return and Tab move the
// focus on), then removes and deletes itself like every in-place editor. The commit function
// must check that whatever it writes to still exists. GUI thread only.

#include <functional>
#include <string>

#include "panel/CMyEdit2.h"

class TableCellEdit : public edit_on_values_base {
public:
    using Commit = std::function<void(const std::u16string& text)>;
    TableCellEdit(std::u16string text, Commit commit);
    ~TableCellEdit() override;

protected:
    std::u16string text_value() override { return text_; }
    void commit_text(const std::u16string& text) override;
    bool multiline() override { return false; }
    const SkinFontInfo& font_info() override;

private:
    std::u16string text_;
    Commit commit_;
};
