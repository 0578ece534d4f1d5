/*
 * Sends all diagnostic output through one replaceable printer stored with its context; by default
 * it writes to stdout. The printDiagValue overloads format one value by its type, mostly as
 * decimal then hexadecimal. printDiagSized picks an overload from a byte size by reading the bytes
 * into an integer of that width. Other sizes go to printDiagBytes, which prints rows of 16 bytes,
 * each a hex part followed by a character part.
 */
#include "qv4/core/DiagPrint.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace qv4 {

namespace {

struct DiagPrinterSlot {
    DiagPrinter printer;
    void* context;
};

constinit DiagPrinterSlot g_diagPrinter{defaultDiagPrinter, nullptr};

// Bytes that are present print as two digits and a space; missing columns print as three blanks,
// so the character part of a short last row still lines up. An extra space comes before column 8.
void printDiagRowBytes(const unsigned char* row, size_t present)
{
    for (size_t column = 0; column < 16; ++column) {
        if (column == 8)
            printDiag(" ");
        if (column < present)
            printDiag("%02X ", row[column]);
        else
            printDiag("   ");
    }
}

void printDiagRowChars(const unsigned char* row, size_t present)
{
    // Sixteen columns plus the terminator. Bytes below 32 show as '.', and bytes from 127 up are
    // copied as they are.
    char text[17];
    for (size_t column = 0; column < 16; ++column) {
        if (column >= present)
            text[column] = ' ';
        else
            text[column] = row[column] < 32 ? '.' : static_cast<char>(row[column]);
    }
    text[16] = '\0';
    printDiag("| %s", text);
}

// memcpy reads from any address, whereas dereferencing a cast pointer would need the address
// aligned for T.
template <class T>
T readUnaligned(const void* data)
{
    T value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

}  // namespace

int printDiag(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const DiagPrinterSlot slot = g_diagPrinter;
    int result = slot.printer(slot.context, format, args);
    va_end(args);
    return result;
}

void setDiagPrinter(DiagPrinter printer, void* context)
{
    g_diagPrinter = {printer, context};
}

int defaultDiagPrinter(void*, const char* format, va_list args)
{
    return std::vfprintf(stdout, format, args);
}

void printDiagValue(signed char value)
{
    printDiag("%d (#%02x)", value, static_cast<unsigned char>(value));
}

void printDiagValue(char value)
{
    const unsigned char byte = static_cast<unsigned char>(value);
    // Printable ASCII is shown quoted, e.g. 'A' (#41); any other byte is shown as an unsigned
    // number, e.g. 200 (#c8).
    if (byte >= 32 && byte <= 126)
        printDiag("'%c' (#%02x)", byte, byte);
    else
        printDiag("%u (#%02x)", byte, byte);
}

void printDiagValue(unsigned char value)
{
    printDiag("%u (#%02x)", value, value);
}

void printDiagValue(short value)
{
    printDiag("%d (#%04x)", value, static_cast<unsigned short>(value));
}

void printDiagValue(unsigned short value)
{
    printDiag("%u (#%04x)", value, value);
}

void printDiagValue(int value)
{
    printDiag("%d (#%x)", value, static_cast<unsigned>(value));
}

void printDiagValue(unsigned value)
{
    printDiag("%u (#%x)", value, value);
}

void printDiagValue(long value)
{
    // long and unsigned long are widened to their long long forms, so one format serves whether
    // long is 32 or 64 bits.
    printDiagValue(static_cast<long long>(value));
}

void printDiagValue(long long value)
{
    printDiag("%lld (#%llx)", value, static_cast<unsigned long long>(value));
}

void printDiagValue(unsigned long value)
{
    printDiagValue(static_cast<unsigned long long>(value));
}

void printDiagValue(unsigned long long value)
{
    printDiag("%llu (#%llx)", value, value);
}

void printDiagValue(bool value)
{
    printDiag("%u", value ? 1u : 0u);
}

void printDiagValue(float value)
{
    printDiag("%g", static_cast<double>(value));
}

void printDiagValue(double value)
{
    printDiag("%g", value);
}

void printDiagValue(long double value)
{
    printDiag("%Lg", value);
}

void printDiagValue(wchar_t value)
{
    const unsigned code = static_cast<unsigned>(value);
    // NUL shows as '\0' and other controls below 32 as numbers. The rest goes through %lc, whose
    // output follows the current C locale.
    if (code == 0)
        printDiag("'\\0'");
    else if (code < 32)
        printDiag("%u (#%02x)", code, code);
    else
        printDiag("'%lc' (#%02x)", static_cast<wint_t>(value), code);
}

// The pointer forms keep the zero-padded "%08p" of the report layout, which
// GCC's format checker flags although the runtime prints it as wanted.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"

void printDiagValue(const char* text)
{
    printDiag("#%08p %s", static_cast<const void*>(text), text);
}

void printDiagValue(const wchar_t* text)
{
    printDiag("#%08p %ls", static_cast<const void*>(text), text);
}

void printDiagValue(const void* pointer)
{
    printDiag("#%08p", pointer);
}

#pragma GCC diagnostic pop

void printDiagBytes(const void* data, size_t count)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (size_t offset = 0; offset < count; offset += 16) {
        const unsigned char* row = bytes + offset;
        // Example: a count of 20 gives a full row at offset 0 and a row of 4 bytes at offset 16.
        const size_t present = count - offset < 16 ? count - offset : 16;
        // The row label is the row's address cut to its low 32 bits.
        printDiag("\n %08X: ", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(row)));
        printDiagRowBytes(row, present);
        printDiagRowChars(row, present);
    }
    printDiag("\n");
}

void printDiagSized(const void* data, size_t size)
{
    if (data == nullptr) {
        printDiag("<nullptr>");
        return;
    }
    // Example: size 4 with bytes FF FF FF FF prints -1 (#ffffffff), while size 3 goes to the dump.
    switch (size) {
    case 1:
        printDiagValue(readUnaligned<char>(data));
        break;
    case 2:
        printDiagValue(readUnaligned<int16_t>(data));
        break;
    case 4:
        printDiagValue(readUnaligned<int32_t>(data));
        break;
    case 8:
        printDiagValue(readUnaligned<int64_t>(data));
        break;
    default:
        printDiagBytes(data, size);
        break;
    }
}

}  // namespace qv4
