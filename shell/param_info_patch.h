#pragma once
// The "Program" pseudo-entry held inside TlVst: carries a program change from a host thread
// other than the GUI thread to the audio thread, where it sets the program on the running
// graph. It is not in the host's parameter list.

#include "shell/vst_parameter.h"

class param_info_patch : public vst_parameter {
public:
    std::u16string GetName() override { return u"Program"; }
    std::u16string GetDisplay() override { return {}; }
    bool IsAutomatable() override { return false; }

    // [any] The program number travels as the entry's value (exact for any int below 2^24).
    bool QueueProgram(int32_t program, TlAudioMaster* master) {
        return Queue(static_cast<float>(program), master);
    }

protected:
    void ApplyFromHost(float) override {}
    void ApplyOnDsp(TlAudioMaster* master, float value) override;
};
