#pragma once
// The process-wide list of skins and the font cache.
//
// Every plug-in instance in the process shares them: the skins of the first project that
// names a skin are the ones used by all. Instances may do their GUI work on different
// threads, so every operation here takes the list's lock (recursive: an operation may call
// another). Skins are never removed while the process runs (except by tests), so a skin found
// stays valid. Font cache entries are shared pointers: an entry dropped from the cache stays
// alive while a panel still draws with its font.

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/gfx/Font.h"

class CArchive;
class SkinInfo;
class SkinFontInfo;

struct FontCache {
    std::u16string face;  // the description's face, before the generic names are mapped
    std::int32_t size = 0;
    std::uint32_t style_bits = 0;  // flags & 0x3C0
    std::shared_ptr<const platform::gfx::Font> font;
    int average_width = 0;  // the mean of the widths of "8" and "M"
    int average_height = 0;
};

class SkinList {
public:
    static constexpr std::size_t kFontCacheSize = 11;

    static SkinList& Instance();

    std::recursive_mutex& Mutex() { return mutex_; }

    // Reads the skins block of a project (count, then that many skin records); a skin whose
    // name is already listed (ignoring case) is dropped in favour of the listed one.
    void LoadFromArchive(CArchive& ar);
    // The skin of that name (ignoring case); otherwise the one named "default", otherwise the
    // first; null when there are no skins.
    SkinInfo* FindSkin(std::u16string_view name);
    std::shared_ptr<const FontCache> GetCachedFont(const SkinFontInfo& description);

    // The folder (UTF-8, ending in '/' unless empty) in front of every skin path. Empty: the
    // process's current folder.
    std::string SkinsFolder();
    void SetSkinsFolder(std::string folder);

    // The installed font family names, collected once.
    const std::vector<std::u16string>& InstalledFamilies();

    // Appends a skin unless one of the same name (ignoring case) is listed; answers the listed one.
    SkinInfo* AddSkin(std::unique_ptr<SkinInfo> skin);
    std::size_t SkinCount();
    // The skin at a place in the list (null past the end).
    SkinInfo* SkinAt(std::size_t index);

    // Tests: the cache's faces, newest first; and dropping everything.
    std::vector<std::u16string> FontCacheFaces();
    void ClearForTests();

private:
    SkinList();
    ~SkinList();

    std::recursive_mutex mutex_;
    std::vector<std::unique_ptr<SkinInfo>> skins_;
    std::unordered_set<std::u16string> lowered_names_;  // of skins_, for the duplicate check
    std::list<std::shared_ptr<const FontCache>> font_cache_;  // newest first
    std::string skins_folder_;
    std::vector<std::u16string> families_;
    bool families_read_ = false;
};
