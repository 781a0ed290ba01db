#pragma once
// A skin: its name, its font descriptions (those of its "global.txt" first, then those of the
// project's record) and its cache of images by name and kind.
//
// Skins live in the process-wide SkinList and are shared by every plug-in instance in the
// process; they are used on the GUI side with the list's lock held by the callers of SkinList
// (FindSkin answers a skin that stays alive until the process ends).

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "panel/CAnimBitmap.h"
#include "panel/SkinFontInfo.h"
#include "platform/archive/CObject.h"

class SkinList;

class SkinInfo : public CObject {
    TL_DECLARE_SERIAL(SkinInfo)
public:
    SkinInfo();
    // Builds an empty skin and reads its "global.txt".
    SkinInfo(SkinList* owner, std::u16string name);
    ~SkinInfo() override;

    void Serialize(CArchive& ar) override;

    const std::u16string& Name() const { return name_; }

    // The first description of the category (exact); the default description without one.
    const SkinFontInfo& FindFont(std::u16string_view category) const;
    // 1 "heading 1", 2 "heading 2", 3 "heading 3", 4 "user 1", 5 "user 2", 6 "user 3",
    // anything else "normal".
    const SkinFontInfo& FindFontByIndex(int index) const;

    // The image of that name (extension dropped) and kind, loaded on first request from the
    // skin's folder or the "default" skin's folder; null when it has no pixels. The skin keeps
    // its own reference; a caller that holds the image calls AddRef (and Release later).
    CAnimBitmap* GetImage(std::u16string_view name, int kind);

    // Applies the text of a "global.txt" (its bytes) to this skin's descriptions.
    void ReadFontStyles(std::string_view bytes, const std::vector<std::u16string>& installed_families);

    const std::vector<std::unique_ptr<SkinFontInfo>>& Fonts() const { return fonts_; }
    const std::vector<CAnimBitmap*>& Images() const { return images_; }

private:
    void ReadGlobalText();
    void AddImage(CAnimBitmap* image);  // takes one reference

    std::u16string name_;
    std::vector<CAnimBitmap*> images_;  // one reference held on each
    std::vector<std::unique_ptr<SkinFontInfo>> fonts_;
    SkinList* owner_ = nullptr;
};

// The enum-list text of the font styles a widget may choose; the item index is the index of
// SkinInfo::FindFontByIndex.
inline constexpr const char16_t* FontStyleListText = u"Normal,Heading 1,Heading 2,Heading 3,User 1, User 2, User 3";
