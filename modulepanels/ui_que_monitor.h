#pragma once
// "TL Que Monitor": a small panel object that shows, as two bars, how full the two message
// queues between the GUI and the audio side are: on the left the GUI-to-audio queue (drawn
// only while the audio side runs without a fault), on the right the audio-to-GUI queue. A
// bar grows with the bytes in use, from a 1-pixel line (empty) to the full height below the
// top quarter (full); a red strip over the top quarter marks a queue that has overflowed
// into its overflow list. It has no pins and repaints on every idle call. GUI thread only;
// the queues are read without a lock (a stale reading only shows an older fill).

#include <cstdint>

#include "document/IdleClient.h"
#include "document/values/HasGuiPins.h"
#include "panel/CPaintObject.h"
#include "registry/Module_Info.h"

class ui_que_monitor : public CPaintObject, public HasGuiPins, public IdleClient {
public:
    static constexpr int kWidth = 20;
    static constexpr int kHeight = 80;

    // What the monitor shows: one reading per queue.
    struct queue_reading {
        bool direct = true;  // false while messages wait in the overflow list
        int32_t free = 0;    // free bytes of the ring
        int32_t size = 1;    // the ring's size in bytes
    };
    struct reading {
        bool audio_running = false;  // an audio master exists
        bool faulted = false;        // a module error stopped it
        queue_reading gui_to_dsp;
        queue_reading dsp_to_gui;
        bool has_dsp_to_gui = false;
    };
    // Fills the reading for the monitor's plug-in; the shell connects it at start-up.
    using read_fn = void (*)(CVisualOb& monitor, reading& out);
    static void SetReader(read_fn reader);

    explicit ui_que_monitor(CDocOb* owner = nullptr);
    ~ui_que_monitor() override;

    static void Info(module_callback_info& info);
    static bool PinInfo(int32_t index, sdk2_plug_record& record);
    static CVisualOb* Create(Module_Info* type);

    void Draw(platform::gfx::Canvas& dc) override;
    SIZE CalcLayout(int max_width, int max_height) override;
    std::u16string GetToolTipText() override { return u"cat"; }
    void Attach() override;
    bool OnIdle() override;

    // Draws the reading into `dc` over `client` (the drawing's whole rule, for tests).
    static void DrawReading(platform::gfx::Canvas& dc, const RECT& client, const reading& r);

private:
    bool idle_registered_ = false;
};
