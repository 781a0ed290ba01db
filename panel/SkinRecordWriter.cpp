#include "panel/SkinRecordWriter.h"

#include <map>
#include <string_view>
#include <utility>

#include "panel/CAnimBitmap.h"
#include "panel/PngDecode.h"
#include "panel/SkinInfo.h"
#include "panel/SkinTextTokens.h"
#include "platform/Text.h"
#include "platform/archive/CArchive.h"

namespace {

std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

bool ends_with(const std::string& s, std::string_view tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string stem_of(const std::string& file) {
    return file.substr(0, file.rfind('.'));
}

void write_image(CArchive& ar, std::int32_t v, const std::string& stem, const std::vector<std::uint8_t>& png,
                 const std::vector<std::uint8_t>* description, std::int32_t kind) {
    int width = 0;
    int height = 0;
    if (!PngHeaderSize(png.data(), png.size(), width, height)) return;
    CAnimBitmap d(platform::utf8_to_utf16(stem), CSkinBitmap::kColour);
    std::pair<int, int> transparent;
    const bool frame_given = description != nullptr && d.ApplyDescription(as_text(*description), transparent);
    if (frame_given) {
        d.last_frame = d.frame_height < 1 ? 0 : height / d.frame_height - 1;
    } else {
        d.frame_width = width;
        d.frame_height = height;
        d.last_frame = 0;
    }
    ar.WriteNewObjectHeader("CAnimBitmap", 1);
    CSkinBitmap::WriteRecordFields(ar, v, width, height, d.Name(), kind, png);
    d.WriteDescriptionFields(ar, v);
}

// Every face a "font-family" line names: the project keeps the first one of each line as it is
// written, whatever fonts the machine that builds it has (the plug-in's machine maps faces).
std::vector<std::u16string> named_families(std::string_view text) {
    std::vector<std::u16string> families;
    for (const std::u16string& line : SkinTextLines(text)) {
        const std::vector<std::u16string> t = TokenizeFontStyleLine(line);
        if (t.size() >= 2 && t[0] == u"font-family") families.push_back(t[1]);
    }
    return families;
}

}  // namespace

void AddMissingSkinFiles(SkinFiles& skin, const SkinFiles& base) {
    // Decided against the skin's own files only: an image copied from `base` takes its
    // description along (the copy sorts before its ".txt", so the grown map would refuse it).
    const std::map<std::string, std::vector<std::uint8_t>> own = skin.files;
    for (const auto& [file, bytes] : base.files) {
        if (own.count(file) != 0) continue;
        // A description goes with its image: an image the skin has keeps its own (or none).
        if (ends_with(file, ".txt") && file != "global.txt" && own.count(stem_of(file) + ".png") != 0) continue;
        skin.files.emplace(file, bytes);
    }
}

void WriteSkinsBlock(CArchive& ar, std::int32_t v, const std::vector<SkinFiles>& skins) {
    if (v > 58) ar << static_cast<std::int32_t>(skins.size());
    for (const SkinFiles& skin : skins) {
        ar.WriteString(skin.name);
        for (const auto& [file, bytes] : skin.files) {
            if (!ends_with(file, ".png")) continue;
            const std::string stem = stem_of(file);
            const auto description = skin.files.find(stem + ".txt");
            const std::vector<std::uint8_t>* text = description != skin.files.end() ? &description->second : nullptr;
            write_image(ar, v, stem, bytes, text, CSkinBitmap::kColour);
            // Tinted images ("ImageTinted") take the same picture as a mask; a panel looks an
            // image up by name and kind, so the mask travels too (skin images are small).
            if (v >= 95163) write_image(ar, v, stem, bytes, text, CSkinBitmap::kMask);
        }
        ar.WriteObject(nullptr);
        SkinInfo fonts;
        if (const auto global = skin.files.find("global.txt"); global != skin.files.end())
            fonts.ReadFontStyles(as_text(global->second), named_families(as_text(global->second)));
        ar.WriteCount(static_cast<std::uint32_t>(fonts.Fonts().size()));
        for (const auto& f : fonts.Fonts()) {
            ar.WriteNewObjectHeader("SkinFontInfo", 1);
            ar.WriteString(f->category);
            ar.WriteString(f->face);
            ar << f->size << f->colour;
            if (v >= 95130) ar << f->background << static_cast<std::int32_t>(f->flags);
        }
    }
}
