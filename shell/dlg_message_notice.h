#pragma once
// The notice that shows the plug-in's messages over its editor: a dialog of our window layer,
// modal to that editor alone (the host's thread never waits for it), with the messages one
// after the other in a read-only text and an OK button that closes it. Messages raised while
// it is open join its list. Its handle (Alive) turns null when it is gone, so the editor knows
// whether to add to it or to show a new one.

#include <memory>
#include <string>
#include <vector>

#include "panel/DialogWindow.h"

class dlg_message_notice : public DialogWindow {
public:
    static constexpr int kTextControl = 1;
    static constexpr int kOk = 2;
    // The most messages one notice lists; older ones leave the list (standard error has them).
    static constexpr std::size_t kMaxMessages = 12;
    // A longer message is cut (with an ellipsis) to this many characters.
    static constexpr std::size_t kMaxMessageLength = 600;

    explicit dlg_message_notice(const std::u16string& caption);
    ~dlg_message_notice() override;

    void AddMessages(const std::vector<std::u16string>& texts);
    const std::vector<std::u16string>& Messages() const { return messages_; }
    // Points at this notice while it exists, then at null.
    std::shared_ptr<dlg_message_notice*> Alive() const { return alive_; }

protected:
    void OnButton(int id) override;

private:
    std::vector<std::u16string> messages_;
    std::shared_ptr<dlg_message_notice*> alive_;
};
