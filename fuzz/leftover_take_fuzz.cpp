// Finishes arbitrary bytes as a recorder's unfinished take, the way a recorder finishes the
// takes a plug-in that ended without closing left beside its file. The first byte picks the
// kind (MIDI or WAV) and whether the file may grow. A crash, an out-of-bounds read, a hang, a
// file that grew by more than an End of Track, or a finished take that is not a valid file of
// its kind (its sizes not counting what is there, a MIDI track without End of Track) is a
// fault of the finisher.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "modules/control/midi_file_writer.h"
#include "modules/signal/wave_file_writer.h"
#include "platform/KeptTakes.h"
#include "platform/MemFile.h"

namespace {

std::uint32_t be32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}
std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool midi = (data[0] & 1) != 0;
    const bool may_grow = (data[0] & 2) != 0;
    std::vector<std::uint8_t> bytes(data + 1, data + size);
    // A file that may grow owns its bytes; one that may not is attached to them.
    platform::MemFile grown;
    platform::MemFile fixed(bytes.data(), bytes.size());
    if (may_grow && !bytes.empty() && !grown.write(bytes.data(), bytes.size())) std::abort();
    platform::File& file = may_grow ? static_cast<platform::File&>(grown) : fixed;
    const std::size_t before = bytes.size();
    const platform::leftover_state state =
        midi ? midi_file_writer::FinishLeftover(file, may_grow) : wave_file_writer::FinishLeftover(file, may_grow);
    if (state != platform::leftover_state::finished) return 0;
    const std::size_t after = static_cast<std::size_t>(file.length());
    if (after > before + (may_grow ? 4 : 0)) std::abort();
    std::vector<std::uint8_t> out(after);
    if (!file.seek(0) || file.read(out.data(), after) != after) std::abort();
    if (midi) {
        if (after < midi_file_writer::kHeaderBytes + 4 || std::memcmp(out.data(), "MThd", 4) != 0 ||
            be32(&out[18]) != after - midi_file_writer::kHeaderBytes)
            std::abort();
        if (out[after - 3] != 0xFF || out[after - 2] != 0x2F || out[after - 1] != 0x00) std::abort();
    } else {
        if (after <= wave_file_writer::kHeaderBytes || le32(&out[40]) != after - wave_file_writer::kHeaderBytes ||
            le32(&out[4]) != after - 8)
            std::abort();
    }
    // A finished take finishes to itself.
    platform::MemFile again;
    if (!again.write(out.data(), out.size())) std::abort();
    const platform::leftover_state second =
        midi ? midi_file_writer::FinishLeftover(again, true) : wave_file_writer::FinishLeftover(again, true);
    if (second != platform::leftover_state::finished || static_cast<std::size_t>(again.length()) != after ||
        std::memcmp(again.data(), out.data(), after) != 0)
        std::abort();
    return 0;
}
