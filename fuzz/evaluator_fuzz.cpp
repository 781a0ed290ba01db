// Feeds arbitrary bytes to the expression evaluator as formula texts, the way projects and
// presets hand them over: once as a narrow expression to a long-lived evaluator (variables
// pile up across calls), and once as UTF-16 units through EvaluateFormulaAt. Any crash,
// overrun, hang or sanitizer report is a fault of the evaluator.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "modules/signal/Evaluator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Evaluator evaluator;
    double result = 0.0;
    int32_t assigned = 0;
    const int32_t code =
        evaluator.Evaluate(std::string_view(reinterpret_cast<const char*>(data), size), &result, &assigned);
    if (code != 0 && result != 0.0) __builtin_trap();
    if (code != 0 && std::strlen(evaluator.LastError().token) >= Evaluator::kMaxToken) __builtin_trap();

    std::u16string units(size / 2, u'\0');
    if (!units.empty()) std::memcpy(units.data(), data, units.size() * 2);
    (void)EvaluateFormulaAt(units, static_cast<double>(size));
    return 0;
}
