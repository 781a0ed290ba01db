#pragma once
// VstParameterFile: the VST 2 preset (fxp, one program) and bank (fxb) files that hold
// parameter values rather than an opaque chunk. All numbers are big-endian.
//
//   program, 56-byte header: 0 "CcnK", 4 byte size (written 0), 8 "FxCk", 12 version 1,
//                            16 fx id, 20 fx version, 24 number of parameters n,
//                            28 program name (28 bytes, NUL-padded); then n floats.
//   bank, 156-byte header:   as above up to 24 (magic "FxBk", 24 = number of programs),
//                            28..155 zero; then each program as a program header and its floats.
//
// Files come from users and other programs: Parse checks every count against the bytes
// that are there before anything is read, and the names are read within their field.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

class VstParameterFile {
public:
    static constexpr std::size_t kProgramHeaderSize = 56;
    static constexpr std::size_t kBankHeaderSize = 156;
    static constexpr std::size_t kNameFieldSize = 28;

    struct Program {
        std::int32_t fx_id = 0;
        std::int32_t fx_version = 0;
        std::string name;  // the name field's bytes up to the first NUL (at most 28)
        std::vector<float> values;
    };
    struct Contents {
        std::int32_t fx_id = 0;  // the bank header's (a preset's: its program's)
        std::int32_t fx_version = 0;
        std::vector<Program> programs;
    };

    // The file's bytes. A bank holds every program given; a preset the first.
    static std::vector<std::uint8_t> Build(bool is_preset, std::int32_t fx_id, std::int32_t fx_version,
                                           const std::vector<Program>& programs);

    // Reads a file. A program header's parameter count beyond `max_values` is read past:
    // only the first `max_values` values are kept. A bank keeps at most `max_programs`
    // programs (those after are not read). False, with a message for the user in `error`,
    // when the file is shorter than its counts say or a count is negative.
    static bool Parse(std::span<const std::uint8_t> bytes, bool is_preset, std::size_t max_values,
                      std::size_t max_programs, Contents& out, std::u16string* error);
};
