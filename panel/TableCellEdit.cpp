/*
 * Keeps the cell's text for the edit box and passes a changed text on to the commit function.
 */
#include "panel/TableCellEdit.h"

#include "panel/NativeControlSupport.h"

TableCellEdit::TableCellEdit(std::u16string text, Commit commit)
    : text_(std::move(text)), commit_(std::move(commit)) {
    SetCloseOnFocusLoss(true);
}

TableCellEdit::~TableCellEdit() = default;

void TableCellEdit::commit_text(const std::u16string& text) {
    if (text == text_) return;
    // Stored before the call, so committing the same text again does nothing.
    text_ = text;
    if (commit_) commit_(text);
}

const SkinFontInfo& TableCellEdit::font_info() {
    return SkinFontOf(*this, u"control_edit");
}
