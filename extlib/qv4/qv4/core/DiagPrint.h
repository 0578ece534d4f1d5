#pragma once
#include <cstdarg>
#include <cstddef>

// Diagnostic output of the check macros (Assertions.h): a replaceable printf
// style printer and the value printers that show the operands of a failed
// comparison.

#define QV4_PRINTF_FORMAT(formatIndex, firstArg) \
    __attribute__((format(gnu_printf, formatIndex, firstArg)))

namespace qv4 {

using DiagPrinter = int (*)(void* context, const char* format, va_list args);

// Formats through the installed printer; returns its result.
int printDiag(const char* format, ...) QV4_PRINTF_FORMAT(1, 2);
void setDiagPrinter(DiagPrinter printer, void* context);
// Writes to the standard output stream; returns the printf result.
int defaultDiagPrinter(void* context, const char* format, va_list args);

void printDiagValue(signed char value);
void printDiagValue(char value);
void printDiagValue(unsigned char value);
void printDiagValue(short value);
void printDiagValue(unsigned short value);
void printDiagValue(int value);
void printDiagValue(unsigned value);
void printDiagValue(long value);
void printDiagValue(long long value);
void printDiagValue(unsigned long value);
void printDiagValue(unsigned long long value);
void printDiagValue(bool value);
void printDiagValue(float value);
void printDiagValue(double value);
void printDiagValue(long double value);
void printDiagValue(wchar_t value);
void printDiagValue(const char* text);
void printDiagValue(const wchar_t* text);
void printDiagValue(const void* pointer);

// A hexadecimal dump, 16 bytes a row, with the printable characters beside it.
void printDiagBytes(const void* data, size_t count);
// A value of 1, 2, 4 or 8 bytes as a signed number (1: a character), any other
// size as a dump; "<nullptr>" for a null pointer.
void printDiagSized(const void* data, size_t size);

}  // namespace qv4
