#include "platform/gfx/SystemColours.h"

#include <array>

namespace platform::gfx {

COLORREF GetSysColor(int index) {
    static constexpr std::array<COLORREF, 31> kColours = {
        RGB(200, 200, 200),  // scroll bar
        RGB(0, 0, 0),        // desktop
        RGB(153, 180, 209),  // active caption
        RGB(191, 205, 219),  // inactive caption
        RGB(240, 240, 240),  // menu
        RGB(255, 255, 255),  // window
        RGB(100, 100, 100),  // window frame
        RGB(0, 0, 0),        // menu text
        RGB(0, 0, 0),        // window text
        RGB(0, 0, 0),        // caption text
        RGB(180, 180, 180),  // active border
        RGB(244, 247, 252),  // inactive border
        RGB(171, 171, 171),  // application workspace
        RGB(51, 153, 255),   // highlight
        RGB(255, 255, 255),  // highlight text
        RGB(240, 240, 240),  // button face
        RGB(160, 160, 160),  // button shadow
        RGB(109, 109, 109),  // grey text
        RGB(0, 0, 0),        // button text
        RGB(67, 78, 84),     // inactive caption text
        RGB(255, 255, 255),  // button highlight
        RGB(105, 105, 105),  // 3-D dark shadow
        RGB(227, 227, 227),  // 3-D light
        RGB(0, 0, 0),        // tooltip text
        RGB(255, 255, 225),  // tooltip background
        RGB(0, 0, 0),        // (unused index 25)
        RGB(0, 102, 204),    // hot-tracked item
        RGB(185, 209, 234),  // gradient active caption
        RGB(215, 228, 242),  // gradient inactive caption
        RGB(51, 153, 255),   // menu highlight
        RGB(240, 240, 240),  // menu bar
    };
    if (index < 0 || index >= static_cast<int>(kColours.size())) return 0;
    return kColours[static_cast<std::size_t>(index)];
}

int GetSystemMetrics(int index) {
    switch (index) {
    case SM_CXSCREEN: return 1920;
    case SM_CYSCREEN: return 1080;
    case SM_CXVSCROLL: return 17;
    case SM_CYHSCROLL: return 17;
    case SM_CYCAPTION: return 22;
    case SM_CXBORDER: return 1;
    case SM_CYBORDER: return 1;
    case SM_CYVTHUMB: return 17;
    case SM_CXHTHUMB: return 17;
    case SM_CYMENU: return 20;
    case SM_CXVSCROLL_ARROW: return 17;
    case SM_CXHSCROLL: return 17;
    case SM_CXEDGE: return 2;
    case SM_CYEDGE: return 2;
    default: return 0;
    }
}

}  // namespace platform::gfx
