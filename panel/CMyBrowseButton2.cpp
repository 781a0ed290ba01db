/*
 * Runs a click through to a file name pin without blocking. OnClicked builds a request from the
 * two pins and hands it to the current dialog provider together with the screen's GUI queue; the
 * answer comes back through a callback that ends in dialog_done. The busy_ byte spans that gap,
 * and self_ lets the callback find out whether the button still exists.
 */
#include "panel/CMyBrowseButton2.h"

#include "platform/PluginFolders.h"
#include "platform/Text.h"
#include "platform/window/FileDialogProvider.h"
#include "platform/window/Screen.h"
#include "platform/window/WindowTypes.h"

using namespace platform::window;

CMyBrowseButton2::CMyBrowseButton2() : self_(std::make_shared<CMyBrowseButton2*>(this)) {
    RegisterPin(0, &file_name_, false);
    RegisterPin(1, &file_type_, false);
}

// Clearing the pointer covers a callback that has already locked self_: its shared_ptr keeps the
// cell alive, but the cell now reads null.
CMyBrowseButton2::~CMyBrowseButton2() {
    *self_ = nullptr;
}

void CMyBrowseButton2::Attach() {
    // Without a parent or a host window no button is created, yet the visual layer is still
    // attached.
    if (!PushButton::Exists() && CVisualOb::parent_ != nullptr) {
        if (Window* host = CVisualOb::parent_->GetHostWnd())
            Create(*host, GetRectInHost(), 0, WS_VISIBLE | WS_CLIPSIBLINGS | BS_OWNERDRAW, u"");
    }
    CVisualOb::Attach();
}

SIZE CMyBrowseButton2::CalcLayout(int, int) {
    cached_width_ = 20;
    cached_height_ = 20;
    return SIZE{20, 20};
}

void CMyBrowseButton2::OnClicked() {
    if (busy_ != 0) return;
    Screen* screen = PushButton::GetScreen();
    if (screen == nullptr) return;
    // Set before Show, so that an answer arriving before Show returns still leaves busy_ at 0.
    busy_ = 1;
    const std::u16string name = file_name_.GetValue();
    const std::u16string type = file_type_.GetValue();
    FileDialogRequest request;
    request.save = false;
    request.file_name = platform::with_slashes(name);
    // Only a relative, non-empty name needs the data folder as its starting point; an absolute
    // path carries its own folder.
    if (!request.file_name.empty() && !platform::is_absolute(request.file_name)) {
        request.start_folder = GetPluginDataFolder();
    }
    // A type of "wav" gives the description "WAV files" and the pattern "*.wav"; an empty type
    // adds no pattern.
    if (!type.empty()) {
        std::u16string upper = type;
        for (char16_t& c : upper)
            if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
        request.description = upper + u" files";
        request.patterns.push_back(u"*." + type);
    }
    std::weak_ptr<CMyBrowseButton2*> self = self_;
    CurrentFileDialogProvider().Show(request, screen->GuiQueue(),
                                     [self](std::optional<std::u16string> chosen) {
                                         std::shared_ptr<CMyBrowseButton2*> alive = self.lock();
                                         if (alive != nullptr && *alive != nullptr)
                                             (*alive)->dialog_done(chosen);
                                     });
}

void CMyBrowseButton2::dialog_done(const std::optional<std::u16string>& chosen) {
    // Cleared ahead of the early return, because a cancel must also make the button usable again.
    busy_ = 0;
    if (!chosen || chosen->empty()) return;
    std::u16string result = platform::with_slashes(*chosen);
    const std::u16string data_folder = GetPluginDataFolder();
    // With the folder "D:/data/" (8 characters), "D:/data/kick.wav" becomes "kick.wav". The match
    // is exact, and a result no longer than the folder stays whole, so the pin never receives an
    // empty name.
    if (!data_folder.empty() && result.size() > data_folder.size() &&
        result.compare(0, data_folder.size(), data_folder) == 0)
        result.erase(0, data_folder.size());
    file_name_.SetValue(result);
}
