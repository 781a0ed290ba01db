/*
 * Turns programs of parameter values into preset or bank bytes and back. Build appends to one
 * vector, and put_program writes a program the same way for a lone preset as inside a bank. Parse
 * walks the bytes with one offset, `at`, which moves only after a size check, so it never passes
 * the end and the unsigned subtractions cannot wrap.
 */
#include "hosting/VstParameterFile.h"

#include <algorithm>
#include <cstring>

namespace {

uint32_t read_be(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           static_cast<uint32_t>(p[3]);
}

void put_be(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

void put_magic(std::vector<uint8_t>& out, const char* magic) {
    out.insert(out.end(), magic, magic + 4);
}

// Writes the 28 bytes both kinds share; `count` is parameters for a program, programs for a bank.
void put_header(std::vector<uint8_t>& out, const char* magic, int32_t fx_id, int32_t fx_version, int32_t count) {
    put_magic(out, "CcnK");
    put_be(out, 0);
    put_magic(out, magic);
    put_be(out, 1);
    put_be(out, static_cast<uint32_t>(fx_id));
    put_be(out, static_cast<uint32_t>(fx_version));
    put_be(out, static_cast<uint32_t>(count));
}

void put_program(std::vector<uint8_t>& out, const VstParameterFile::Program& p, int32_t fx_id, int32_t fx_version) {
    put_header(out, "FxCk", fx_id, fx_version, static_cast<int32_t>(p.values.size()));
    uint8_t name[VstParameterFile::kNameFieldSize] = {};
    // Copies at most 27 bytes, so the field always ends in a NUL.
    std::memcpy(name, p.name.data(), std::min(p.name.size(), sizeof(name) - 1));
    out.insert(out.end(), name, name + sizeof(name));
    for (float v : p.values) {
        uint32_t bits;
        // Takes the float's bit pattern so that put_be can order its bytes: 1.0f is written as 3F
        // 80 00 00.
        std::memcpy(&bits, &v, sizeof bits);
        put_be(out, bits);
    }
}

const char16_t* kDamaged = u"This file is damaged: it is shorter than its header says.";

}  // namespace

// Each program header gets the ids passed in, not the Program's own. A preset with no programs
// gives an empty result.
std::vector<uint8_t> VstParameterFile::Build(bool is_preset, int32_t fx_id, int32_t fx_version,
                                             const std::vector<Program>& programs) {
    std::vector<uint8_t> out;
    if (is_preset) {
        if (!programs.empty()) put_program(out, programs.front(), fx_id, fx_version);
        return out;
    }
    put_header(out, "FxBk", fx_id, fx_version, static_cast<int32_t>(programs.size()));
    // Pads the 28 bytes written so far with 128 zeros.
    out.resize(kBankHeaderSize, 0);
    for (const Program& p : programs) put_program(out, p, fx_id, fx_version);
    return out;
}

bool VstParameterFile::Parse(std::span<const uint8_t> bytes, bool is_preset, std::size_t max_values,
                             std::size_t max_programs, Contents& out, std::u16string* error) {
    out = Contents{};
    // Also drops programs already read, so a failure leaves no partial contents.
    auto fail = [&](const char16_t* text) {
        if (error != nullptr) *error = text;
        out = Contents{};
        return false;
    };
    std::size_t at = 0;
    std::size_t program_count = 1;
    if (!is_preset) {
        if (bytes.size() < kBankHeaderSize) return fail(kDamaged);
        out.fx_id = static_cast<int32_t>(read_be(bytes.data() + 16));
        out.fx_version = static_cast<int32_t>(read_be(bytes.data() + 20));
        const auto count = static_cast<int32_t>(read_be(bytes.data() + 24));
        if (count < 0) return fail(kDamaged);
        program_count = std::min(static_cast<std::size_t>(count), max_programs);
        at = kBankHeaderSize;
    }
    for (std::size_t i = 0; i < program_count; ++i) {
        if (bytes.size() - at < kProgramHeaderSize) return fail(kDamaged);
        const uint8_t* h = bytes.data() + at;
        Program p;
        p.fx_id = static_cast<int32_t>(read_be(h + 16));
        p.fx_version = static_cast<int32_t>(read_be(h + 20));
        const auto count = static_cast<int32_t>(read_be(h + 24));
        const char* name = reinterpret_cast<const char*>(h + 28);
        p.name.assign(name, strnlen(name, kNameFieldSize));
        at += kProgramHeaderSize;
        // Dividing the bytes left avoids multiplying an unchecked count. In a 60-byte preset 4
        // bytes follow the header, so count 1 passes and 2 fails.
        if (count < 0 || static_cast<std::size_t>(count) > (bytes.size() - at) / 4) return fail(kDamaged);
        const std::size_t kept = std::min(static_cast<std::size_t>(count), max_values);
        p.values.resize(kept);
        for (std::size_t k = 0; k < kept; ++k) {
            const uint32_t bits = read_be(bytes.data() + at + 4 * k);
            std::memcpy(&p.values[k], &bits, sizeof bits);
        }
        // Steps over the stored values, not just the kept ones: count 10 with max_values 4 moves
        // 40 bytes, to the next program's header.
        at += 4 * static_cast<std::size_t>(count);
        if (is_preset) {
            out.fx_id = p.fx_id;
            out.fx_version = p.fx_version;
        }
        out.programs.push_back(std::move(p));
    }
    return true;
}
