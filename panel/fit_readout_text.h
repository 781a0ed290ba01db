#pragma once
// fit_readout_text: the text a value readout shows in `room` pixels. A text that fits is shown
// as it is. A number that does not (an optional sign, digits, a decimal point and decimals,
// then perhaps a unit after a space) is rounded to fewer decimals until it fits, first with
// its unit and then without; a number whose whole part does not fit even alone becomes "#"
// marks. Any other text is shown as it is (the box cuts it at the right). So a readout never
// shows a number with its sign or leading digits cut off: "-10.000" in a box for four
// characters reads "-10".

#include <functional>
#include <string>
#include <string_view>

std::u16string fit_readout_text(std::u16string_view text, int room,
                                const std::function<int(std::u16string_view)>& width_of);

// fit_with_ellipsis: a text that fits as it is; else the longest start of it that fits with
// "…" after it (never half a surrogate pair), or nothing when not even "…" fits. The work is
// bounded by the room, not the text: a text of more characters than `room` pixels is taken
// not to fit, and the start is found by halving.
std::u16string fit_with_ellipsis(std::u16string_view text, int room,
                                 const std::function<int(std::u16string_view)>& width_of);
