#pragma once
// "VoiceSplitter": takes a polyphonic signal apart by voice. The copy of the module in voice v
// passes "Input" to its output v + 1 and leaves the others alone, so downstream each voice's
// signal has an output of its own. The copies are told apart by their position in the chain
// of voice copies made from the module of voice 0. "Output" is an auto-duplicating spare:
// one plug per connected output plus the spare. A copy whose position has no output writes
// nothing.
//
// Threads: construction, ListInterface and Open on the GUI thread; the rest on the audio thread.

#include <cstdint>
#include <vector>

#include "engine/ug_base.h"

class ug_voice_splitter : public ug_base {
public:
    enum pin : int32_t { PN_INPUT = 0, PN_FIRST_OUTPUT = 1 };

    ug_voice_splitter();
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void Open() override;
    void OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) override;

    void ProcessCopy(int32_t start, int32_t count);
    void ProcessCopyStatic(int32_t start, int32_t count);

    int32_t CopyIndex() const { return copy_index_; }
    // Plug index of the output this copy writes, or -2 when it writes none.
    int32_t SelectedPlugIndex() const { return selected_plug_index_; }

private:
    void SelectOutput();

    UPlug* selected_output_ = nullptr;
    float* input_ = nullptr;
    float* output_ = nullptr;
    int32_t copy_index_ = -1;
    int32_t selected_plug_index_ = -2;
    int32_t output_count_ = 0;
};
