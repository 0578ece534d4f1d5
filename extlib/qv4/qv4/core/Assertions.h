#pragma once
#include <cstdarg>
#include <cstdint>

#include "qv4/core/DiagPrint.h"

// Broken invariants are reported, never fatal, in every build. A check is an
// expression that gives true when it held; after a failure the program goes
// on, and the code after the check handles the failed case itself:
//
//     if (!QV4_ASSERT((n_bytes & 1) == 0))
//         return {};
//
// When a debugger is attached the failed check breaks into it at its place.

namespace qv4 {

// Reports one failure; true asks the caller to break into the debugger.
using FailureHandler = bool (*)(void* context, const char* file, uint32_t line, const char* function,
                                const char* format, va_list args);
using FatalHandler = void (*)(void* context, uintptr_t first, uintptr_t second, uintptr_t third);

bool reportFailure(const char* file, uint32_t line, const char* function, const char* format, ...)
    QV4_PRINTF_FORMAT(4, 5);
void setFailureHandler(FailureHandler handler, void* context);
// Writes the report to the standard error stream; true when a debugger is attached.
bool defaultFailureHandler(void* context, const char* file, uint32_t line, const char* function,
                           const char* format, va_list args);

void setFatalHandler(FatalHandler handler, void* context);
void callFatalHandler(uintptr_t first, uintptr_t second, uintptr_t third);
// Ends the process at once with exit code 3, running no exit handlers.
[[noreturn]] void defaultFatalHandler(void* context, uintptr_t first, uintptr_t second, uintptr_t third);

enum class CheckOutcome { Held, Failed, BreakAsked };

// Always inlined so that the breakpoint lands in the function of the check.
[[gnu::always_inline]] inline bool settleCheck(CheckOutcome outcome)
{
    if (outcome == CheckOutcome::BreakAsked)
        __asm__ volatile("int3");
    return outcome == CheckOutcome::Held;
}

inline CheckOutcome checkCondition(bool held, const char* file, uint32_t line, const char* function,
                                   const char* format, const char* conditionText)
{
    if (held)
        return CheckOutcome::Held;
    return reportFailure(file, line, function, format, conditionText) ? CheckOutcome::BreakAsked
                                                                      : CheckOutcome::Failed;
}

template <class Left, class Right>
CheckOutcome checkLess(const Left& left, const Right& right, const char* file, uint32_t line,
                       const char* function, const char* leftText, const char* rightText)
{
    if (left < right)
        return CheckOutcome::Held;
    printDiag("   %s : ", leftText);
    printDiagValue(left);
    printDiag("\n    %s : ", rightText);
    printDiagValue(right);
    printDiag("\n");
    return reportFailure(file, line, function, "Comparison failed: %s < %s", leftText, rightText)
               ? CheckOutcome::BreakAsked
               : CheckOutcome::Failed;
}

}  // namespace qv4

// An assertion: reports "Assert failed: <condition>".
#define QV4_ASSERT(condition)                                                                        \
    ::qv4::settleCheck(::qv4::checkCondition(static_cast<bool>(condition), __FILE__, __LINE__,       \
                                             __PRETTY_FUNCTION__, "Assert failed: %s", #condition))

// A condition check: reports "Condition failed: <condition>". Meant for
// conditions with effects, which are evaluated whatever happens.
#define QV4_CHECK(condition)                                                                         \
    ::qv4::settleCheck(::qv4::checkCondition(static_cast<bool>(condition), __FILE__, __LINE__,       \
                                             __PRETTY_FUNCTION__, "Condition failed: %s", #condition))

// A comparison check left < right: shows both operands and their values, then
// reports "Comparison failed: <left> < <right>". Each operand is evaluated once.
#define QV4_CHECK_LT(left, right)                                                                    \
    ::qv4::settleCheck(                                                                              \
        ::qv4::checkLess((left), (right), __FILE__, __LINE__, __PRETTY_FUNCTION__, #left, #right))
