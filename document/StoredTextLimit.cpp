#include "document/StoredTextLimit.h"

namespace {
// Per thread: editors and loads of several plug-ins may run on several threads at once.
thread_local int t_cut = 0;
}  // namespace

void hold_stored_text(std::u16string& text) {
    if (text.size() <= kMaxStoredTextLength) return;
    std::size_t n = kMaxStoredTextLength;
    if (text[n - 1] >= 0xD800 && text[n - 1] < 0xDC00) --n;
    text.resize(n);
    ++t_cut;
}

int take_cut_stored_texts() {
    const int n = t_cut;
    t_cut = 0;
    return n;
}
