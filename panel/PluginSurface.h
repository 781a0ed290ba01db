#pragma once
// Painting through a module plug-in's GUI side: the canvas is handed over as a tl_gui_surface
// (raw pixels, the area's origin and a clip box cut to the area), and the canvas clips exactly
// as before once the plug-in has drawn. GUI thread only.

#include <functional>

#include "hosting/tl_gui_surface.h"
#include "platform/gfx/Canvas.h"

// Notes the clip region, cuts it to the rectangle (0, 0, width, height) at the viewport
// origin, calls `draw` with the surface (not when nothing of the area is visible), puts back
// the pixels of the clip box that the clip region leaves out, marks the canvas's pixels
// changed and puts the noted clip region back.
class SkinInfo;

// The skin's description of a font category (lower-cased first) for a plug-in, its colours as
// surface pixels; all zero without a skin.
void FillPluginFontInfo(SkinInfo* skin, const char16_t* category, tl_gui_font_info* out);

void PaintThroughPluginSurface(platform::gfx::Canvas& dc, int width, int height,
                               const std::function<void(tl_gui_surface&)>& draw);
