// The expression evaluator: the outcome table of the language, its limits (fixed buffers
// never overrun), variables, and EvaluateFormulaAt used from two threads at once.

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <limits>
#include <string>
#include <thread>

#include "modules/signal/Evaluator.h"
#include "platform/AddressSanitizer.h"

namespace {

struct outcome {
    const char* expression;
    int32_t error;
    double result;
    int32_t assigned;
    const char* token;  // error token to check, or null
};

const outcome kOutcomes[] = {
    {"", Evaluator::kEmptyExpression, 0.0, 0, nullptr},
    {"   \t ", Evaluator::kEmptyExpression, 0.0, 0, nullptr},
    {"2*(3+4", Evaluator::kUnbalancedParenthesis, 0.0, 0, nullptr},
    {"()", Evaluator::kMissingArgument, 0.0, 0, nullptr},
    {"sin()", Evaluator::kMissingArgument, 0.0, 0, nullptr},
    {"sin(,1)", Evaluator::kMissingArgument, 0.0, 0, nullptr},
    {"sin(1,2)", Evaluator::kWrongArgumentCount, 0.0, 0, "sin"},
    {"max(1,2,3,4)", Evaluator::kWrongArgumentCount, 0.0, 0, "max"},
    {"foo(1)", Evaluator::kUnrecognisedFunction, 0.0, 0, "foo"},
    {"y+1", Evaluator::kUnknownVariable, 0.0, 0, "y"},
    {"1/0", Evaluator::kDivisionByZero, 0.0, 0, nullptr},
    {"1/-0", Evaluator::kDivisionByZero, 0.0, 0, nullptr},
    {"5%0", Evaluator::kDivisionByZero, 0.0, 0, nullptr},
    {"#", Evaluator::kSyntaxError, 0.0, 0, "#"},
    {"2+", Evaluator::kSyntaxError, 0.0, 0, nullptr},
    {"-2^2", 0, 4.0, 0, nullptr},
    {"2^-1", 0, 0.5, 0, nullptr},
    {"2^3^2", 0, 8.0, 0, nullptr},
    {"1+2*3-4/8", 0, 6.5, 0, nullptr},
    {"-7%3", 0, -1.0, 0, nullptr},
    {"7.5%-2", 0, 1.5, 0, nullptr},
    {"1.2.3", 0, 1.2, 0, nullptr},
    {".5*4", 0, 2.0, 0, nullptr},
    {"2 3", 0, 2.0, 0, nullptr},
    {"2)", 0, 2.0, 0, nullptr},
    {"max(1,2", 0, 2.0, 0, nullptr},  // the token after the last argument is not checked
    {"2 #", Evaluator::kSyntaxError, 0.0, 0, "#"},
    {"a=5", 0, 5.0, 1, nullptr},
    {"a=", 0, 0.0, 1, nullptr},
    {"(b=3)*b", 0, 9.0, 0, nullptr},
    {"PI", 0, 3.141592653589793, 0, nullptr},
    {"e", 0, 2.718281828459045, 0, nullptr},
    {"sgn(0)", 0, 1.0, 0, nullptr},
    {"sgn(-0.1)", 0, -1.0, 0, nullptr},
    {"min(3,2)", 0, 2.0, 0, nullptr},
    {"max(3,2)", 0, 3.0, 0, nullptr},
    {"hypot(3,4)", 0, 5.0, 0, nullptr},
    {"deg(pi)", 0, 180.0, 0, nullptr},
    {"rad(180)", 0, 3.141592653589793, 0, nullptr},
    {"floor(-1.5)+ceil(1.2)+abs(-3)", 0, 3.0, 0, nullptr},
    {"log10(1000)+log(1)+exp(0)+sqrt(16)", 0, 8.0, 0, nullptr},
    {"5 * sin(x/PI)", Evaluator::kUnknownVariable, 0.0, 0, "x"},
    {"abcdefghijklmnopqrstuvwxyz=2", 0, 2.0, 1, nullptr},
};

class EvaluatorOutcomes : public ::testing::TestWithParam<outcome> {};

TEST_P(EvaluatorOutcomes, GivesTheTableOutcome) {
    const outcome& c = GetParam();
    Evaluator ev;
    double result = -99.0;
    int32_t assigned = -1;
    EXPECT_EQ(ev.Evaluate(c.expression, &result, &assigned), c.error) << c.expression;
    EXPECT_NEAR(result, c.result, 1e-12) << c.expression;
    EXPECT_EQ(assigned, c.assigned) << c.expression;
    EXPECT_EQ(ev.LastError().code, c.error) << c.expression;
    if (c.token != nullptr) {
        EXPECT_STREQ(ev.LastError().token, c.token) << c.expression;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, EvaluatorOutcomes, ::testing::ValuesIn(kOutcomes));

TEST(Evaluator, ErrorRecordNamesThePositionAndText) {
    Evaluator ev;
    EXPECT_EQ(ev.Evaluate("1 + #", nullptr, nullptr), Evaluator::kSyntaxError);
    EXPECT_EQ(ev.LastError().position, 4);
    EXPECT_STREQ(ev.LastError().expression_start, "1 + #");
    EXPECT_STREQ(Evaluator::ErrorText(Evaluator::kUnrecognisedFunction), "Unrecognised funtion");
    EXPECT_STREQ(Evaluator::ErrorText(Evaluator::kEmptyExpression), "Empty expression");
    EXPECT_STREQ(Evaluator::ErrorText(0), "");
    EXPECT_STREQ(Evaluator::ErrorText(10), "");
}

TEST(Evaluator, VariablesLastWithinOneEvaluatorAndAreDeletedByAnEmptyAssignment) {
    Evaluator ev;
    double r = 0;
    int32_t assigned = 0;
    ASSERT_EQ(ev.Evaluate("a=5", &r, &assigned), 0);
    ASSERT_EQ(ev.Evaluate("a*2", &r, &assigned), 0);
    EXPECT_EQ(r, 10.0);
    ASSERT_EQ(ev.Evaluate("a=", &r, &assigned), 0);
    EXPECT_EQ(ev.Evaluate("a", &r, &assigned), Evaluator::kUnknownVariable);
    // A name longer than 15 characters is known by its first 15.
    ASSERT_EQ(ev.Evaluate("abcdefghijklmnoXYZ=7", &r, &assigned), 0);
    ASSERT_EQ(ev.Evaluate("abcdefghijklmnoQ", &r, &assigned), 0);
    EXPECT_EQ(r, 7.0);
    EXPECT_FALSE(ev.DeleteVariable("nothing"));
}

TEST(Evaluator, TheFiftyFirstVariableIsRefused) {
    Evaluator ev;
    double r = 0;
    for (int i = 0; i < Evaluator::kMaxVariables; ++i) {
        const std::string s = "v" + std::to_string(i) + "=" + std::to_string(i);
        ASSERT_EQ(ev.Evaluate(s, &r, nullptr), 0) << s;
    }
    EXPECT_EQ(ev.Evaluate("v50=1", &r, nullptr), Evaluator::kMaximumVariablesExceeded);
    // Reassigning a variable that exists still works on a full table.
    EXPECT_EQ(ev.Evaluate("v7=70", &r, nullptr), 0);
    EXPECT_EQ(ev.Evaluate("v7", &r, nullptr), 0);
    EXPECT_EQ(r, 70.0);
    EXPECT_FALSE(ev.SetVariable("other", 1.0));
}

TEST(Evaluator, EnvironmentVariablesByUnderscoreNames) {
    ASSERT_EQ(setenv("tl_eval_probe", " 12.5xyz", 1), 0);
    unsetenv("tl_eval_missing");
    Evaluator ev;
    double r = 0;
    EXPECT_EQ(ev.Evaluate("_TL_EVAL_PROBE*2", &r, nullptr), 0);
    EXPECT_EQ(r, 25.0);
    EXPECT_EQ(ev.Evaluate("_tl_eval_missing", &r, nullptr), Evaluator::kUnknownVariable);
}

TEST(Evaluator, OversizedTextAndTokensAreRefusedNotCopied) {
    Evaluator ev;
    double r = 1;
    // 299 characters fit the working copy; 300 do not.
    std::string fits = "1";
    while (fits.size() < 299) fits += "+0";
    fits.resize(299);
    if (fits.back() == '+') fits.back() = '0';
    EXPECT_EQ(ev.Evaluate(fits, &r, nullptr), 0);
    EXPECT_EQ(r, 1.0);
    std::string too_long = fits + "0";
    EXPECT_EQ(ev.Evaluate(too_long, &r, nullptr), Evaluator::kSyntaxError);
    EXPECT_EQ(r, 0.0);
    EXPECT_EQ(ev.Evaluate(std::string(100000, '('), &r, nullptr), Evaluator::kSyntaxError);
    // Tokens of 31 characters are read; 32 are refused.
    EXPECT_EQ(ev.Evaluate(std::string(31, '1'), &r, nullptr), 0);
    EXPECT_EQ(ev.Evaluate(std::string(32, '1'), &r, nullptr), Evaluator::kSyntaxError);
    EXPECT_EQ(ev.Evaluate(std::string(32, 'z') + "=1", &r, nullptr), Evaluator::kSyntaxError);
    EXPECT_EQ(std::strlen(ev.LastError().token), 31u);
}

// `depth` nested parentheses, or calls of abs, around 2.
std::string Nest(int32_t depth, bool calls) {
    std::string text;
    for (int32_t i = 0; i < depth; ++i) text += calls ? "abs(" : "(";
    return text + "2" + std::string(static_cast<size_t>(depth), ')');
}

// The recursion is bounded: the deepest nest accepted evaluates, one level more is refused,
// and the deepest accepted ones (parentheses, calls, and the longest text of them) run on a
// thread with a stack of 32 KB, as a host's small worker thread may have.
TEST(Evaluator, NestingIsBoundedAndFitsASmallStack) {
    struct nest_case {
        std::string text;
        int32_t code;
    };
    std::vector<nest_case> cases;
    for (const bool calls : {false, true}) {
        cases.push_back({Nest(Evaluator::kMaxDepth, calls), 0});
        cases.push_back({Nest(Evaluator::kMaxDepth + 1, calls), Evaluator::kSyntaxError});
        cases.push_back({Nest(140, calls), Evaluator::kSyntaxError});
    }
    std::string mixed;  // the longest text: nests side by side, each at the limit
    while (mixed.size() + 40 < Evaluator::kMaxExpression) mixed += Nest(Evaluator::kMaxDepth, false) + "+";
    mixed += "0";
    cases.push_back({mixed, 0});
    struct run {
        const std::vector<nest_case>* cases;
        std::vector<int32_t> codes;
    } r{&cases, {}};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // (AddressSanitizer pads every frame of the recursion with guard zones: eight times as much.)
#if defined(TL_ADDRESS_SANITIZER)
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 8 * 32 * 1024), 0);
#else
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 32 * 1024), 0);
#endif
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void* p) -> void* {
                      auto* r = static_cast<run*>(p);
                      Evaluator ev;
                      for (const nest_case& c : *r->cases) {
                          double value = 0.0;
                          r->codes.push_back(ev.Evaluate(c.text, &value, nullptr));
                          if (r->codes.back() == 0 && value < 2.0) r->codes.back() = -1;
                      }
                      return nullptr;
                  },
                  &r),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    ASSERT_EQ(r.codes.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(r.codes[i], cases[i].code) << cases[i].text;
}

TEST(EvaluateFormulaAt, SetsXAndGivesZeroForErrorsAndNaN) {
    EXPECT_FLOAT_EQ(EvaluateFormulaAt(u"x*x", 3.0), 9.0f);
    EXPECT_EQ(EvaluateFormulaAt(u"sqrt(-1)", 0.0), 0.0f);
    EXPECT_EQ(EvaluateFormulaAt(u"x +", 2.0), 0.0f);
    EXPECT_TRUE(std::isinf(EvaluateFormulaAt(u"exp(1000)", 0.0)));
    EXPECT_NEAR(EvaluateFormulaAt(u"5 * sin(x/PI)", -5.0), -4.9989, 1e-4);
    // An assignment lasts for one call only.
    EXPECT_FLOAT_EQ(EvaluateFormulaAt(u"(k=2)*x", 4.0), 8.0f);
    EXPECT_EQ(EvaluateFormulaAt(u"k", 4.0), 0.0f);
    // Only the first 199 characters count: the tail that would fail is never read.
    std::u16string long_formula = u"x" + std::u16string(198, u' ') + u"#";
    EXPECT_FLOAT_EQ(EvaluateFormulaAt(long_formula, 1.5), 1.5f);
    // Characters outside ASCII are refused, not misread (the scan of the token after x fails).
    EXPECT_EQ(EvaluateFormulaAt(u"x\u00e9", 1.0), 0.0f);
    EXPECT_EQ(EvaluateFormulaAt(u"\u0100x", 1.0), 0.0f);
}

TEST(EvaluateFormulaAt, TwoThreadsAtOnceDoNotDisturbEachOther) {
    std::atomic<int> wrong{0};
    auto work = [&](const char16_t* formula, double x, float expected) {
        for (int i = 0; i < 20000; ++i)
            if (EvaluateFormulaAt(formula, x) != expected) ++wrong;
    };
    std::thread a(work, u"x*2", 3.0, 6.0f);
    std::thread b(work, u"1/0+x", 1.0, 0.0f);
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
