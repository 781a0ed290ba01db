#pragma once
// Writes the skins block of a project (the runtime only reads it, SkinList::LoadFromArchive):
// the skin count, then per skin its name, its images as "CAnimBitmap" records (the PNG bytes
// with the animation description of the ".txt" beside each image; each image twice, as a
// colour image and as a mask), the null reference that
// ends them, and its font descriptions ("global.txt") as a list of "SkinFontInfo" records.
// For the project tool and tests.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CArchive;

// The files of one skin folder by file name ("knob_sm.png", "knob_sm.txt", "global.txt").
struct SkinFiles {
    std::u16string name;
    std::map<std::string, std::vector<std::uint8_t>> files;
};

// The oldest file version whose skins WriteSkinsBlock writes.
inline constexpr std::int32_t kFirstSkinVersion = 95163;

// Fills the files a skin lacks from `base` (images with their descriptions, and "global.txt"
// when it has none), so that a project's own skin still has every image the panels ask for.
void AddMissingSkinFiles(SkinFiles& skin, const SkinFiles& base);

// The skins block for the file-format version `version`. Images whose bytes are not a PNG
// file are left out.
void WriteSkinsBlock(CArchive& ar, std::int32_t version, const std::vector<SkinFiles>& skins);
