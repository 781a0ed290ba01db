#include "panel/CGraphicObject.h"

#include "platform/archive/CArchive.h"

TL_IMPLEMENT_SERIAL(CGraphicObject, CObject, 1, false)

void CGraphicObject::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        if (ar.GetFileVersion() >= 8) ar << value_;
        // The container was not kept: its reference is written as null.
        ar.WriteObject(nullptr);
        ar.WriteRect(CVisualOb::rect_);
        return;
    }
    value_ = -1;
    if (ar.GetFileVersion() >= 8) ar >> value_;
    // The container is owned elsewhere: the reference is only read.
    (void)ar.ReadObject(nullptr);
    RECT r;
    ar.ReadRect(r);
    CVisualOb::rect_ = r;
}
