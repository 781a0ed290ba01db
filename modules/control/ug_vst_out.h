#pragma once
// "VST Output": where the graph's audio and MIDI leave for the host. Pin 0 "MIDI In" collects
// MIDI into the outgoing ring that the plug-in object sends to the host after each block;
// every later plug is one host output channel, plug i writing host channel i - 1. The module
// also services the inter-thread queues on a timer of about 10 ms of audio.
//
// A NaN or infinite sample reaches the host as silence; the plug-in object tells the user.
//
// Each host channel is written from its own plug only; module channels beyond the host's
// channel count write nothing (they never overwrite another channel).
//
// The plug-in's output is the module the plug-in object adds beside the main container. A
// "VST Output" placed in the project itself (marked by the project model before the graph
// opens) registers nothing, writes nothing, services no queue and drops its MIDI; a message
// names it.
//
// Threads: Open and Close on the GUI thread (audio stopped); everything else on the audio
// thread inside the host's process call.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/TimedMessageRing.h"
#include "modules/control/ug_midi_device.h"

class vst_io_host;

class ug_vst_out : public ug_midi_device {
public:
    // Room for 4,095 short messages (16 bytes each in the ring): far more than a block of a
    // MIDI file's densest moment or of a host's MIDI produces; the plug-in object sends up to
    // its event block's capacity each block and leaves the rest for the next.
    static constexpr int32_t kMidiRingBytes = 65536;

    ug_vst_out();
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void Open() override;
    void Close() override;
    void HandleEvent(TessaLoomEvent* e) override;

    // [audio] The host's output pointers for this block (see the class comment). The block
    // replaces or adds to the host's buffers as the io host says for this block.
    void TakeHostBuffers(float** outputs, int32_t host_count);

    void ChooseOutputRoutine(int32_t start, int32_t count);
    void CopyToHost(int32_t start, int32_t count);
    void AddToHost(int32_t start, int32_t count);

    // [audio] True when a NaN or infinite sample went out as silence since the last call.
    bool TakeNonFiniteReport() {
        const bool r = replaced_non_finite_;
        replaced_non_finite_ = false;
        return r;
    }

    // [audio] MIDI waiting for the host, timed on the absolute sample clock.
    TimedMessageRing& OutgoingMidi() { return ring_; }
    int32_t TimerPeriod() const { return timer_period_; }
    int32_t ChannelCount() const { return channels_; }
    // Before Open: this module was placed in the project, it is not the plug-in's output.
    void MarkPlacedInProject() { extra_ = true; }
    void SetIoHost(vst_io_host* host) {
        io_host_ = host;
        io_host_given_ = true;
    }

    // Samples between queue services: whole sub-blocks, about 10 ms, at least one sub-block.
    static int32_t TimerPeriodFor(float sample_rate, int32_t sub_block_size);

private:
    TimedMessageRing ring_;
    int32_t timer_period_ = 1;
    std::unique_ptr<float*[]> host_outputs_;
    std::vector<UPlug*> audio_plugs_;
    int32_t channels_ = 0;
    vst_io_host* io_host_ = nullptr;
    bool io_host_given_ = false;
    bool extra_ = false;  // placed inside the project: not the plug-in's output
    bool replaced_non_finite_ = false;
};

// The plug-in object behind a master's host, or null (a master without one, or a host that
// is not a plug-in).
vst_io_host* FindVstIoHost(TlAudioMaster* master);
