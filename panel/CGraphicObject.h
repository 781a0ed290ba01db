#pragma once
// CGraphicObject: an archive record of an old window-backed panel object that projects may
// still hold. It is read (a value, its container, its rectangle), kept until the project goes
// and written back with it; no panel shows it.

#include <cstdint>

#include "panel/CWndOb.h"
#include "platform/archive/CObject.h"
#include "platform/window/Window.h"

class CGraphicObject : public platform::window::Window, public CWndOb, public CObject {
    TL_DECLARE_SERIAL(CGraphicObject)
public:
    CGraphicObject() = default;

    // The value (from file version 8 on, else -1), the container reference (read and not
    // kept, so written as null) and the rectangle; a short record ends the read with an
    // end-of-file error.
    void Serialize(CArchive& ar) override;

    std::int32_t Value() const { return value_; }

    using CWndOb::GetClientRect;
    using CWndOb::Invalidate;
    using CWndOb::InvalidateRect;
    using CWndOb::SetCapture;
    using CWndOb::SetFocus;

private:
    std::int32_t value_ = -1;
};
