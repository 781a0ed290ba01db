/*
 * Turns two typed program numbers into copy calls on a module. Open fills the fields and reopens
 * the dialog; Copy parses them through ReadField, shifts them to 0-based and leaves out the
 * current program. A bad field keeps the dialog open with an error text.
 */
#include "panel/dlg_patch_mgr.h"

#include <utility>

#include "document/CUG_with_patches.h"
#include "platform/Text.h"

void dlg_patch_mgr::Open() {
    const int32_t next = (module_ != nullptr ? module_->GetCurrentProgram() : 0) + 2;
    first_text_ = platform::uformat("%d", next);
    last_text_ = first_text_;
    error_.clear();
    closed_ = false;
}

bool dlg_patch_mgr::ReadField(const std::u16string& text, int32_t& value) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == u' ') ++i;
    if (i == text.size()) return false;
    int64_t v = 0;
    std::size_t digits = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i, ++digits) {
        v = v * 10 + (text[i] - u'0');
        // Checked at every digit, so a long run of digits is refused before v can overflow.
        if (v > kHighest) return false;
    }
    while (i < text.size() && text[i] == u' ') ++i;
    if (digits == 0 || i != text.size() || v < kLowest) return false;
    value = static_cast<int32_t>(v);
    return true;
}

bool dlg_patch_mgr::Copy() {
    if (closed_) return false;
    int32_t first = 0, last = 0;
    if (!ReadField(first_text_, first) || !ReadField(last_text_, last)) {
        error_ = platform::uformat("Please enter an integer between %d and %d.", kLowest, kHighest);
        return false;
    }
    error_.clear();
    --first;
    --last;
    if (last < first) std::swap(first, last);
    if (module_ != nullptr) {
        const int32_t c = module_->GetCurrentProgram();
        // With current program 4 (0-based), fields 3 and 8 become 2 to 7, copied as 2 to 3 and 5
        // to 7. If both ends are 4, first becomes 5 and last 3: nothing is copied, yet the dialog
        // closes.
        if (first == c) first = c + 1;
        if (last == c) last = c - 1;
        if (first < c && c < last) {
            module_->CopyPrograms(first, c - 1);
            first = c + 1;
        }
        if (first <= last) module_->CopyPrograms(first, last);
    }
    closed_ = true;
    return true;
}
