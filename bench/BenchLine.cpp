/*
 * Implements the line protocol's printing, the wait for the driver's go line and the parsing of
 * positive numeric arguments.
 */
#include "BenchLine.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

double benchSeconds()
{
    using Clock = std::chrono::steady_clock;
    // Only differences between two readings mean anything, since the steady clock's epoch is
    // unspecified: readings 1.5 then 3.0 give 1.5 s.
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

void printReady()
{
    std::printf("ready\n");
    // Flushed at once because stdout into the driver's pipe is buffered and the driver waits for
    // this line.
    std::fflush(stdout);
}

bool waitForGo()
{
    char line[32];
    return std::fgets(line, sizeof line, stdin) != nullptr;
}

void printDone(long transactions, double seconds)
{
    std::printf("done %ld %.6f\n", transactions, seconds);
    std::fflush(stdout);
}

void printDone(long transactions, double seconds, const std::vector<long>& details)
{
    std::printf("done %ld %.6f", transactions, seconds);
    for (long detail : details)
        std::printf(" %ld", detail);
    std::printf("\n");
    std::fflush(stdout);
}

void printError(const char* what, long code)
{
    std::printf("error %s %ld\n", what, code);
    std::fflush(stdout);
}

long parseCount(const char* text)
{
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    // The whole text must be a number above zero: "12" gives 12, while "12x", "", "-3" and "0"
    // give 0.
    return end != text && *end == '\0' && value > 0 ? value : 0;
}

double parseSeconds(const char* text)
{
    char* end = nullptr;
    double value = std::strtod(text, &end);
    return end != text && *end == '\0' && value > 0 ? value : 0;
}
