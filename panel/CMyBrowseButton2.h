#pragma once
// CMyBrowseButton2: a small button that runs the open-file dialog for a file name pin. The
// dialog never blocks: the button is busy from the click until the answer arrives (further
// clicks meanwhile open nothing), and a chosen file sets the file name pin (relative to the
// plug-in's data folder when it lies inside it). A cancel leaves the pin unchanged.

#include <memory>
#include <optional>
#include <string>

#include "document/values/GuiPin.h"
#include "document/values/HasGuiPins.h"
#include "panel/CWndOb.h"
#include "platform/window/PushButton.h"

class CMyBrowseButton2 : public platform::window::PushButton, public CWndOb, public HasGuiPins {
public:
    CMyBrowseButton2();
    ~CMyBrowseButton2() override;

    GuiPinIn<std::u16string>& FileNamePin() { return file_name_; }
    GuiPinIn<std::u16string>& FileTypePin() { return file_type_; }
    bool IsBusy() const { return busy_ != 0; }

    void Attach() override;
    SIZE CalcLayout(int max_width, int max_height) override;

    void OnClicked() override;
    std::u16string GetToolTipText(int, int) override { return CVisualOb::GetToolTipText(); }

    using CWndOb::GetClientRect;
    using CWndOb::Invalidate;
    using CWndOb::InvalidateRect;
    using CWndOb::SetCapture;
    using CWndOb::SetFocus;

private:
    void dialog_done(const std::optional<std::u16string>& chosen);

    GuiPinIn<std::u16string> file_name_;
    GuiPinIn<std::u16string> file_type_;
    std::uint8_t busy_ = 0;
    // Lives as long as the button: an answer arriving after it went away finds it expired.
    std::shared_ptr<CMyBrowseButton2*> self_;
};
