// What the window layer's controls look like: an edit box with a selection, a closed and an
// open drop-down list, a slider, a push button and a browse button, drawn with DejaVu Sans and
// compared with a reference image. After a deliberate change of their look, rewrite it with
//   TL_UPDATE_REFERENCES=1 build/test_panel --gtest_filter='NativeWidgetsLook.*'
// (run from the top of the source tree, or with TL_SOURCE_DIR set) and look at the picture.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "panel/PngDecode.h"
#include "platform/gfx/Font.h"
#include "platform/gfx/PngWriter.h"
#include "platform/window/ComboBox.h"
#include "platform/window/EditBox.h"
#include "platform/window/HeadlessScreen.h"
#include "platform/window/PushButton.h"
#include "platform/window/SpinButton.h"
#include "platform/window/Trackbar.h"
#include "platform/window/WindowTypes.h"

using namespace platform::window;
using namespace platform::gfx;

namespace {

std::string source_path(const std::string& relative) {
    const char* dir = std::getenv("TL_SOURCE_DIR");
    return std::string(dir != nullptr ? dir : ".") + "/" + relative;
}

class Background : public Window {
public:
    void OnPaint(Canvas& dc) override { dc.FillSolidRect(GetClientRect(), RGB(236, 233, 216)); }
};

TEST(NativeWidgetsLook, ControlsMatchTheirReferenceImage) {
    const auto font = Font::Create(FontRequest{u"DejaVu Sans", 12});
    ASSERT_NE(font->resolved_family().find("DejaVu"), std::string::npos) << "fonts-dejavu-core is needed";
    HeadlessScreen screen;
    Background top;
    top.CreateTopLevel(screen, RECT{0, 0, 240, 180}, WS_VISIBLE);

    EditBox edit;
    edit.Create(top, RECT{10, 10, 130, 28}, 1, WS_VISIBLE | WS_BORDER);
    edit.SetFont(font);
    edit.SetWindowText(u"Cutoff 1.5 kHz");
    EditBox plain;
    plain.Create(top, RECT{10, 36, 130, 54}, 2, WS_VISIBLE | WS_BORDER);
    plain.SetFont(font);
    plain.SetWindowText(u"Ré 440");
    ComboBox closed;
    closed.Create(top, RECT{10, 62, 130, 82}, 3, WS_VISIBLE | CBS_DROPDOWNLIST);
    closed.SetFont(font);
    closed.AddString(u"Sine");
    closed.SetCurSel(0);
    ComboBox open;
    open.Create(top, RECT{10, 90, 130, 110}, 4, WS_VISIBLE | CBS_DROPDOWNLIST);
    open.SetFont(font);
    for (const char16_t* item : {u"Saw", u"Square", u"Triangle"}) open.AddString(item);
    open.SetCurSel(1);
    Trackbar slider;
    slider.Create(top, RECT{150, 10, 180, 120}, 5, WS_VISIBLE | TBS_VERT | TBS_AUTOTICKS);
    slider.SetTicFreq(10);
    slider.SetRange(0, 100);
    slider.SetPos(25);
    PushButton button;
    button.Create(top, RECT{190, 10, 232, 30}, 6, WS_VISIBLE, u"Reset");
    button.SetFont(font);
    PushButton browse;
    browse.Create(top, RECT{190, 40, 210, 60}, 7, WS_VISIBLE | BS_OWNERDRAW, u"");
    SpinButton spin;
    spin.Create(top, RECT{190, 70, 206, 100}, 8, WS_VISIBLE | UDS_ARROWKEYS);

    edit.SetFocus();
    edit.SetSel(7, -1);
    open.SetFocus();  // the edit keeps no highlight without the focus
    edit.SetFocus();
    open.ShowDropDown(true);

    const std::vector<std::uint32_t> pixels = screen.Snapshot(top);
    const std::string reference = source_path("tests/data/images/native_widgets.png");
    if (std::getenv("TL_UPDATE_REFERENCES") != nullptr) {
        ASSERT_TRUE(WritePngFile(reference, pixels.data(), 240, 180, 240));
    }
    int w = 0, h = 0;
    DecodedPixels stored;
    DecodePngFile(reference, w, h, stored, false);
    ASSERT_EQ(w, 240);
    ASSERT_EQ(h, 180);
    // A few pixels of glyph edges may round differently with another FreeType build.
    int differing = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const std::uint32_t a = pixels[i], b = stored.colour[i] & 0xFFFFFFu;
        int most = 0;
        for (int shift = 0; shift < 24; shift += 8)
            most = std::max(most, std::abs(static_cast<int>((a >> shift) & 0xFF) -
                                           static_cast<int>((b >> shift) & 0xFF)));
        differing += most > 48 ? 1 : 0;
    }
    EXPECT_LE(differing, 20) << "the controls differ from " << reference
                             << " (TL_UPDATE_REFERENCES=1 rewrites it after a deliberate change)";
}

}  // namespace
