/*
 * Evaluates arithmetic formulas by recursive descent, computing values while it parses instead of
 * building a tree. Evaluate lower-cases the text into buffer_, Scan cuts it into tokens, and
 * Statement descends through Expression, Term, Factor, Signed and Atom, each binding tighter than
 * the one before. The parsing methods share the current token and the scan position: on success
 * each leaves the first token it did not consume as the current one. Fail records an error, and
 * false then travels up to Evaluate. Variables persist in an Evaluator between calls, whereas
 * EvaluateFormulaAt builds a fresh one for each point.
 */
#include "modules/signal/Evaluator.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

struct constant {
    const char* name;
    double value;
};

// Lookup searches these after the variables, so assigning to "e" hides the constant until that
// variable is deleted.
const constant kConstants[] = {
    {"pi", 3.141592653589793},
    {"e", 2.718281828459045},
};

using function_fn = double (*)(double, double);

// One two-argument signature serves every entry, so Call needs no case per argument count; a
// one-argument function ignores its second parameter, which Call passes as 0.
struct function {
    const char* name;
    int32_t arguments;
    function_fn fn;
};

constexpr double kPi = 3.141592653589793;

// Names must be lower case, because Evaluate lower-cases the text before Call compares it. In
// "min" and "max" a comparison with NaN is false, so if either argument is NaN the second one is
// returned.
const function kFunctions[] = {
    {"sin", 1, [](double a, double) { return std::sin(a); }},
    {"cos", 1, [](double a, double) { return std::cos(a); }},
    {"tan", 1, [](double a, double) { return std::tan(a); }},
    {"asin", 1, [](double a, double) { return std::asin(a); }},
    {"acos", 1, [](double a, double) { return std::acos(a); }},
    {"atan", 1, [](double a, double) { return std::atan(a); }},
    {"sinh", 1, [](double a, double) { return std::sinh(a); }},
    {"cosh", 1, [](double a, double) { return std::cosh(a); }},
    {"tanh", 1, [](double a, double) { return std::tanh(a); }},
    {"exp", 1, [](double a, double) { return std::exp(a); }},
    {"log", 1, [](double a, double) { return std::log(a); }},
    {"log10", 1, [](double a, double) { return std::log10(a); }},
    {"sqrt", 1, [](double a, double) { return std::sqrt(a); }},
    {"floor", 1, [](double a, double) { return std::floor(a); }},
    {"ceil", 1, [](double a, double) { return std::ceil(a); }},
    {"abs", 1, [](double a, double) { return std::fabs(a); }},
    {"hypot", 2, [](double a, double b) { return std::hypot(a, b); }},
    {"deg", 1, [](double a, double) { return a * 180.0 / kPi; }},
    {"rad", 1, [](double a, double) { return a * kPi / 180.0; }},
    // NaN compares false, so it gives -1.
    {"sgn", 1, [](double a, double) { return a >= 0.0 ? 1.0 : -1.0; }},
    {"min", 2, [](double a, double b) { return b > a ? a : b; }},
    {"max", 2, [](double a, double b) { return a > b ? a : b; }},
};

// Indexed by error code minus 1, since code 0 means success; the order must therefore follow the
// numbering of the error codes.
const char* const kErrorTexts[] = {
    "Syntax error",
    "Unbalanced parenthesis",
    "Division by zero",
    "Unknown variable",
    "Maximum variables exceeded",
    "Unrecognised funtion",
    "Wrong number of arguments to funtion",
    "Missing an argument",
    "Empty expression",
};

bool IsSpace(char c) {
    return c == ' ' || c == '\t';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
// Lower case is enough here because Evaluate has already folded A-Z.
bool IsLetter(char c) {
    return c >= 'a' && c <= 'z';
}

// The leading part of `text` that forms a decimal number (after blanks and one sign), as
// the C library's conversion reads it, but independent of the locale; 0 when none does.
double LeadingNumber(const char* text) {
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    double value = 0.0;
    const char* end = text + std::strlen(text);
    // from_chars takes neither leading blanks nor "+", hence the skipping above. It stops at the
    // first character that does not fit, so "12abc" gives 12; a value out of range gives 0, like
    // text with no number.
    if (std::from_chars(text, end, value).ec != std::errc()) return 0.0;
    return negative ? -value : value;
}

// Copies at most `size` - 1 characters of `from` and a NUL.
void CopyText(char* to, std::size_t size, std::string_view from) {
    // `size` must be at least 1, or the subtraction wraps around.
    const std::size_t n = std::min(from.size(), size - 1);
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

}  // namespace

Evaluator::Evaluator() = default;
Evaluator::~Evaluator() = default;

const char* Evaluator::ErrorText(int32_t code) {
    if (code < 1 || code > static_cast<int32_t>(std::size(kErrorTexts))) return "";
    return kErrorTexts[code - 1];
}

// Stores the name as given, cut to the key size. Expressions are lower-cased, so a name holding
// capitals is not found by them. Returns false when no slot is free.
bool Evaluator::SetVariable(std::string_view name, double value) {
    char key[kNameSize];
    CopyText(key, sizeof key, name.substr(0, name.find('\0')));
    // Removing the old entry first keeps names unique and frees a slot, so an existing variable
    // can be reassigned even when the table is full.
    DeleteVariable(key);
    for (variable& v : variables_) {
        if (v.name[0] != '\0') continue;
        std::memcpy(v.name, key, sizeof key);
        v.value = value;
        return true;
    }
    return false;
}

bool Evaluator::DeleteVariable(std::string_view name) {
    char key[kNameSize];
    CopyText(key, sizeof key, name.substr(0, name.find('\0')));
    for (variable& v : variables_) {
        if (v.name[0] == '\0' || std::strcmp(v.name, key) != 0) continue;
        // An empty name marks the slot as free for SetVariable.
        v.name[0] = '\0';
        v.value = 0.0;
        return true;
    }
    return false;
}

// Keeps the first error only, so a later one cannot replace the original cause. It returns false
// in every case, letting callers write `return Fail(...)`. A null token means the current token;
// an empty string reports none.
bool Evaluator::Fail(int32_t code, const char* token) {
    if (error_.code != 0) return false;
    error_.code = code;
    // The scan position is already past the current token. For "1/0" the divisor has been consumed
    // when the division is refused: scan_ is at 3, so the position is 2 and the token is empty.
    error_.position = static_cast<int32_t>(scan_ - buffer_) - 1;
    CopyText(error_.token, sizeof error_.token, token != nullptr ? token : token_);
    return false;
}

char Evaluator::NextSignificant() const {
    return *scan_;  // Scan leaves the scan position on the next significant character
}

// Reads the next token and then skips blanks, which is what lets NextSignificant peek with a
// single read. At the end of the text it stays put and yields kEnd again on each further call.
// Numbers have no exponent form: "1e5" scans as the number 1 and the name "e5".
bool Evaluator::Scan() {
    type_ = kEnd;
    token_[0] = '\0';
    while (IsSpace(*scan_)) ++scan_;
    const char c = *scan_;
    if (c == '\0') return true;
    // strchr would also match the terminating NUL, so the end of the text has to be handled before
    // this test.
    if (std::strchr("+-*/%^(),=", c) != nullptr) {
        token_[0] = c;
        token_[1] = '\0';
        type_ = kDelimiter;
        ++scan_;
    } else if (IsDigit(c) || c == '.' || IsLetter(c) || c == '_') {
        const bool number = IsDigit(c) || c == '.';
        const char* from = scan_;
        if (number) {
            while (IsDigit(*scan_) || *scan_ == '.') ++scan_;
        } else {
            while (IsLetter(*scan_) || IsDigit(*scan_) || *scan_ == '_') ++scan_;
        }
        const std::string_view text(from, static_cast<std::size_t>(scan_ - from));
        // A token that does not fit the token buffer is refused, never cut into it.
        if (text.size() >= static_cast<std::size_t>(kMaxToken)) {
            char shown[kMaxToken];
            CopyText(shown, sizeof shown, text);
            return Fail(kSyntaxError, shown);
        }
        // Names are known by their first 15 characters.
        CopyText(token_, number ? sizeof token_ : static_cast<std::size_t>(kNameSize), text);
        type_ = number ? kNumber : kName;
    } else {
        // Stepping over the character first makes the position Fail computes point at it.
        ++scan_;
        const char shown[2] = {c, '\0'};
        return Fail(kSyntaxError, shown);
    }
    while (IsSpace(*scan_)) ++scan_;
    return true;
}

// Parentheses and arguments come through here too, so an assignment can sit inside an expression:
// "(a=2)*a" gives 4. An assignment with nothing after "=" deletes the variable and gives 0.
bool Evaluator::Statement(double& result, int32_t& assigned) {
    if (type_ == kName && NextSignificant() == '=') {
        char name[kNameSize];
        // Copied because the next Scan overwrites token_.
        CopyText(name, sizeof name, token_);
        if (!Scan() || !Scan()) return false;  // the name, then "="
        assigned = 1;
        if (type_ == kEnd) {
            DeleteVariable(name);
            result = 0.0;
            return true;
        }
        if (!Expression(result)) return false;
        if (!SetVariable(name, result)) return Fail(kMaximumVariablesExceeded, nullptr);
        return true;
    }
    assigned = 0;
    return Expression(result);
}

// The loop makes the operators left-associative: "10-4-3" is (10-4)-3 = 3.
bool Evaluator::Expression(double& result) {
    if (!Term(result)) return false;
    while (IsDelimiter('+') || IsDelimiter('-')) {
        const char op = token_[0];
        double right = 0.0;
        if (!Scan() || !Term(right)) return false;
        result = op == '+' ? result + right : result - right;
    }
    return true;
}

bool Evaluator::Term(double& result) {
    if (!Factor(result)) return false;
    while (IsDelimiter('*') || IsDelimiter('/') || IsDelimiter('%')) {
        const char op = token_[0];
        double right = 0.0;
        if (!Scan() || !Factor(right)) return false;
        if (op == '*') {
            result *= right;
        } else {
            // Only an exact 0 (either sign) is refused; a NaN divisor divides.
            if (right == 0.0) return Fail(kDivisionByZero, nullptr);
            // fmod keeps the sign of the left operand: "-7%3" gives -1.
            result = op == '/' ? result / right : std::fmod(result, right);
        }
    }
    return true;
}

// The sign is taken by Signed before the power applies, so "-2^2" is (-2)^2 = 4, and "2^-1" gives
// 0.5.
bool Evaluator::Factor(double& result) {
    if (!Signed(result)) return false;
    // One power at most: a second "^" ends the statement.
    if (IsDelimiter('^')) {
        double exponent = 0.0;
        if (!Scan() || !Signed(exponent)) return false;
        result = std::pow(result, exponent);
    }
    return true;
}

// Accepts one sign only: "2--3" is 5, as the first "-" belongs to Expression, but "--3" is a
// syntax error.
bool Evaluator::Signed(double& result) {
    char sign = '\0';
    if (IsDelimiter('+') || IsDelimiter('-')) {
        sign = token_[0];
        if (!Scan()) return false;
    }
    if (!Atom(result)) return false;
    if (sign == '-') result = -result;
    return true;
}

// A parenthesis or a call one level deeper; the depth bounds the recursion's stack.
bool Evaluator::Nested(double& result, bool call, const char* name) {
    // All recursion in the grammar passes through this method, so this one test limits it.
    if (depth_ >= kMaxDepth) return Fail(kSyntaxError, nullptr);
    ++depth_;
    const bool ok = call ? Call(name, result) : Parenthesis(result);
    --depth_;
    return ok;
}

bool Evaluator::Parenthesis(double& result) {
    if (!Scan()) return false;
    if (IsDelimiter(')')) return Fail(kMissingArgument, nullptr);
    // The inner flag is dropped; only an assignment at the outermost level is reported by
    // Evaluate.
    int32_t assigned = 0;
    if (!Statement(result, assigned)) return false;
    if (!IsDelimiter(')')) return Fail(kUnbalancedParenthesis, nullptr);
    return Scan();
}

bool Evaluator::Atom(double& result) {
    if (IsDelimiter('(')) return Nested(result, false, nullptr);
    if (type_ == kNumber) {
        result = LeadingNumber(token_);
        return Scan();
    }
    if (type_ == kName) {
        char name[kNameSize];
        CopyText(name, sizeof name, token_);
        // A name followed by "(" is always a call, even if a variable has that name.
        if (NextSignificant() == '(') {
            if (!Scan()) return false;  // now on "("
            return Nested(result, true, name);
        }
        if (!Lookup(name, result)) return false;
        return Scan();
    }
    return Fail(kSyntaxError, nullptr);
}

// Entered with "(" as the current token. The name is resolved before the arguments are parsed, so
// an unknown function is reported ahead of errors inside them.
bool Evaluator::Call(const char* name, double& result) {
    const function* f = nullptr;
    for (const function& candidate : kFunctions)
        if (std::strcmp(candidate.name, name) == 0) f = &candidate;
    if (f == nullptr) return Fail(kUnrecognisedFunction, name);
    double arguments[3] = {0.0, 0.0, 0.0};
    int32_t count = 0;
    // Reads up to three arguments although no function takes more than two, so "min(1,2,3)" is
    // counted as 3 and refused as a wrong count.
    while (count < 3) {
        if (!Scan()) return false;
        if (IsDelimiter(')') || IsDelimiter(',')) return Fail(kMissingArgument, nullptr);
        int32_t assigned = 0;
        if (!Statement(arguments[count], assigned)) return false;
        ++count;
        if (!IsDelimiter(',')) break;
    }
    if (!Scan()) return false;  // the token after the last argument, unchecked
    if (count != f->arguments) return Fail(kWrongArgumentCount, name);
    result = f->fn(arguments[0], arguments[1]);
    return true;
}

bool Evaluator::Lookup(const char* name, double& result) {
    // A leading underscore reads an environment variable, using the lower-cased and shortened name
    // without the underscore. Text that does not start with a number counts as 0.
    if (name[0] == '_') {
        const char* text = std::getenv(name + 1);
        if (text == nullptr) return Fail(kUnknownVariable, name);
        result = LeadingNumber(text);
        return true;
    }
    for (const variable& v : variables_) {
        if (v.name[0] != '\0' && std::strcmp(v.name, name) == 0) {
            result = v.value;
            return true;
        }
    }
    for (const constant& c : kConstants) {
        if (std::strcmp(c.name, name) == 0) {
            result = c.value;
            return true;
        }
    }
    return Fail(kUnknownVariable, name);
}

// Returns 0 or the error code; both output pointers may be null. A failure sets the outputs to 0,
// but assignments completed before it remain in the variables.
int32_t Evaluator::Evaluate(std::string_view expression, double* result, int32_t* assigned) {
    error_ = error_record{};
    // Points into the evaluator's own buffer, so it shows the lower-cased text and the next call
    // overwrites it.
    error_.expression_start = buffer_;
    buffer_[0] = '\0';
    scan_ = buffer_;
    type_ = kEnd;
    token_[0] = '\0';
    depth_ = 0;
    double value = 0.0;
    int32_t was_assignment = 0;

    // The text ends at its first NUL, as a C string would.
    expression = expression.substr(0, expression.find('\0'));
    bool ok = true;
    // A length equal to the limit is refused as well, leaving room for the NUL.
    if (expression.size() >= static_cast<std::size_t>(kMaxExpression)) {
        ++scan_;  // reported at position 0
        ok = Fail(kSyntaxError, "");
    } else {
        for (std::size_t i = 0; i < expression.size(); ++i) {
            const char c = expression[i];
            buffer_[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        }
        buffer_[expression.size()] = '\0';
        ok = Scan();
        if (ok && type_ == kEnd) ok = Fail(kEmptyExpression, nullptr);
        if (ok) ok = Statement(value, was_assignment);
    }
    if (!ok) {
        value = 0.0;
        was_assignment = 0;
    }
    if (result != nullptr) *result = value;
    if (assigned != nullptr) *assigned = was_assignment;
    return ok ? 0 : error_.code;
}

// Gives 0 for a formula that fails or yields NaN; an infinite result is passed on. At most 199
// units of the formula are read.
float EvaluateFormulaAt(std::u16string_view formula, double x) {
    // The narrow form: only ASCII means anything to the language, so every other unit
    // becomes a character it refuses ('?'), as any code-page form would be refused.
    char narrow[200];
    std::size_t n = 0;
    for (; n < formula.size() && n < sizeof narrow - 1; ++n) {
        const char16_t unit = formula[n];
        if (unit == u'\0') break;
        narrow[n] = unit < 0x80 ? static_cast<char>(unit) : '?';
    }
    narrow[n] = '\0';
    // A new evaluator per call means variables a formula assigns do not carry over to the next x.
    Evaluator evaluator;
    evaluator.SetVariable("x", x);
    double result = 0.0;
    if (evaluator.Evaluate(std::string_view(narrow, n), &result, nullptr) != 0) result = 0.0;
    if (std::isnan(result)) return 0.0f;
    return static_cast<float>(result);
}
