#pragma once
/* The drawing surface TessaLoom hands to a module plug-in's GUI side as its "device context":
 * SDK2 GUI opcode 2 passes a pointer to it as the index argument, and an SDK3 composited GUI's
 * Render gets it as its device context handle. Included by both module interface headers; C
 * and C++ alike, nothing but <stdint.h>.
 *
 * Pixels are 32-bit words 0x00RRGGBB (the top byte unused), rows from the top, `stride`
 * words apart. The drawing area's own point (0, 0) is device pixel (origin_x, origin_y).
 * A plug-in draws only inside the clip box [clip_left, clip_right) x [clip_top, clip_bottom),
 * in device pixels; the host has already cut it to the drawing area and to the surface.
 * The surface is valid for the length of the call only.
 */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The most bytes one message from a module's GUI side to its audio side carries (SDK2 GUI host
 * opcode 2, SDK3 SendMessageToAudio); longer ones are not sent. */
#define TL_MODULE_MESSAGE_MAX_BYTES 4096

typedef struct tl_gui_surface {
    uint32_t* pixels;
    int32_t stride;  /* words per row */
    int32_t width;   /* the whole surface, in pixels */
    int32_t height;
    int32_t origin_x;
    int32_t origin_y;
    int32_t clip_left;
    int32_t clip_top;
    int32_t clip_right;
    int32_t clip_bottom;
} tl_gui_surface;

/* The font description a GUI side asks for by skin category (SDK2 GUI host opcode 10, SDK3
 * GetFontInfo): size in pixels, text colour and background 0x00RRGGBB, style flags, average
 * character height. */
typedef struct tl_gui_font_info {
    int32_t size;
    int32_t colour;
    int32_t background;
    int32_t style;
    int32_t average_height;
} tl_gui_font_info;

#ifdef __cplusplus
}
#endif
