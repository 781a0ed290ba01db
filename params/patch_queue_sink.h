#pragma once
// The patch manager's messages to the audio side, written as frames into the audio master's
// GUI-to-DSP queue: "setp", "setc", "mono" to the container's handle, "ppc", "CCID", "CCSX"
// and "meta" to the parameter's handle (which its audio twin shares).
//
// Threads: GUI thread (the queue's writer). The manager holds the sink only while its
// container's DSP graph exists.

#include <cstdint>

#include "params/patch_container_link.h"

class interThreadQue;

class patch_queue_sink : public patch_message_sink {
public:
    // `queue` is the GUI-to-DSP queue; `container_handle` the document container's handle.
    patch_queue_sink(interThreadQue* queue, int32_t container_handle);

    void SendProgram(int32_t program) override;
    void SendMidiChannel(int32_t channel) override;
    void SendVoiceAllocationMode(int32_t mode) override;
    void SendParameterValue(PatchParameter_base* parameter, int32_t program, int32_t voice,
                            uint8_t flag) override;
    void SendAutomationId(PatchParameter_base* parameter) override;
    void SendAutomationSysex(PatchParameter_base* parameter) override;
    void SendMetaData(PatchParameter_base* parameter) override;

private:
    void send_container_int(int32_t id, int32_t value);

    interThreadQue* queue_;
    int32_t container_handle_;
};
