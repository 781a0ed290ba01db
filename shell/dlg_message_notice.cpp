/*
 * Keeps a capped list of shortened messages and rebuilds the whole displayed text from it on each
 * addition.
 */
#include "shell/dlg_message_notice.h"

dlg_message_notice::dlg_message_notice(const std::u16string& caption)
    : DialogWindow(caption, 186, 120), alive_(std::make_shared<dlg_message_notice*>(this)) {
    AddControl(kTextControl, kind::note, 7, 7, 172, 92);
    AddControl(kOk, kind::default_button, 156, 103, 27, 14, u"OK");
}

dlg_message_notice::~dlg_message_notice() {
    *alive_ = nullptr;
}

void dlg_message_notice::AddMessages(const std::vector<std::u16string>& texts) {
    for (const std::u16string& t : texts) {
        // A text of 700 characters becomes 601, the first 600 and the ellipsis; one of exactly 600
        // stays whole.
        std::u16string text = t.size() > kMaxMessageLength ? t.substr(0, kMaxMessageLength) + u"\u2026" : t;
        messages_.push_back(std::move(text));
    }
    // Trimmed once the whole batch is in: 10 held plus 5 new make 15, so the oldest 3 go.
    if (messages_.size() > kMaxMessages)
        messages_.erase(messages_.begin(), messages_.end() - static_cast<std::ptrdiff_t>(kMaxMessages));
    std::u16string shown;
    for (const std::u16string& m : messages_) {
        if (!shown.empty()) shown += u"\n\n";
        shown += m;
    }
    SetText(kTextControl, shown);
}

void dlg_message_notice::OnButton(int id) {
    if (id == kOk) Close();
}
