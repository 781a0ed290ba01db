#pragma once
// What the "VST Input" and "VST Output" modules need from the plug-in object that hands them
// the host's buffers (TlVst implements it). The modules find it through the audio master's
// host, or are given one directly (tests).
//
// Threads: RegisterVstInput/RegisterVstOutput run where the graph opens and closes (GUI
// thread, audio stopped); IsReplacing is read on the audio thread.

class ug_vst_in;
class ug_vst_out;

class vst_io_host {
public:
    virtual ~vst_io_host() = default;
    // The module that opened (or null when it closes).
    virtual void RegisterVstInput(ug_vst_in* module) = 0;
    virtual void RegisterVstOutput(ug_vst_out* module) = 0;
    // True: the host called processReplacing since the last resume (overwrite its outputs);
    // false: it called process (add into them).
    virtual bool IsReplacing() const = 0;
};
