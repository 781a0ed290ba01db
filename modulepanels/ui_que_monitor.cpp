/*
 * Paints the fill of two message queues as bars and keeps them current by invalidating itself on
 * idle calls. Attach registers for those calls and the destructor ends the registration. Draw lets
 * the connected reader fill a reading, and DrawReading paints from that alone; with no reader, the
 * defaults leave the panel black.
 */
#include "modulepanels/ui_que_monitor.h"

#include <atomic>

namespace {

constexpr platform::gfx::COLORREF kBlack = 0x000000;
constexpr platform::gfx::COLORREF kRed = 0x0000FF;   // red 255 (COLORREF: red in the low byte)
constexpr platform::gfx::COLORREF kCyan = 0xFFFF00;  // green and blue 255

std::atomic<ui_que_monitor::read_fn> g_reader{nullptr};

// One bar in the half `r` (its top is the client's top, 0).
void draw_bar(platform::gfx::Canvas& dc, RECT r, const ui_que_monitor::queue_reading& q) {
    const int h = r.bottom - r.top;
    const int q4 = h / 4;
    // With a height of 80 the strip covers rows 0 to 18, which leaves row 19 black between it and
    // the bar area.
    if (!q.direct) dc.FillSolidRect(RECT{r.left, r.top, r.right, q4 - 1}, kRed);
    // A size of 0 would divide by zero, and a free count outside 0 to size would put the bar
    // outside its area.
    const int64_t size = q.size > 0 ? q.size : 1;
    const int64_t free = q.free < 0 ? 0 : (q.free > size ? size : q.free);
    // The top sinks as free space grows. At height 80, with 250 of 1000 bytes free, it is 20 + 60
    // * 250 / 1000 = 35, so 45 of 60 rows are filled. The product is taken in 64 bits so that
    // large sizes do not overflow.
    r.top = q4 + static_cast<int>(static_cast<int64_t>(h - q4) * free / size);
    r.bottom = h;
    if (r.top == h && free > 0) r.top = h - 1;
    dc.FillSolidRect(r, kCyan);
}

}  // namespace

void ui_que_monitor::SetReader(read_fn reader) {
    g_reader.store(reader);
}

void ui_que_monitor::Info(module_callback_info& info) {
    info = {"TL Que Monitor", u"Special/Que Monitor", 0x180};
}

bool ui_que_monitor::PinInfo(int32_t, sdk2_plug_record&) {
    return false;
}

CVisualOb* ui_que_monitor::Create(Module_Info*) {
    return new ui_que_monitor();
}

ui_que_monitor::ui_que_monitor(CDocOb* owner) : CPaintObject(owner) {
    SetFlag(VF_PARENT_TOOLTIP | VF_HAS_TOOLTIP | VF_REPAINT_ON_SELECT | VF_CENTRE_IN_COLUMN | 0x8000, true);
}

ui_que_monitor::~ui_que_monitor() {
    if (idle_registered_) IdleClient::Remove(this);
}

SIZE ui_que_monitor::CalcLayout(int, int) {
    cached_width_ = kWidth;
    cached_height_ = kHeight;
    return SIZE{kWidth, kHeight};
}

void ui_que_monitor::Attach() {
    // The flag keeps a repeated Attach from registering twice, and tells the destructor whether
    // there is anything to remove.
    if (!idle_registered_) {
        IdleClient::Add(this);
        idle_registered_ = true;
    }
    CPaintObject::Attach();
}

bool ui_que_monitor::OnIdle() {
    Invalidate(false);
    return true;
}

void ui_que_monitor::Draw(platform::gfx::Canvas& dc) {
    reading r;
    if (const read_fn reader = g_reader.load()) reader(*this, r);
    DrawReading(dc, GetClientRect(), r);
    CPaintObject::Draw(dc);
}

void ui_que_monitor::DrawReading(platform::gfx::Canvas& dc, const RECT& client, const reading& r) {
    dc.FillSolidRect(client, kBlack);
    if (r.audio_running && !r.faulted) {
        RECT left = client;
        left.right = client.right / 2;
        draw_bar(dc, left, r.gui_to_dsp);
    }
    if (r.has_dsp_to_gui) {
        RECT right = client;
        right.left = client.right / 2;
        draw_bar(dc, right, r.dsp_to_gui);
    }
}
