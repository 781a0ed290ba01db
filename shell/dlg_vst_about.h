#pragma once
// The about box: a small dialog that shows the project's about text, read-only and centred,
// with an OK button (186 x 167 dialog units). It is a window of our window layer shown over
// the editor (EditorDialogs), modal to that editor; it holds its own copy of the text.
//
// DoModal is for callers without an editor window: it records the text as an information
// message (never blocking) and answers as if OK had been pressed.

#include <string>

#include "panel/DialogWindow.h"

class dlg_vst_about : public DialogWindow {
public:
    static constexpr int kDialogResource = 164;
    static constexpr int kTextControl = 1055;
    static constexpr int kOk = 1;

    dlg_vst_about();
    void SetText(const std::u16string& text);
    const std::u16string& Text() const { return text_; }
    // Answers the button that closed the dialog (1, OK).
    int DoModal();

protected:
    void OnButton(int id) override;

private:
    std::u16string text_;
};
