/*
 * Serves as the unhandled-exception filter. It writes a full-memory dump with handle data into a
 * file named by the local date, so a later crash on the same day replaces the earlier dump.
 * writeCrashDump only builds the path; writeFullDump opens the file and writes it.
 */
#include "ZelConfig/CrashDump.h"

#include <dbghelp.h>

#include "ZelConfig/AppPaths.h"
#include "qv4/core/Format.h"

std::wstring crashDumpName(const SYSTEMTIME& localTime)
{
    return qv4::format(L"\\%1%02%03.dump", std::to_wstring(localTime.wYear), std::to_wstring(localTime.wMonth),
                       std::to_wstring(localTime.wDay));
}

namespace {

// Replaces the file with a full dump of this process.
void writeFullDump(const std::wstring& path, EXCEPTION_POINTERS* exception)
{
    // Share mode 0 keeps other programs out while the dump is written; CREATE_ALWAYS empties a
    // dump of the same day.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Without a file the dump would only walk the whole memory for nothing.
    if (file == INVALID_HANDLE_VALUE)
        return;
    MINIDUMP_EXCEPTION_INFORMATION information;
    // The filter runs on the thread that raised the exception, so the current thread is the one
    // the exception record belongs to.
    information.ThreadId = GetCurrentThreadId();
    information.ExceptionPointers = exception;
    information.ClientPointers = TRUE;
    MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file,
                      static_cast<MINIDUMP_TYPE>(MiniDumpWithFullMemory | MiniDumpWithHandleData), &information,
                      nullptr, nullptr);
    CloseHandle(file);
}

} // namespace

LONG WINAPI writeCrashDump(EXCEPTION_POINTERS* exception)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    writeFullDump(g_dumpDir + crashDumpName(now), exception);
    // Returned whether or not the dump was written, since the result of MiniDumpWriteDump is not
    // checked.
    return EXCEPTION_EXECUTE_HANDLER;
}
