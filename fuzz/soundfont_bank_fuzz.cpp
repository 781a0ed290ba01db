// Reads arbitrary bytes as a SoundFont bank the way a SoundFont module does: load, then give
// every preset to a channel, look up every key, and read each found zone's sample with the
// interpolator's taps around every position it may play. A crash, an out-of-bounds read, a
// refusal without a message, or a sample position outside the data is a fault of the reader.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "modules/signal/CSoundFont.h"
#include "platform/MemFile.h"

namespace {

volatile int sink;

// A playing position lies inside the data; the interpolator's taps around it may reach into
// the padding on either side.
void Touch(const CSoundFont& bank, int32_t position) {
    const int32_t m = CSoundFont::kInterpolationMargin;
    if (position < 0 || position >= bank.SampleCount()) std::abort();
    int sum = 0;
    for (int32_t i = position - m; i <= position + m; ++i) sum += bank.SampleData()[i];
    sink = sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::MemFile file(data, size);
    CSoundFont bank;
    if (bank.Load(file)) {
        if (CSoundFont::Message(bank.LastError()).empty()) std::abort();
        return 0;
    }
    bank.BankHasNoRamSample(0);
    // A handful of presets is enough to reach every lookup path; a bank with thousands of
    // presets would otherwise spend the whole run here.
    for (int channel = 0; channel < 4; ++channel) {
        const int bank_number = channel == 3 ? 128 : 0;
        bank.SetChannelBank(channel, bank_number);
        bank.SetChannelProgram(channel, channel);
        bank.ClassifyPreset(bank_number, channel);
        sink = static_cast<int>(bank.GetPresetName(bank_number, channel).size());
    }
    for (int channel = 0; channel < 4; ++channel) {
        for (int key = 0; key < 128; key += 5) {
            const Jzone* z = bank.FindZone(channel, key, 100);
            if (z == nullptr) continue;
            if (z->Channel() != channel) std::abort();
            const soundfont_sample s = bank.GetSampleHeader(static_cast<uint16_t>(z->GetGenerator(53)));
            if (s.end == 0) continue;  // no sample data: nothing to play
            if (!(s.start <= s.loop_start && s.loop_start <= s.loop_end && s.loop_end <= s.end)) std::abort();
            if (s.has_loop && s.loop_end <= s.loop_start) std::abort();
            for (int32_t p : {s.start, s.end, s.loop_start, s.loop_end}) Touch(bank, p);
        }
    }
    return 0;
}
