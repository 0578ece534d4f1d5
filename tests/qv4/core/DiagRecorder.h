/*
 * Test helper that sends diagnostic printing and failure reports into its own members while it
 * exists. The constructor registers two static callbacks with this object as their context. print
 * appends formatted text to printed, and fail appends a Failure entry. The destructor installs the
 * library defaults rather than whatever was installed before, so recorders should not be nested.
 */
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "qv4/core/Assertions.h"

// Installs recording diagnostic printer and failure handler for the lifetime
// of the object and restores the defaults afterwards.
class DiagRecorder {
public:
    struct Failure {
        std::string file;
        uint32_t line = 0;
        std::string function;
        std::string message;
    };

    DiagRecorder()
    {
        qv4::setDiagPrinter(&DiagRecorder::print, this);
        qv4::setFailureHandler(&DiagRecorder::fail, this);
    }

    ~DiagRecorder()
    {
        qv4::setDiagPrinter(qv4::defaultDiagPrinter, nullptr);
        qv4::setFailureHandler(qv4::defaultFailureHandler, nullptr);
    }

    // The object's address is the registered context, so a copy would leave the handlers pointing
    // at the original.
    DiagRecorder(const DiagRecorder&) = delete;
    DiagRecorder& operator=(const DiagRecorder&) = delete;

    std::string printed;
    std::vector<Failure> failures;

private:
    static std::string formatted(const char* format, va_list args)
    {
        char buffer[2048];
        // Text longer than 2047 characters is cut to fit the buffer. A formatting error gives
        // empty text.
        const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
        return n < 0 ? std::string() : std::string(buffer);
    }

    static int print(void* context, const char* format, va_list args)
    {
        std::string text = formatted(format, args);
        static_cast<DiagRecorder*>(context)->printed += text;
        // Returns the length of the text, as a printf-style printer would.
        return static_cast<int>(text.size());
    }

    static bool fail(void* context, const char* file, uint32_t line, const char* function, const char* format,
                     va_list args)
    {
        static_cast<DiagRecorder*>(context)->failures.push_back(
            {file, line, function == nullptr ? "" : function, formatted(format, args)});
        return false;
    }
};
