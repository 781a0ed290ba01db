/*
 * Holds the skins and fonts that the whole process shares, each operation running under one
 * recursive mutex. Loading a project builds each skin with this list as its owner, reads its
 * record and passes it to AddSkin, which keeps the first skin of a name. Fonts are made on demand
 * from a description and kept in a short list with the newest at the front. The skins folder
 * should be set before skins are built, because their constructor reads from it.
 */
#include "panel/SkinList.h"

#include "platform/ObjectArena.h"

#include "panel/SkinFontInfo.h"
#include "panel/SkinInfo.h"
#include "platform/Text.h"
#include "platform/archive/CArchive.h"

using platform::gfx::Font;
using platform::gfx::FontRequest;

namespace {

// The five generic family names of style sheets, and the faces they stand for.
std::u16string font_face_for(const std::u16string& face) {
    // The comparison is exact, so only the lower-case spellings are mapped; any other face passes
    // through unchanged.
    if (face == u"serif") return u"Times New Roman";
    if (face == u"sans-serif") return u"Arial";
    if (face == u"cursive") return u"Zapf-Chancery";
    if (face == u"fantasy") return u"Western";
    if (face == u"monospace") return u"Courier New";
    return face;
}

std::shared_ptr<const FontCache> make_entry(const SkinFontInfo& d) {
    auto entry = std::make_shared<FontCache>();
    // The entry keeps the description's own face and size, not the mapped values of the request,
    // because GetCachedFont compares them with the next description.
    entry->face = d.face;
    entry->size = d.size;
    entry->style_bits = d.flags & SkinFontInfo::kFontBits;
    FontRequest request;
    request.family = font_face_for(d.face);
    // The description's size is a character height in pixels; 0 or less takes the default.
    request.size = d.size > 0 ? d.size : (d.size < 0 ? -d.size : 12);
    if (d.flags & SkinFontInfo::kBold) request.weight = platform::gfx::FW_BOLD;
    if (d.flags & SkinFontInfo::kLight) request.weight = platform::gfx::FW_LIGHT;  // light wins over bold
    request.italic = (d.flags & SkinFontInfo::kItalic) != 0;
    request.underline = (d.flags & SkinFontInfo::kUnderline) != 0;
    entry->font = Font::Create(request);
    const platform::gfx::SIZE eight = entry->font->GetTextExtent(u"8");
    const platform::gfx::SIZE em = entry->font->GetTextExtent(u"M");
    // Integer division drops the half: widths of 7 and 10 average to 8.
    entry->average_width = (eight.cx + em.cx) / 2;
    entry->average_height = (eight.cy + em.cy) / 2;
    return entry;
}

}  // namespace

SkinList& SkinList::Instance() {
    static SkinList list;
    return list;
}

SkinList::SkinList() = default;
// Defined here, where SkinInfo is a complete type; the header only declares it, and the
// unique_ptrs need its destructor.
SkinList::~SkinList() = default;

void SkinList::LoadFromArchive(CArchive& ar) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // The list outlives the document being read: its skins must not hold the load's arena.
    ObjectArena::HeapScope heap(ObjectArena::Use::document);
    // Files of version 58 and below carry no count and hold exactly one skin.
    std::int32_t count = 1;
    if (GetFileVersion() > 58) ar >> count;
    for (std::int32_t i = 0; i < count; ++i) {
        auto skin = std::make_unique<SkinInfo>(this, std::u16string());
        // The record is read before the duplicate check, since a skin that will be dropped must
        // still be consumed for the archive to stand at the next one.
        skin->Serialize(ar);
        AddSkin(std::move(skin));
    }
}

SkinInfo* SkinList::AddSkin(std::unique_ptr<SkinInfo> skin) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // A project may list thousands of skins: names are looked up in a set, not compared in turn.
    if (!lowered_names_.insert(platform::to_lower(skin->Name())).second) {
        for (const auto& s : skins_)
            if (platform::equal_ignoring_case(s->Name(), skin->Name())) return s.get();
    }
    skins_.push_back(std::move(skin));
    return skins_.back().get();
}

SkinInfo* SkinList::SkinAt(std::size_t index) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return index < skins_.size() ? skins_[index].get() : nullptr;
}

std::size_t SkinList::SkinCount() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return skins_.size();
}

SkinInfo* SkinList::FindSkin(std::u16string_view name) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    SkinInfo* fallback = nullptr;
    for (const auto& s : skins_) {
        if (platform::equal_ignoring_case(s->Name(), name)) return s.get();
        // The first skin becomes the fallback until one named "default" replaces it. With "Blue"
        // and "default" listed, asking for "Red" gives "default".
        if (fallback == nullptr || platform::equal_ignoring_case(s->Name(), u"default")) fallback = s.get();
    }
    return fallback;
}

std::shared_ptr<const FontCache> SkinList::GetCachedFont(const SkinFontInfo& d) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const std::uint32_t bits = d.flags & SkinFontInfo::kFontBits;
    // Colours are not compared, so descriptions that differ only in colour share a font.
    for (const auto& entry : font_cache_)
        if (entry->face == d.face && entry->size == d.size && entry->style_bits == bits) return entry;
    // A hit does not move its entry forward, so the entry dropped is the one created earliest, not
    // the one unused for longest. The twelfth distinct font pushes out the first.
    if (font_cache_.size() >= kFontCacheSize) font_cache_.pop_back();
    font_cache_.push_front(make_entry(d));
    return font_cache_.front();
}

std::string SkinList::SkinsFolder() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Returned as a copy, so the caller can use it after the lock is released.
    return skins_folder_;
}

void SkinList::SetSkinsFolder(std::string folder) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // An empty folder stays empty and gets no slash, because ReadGlobalText takes emptiness to
    // mean that there is no folder.
    if (!folder.empty() && folder.back() != '/') folder.push_back('/');
    skins_folder_ = std::move(folder);
}

const std::vector<std::u16string>& SkinList::InstalledFamilies() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // A separate flag, so that a system reporting no families is not asked again. The list does
    // not change after this, which keeps the returned reference usable without the lock.
    if (!families_read_) {
        families_ = platform::gfx::EnumerateFontFamilies();
        families_read_ = true;
    }
    return families_;
}

std::vector<std::u16string> SkinList::FontCacheFaces() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::vector<std::u16string> faces;
    for (const auto& entry : font_cache_) faces.push_back(entry->face);
    return faces;
}

void SkinList::ClearForTests() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    skins_.clear();
    // Must be emptied together with skins_, or AddSkin would take the old names for duplicates.
    lowered_names_.clear();
    font_cache_.clear();
    skins_folder_.clear();
}
