#pragma once
// Texts and buffers passed between a module plug-in and this side: a plug-in's text is read no
// further than a bound, and a buffer the plug-in hands over is filled cut to fit, terminated.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "hosting/tl_gui_surface.h"

namespace plugin_text {

// Messages from the GUI side are read into a buffer of this size on the audio thread.
inline constexpr int32_t kMaxGuiMessageBytes = TL_MODULE_MESSAGE_MAX_BYTES;

// Text the plug-in hands over: at most `limit` units up to the first NUL.
template <class C>
std::basic_string_view<C> bounded(const C* text, std::size_t limit = 4096) {
    if (text == nullptr) return {};
    std::size_t n = 0;
    while (n < limit && text[n] != C(0)) ++n;
    return {text, n};
}

// Copies `text` into a buffer of `size` units, cut to fit and always terminated.
template <class C>
void copy_terminated_units(std::basic_string_view<C> text, C* buffer, intptr_t size) {
    if (buffer == nullptr || size <= 0) return;
    const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(size) - 1);
    std::memcpy(buffer, text.data(), n * sizeof(C));
    buffer[n] = C(0);
}
inline void copy_terminated(std::string_view text, char* buffer, intptr_t size) {
    copy_terminated_units(text, buffer, size);
}
inline void copy_terminated(std::u16string_view text, char16_t* buffer, intptr_t size) {
    copy_terminated_units(text, buffer, size);
}

}  // namespace plugin_text
