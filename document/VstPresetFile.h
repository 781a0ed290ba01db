#pragma once
// VstPresetFile: the byte layout of the VST 2 opaque-chunk preset (fxp, one program) and bank
// (fxb) files that every module with programs loads and saves. Headers are big-endian 32-bit
// words; the chunk follows the header unchanged.
//
//   fxp, 60-byte header:  0 "CcnK", 4 byte size (written 0), 8 "FPCh", 12 version 1,
//                         16 fx id, 20 fx version, 24 number of programs (1),
//                         28 program name (28 bytes: ANSI, cut to 19, NUL-padded),
//                         56 chunk size n, 60 chunk.
//   fxb, 160-byte header: as fxp up to 24 (magic "FBCh", number of programs = the bank's),
//                         28..155 zero, 156 chunk size n, 160 chunk.
//
// The files come from users and other programs, so Parse checks the magics and that the
// chunk size fits in the bytes after the header before anything is taken from it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class VstPresetFile {
public:
    static constexpr std::size_t kPresetHeaderSize = 60;
    static constexpr std::size_t kBankHeaderSize = 160;
    static constexpr std::size_t kNameFieldSize = 28;
    static constexpr std::size_t kNameMaxBytes = 19;      // the name is cut to this, then NUL
    static constexpr std::int32_t kAnyFxId = 0x20202020;  // four spaces: loads into any module

    // The fields of a file's header and where its chunk lies.
    struct Contents {
        std::int32_t fx_id = 0;
        std::int32_t fx_version = 0;
        std::int32_t program_count = 0;
        std::u16string program_name;          // presets only
        std::span<const std::uint8_t> chunk;  // inside the parsed bytes
    };

    // The whole file: header then chunk. `program_count` is written for banks (presets hold 1);
    // `program_name` for presets.
    static std::vector<std::uint8_t> Build(bool is_preset, std::int32_t fx_id, std::int32_t fx_version,
                                           std::int32_t program_count, std::u16string_view program_name,
                                           std::span<const std::uint8_t> chunk);

    // Reads a file's bytes. False, with a message for the user in `error`, when the file is
    // too short for its header, its magics are not "CcnK" and "FPCh" (preset) or "FBCh"
    // (bank), or its chunk size is negative or larger than the bytes after the header.
    static bool Parse(std::span<const std::uint8_t> bytes, bool is_preset, Contents& out,
                      std::u16string* error);

    // Whether a file with `file_fx_id` may be loaded into a module with `module_fx_id`: the
    // ids are equal, or the file's id is four spaces or "TLdt", or the module's id is "TLdt".
    static bool IsCompatible(std::int32_t file_fx_id, std::int32_t module_fx_id);
    // "This file not compatible - " and the id's four characters.
    static std::u16string IncompatibleMessage(std::int32_t file_fx_id);

    static std::uint32_t ReadBigEndian(const std::uint8_t* p);
    static void WriteBigEndian(std::uint8_t* p, std::uint32_t value);
};
