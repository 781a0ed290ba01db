#pragma once
// Evaluator: a small arithmetic expression language for curve formulas such as
// "5 * sin(x/PI)". One expression at a time is parsed by recursive descent over a lower-cased
// narrow copy of the text: + - * / % ^, parentheses, numbers, up to 50 named variables, the
// constants pi and e, environment variables through names that begin with "_", and a fixed
// table of functions (sin ... max). "name = expression" assigns; "name =" deletes.
//
// It lives beside the wave shapers because their audio side evaluates formulas when it
// builds its curve table; the formula panels above this layer use it through the same header.
//
// Nothing here allocates, locks or throws, so the audio thread may evaluate: an error unwinds
// through an error code kept in the evaluator rather than through an exception. The error
// record (code, position, token) belongs to each evaluator, so evaluations on different
// threads never disturb each other's. One Evaluator object is used by one thread at a time;
// EvaluateFormulaAt makes its own on every call and may be called from any thread.
//
// Limits: an expression of kMaxExpression characters or more, or a single token of
// kMaxToken characters or more, is refused with error 1 (syntax error) before anything is
// copied into the fixed buffers. Parentheses and function calls nest at most kMaxDepth deep
// (deeper is error 1), so an evaluation needs a few kilobytes of stack at most.

#include <cstdint>
#include <string_view>

class Evaluator {
public:
    static constexpr int32_t kMaxVariables = 50;
    static constexpr int32_t kNameSize = 16;         // 15 characters and the NUL
    static constexpr int32_t kMaxToken = 32;         // token buffer, NUL included
    static constexpr int32_t kMaxExpression = 300;  // working copy, NUL included
    static constexpr int32_t kMaxDepth = 16;         // nested parentheses and calls

    // Error codes (0: success).
    enum error : int32_t {
        kSyntaxError = 1,
        kUnbalancedParenthesis = 2,
        kDivisionByZero = 3,
        kUnknownVariable = 4,
        kMaximumVariablesExceeded = 5,
        kUnrecognisedFunction = 6,
        kWrongArgumentCount = 7,
        kMissingArgument = 8,
        kEmptyExpression = 9,
    };

    // The error of the last failed Evaluate. `expression_start` points into this evaluator's
    // working copy; position counts characters of that copy.
    struct error_record {
        const char* expression_start = nullptr;
        int32_t position = 0;
        char token[kMaxToken] = {};
        int32_t code = 0;
    };

    Evaluator();
    virtual ~Evaluator();

    // Evaluates one statement; whatever follows it in the text is ignored. Returns 0 with the
    // result and `assigned` (1 for an assignment or deletion, else 0), or an error code with
    // result 0 and the error record filled. Either out pointer may be null.
    int32_t Evaluate(std::string_view expression, double* result, int32_t* assigned);

    // Deletes any variable of that name, then stores it in the first free slot; false when
    // every slot is taken. The name is cut to 15 characters.
    bool SetVariable(std::string_view name, double value);
    // Frees the first slot of that name; false when there is none.
    bool DeleteVariable(std::string_view name);

    const error_record& LastError() const { return error_; }
    // The text of an error code ("Syntax error" ...), or an empty text for 0 and unknown codes.
    static const char* ErrorText(int32_t code);

private:
    struct variable {
        char name[kNameSize] = {};
        double value = 0.0;
    };
    enum token_type : int32_t { kEnd = 0, kName = 1, kDelimiter = 2, kNumber = 3 };

    // Each step returns false once an error is recorded, so the descent unwinds at once.
    bool Scan();
    bool Statement(double& result, int32_t& assigned);
    bool Expression(double& result);
    bool Term(double& result);
    bool Factor(double& result);
    bool Signed(double& result);
    bool Atom(double& result);
    bool Call(const char* name, double& result);
    bool Lookup(const char* name, double& result);
    bool Nested(double& result, bool call, const char* name);
    bool Parenthesis(double& result);
    bool Fail(int32_t code, const char* token);
    bool IsDelimiter(char c) const { return type_ == kDelimiter && token_[0] == c; }
    char NextSignificant() const;

    variable variables_[kMaxVariables];
    char buffer_[kMaxExpression] = {};
    const char* scan_ = buffer_;
    char token_[kMaxToken] = {};
    int32_t type_ = kEnd;
    int32_t depth_ = 0;
    error_record error_;
};

// Evaluates `formula` (at most its first 199 characters, in the ANSI code page) with the
// variable x set. An invalid formula or a NaN result gives 0; infinities stay infinite.
// Keeps no state between calls; any thread; does not allocate.
float EvaluateFormulaAt(std::u16string_view formula, double x);
