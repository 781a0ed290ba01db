/*
 * Builds a skin from two sources, the text of a "global.txt" and a project record, and answers
 * font and image requests from what it holds. Font descriptions are appended in reading order and
 * a lookup takes the first match, so earlier sources win. Images are loaded on the first request
 * and then kept, failures included. The owning SkinList, or the process-wide one for a skin
 * without an owner, supplies the folder, the installed font families and the lock that guards the
 * image cache.
 */
#include "panel/SkinInfo.h"

#include <mutex>
#include <optional>

#include "panel/SkinList.h"
#include "panel/SkinTextTokens.h"
#include "platform/File.h"
#include "platform/MessageBox.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "platform/archive/CArchive.h"
#include "platform/conversion.h"

TL_IMPLEMENT_SERIAL(SkinInfo, CObject, 1, true)

namespace {

std::u16string ascii_lower(std::u16string_view s) {
    return platform::to_lower(s);
}

char16_t lower_letter(const std::u16string& word) {
    if (word.empty()) return 0;
    const char16_t c = word[0];
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

// The extension of a disk path ("" when its file name has none).
bool has_extension(const std::string& path) {
    const std::string name = platform::file_name_of(path);
    const std::size_t dot = name.rfind('.');
    return dot != std::string::npos && dot > 0;
}

// Cuts at the last dot of the file name only, so a dot in a folder name is left alone:
// "skins/knob.v2" (13 characters, extension of 3) becomes "skins/knob". A name that merely starts
// with a dot counts as having no extension.
std::string strip_extension(const std::string& path) {
    const std::string name = platform::file_name_of(path);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return path;
    return path.substr(0, path.size() - (name.size() - dot));
}

// FindFont returns references, so the fallback has to be a static that outlives every caller.
const SkinFontInfo& default_description() {
    static const SkinFontInfo d(u"", u"Arial", 12, 0, -1, SkinFontInfo::kTransparent);
    return d;
}

}  // namespace

SkinInfo::SkinInfo() = default;

SkinInfo::SkinInfo(SkinList* owner, std::u16string name) : name_(std::move(name)), owner_(owner) {
    ReadGlobalText();
}

// Gives back the one reference AddImage took on each image; a caller that added its own reference
// keeps its image.
SkinInfo::~SkinInfo() {
    for (CAnimBitmap* image : images_) image->Release();
}

void SkinInfo::AddImage(CAnimBitmap* image) {
    image->AddRef();
    images_.push_back(image);
}

void SkinInfo::Serialize(CArchive& ar) {
    // Only reading is supported; an archive open for writing gets nothing from here.
    if (!ar.IsLoading()) return;
    ar >> name_;
    while (CAnimBitmap* image = ar.ReadOwnedObject<CAnimBitmap>()) AddImage(image);
    // The list arrives as raw pointers that this method must free: each object either moves into
    // fonts_ or is deleted when it is not a SkinFontInfo.
    std::vector<CObject*> fonts;
    ar.ReadObjectList(fonts, TL_RUNTIME_CLASS(SkinFontInfo), true);
    for (CObject* o : fonts) {
        auto* font = dynamic_cast<SkinFontInfo*>(o);
        if (font != nullptr)
            fonts_.emplace_back(font);
        else
            delete o;
    }
}

void SkinInfo::ReadGlobalText() {
    SkinList& list = owner_ ? *owner_ : SkinList::Instance();
    const std::string folder = list.SkinsFolder();
    // Without a skins folder (a plug-in's skins travel in its project) there is no file to
    // read: the folder's names would otherwise be looked up in the host's working folder.
    if (folder.empty()) return;
    std::vector<std::uint8_t> bytes;
    bool found = false;
    // A skin name is project data: only a plain name inside the skins folder is looked at
    // (an empty name would name the folder's parent's root on the original platform).
    if (platform::is_safe_relative_name(name_)) {
        if (const auto path = platform::path_in_folder(folder + platform::to_native_path(name_), u"global.txt"))
            found = platform::read_file(*path, bytes);
    }
    // The "default" skin's file is a replacement, not a supplement: it is read only when the
    // skin's own file could not be, and the two are never merged.
    if (!found) found = platform::read_file(folder + "default/global.txt", bytes);
    if (!found) return;
    ReadFontStyles(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), list.InstalledFamilies());
}

void SkinInfo::ReadFontStyles(std::string_view bytes, const std::vector<std::u16string>& families) {
    // Settings that come before the first FONT_CATEGORY line go into this scratch description and
    // are discarded with it.
    SkinFontInfo scratch(u"", u"Arial", 12, 0xFFFFFF);
    SkinFontInfo* current = &scratch;
    for (const std::u16string& line : SkinTextLines(bytes)) {
        const std::vector<std::u16string> t = TokenizeFontStyleLine(line);
        if (t.size() < 2) continue;  // a keyword without its value changes nothing
        const std::u16string& key = t[0];
        const std::u16string& value = t[1];
        if (key == u"FONT_CATEGORY") {
            // The category is stored in lower case while FindFont compares exactly, so callers
            // must ask in lower case. A repeated category adds a second entry that FindFont never
            // reaches.
            fonts_.push_back(std::make_unique<SkinFontInfo>(ascii_lower(value), u"Arial", 12, 0xFFFFFF));
            // The pointer stays good when fonts_ grows, because the vector moves the unique_ptrs
            // and not the descriptions.
            current = fonts_.back().get();
        } else if (key == u"font-family") {
            bool chosen = false;
            // The first listed name that is installed wins, and the face takes the installed
            // spelling. With "font-family Foo, arial" and only Arial installed, the face becomes
            // "Arial"; when nothing matches, the face stays as it was.
            for (std::size_t i = 1; i < t.size() && !chosen; ++i)
                for (const std::u16string& family : families)
                    if (platform::equal_ignoring_case(family, t[i])) {
                        current->face = family;
                        chosen = true;
                        break;
                    }
        } else if (key == u"font-size") {
            current->size = static_cast<std::int32_t>(ParseSkinNumber(value, false));
        } else if (key == u"font-color") {
            current->colour = static_cast<std::int32_t>(ParseSkinNumber(value, true));
        } else if (key == u"background-color") {
            current->background = static_cast<std::int32_t>(ParseSkinNumber(value, true));
            // Naming a background colour is what makes the text opaque; without such a line the
            // transparent flag is left as it was.
            current->flags &= ~SkinFontInfo::kTransparent;
        } else if (key == u"text-align") {
            const char16_t c = lower_letter(value);
            if (c == u'r') current->flags |= SkinFontInfo::kRightAligned;
            if (c == u'c') current->flags |= SkinFontInfo::kCentred;
        } else if (key == u"text-decoration") {
            // A quoted empty value ("") reaches this point as an empty string; value[0] is then
            // its terminating null character, which matches no letter.
            if (value[0] == u'u') current->flags |= SkinFontInfo::kUnderline;
        } else if (key == u"font-style") {
            if (value[0] == u'i') current->flags |= SkinFontInfo::kItalic;
        } else if (key == u"font-weight") {
            if (value[0] == u'b') {
                current->flags |= SkinFontInfo::kBold;
            } else if (value[0] == u'l') {
                current->flags |= SkinFontInfo::kLight;
            } else {
                // Numeric weights fall into three bands: 300 sets light, 400 sets neither flag and
                // 700 sets bold. A word that is not a number parses as 0 and changes nothing.
                const long n = ParseSkinNumber(value, false);
                if (n != 0 && n < 301) current->flags |= SkinFontInfo::kLight;
                if (n > 550) current->flags |= SkinFontInfo::kBold;
            }
        }
    }
}

const SkinFontInfo& SkinInfo::FindFont(std::u16string_view category) const {
    for (const auto& f : fonts_)
        if (f->category == category) return *f;
    return default_description();
}

const SkinFontInfo& SkinInfo::FindFontByIndex(int index) const {
    switch (index) {
    case 1: return FindFont(u"heading 1");
    case 2: return FindFont(u"heading 2");
    case 3: return FindFont(u"heading 3");
    case 4: return FindFont(u"user 1");
    case 5: return FindFont(u"user 2");
    case 6: return FindFont(u"user 3");
    default: return FindFont(u"normal");
    }
}

CAnimBitmap* SkinInfo::GetImage(std::u16string_view name, int kind) {
    SkinList& list = owner_ ? *owner_ : SkinList::Instance();
    // Held for the whole search and load, so that two threads cannot both add the same image.
    // SkinsFolder locks again below, which the recursive mutex allows.
    std::lock_guard<std::recursive_mutex> lock(list.Mutex());
    const std::u16string key = StripFileExtension(name);
    // An image that failed to load earlier is found here too and answers null, so the disk is not
    // searched and the message not shown again for that name and kind.
    for (CAnimBitmap* image : images_)
        if (image->Name() == key && image->Kind() == kind) return image->HasPixels() ? image : nullptr;

    auto* image = new CAnimBitmap(key, kind);
    // Added before loading, so that a failure is remembered as an image without pixels.
    AddImage(image);
    const std::string folder = list.SkinsFolder();
    std::u16string skin_name = name_;
    std::string path;
    // Runs at most twice: first with the skin's own name, then with "default". A skin already
    // called "default" gets one pass.
    while (true) {
        // Image names come from projects: only names inside the skin's folder are looked up
        // (no absolute names, drive letters or ".."); any other name fails like a missing file.
        bool failed = true;
        std::optional<std::string> base;
        // The name "global" stands for the skins folder itself rather than a folder inside it.
        if (skin_name == u"global")
            base = folder;
        else if (platform::is_safe_relative_name(skin_name))
            base = folder + platform::to_native_path(skin_name) + "/";
        const std::optional<std::string> candidate = base ? platform::path_in_folder(*base, key) : std::nullopt;
        // Without a candidate nothing is loaded, and the path only serves the error message.
        path = candidate ? *candidate : platform::to_native_path(key);
        if (candidate) {
            // A path with an extension is used as it is if the file exists. Otherwise ".png" is
            // tried before ".bmp", so "knob" gives "knob.png" when that exists and "knob.bmp" when
            // it does not. The ".bmp" is not checked first; a missing one shows up as a failed
            // load.
            if (!has_extension(path) || !platform::file_exists(path)) {
                const std::string stem = strip_extension(path);
                path = platform::file_exists(stem + ".png") ? stem + ".png" : stem + ".bmp";
            }
            failed = image->LoadWithDescription(path);
        }
        if (!failed) break;
        if (skin_name != u"default") {
            skin_name = u"default";
            continue;
        }
        platform::message_box(platform::uformat("Error Loading Image.  Check this file exists: %s", path.c_str()),
                              platform::MB_OK);
        break;
    }
    return image->HasPixels() ? image : nullptr;
}
