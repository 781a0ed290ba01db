// Banks handed from the GUI thread to the SoundFont voices on the audio thread: a stress run
// of banks published while voices play and take them (run under ThreadSanitizer too), and the
// audio side's program changes and notes, which must not allocate.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "modules/graph/graph_test_modules.h"
#include "modules/signal/soundfont_bank_holder.h"
#include "modules/signal/ug_sample_player2.h"
#include "platform/MemFile.h"
#include "registry/pin_list_helpers.h"
#include "soundfont_image.h"
#include "support/AllocationCounter.h"
#include "support/TestGraph.h"

using namespace graph_test;

namespace {

// Two presets (programs 0 and 1) over one looping instrument; the sample words are `value`.
sf_image::bytes LoopingBank(int16_t value) {
    sf_image::bank b;
    b.presets = {{"A", 0, 0, 0}, {"B", 1, 0, 1}, {"EOP", 0, 0, 2}};
    b.pbags = {0, 1, 2};
    b.pgens = {{41, 0}, {41, 0}};
    b.instruments = {{"I", 0}, {"EOI", 2}};
    b.ibags = {0, 2, 4};
    // Two zones: the first loops over the full key range, the second covers keys 70 to 127 on the
    // same sample without a loop mode, so it plays once. FindZone prefers the later zone, so key
    // 60 gets the loop and key 75 the one-shot.
    b.igens = {{54, 1}, {53, 0}, {43, sf_image::Range(70, 127)}, {53, 0}};
    b.samples = {{"S", 10, 990, 100, 900, 44100, 60, 0, 0, 1}, {"EOS", 0, 0, 0, 0, 0, 0, 0, 0, 0}};
    b.data.assign(1000, value);
    return b.Build();
}

std::unique_ptr<CSoundFont> Load(const sf_image::bytes& image) {
    auto bank = std::make_unique<CSoundFont>();
    platform::MemFile file(image.data(), image.size());
    // Load returns true on failure.
    if (bank->Load(file)) return nullptr;
    // The channel is set up before the bank is shared. With no program chosen yet, the first call
    // only stores the bank number; the second builds the zones.
    bank->SetChannelBank(0, 0);
    bank->SetChannelProgram(0, 0);
    return bank;
}

// Counts the non-zero samples it receives. Nothing is recorded, so Run never allocates and can sit
// in the graph while allocations are being counted.
class level_tap : public ug_base {
public:
    ug_base* Create() override { return new level_tap(); }
    void ListInterface(std::vector<InterfaceObject*>& d) override {
        module_pins::audio(d, &in_, u"In", DR_IN, u"0", u"", pin_flags::linearInput);
    }
    void Open() override {
        ug_base::Open();
        SetProcessRoutine(&level_tap::Run);
    }
    void Run(int32_t start, int32_t count) {
        for (int32_t i = 0; i < count; ++i) sum += in_[start + i] != 0.0f;
    }
    int64_t sum = 0;

private:
    float* in_ = nullptr;
};

// Holds the holder only by reference, so the caller's holder must outlive the rig and its voices.
struct sharing_rig {
    graph g;
    ug_sample_player2* player = nullptr;
    test_midi_source* midi = nullptr;
    level_tap* tap = nullptr;

    explicit sharing_rig(soundfont_bank_holder& holder) {
        g.root->SetPolyphony(4);
        g.root->SetPolyphonyReserve(0);
        player = g.Add(static_cast<ug_sample_player2*>(ug_sample_player2::CreateInstance()));
        player->SetBankHolder(&holder);
        midi = g.Add(new test_midi_source());
        tap = g.Add(new level_tap());
        graph::Line(midi, 0, player, ug_notesource::PN_MIDI_IN);
        graph::Line(player, ug_sample_player2::PN_LEFT, tap, 0);
    }
    void Start() {
        g.Build();
        g.master.Start(g.root.get());
    }
};

TEST(SoundfontBankSharing, GuiPublishingWhileVoicesPlayFreesOnlyReleasedBanks) {
    const sf_image::bytes images[2] = {LoopingBank(3000), LoopingBank(-3000)};
    soundfont_bank_holder holder;
    holder.Publish(Load(images[0]));
    std::atomic<bool> done{false};
    std::thread gui([&] {
        // The acquire load pairs with the release store at the end of the audio thread, so
        // publishing goes on until the voices are gone.
        for (int i = 0; !done.load(std::memory_order_acquire); ++i) holder.Publish(Load(images[i % 2]));
    });
    std::atomic<int64_t> sounding{0};
    std::thread audio([&] {
        {
            sharing_rig r(holder);
            for (int64_t t = 0; t < 400 * 64; t += 97) {
                // Keys cycle through 50 to 89, reaching both zones. A note starts every 97 samples
                // and lasts 300, so up to four overlap (t, t-97, t-194, t-291), as many as the
                // polyphony.
                const auto key = static_cast<uint8_t>(50 + (t / 97) % 40);
                r.midi->SendAt(t, {0x90, key, 100});
                r.midi->SendAt(t + 300, {0x80, key, 0});
                // Steps of 97 hit this window once per 1000 samples: t = 0 sends program 0, t =
                // 1067 sends program 1, and so on alternately.
                if (t % 1000 < 97) r.midi->SendAt(t + 5, {0xC0, static_cast<uint8_t>((t / 1000) % 2)});
            }
            r.Start();
            // 400 blocks of 64 samples cover the whole span of scheduled note-ons.
            for (int block = 0; block < 400; ++block) {
                // As the document does after each publication.
                if (block % 3 == 0)
                    for (ug_sample_player2* v : r.g.All<ug_sample_player2>()) v->OnUiNotify(ug_sample_player2::kNewBank, 0);
                r.g.master.ProcessBlock(64);
            }
            // Must be read before the scope ends, because the tap belongs to the rig's graph.
            sounding = r.tap->sum;
        }  // the voices let go of their banks here
        done.store(true, std::memory_order_release);
    });
    gui.join();
    audio.join();
    EXPECT_GT(sounding.load(), 0);
    // Both threads have joined, so these counts can no longer change.
    EXPECT_EQ(holder.CollectReleased(), 0u);
    EXPECT_EQ(holder.Newest()->InUse(), 0);
}

TEST(SoundfontBankSharing, ProgramChangesAndNotesDoNotAllocate) {
    soundfont_bank_holder holder;
    holder.Publish(Load(LoopingBank(3000)));
    sharing_rig r(holder);
    for (int i = 0; i < 40; ++i) {
        r.midi->SendAt(1000 + i * 50, {0xC0, static_cast<uint8_t>(i % 2)});
        // Controller 0 is bank select. Both presets sit in bank 0, so value 5 names a bank without
        // presets and the missing-preset path is exercised too.
        r.midi->SendAt(1000 + i * 50 + 1, {0xB0, 0, static_cast<uint8_t>(i % 3 == 0 ? 0 : 5)});
        r.midi->SendAt(1000 + i * 50 + 2, {0x90, static_cast<uint8_t>(60 + i % 20), 100});
        r.midi->SendAt(1000 + i * 50 + 40, {0x80, static_cast<uint8_t>(60 + i % 20), 0});
    }
    r.Start();
    // One block runs before counting starts, keeping start-up allocations out; the first event
    // comes only at 1000.
    r.g.master.ProcessBlock(64);
    tl_test::AllocationCounter counter;
    while (r.g.master.Clock() < 4000) r.g.master.ProcessBlock(64);
    EXPECT_EQ(counter.Count(), 0);
    // Guards against passing merely because no note sounded.
    EXPECT_GT(r.tap->sum, 0);
}

}  // namespace
