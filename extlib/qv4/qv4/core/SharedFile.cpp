#include "qv4/core/SharedFile.h"

#include <windows.h>

#include <algorithm>

#include "qv4/core/SleepPrecise.h"
#include "qv4/core/Stopwatch.h"
#include "qv4/core/TextCursor.h"

namespace qv4 {

namespace {

constexpr std::size_t kReadChunk = 1 << 16;
constexpr std::size_t kMaxWrite = 1 << 20;

bool isFolder(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A file that another program has open without sharing it, or that it is
// replacing, cannot be opened or replaced until that program is done, which
// it is within moments. A folder in the file's place never goes away.
bool anotherProgramHolds(DWORD error, const std::wstring& path)
{
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
        return true;
    return error == ERROR_ACCESS_DENIED && !isFolder(path);
}

// Runs the step (which returns a system error code) until it succeeds, fails
// for a reason that waiting cannot mend, or waitMs are over. A file still
// held then is reported as ERROR_SHARING_VIOLATION whatever the step said
// (a replacement over a file open for reading says ERROR_ACCESS_DENIED), so
// that callers can tell "try later" from a failure for good.
template <typename Step>
DWORD retryWhileHeld(const std::wstring& path, int waitMs, Step step)
{
    Stopwatch waited;
    waited.start();
    for (;;) {
        const DWORD error = step();
        if (error == ERROR_SUCCESS || !anotherProgramHolds(error, path))
            return error;
        if (waited.elapsedMs() >= waitMs)
            return ERROR_SHARING_VIOLATION;
        sleepPrecise(kSharedFileRetryPauseMs);
    }
}

DWORD readAll(HANDLE file, std::string& bytes)
{
    std::string chunk(kReadChunk, '\0');
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(file, chunk.data(), static_cast<DWORD>(chunk.size()), &read, nullptr))
            return GetLastError();
        if (read == 0)
            return ERROR_SUCCESS;
        bytes.append(chunk.data(), read);
    }
}

DWORD writeAndFlush(HANDLE file, std::string_view bytes)
{
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min(bytes.size(), kMaxWrite));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr))
            return GetLastError();
        if (written == 0)
            return ERROR_WRITE_FAULT;
        bytes.remove_prefix(written);
    }
    return FlushFileBuffers(file) ? ERROR_SUCCESS : GetLastError();
}

DWORD writeNewFile(const std::wstring& path, std::string_view bytes)
{
    // Not shared: nobody reads a half-written file.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError();
    DWORD error = writeAndFlush(file, bytes);
    if (!CloseHandle(file) && error == ERROR_SUCCESS)
        error = GetLastError();
    return error;
}

std::wstring folderOf(const std::wstring& path)
{
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

// The process id in the name of a temporary file of replacementFilePath's
// naming for the file named `name`; false for any other name.
bool writerOfReplacementFile(const std::wstring& name, const std::wstring& fileName, DWORD& processId)
{
    if (name.size() <= fileName.size() || CompareStringOrdinal(name.c_str(), static_cast<int>(fileName.size()),
                                                               fileName.c_str(), static_cast<int>(fileName.size()),
                                                               TRUE) != CSTR_EQUAL)
        return false;
    TextCursor<wchar_t> rest(name.data() + fileName.size(), name.data() + name.size());
    std::uint32_t process = 0;
    std::uint32_t thread = 0;
    if (!rest.skipChar(L'.') || !rest.parseUInt32(process) || !rest.skipChar(L'-') || !rest.parseUInt32(thread) ||
        !rest.equalsNoCase(L".tmp"))
        return false;
    processId = process;
    return true;
}

// A process that cannot be opened for another reason than not being there
// (another user's, say) is taken to run.
bool processRuns(DWORD processId)
{
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
    if (!process)
        return GetLastError() != ERROR_INVALID_PARAMETER;
    const bool runs = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return runs;
}

// A writer ended in the middle of a replacement leaves its temporary file,
// which nobody would ever use or remove again.
void removeStaleReplacementFiles(const std::wstring& path)
{
    const std::wstring folder = folderOf(path);
    const std::wstring fileName = path.substr(folder.size());
    WIN32_FIND_DATAW found = {};
    const HANDLE search = FindFirstFileW((path + L".*-*.tmp").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        DWORD writer = 0;
        if (writerOfReplacementFile(found.cFileName, fileName, writer) && writer != GetCurrentProcessId() &&
            !processRuns(writer))
            DeleteFileW((folder + found.cFileName).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

}  // namespace

std::uint32_t readFileContent(const std::wstring& path, std::string& bytes, int waitMs)
{
    bytes.clear();
    HANDLE file = INVALID_HANDLE_VALUE;
    DWORD error = retryWhileHeld(path, waitMs, [&] {
        file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        return file == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    });
    if (error != ERROR_SUCCESS)
        return error;
    error = readAll(file, bytes);
    CloseHandle(file);
    if (error != ERROR_SUCCESS)
        bytes.clear();
    return error;
}

std::wstring replacementFilePath(const std::wstring& path)
{
    return path + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetCurrentThreadId()) +
           L".tmp";
}

std::uint32_t replaceFileContent(const std::wstring& path, std::string_view bytes, int waitMs)
{
    const std::wstring temporary = replacementFilePath(path);
    DWORD error = writeNewFile(temporary, bytes);
    if (error == ERROR_SUCCESS) {
        error = retryWhileHeld(path, waitMs, [&] {
            const BOOL moved = MoveFileExW(temporary.c_str(), path.c_str(),
                                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
            return moved ? ERROR_SUCCESS : GetLastError();
        });
    }
    if (error != ERROR_SUCCESS) {
        DeleteFileW(temporary.c_str());
        return error;
    }
    removeStaleReplacementFiles(path);
    return ERROR_SUCCESS;
}

}  // namespace qv4
