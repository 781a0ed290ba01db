#pragma once
// dlg_patch_mgr: the "Patch Copy" dialog's logic. It copies the current program of a module
// with programs into a range of other programs (1-based while shown, 1 to 128), never onto the
// current program itself: a range around it is copied in two parts. The window that shows it
// is PatchCopyWindow; tests drive this class directly. GUI thread only.

#include <cstdint>
#include <string>

class CUG_with_patches;

class dlg_patch_mgr {
public:
    static constexpr int32_t kLowest = 1;
    static constexpr int32_t kHighest = 128;

    explicit dlg_patch_mgr(CUG_with_patches* module) : module_(module) {}

    // Both fields show the next program (the current one + 2, 1-based).
    void Open();
    // The texts of the two fields as typed.
    void SetFirstText(const std::u16string& text) { first_text_ = text; }
    void SetLastText(const std::u16string& text) { last_text_ = text; }
    const std::u16string& FirstText() const { return first_text_; }
    const std::u16string& LastText() const { return last_text_; }
    // "Copy ->": false (the dialog stays open, Error() says why) when a field is not a whole
    // number from 1 to 128; otherwise copies and closes.
    bool Copy();
    void Cancel() { closed_ = true; }
    bool Closed() const { return closed_; }
    const std::u16string& Error() const { return error_; }

private:
    static bool ReadField(const std::u16string& text, int32_t& value);

    CUG_with_patches* module_;
    std::u16string first_text_;
    std::u16string last_text_;
    std::u16string error_;
    bool closed_ = false;
};
