/*
 * Keeps the failure and fatal handlers behind the check macros. Each handler is stored with its
 * context pointer in a file-level slot that starts at the default. reportFailure and
 * callFatalHandler copy the slot before calling, so the handler and its context are always taken
 * as one pair. The default failure handler writes the report to stderr.
 */
#include "qv4/core/Assertions.h"

#include <cstdio>
#include <cstdlib>

#include <windows.h>

namespace qv4 {

namespace {

struct FailureHandlerSlot {
    FailureHandler handler;
    void* context;
};

struct FatalHandlerSlot {
    FatalHandler handler;
    void* context;
};

constinit FailureHandlerSlot g_failureHandler{defaultFailureHandler, nullptr};
constinit FatalHandlerSlot g_fatalHandler{defaultFatalHandler, nullptr};

}  // namespace

bool reportFailure(const char* file, uint32_t line, const char* function, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const FailureHandlerSlot slot = g_failureHandler;
    // A true result becomes BreakAsked in checkCondition and checkLess, which makes settleCheck
    // execute int3 inside the function that did the check.
    const bool breakNow = slot.handler(slot.context, file, line, function, format, args);
    va_end(args);
    return breakNow;
}

void setFailureHandler(FailureHandler handler, void* context)
{
    g_failureHandler = {handler, context};
}

bool defaultFailureHandler(void*, const char* file, uint32_t line, const char* function, const char* format,
                           va_list args)
{
    // Only an attached debugger turns a report into a break; without one the program carries on
    // after the report.
    const bool debuggerAttached = IsDebuggerPresent() != FALSE;
    std::fprintf(stderr, "\n\n%s : %u\n", file, line);
    if (function != nullptr && function[0] != '\0')
        std::fprintf(stderr, "at function  %s\n", function);
    std::vfprintf(stderr, format, args);
    std::fprintf(stderr, "\n");
    return debuggerAttached;
}

void setFatalHandler(FatalHandler handler, void* context)
{
    g_fatalHandler = {handler, context};
}

void callFatalHandler(uintptr_t first, uintptr_t second, uintptr_t third)
{
    const FatalHandlerSlot slot = g_fatalHandler;
    slot.handler(slot.context, first, second, third);
}

void defaultFatalHandler(void*, uintptr_t, uintptr_t, uintptr_t)
{
    std::_Exit(3);
}

}  // namespace qv4
