/*
 * Packs a plug-in's opaque chunk into the bytes of a preset or bank file and unpacks it again.
 * Both directions share one table of header offsets, with is_preset choosing the header length,
 * the magic and the place of the chunk size. All of it works on memory and keeps no state between
 * calls. Parse accepts any fx id, so whether the file suits a module is a separate question for
 * IsCompatible.
 */
#include "document/VstPresetFile.h"

#include <algorithm>
#include <cstring>

#include "platform/Text.h"
#include "platform/conversion.h"

namespace {

// The offsets up to kOffsetProgramCount hold for both kinds. The name and its 28 bytes exist only
// in a preset, ending at 56 where the preset's chunk size begins.
constexpr std::size_t kOffsetChunkMagic = 0;
constexpr std::size_t kOffsetByteSize = 4;
constexpr std::size_t kOffsetFxMagic = 8;
constexpr std::size_t kOffsetVersion = 12;
constexpr std::size_t kOffsetFxId = 16;
constexpr std::size_t kOffsetFxVersion = 20;
constexpr std::size_t kOffsetProgramCount = 24;
constexpr std::size_t kOffsetName = 28;
constexpr std::size_t kOffsetPresetChunkSize = 56;
constexpr std::size_t kOffsetBankChunkSize = 156;

}  // namespace

std::uint32_t VstPresetFile::ReadBigEndian(const std::uint8_t* p) {
    // Each byte is widened to unsigned 32 bits before the shift, because a byte of 128 or more
    // promoted to int would run into the sign bit at 24. Bytes 0, 0, 1, 2 give 258.
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}

void VstPresetFile::WriteBigEndian(std::uint8_t* p, std::uint32_t value) {
    p[0] = static_cast<std::uint8_t>(value >> 24);
    p[1] = static_cast<std::uint8_t>(value >> 16);
    p[2] = static_cast<std::uint8_t>(value >> 8);
    p[3] = static_cast<std::uint8_t>(value);
}

std::vector<std::uint8_t> VstPresetFile::Build(bool is_preset, std::int32_t fx_id, std::int32_t fx_version,
                                               std::int32_t program_count, std::u16string_view program_name,
                                               std::span<const std::uint8_t> chunk) {
    const std::size_t header = is_preset ? kPresetHeaderSize : kBankHeaderSize;
    // The zero fill supplies the name's padding and a bank's bytes 28 to 155, which nothing below
    // writes.
    std::vector<std::uint8_t> out(header + chunk.size(), 0);
    std::uint8_t* p = out.data();
    WriteBigEndian(p + kOffsetChunkMagic, static_cast<std::uint32_t>(MakeFourCC("CcnK")));
    WriteBigEndian(p + kOffsetByteSize, 0);
    WriteBigEndian(p + kOffsetFxMagic, static_cast<std::uint32_t>(MakeFourCC(is_preset ? "FPCh" : "FBCh")));
    WriteBigEndian(p + kOffsetVersion, 1);
    WriteBigEndian(p + kOffsetFxId, static_cast<std::uint32_t>(fx_id));
    WriteBigEndian(p + kOffsetFxVersion, static_cast<std::uint32_t>(fx_version));
    WriteBigEndian(p + kOffsetProgramCount, static_cast<std::uint32_t>(is_preset ? 1 : program_count));
    if (is_preset) {
        const std::string ansi = platform::utf16_to_ansi(program_name);
        // Cut at the first NUL too, so the field always reads back as the same text.
        const std::size_t n = std::min({ansi.size(), kNameMaxBytes, std::strlen(ansi.c_str())});
        std::memcpy(p + kOffsetName, ansi.data(), n);
    }
    WriteBigEndian(p + (is_preset ? kOffsetPresetChunkSize : kOffsetBankChunkSize),
                   static_cast<std::uint32_t>(chunk.size()));
    // An empty span may hold a null pointer, which memcpy must not get even for zero bytes.
    if (!chunk.empty()) std::memcpy(p + header, chunk.data(), chunk.size());
    return out;
}

bool VstPresetFile::Parse(std::span<const std::uint8_t> bytes, bool is_preset, Contents& out,
                          std::u16string* error) {
    const std::size_t header = is_preset ? kPresetHeaderSize : kBankHeaderSize;
    const char16_t* const kind = is_preset ? u"preset (fxp)" : u"bank (fxb)";
    auto fail = [&](std::u16string_view why) {
        if (error)
            *error = std::u16string(u"This file is not a valid ") + kind + u" file: " + std::u16string(why);
        return false;
    };
    // Has to come first, since the reads below reach into the header's last word.
    if (bytes.size() < header) return fail(u"it is too short");
    const std::uint8_t* p = bytes.data();
    if (ReadBigEndian(p + kOffsetChunkMagic) != static_cast<std::uint32_t>(MakeFourCC("CcnK")) ||
        ReadBigEndian(p + kOffsetFxMagic) !=
            static_cast<std::uint32_t>(MakeFourCC(is_preset ? "FPCh" : "FBCh")))
        return fail(u"wrong file type");
    // Read as signed, so a stored size of 0x80000000 or more becomes negative and is refused.
    const std::int32_t size = static_cast<std::int32_t>(
        ReadBigEndian(p + (is_preset ? kOffsetPresetChunkSize : kOffsetBankChunkSize)));
    // A 100-byte preset has 40 bytes after its header: a size of 40 passes and 41 fails. A size of
    // 30 also passes, and the last 10 bytes are ignored.
    if (size < 0 || static_cast<std::size_t>(size) > bytes.size() - header)
        return fail(u"the data is damaged");

    // Filled aside and moved at the end, so a failed Parse leaves out as it was.
    Contents c;
    c.fx_id = static_cast<std::int32_t>(ReadBigEndian(p + kOffsetFxId));
    c.fx_version = static_cast<std::int32_t>(ReadBigEndian(p + kOffsetFxVersion));
    c.program_count = static_cast<std::int32_t>(ReadBigEndian(p + kOffsetProgramCount));
    if (is_preset) {
        const char* name = reinterpret_cast<const char*>(p + kOffsetName);
        const std::size_t n = strnlen(name, kNameFieldSize);  // may fill the field without a NUL
        c.program_name = platform::ansi_to_utf16(std::string_view(name, n));
    }
    // This is a view, not a copy: the caller's bytes must outlive out.chunk.
    c.chunk = bytes.subspan(header, static_cast<std::size_t>(size));
    out = std::move(c);
    return true;
}

bool VstPresetFile::IsCompatible(std::int32_t file_fx_id, std::int32_t module_fx_id) {
    // The test is not symmetric: four spaces match everything only as the file's id, while "TLdt"
    // does so on either side.
    const std::int32_t any_module = MakeFourCC("TLdt");
    return file_fx_id == module_fx_id || file_fx_id == kAnyFxId || file_fx_id == any_module ||
           module_fx_id == any_module;
}

std::u16string VstPresetFile::IncompatibleMessage(std::int32_t file_fx_id) {
    return u"This file not compatible - " + FourCCToText(file_fx_id);
}
