#pragma once
// ScriptedFileDialog: a file-dialog provider for tests. Every request is recorded; the answer
// comes from a script (none: cancelled), posted to the reply queue like the real backend's.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/window/FileDialogProvider.h"

namespace platform::window {

class ScriptedFileDialog : public FileDialogProvider {
public:
    using Script = std::function<std::optional<std::u16string>(const FileDialogRequest& request)>;

    explicit ScriptedFileDialog(Script script = {}) : script_(std::move(script)) {}
    void Show(const FileDialogRequest& request, std::weak_ptr<GuiThreadQueue> reply_to,
              FileDialogDone done) override {
        requests_.push_back(request);
        std::optional<std::u16string> answer = script_ ? script_(request) : std::nullopt;
        if (auto queue = reply_to.lock()) queue->Post([done = std::move(done), answer] { done(answer); });
    }
    const std::vector<FileDialogRequest>& Requests() const { return requests_; }

private:
    Script script_;
    std::vector<FileDialogRequest> requests_;
};

}  // namespace platform::window
