#pragma once
// A small DSP graph for the shell's tests: "VST Input" -> a middle module -> "VST Output",
// with `channels` audio channels on each side, built for a given master. The root module
// owns the modules and opens them in order when the master starts.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/TlAudioMaster.h"
#include "engine/UPlug.h"
#include "engine/ug_base.h"
#include "modules/control/ug_vst_in.h"
#include "modules/control/ug_vst_out.h"

class vst_io_host;

class shell_test_root : public ug_base {
public:
    // `middle_factory` makes one module per channel (one audio in, one audio out), or null for
    // straight wires. `midi_through`: "VST Input"'s MIDI goes straight to "VST Output".
    shell_test_root(TlAudioMaster& master, int32_t channels, ug_base* (*middle_factory)(), bool midi_through,
                    vst_io_host* io_host = nullptr);
    ~shell_test_root() override;
    void Open() override;
    void Close() override;

    ug_vst_in* In() const { return in_; }
    ug_vst_out* Out() const { return out_; }

private:
    void add(ug_base* m);
    std::vector<std::unique_ptr<ug_base>> modules_;
    ug_vst_in* in_ = nullptr;
    ug_vst_out* out_ = nullptr;
};
