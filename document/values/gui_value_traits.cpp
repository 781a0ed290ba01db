/*
 * Forwards default-text parsing to the platform conversions, so the traits header needn't include
 * them.
 */
#include "document/values/gui_value_traits.h"

#include "platform/conversion.h"

namespace gui_value_detail {

long parse_int(const std::u16string& text) {
    return TextToInt(text, 10);
}

double parse_real(const std::u16string& text) {
    return TextToDouble(text);
}

}  // namespace gui_value_detail
