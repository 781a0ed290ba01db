#pragma once
// The about box: a small dialog that shows the project's about text, read-only, with an OK
// button. It runs on its own worker thread and holds its own copy of the text.
//
// Until the editor's window layer exists the dialog has no window: DoModal records the text
// as an information message (never blocking) and returns as if OK had been pressed.

#include <string>

class dlg_vst_about {
public:
    static constexpr int kDialogResource = 164;
    static constexpr int kTextControl = 1055;

    explicit dlg_vst_about(void* parent_window) : parent_(parent_window) {}
    void SetText(const std::u16string& text) { text_ = text; }
    const std::u16string& Text() const { return text_; }
    // Answers the button that closed the dialog (1, OK).
    int DoModal();

private:
    void* parent_;
    std::u16string text_;
};
