#pragma once
// PatchCopyWindow: the "Patch Copy" dialog's window (186 x 86 dialog units): "Copy Current
// Patch", "Copy ->", the range's two fields (1-based) with their up-down controls, Cancel. A
// field outside 1 to 128 keeps the dialog open with a message. GUI thread only.

#include "panel/DialogWindow.h"
#include "panel/dlg_patch_mgr.h"

class CUG_with_patches;

class PatchCopyWindow : public DialogWindow {
public:
    static constexpr int kCopy = 1036;
    static constexpr int kFirst = 1034;
    static constexpr int kLast = 1035;
    static constexpr int kFirstSpin = 1029;
    static constexpr int kLastSpin = 1030;
    static constexpr int kCancel = 2;

    explicit PatchCopyWindow(CUG_with_patches* module);
    dlg_patch_mgr& Logic() { return logic_; }

protected:
    void OnButton(int id) override;
    void OnEditChange(int id, const std::u16string& text) override;
    void OnUpDown(int id, int delta) override;

private:
    dlg_patch_mgr logic_;
};
