/*
 * Tests the library's failure reporting. Failed QV4_ASSERT, QV4_CHECK and QV4_CHECK_LT calls
 * return false, and the program carries on. Each failure reaches the installed failure handler
 * with its file, line, function and message. Comparison failures first print both operands through
 * the diagnostic printer. Most tests install a DiagRecorder so that reports are captured, not
 * written to stderr. The fatal-handler tests put the default handler back, because the handler is
 * process-wide state.
 */
#include "qv4/core/Assertions.h"

#include <gtest/gtest.h>

#include <string>

#include "qv4/core/DiagRecorder.h"

namespace {

// With no recorder installed, the default failure handler writes the report to stderr. The
// expected text is a blank line, then "file : line", the function, and the condition text.
TEST(Assertions, FailedConditionCheckWritesReportToErrorStreamAndGoesOn)
{
    int steps = 0;
    testing::internal::CaptureStderr();
    // The macro is on the next line, so the report must carry __LINE__ + 1.
    const uint32_t line = __LINE__ + 1;
    const bool held = QV4_CHECK(steps == 1);
    ++steps;
    const std::string written = testing::internal::GetCapturedStderr();

    EXPECT_FALSE(held);
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(written, "\n\n" + std::string(__FILE__) + " : " + std::to_string(line) + "\nat function  " +
                           __PRETTY_FUNCTION__ + "\nCondition failed: steps == 1\n");
}

TEST(Assertions, ReportWithoutFunctionTextLeavesOutTheFunctionLine)
{
    // An empty function text and a null one give the same report: the "at function" line is left
    // out.
    for (const char* function : {"", static_cast<const char*>(nullptr)}) {
        testing::internal::CaptureStderr();
        const bool breakNow = qv4::reportFailure("a.cpp", 7, function, "Assert failed: %s", "x");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "\n\na.cpp : 7\nAssert failed: x\n");
        EXPECT_FALSE(breakNow) << "no debugger is attached";
    }
}

TEST(Assertions, HeldChecksReportNothing)
{
    DiagRecorder recorder;
    uint64_t n_bytes = 118;
    // 118 is even, nonzero and below 120, so none of the three checks fails.
    EXPECT_TRUE(QV4_ASSERT((n_bytes & 1) == 0));
    EXPECT_TRUE(QV4_CHECK(n_bytes != 0));
    EXPECT_TRUE(QV4_CHECK_LT(n_bytes, 120u));
    EXPECT_TRUE(recorder.failures.empty());
    EXPECT_EQ(recorder.printed, "");
}

TEST(Assertions, FailedAssertionReportsPlaceAndConditionText)
{
    DiagRecorder recorder;
    const uint64_t n_bytes = 7;
    const uint32_t line = __LINE__ + 1;
    // 7 is odd, so the assertion fails and is recorded with this test body's own
    // __PRETTY_FUNCTION__.
    EXPECT_FALSE(QV4_ASSERT((n_bytes & 1) == 0));

    ASSERT_EQ(recorder.failures.size(), 1u);
    EXPECT_EQ(recorder.failures[0].file, __FILE__);
    EXPECT_EQ(recorder.failures[0].line, line);
    EXPECT_EQ(recorder.failures[0].function, __PRETTY_FUNCTION__);
    EXPECT_EQ(recorder.failures[0].message, "Assert failed: (n_bytes & 1) == 0");
}

TEST(Assertions, ConditionWithEffectsIsEvaluatedOnceWhetherItHoldsOrNot)
{
    DiagRecorder recorder;
    int calls = 0;
    auto attach = [&calls](bool result) {
        ++calls;
        return result;
    };
    EXPECT_TRUE(QV4_CHECK(attach(true)));
    EXPECT_FALSE(QV4_CHECK(attach(false)));
    // Two calls for two checks proves each macro evaluates its condition exactly once, including
    // on the failing path where the text is reported.
    EXPECT_EQ(calls, 2);
    ASSERT_EQ(recorder.failures.size(), 1u);
    EXPECT_EQ(recorder.failures[0].message, "Condition failed: attach(false)");
}

TEST(Assertions, FailedComparisonShowsOperandsThenReports)
{
    DiagRecorder recorder;
    uint64_t n_bytes = 130;
    int evaluations = 0;
    auto count = [&](uint64_t value) {
        ++evaluations;
        return value;
    };
    // 130 is not below 120, so both comparisons fail. Each operand is printed as "expression :
    // decimal (#hex)", here 130 = #82 and 120 = #78.
    EXPECT_FALSE(QV4_CHECK_LT(n_bytes, 120u));
    EXPECT_FALSE(QV4_CHECK_LT(count(n_bytes), 120u));

    // Printing the operands on failure did not call count() a second time.
    EXPECT_EQ(evaluations, 1);
    EXPECT_EQ(recorder.printed,
              "   n_bytes : 130 (#82)\n    120u : 120 (#78)\n"
              "   count(n_bytes) : 130 (#82)\n    120u : 120 (#78)\n");
    ASSERT_EQ(recorder.failures.size(), 2u);
    EXPECT_EQ(recorder.failures[0].message, "Comparison failed: n_bytes < 120u");
    EXPECT_EQ(recorder.failures[1].message, "Comparison failed: count(n_bytes) < 120u");
}

struct FatalCall {
    void* context = nullptr;
    uintptr_t args[3] = {};
};

// Overwrites the FatalCall that the context points at, so the test can see the context and all
// three arguments.
void recordFatal(void* context, uintptr_t first, uintptr_t second, uintptr_t third)
{
    *static_cast<FatalCall*>(context) = {context, {first, second, third}};
}

TEST(Assertions, FatalHandlerGetsItsContextAndArguments)
{
    FatalCall call;
    qv4::setFatalHandler(recordFatal, &call);
    qv4::callFatalHandler(1, 2, 3);
    // The handler is global, so the default is restored before any other test runs.
    qv4::setFatalHandler(qv4::defaultFatalHandler, nullptr);

    EXPECT_EQ(call.context, &call);
    EXPECT_EQ(call.args[0], 1u);
    EXPECT_EQ(call.args[1], 2u);
    EXPECT_EQ(call.args[2], 3u);
}

// "^$" demands empty stderr, so the atexit message never appears. The default handler ends the
// process with code 3 without running exit handlers.
TEST(AssertionsDeathTest, DefaultFatalHandlerEndsProcessWithCodeThreeAndNoExitHandlers)
{
    EXPECT_EXIT(
        {
            std::atexit([] { std::fputs("exit handler ran", stderr); });
            qv4::callFatalHandler(0, 0, 0);
        },
        testing::ExitedWithCode(3), "^$");
}

}  // namespace
