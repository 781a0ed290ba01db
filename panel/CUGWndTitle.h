#pragma once
// CUGWndTitle: a module's title on its frame (structure view) or, when the module shows its
// title, on the control panel. It follows the module's title (code 10), shows two marks as
// small icons at its right end: 0x02 the module skips DSP processing (icon 139; it reserves
// room), 0x20 a container toggled its flag (icon 141, drawn over the end of the text), and in
// the structure view takes the caption colours of the module's selection.
//
// GUI thread only.

#include <cstdint>

#include "panel/CMyTextLabel.h"

class CUG;

class CUGWndTitle : public CMyTextLabel {
public:
    static constexpr std::uint32_t kSkipDspMark = 0x02;
    static constexpr std::uint32_t kToggledMark = 0x20;
    static constexpr int kSkipDspIcon = 139;
    static constexpr int kToggledIcon = 141;
    // The small-icon size of the system.
    static constexpr int kSmallIconSize = 16;

    explicit CUGWndTitle(CUG* owner);
    ~CUGWndTitle() override;

    void SetSkipDspMark(bool on);
    void SetCustomIcon(int32_t id) { custom_icon_ = id; }
    // The icon drawn at the right end (0: none).
    int32_t ChosenIcon() const;

    void Attach() override;
    void OnNotify(Notifier* sender, int32_t code, int32_t argument) override;
    SIZE CalcLayout(int max_width, int max_height) override;
    void Draw(platform::gfx::Canvas& dc) override;

private:
    // The widest the title may be on the panel, in pixels (0: no limit).
    int panel_room(int title_height);
    void apply_caption_colours();
    void draw_icon(platform::gfx::Canvas& dc, int32_t id, int x);

    CUG* module_;  // not owned
    int32_t custom_icon_ = 0;
};
