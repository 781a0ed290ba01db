// Plays arbitrary bytes as MIDI into a polyphonic "Midi to CV" container: the input is a list
// of messages, each a length byte followed by that many bytes (cut at the input's end), sent
// one per few samples to the note source's MIDI input. A crash, an out-of-bounds read, a
// voice list that changes size or a pitch output that is not finite is a fault.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/ConnectPlugs.h"
#include "registry/ModuleFactory.h"
#include "engine/TlAudioMaster.h"
#include "engine/UPlug.h"
#include "engine/ug_container.h"
#include "modules/control/ug_midi_to_cv.h"
#include "modules/control/ug_voice_monitor.h"
#include "modules/signal/ug_adder2.h"
#include "modules/signal/ug_voice_mute.h"

namespace {

constexpr int32_t kVoices = 4;
constexpr int32_t kBlock = 64;

struct rig {
    ModuleFactory registry;
    TlAudioMaster master{nullptr};
    std::unique_ptr<ug_container> root{new ug_container()};
    ug_midi_to_cv* cv = nullptr;

    rig() {
        registry.RegisterModule(
            Module_Info::ConstructBuiltIn(u"Float Adder2", 0, 0, nullptr, &ug_adder2::CreateInstance, 0));
        registry.RegisterModule(
            Module_Info::ConstructBuiltIn(u"TL Voice Mute", 0, 0, nullptr, &ug_voice_mute::CreateInstance, 0));
        registry.RegisterModule(
            Module_Info::ConstructBuiltIn(u"VoiceMonitor", 0, 0, nullptr, &ug_voice_monitor::CreateInstance, 0));
        ug_container::UseModuleRegistry(&registry);
        InstallGraphBuildHooks();
        master.ChooseSubBlockSize(kBlock);
        root->master = &master;
        root->SetPolyphony(kVoices);
        root->SetPolyphonyReserve(0);
        cv = static_cast<ug_midi_to_cv*>(ug_midi_to_cv::CreateInstance());
        cv->master = &master;
        master.RegisterObject(cv);
        root->AddModule(cv);
        cv->CreatePlugsFromDescriptions();
        cv->SetupAllPlugStorage();
        cv->GetPlug(ug_midi_to_cv::PN_PORTAMENTO)->SetValueFromText(u"3");
        root->FlattenConnections();
        root->ComputeSortOrder();
        root->CreateVoices();
        master.Start(root.get());
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static rig r;
    std::size_t at = 0;
    int64_t t = r.master.Clock();
    while (at < size) {
        const std::size_t n = std::min<std::size_t>(data[at], size - at - 1);
        ++at;
        if (n > 0) r.cv->QueuePinEvent(t, ug_notesource::PN_MIDI_IN, UPlug::DT_MIDI, data + at, static_cast<int32_t>(n));
        at += n;
        t += 7;
        if (t >= r.master.Clock() + kBlock) r.master.ProcessBlock(kBlock);
    }
    const uint8_t all_off[3] = {0xB0, 123, 0};
    r.cv->QueuePinEvent(r.master.Clock(), ug_notesource::PN_MIDI_IN, UPlug::DT_MIDI, all_off, 3);
    for (int i = 0; i < 4; ++i) r.master.ProcessBlock(kBlock);
    if (r.root->VoiceCount() != kVoices) std::abort();
    for (ug_base* m = r.cv; m != nullptr; m = m->next_clone) {
        const float* pitch = m->GetPlug(ug_midi_to_cv::PN_PITCH)->GetSamples();
        for (int32_t i = 0; i < kBlock; ++i)
            if (!std::isfinite(pitch[i])) std::abort();
    }
    return 0;
}
