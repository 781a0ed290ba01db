/*
 * Registers the skin classes and builds the gamma tables; the registration has to come before an
 * archive holding those classes is read.
 */
#include "panel/SkinClasses.h"

#include "panel/CAnimBitmap.h"
#include "panel/CGraphicObject.h"
#include "panel/GammaTables.h"
#include "panel/SkinFontInfo.h"
#include "panel/SkinInfo.h"
#include "panel/SkinList.h"
#include "platform/archive/CObject.h"

void RegisterSkinClasses(CClassRegistry& registry) {
    registry.Register({
        TL_RUNTIME_CLASS(CSkinBitmap),
        TL_RUNTIME_CLASS(CAnimBitmap),
        TL_RUNTIME_CLASS(SkinFontInfo),
        TL_RUNTIME_CLASS(SkinInfo),
        TL_RUNTIME_CLASS(CGraphicObject),
    });
    BuildGammaTables();
}

// The skins go into the shared SkinList; nothing is handed back to the caller.
void ReadProjectSkins(CArchive& ar) {
    SkinList::Instance().LoadFromArchive(ar);
}
